#include "engine/WebSessions.h"

#include "core/PermissionStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <utility>

namespace {

const QString ProgramName = QStringLiteral("Kestrune");
const QString SessionsName = QStringLiteral("Sessions");
const QString EngineFolder = QStringLiteral("/WebEngine");

QString RootOr(const QString &Root, QStandardPaths::StandardLocation Location)
{
    if (!Root.isEmpty())
        return Root;
    return QStandardPaths::writableLocation(Location) + QLatin1Char('/') + ProgramName;
}

// Path and the folders above it that are missing, made private to the user.
bool MakePrivateFolder(const QString &Path)
{
    QDir Dir;
    if (Dir.exists(Path))
        return true;
    const QString Parent = QFileInfo(Path).path();
    if (Parent != Path && !Dir.exists(Parent) && !MakePrivateFolder(Parent))
        return false;
    return Dir.mkdir(Path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

const QString TrashPrefix = QStringLiteral(".deleted-");
// How often, and how far apart, the removal of a deleted session's files is tried while the engine
// may still be closing them.
constexpr int RemoveTries = 50;
constexpr int RemoveRetryDelay = 200;

bool RemoveFolder(const QString &Path)
{
    QDir Dir(Path);
    return !Dir.exists() || Dir.removeRecursively();
}

// Removes Path, trying again a while later for as long as files in it are still being closed.
void RemoveSoon(const QString &Path, int Tries, const std::shared_ptr<bool> &Alive)
{
    if (RemoveFolder(Path) || Tries <= 1)
        return;
    std::weak_ptr<bool> Watch = Alive;
    QTimer::singleShot(RemoveRetryDelay, QCoreApplication::instance(), [Path, Tries, Watch] {
        if (const auto Flag = Watch.lock(); Flag && *Flag)
            RemoveSoon(Path, Tries - 1, Flag);
    });
}

// The answers to permission requests a session keeps.
QString AnswersFile(const TProfilePlace &Place)
{
    return Place.PermissionFolder.isEmpty() ? QString()
                                            : Place.PermissionFolder + QLatin1Char('/') + PermissionFileName;
}

// The deleted sessions' folders a run left behind (it ended before they were gone).
void RemoveTrash(const QString &Folder)
{
    const QStringList Left = QDir(Folder).entryList({TrashPrefix + QLatin1Char('*')},
                                                    QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &Name : Left)
        RemoveFolder(Folder + QLatin1Char('/') + Name);
}

} // namespace

TWebSessions::TWebSessions(const QString &ProgramFolder, TDesktopServices *Services,
                           QList<TUserAgentRule> Rules, const QString &DataRoot, const QString &CacheRoot)
    : FProgramFolder(ProgramFolder), FServices(Services), FRules(std::move(Rules)),
      FDataRoot(RootOr(DataRoot, QStandardPaths::GenericDataLocation)),
      FCacheRoot(RootOr(CacheRoot, QStandardPaths::GenericCacheLocation))
{}

TWebSessions::~TWebSessions()
{
    // Private ones first: they hold nothing to write.
    for (auto Entry = FProfiles.begin(); Entry != FProfiles.end();) {
        if (Entry->second->IsPrivate())
            Entry = FProfiles.erase(Entry);
        else
            ++Entry;
    }
    FProfiles.clear();
    *FAlive = false;
}

QString TWebSessions::SessionsFolder() const
{
    return FDataRoot + QLatin1Char('/') + SessionsName;
}

QString TWebSessions::CacheSessionsFolder() const
{
    return FCacheRoot + QLatin1Char('/') + SessionsName;
}

QString TWebSessions::KeyOf(const TSiteSession &Session, const void *Owner) const
{
    if (Session.Kind == TSessionKind::Private)
        return Session.Key() + QString::number(quintptr(Owner), 16);
    return Session.Key();
}

TProfilePlace TWebSessions::PlaceOf(const TSiteSession &Session) const
{
    if (Session.Kind == TSessionKind::Private)
        return {};
    const QString Folder = SessionFolderName(Session);
    if (Folder.isEmpty()) {
        // "Shared", and any session whose name or id is not well formed: the data of old.
        return {ProgramName, FDataRoot + EngineFolder, FCacheRoot + EngineFolder, FProgramFolder};
    }
    const QString Data = SessionsFolder() + QLatin1Char('/') + Folder;
    return {ProgramName + QLatin1Char('-') + Folder, Data + EngineFolder,
            CacheSessionsFolder() + QLatin1Char('/') + Folder + EngineFolder, Data};
}

TWebProfile *TWebSessions::Existing(const TSiteSession &Session, const void *Owner) const
{
    const auto Found = FProfiles.find(KeyOf(Session, Owner));
    return Found == FProfiles.end() ? nullptr : Found->second.get();
}

TWebProfile &TWebSessions::Profile(const TSiteSession &Session, const void *Owner)
{
    const QString Key = KeyOf(Session, Owner);
    if (const auto Found = FProfiles.find(Key); Found != FProfiles.end())
        return *Found->second;
    if (!std::exchange(FTrashCleared, true)) {
        // Once a run, as the engine starts rather than at the program's start.
        RemoveTrash(SessionsFolder());
        RemoveTrash(CacheSessionsFolder());
    }
    const TProfilePlace Place = PlaceOf(Session);
    if (!Place.StorageName.isEmpty()) {
        // The engine makes what is missing below, with the rights these give.
        MakePrivateFolder(QFileInfo(Place.Storage).path());
        MakePrivateFolder(QFileInfo(Place.Cache).path());
    }
    auto Made = std::make_unique<TWebProfile>(Place, FServices, FRules);
    Made->SetSpareRule([this](const TWebProfile &Asking) { return SpareAllowed(Asking); },
                       [this](TWebProfile &Holder) { SpareMade(Holder); });
    if (Made->IsPrivate()) {
        Made->SetOnUnused([this, Key] {
            // Its site's windows have all closed: what the site kept goes, once the last view's
            // end has returned.
            std::weak_ptr<bool> Alive = FAlive;
            QTimer::singleShot(0, QCoreApplication::instance(), [this, Key, Alive] {
                const auto Flag = Alive.lock();
                if (!Flag || !*Flag)
                    return;
                const auto Found = FProfiles.find(Key);
                if (Found != FProfiles.end() && !Found->second->InUse())
                    FProfiles.erase(Found);
            });
        });
    }
    return *FProfiles.emplace(Key, std::move(Made)).first->second;
}

void TWebSessions::PreparePageNow(const TSiteSession &Session, const void *Owner)
{
    Profile(Session, Owner).PreparePageNow();
}

void TWebSessions::EndPrivate(const void *Owner)
{
    const QString Key = KeyOf(TSiteSession::Private(), Owner);
    const auto Found = FProfiles.find(Key);
    if (Found != FProfiles.end() && !Found->second->InUse())
        FProfiles.erase(Found);
}

bool TWebSessions::SpareAllowed(const TWebProfile &Asking) const
{
    for (const auto &[Key, Profile] : FProfiles) {
        if (Profile.get() != &Asking && Profile->HasSparePage() &&
            Profile->PagesTakenInRun() > Asking.PagesTakenInRun())
            return false;
    }
    return true;
}

void TWebSessions::SpareMade(TWebProfile &Holder)
{
    for (const auto &[Key, Profile] : FProfiles) {
        if (Profile.get() != &Holder)
            Profile->DropSpare();
    }
}

bool TWebSessions::HasData(const TSiteSession &Session) const
{
    if (Session.Kind == TSessionKind::Private)
        return false;
    const TProfilePlace Place = PlaceOf(Session);
    return QDir(Place.Storage).exists() || QDir(Place.Cache).exists() ||
           (!AnswersFile(Place).isEmpty() && QFile::exists(AnswersFile(Place)));
}

bool TWebSessions::MoveAway(const QString &Path, const QString &TrashFolder)
{
    if (!QFileInfo::exists(Path))
        return true;
    // The engine may still be closing files in it: moved out of the session's way at once (a
    // profile made for the session now starts empty), and removed once they are closed.
    const QString Trash = TrashFolder + QLatin1Char('/') + TrashPrefix + TSiteSession::NewOwn().Id;
    if (MakePrivateFolder(TrashFolder) && QDir().rename(Path, Trash)) {
        RemoveSoon(Trash, RemoveTries, FAlive);
        return true;
    }
    return RemoveFolder(Path);
}

void TWebSessions::SweepSoon(const QString &Path, const QString &TrashFolder, const QString &Key, int Tries)
{
    std::weak_ptr<bool> Watch = FAlive;
    QTimer::singleShot(RemoveRetryDelay, QCoreApplication::instance(),
                       [this, Path, TrashFolder, Key, Tries, Watch] {
                           const auto Flag = Watch.lock();
                           // Once a profile of the session is made again, the folder is that profile's.
                           if (!Flag || !*Flag || FProfiles.count(Key) != 0)
                               return;
                           MoveAway(Path, TrashFolder);
                           if (Tries > 1)
                               SweepSoon(Path, TrashFolder, Key, Tries - 1);
                       });
}

bool TWebSessions::MoveAwayFromEngine(const QString &Path, const QString &TrashFolder, const QString &Key,
                                      bool EngineClosing)
{
    const bool Moved = MoveAway(Path, TrashFolder);
    // A profile that has just gone still writes a little as its engine side shuts down (the
    // cache's index among others), making the folder again: what comes back goes too.
    if (EngineClosing)
        SweepSoon(Path, TrashFolder, Key, RemoveTries);
    return Moved;
}

bool TWebSessions::DeleteData(const TSiteSession &Session)
{
    if (Session.Kind == TSessionKind::Private)
        return true;
    const QString Key = KeyOf(Session, nullptr);
    bool EngineClosing = false;
    if (const auto Found = FProfiles.find(Key); Found != FProfiles.end()) {
        if (Found->second->InUse())
            return false;
        FProfiles.erase(Found);
        EngineClosing = true;
    }
    const auto Away = [&](const QString &Path, const QString &TrashFolder) {
        return MoveAwayFromEngine(Path, TrashFolder, Key, EngineClosing);
    };
    const TProfilePlace Place = PlaceOf(Session);
    bool Removed = true;
    if (SessionFolderName(Session).isEmpty()) {
        // "Shared" shares its folders with the sites: only its own files go.
        Removed = Away(Place.Storage, SessionsFolder()) && Away(Place.Cache, CacheSessionsFolder());
        const QString Answers = AnswersFile(Place);
        if (!Answers.isEmpty() && QFile::exists(Answers))
            Removed = QFile::remove(Answers) && Removed;
    } else {
        Removed = Away(QFileInfo(Place.Storage).path(), SessionsFolder()) &&
                  Away(QFileInfo(Place.Cache).path(), CacheSessionsFolder());
        // The engine writes a profile's first settings under its storage name in its own folder,
        // before it is told where the profile keeps its files.
        const QString EngineDefault = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                                      QStringLiteral("/QtWebEngine/") + Place.StorageName;
        Removed = Away(EngineDefault, SessionsFolder()) && Removed;
    }
    return Removed;
}
