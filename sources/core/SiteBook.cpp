#include "core/SiteBook.h"

#include <QDir>
#include <QFileInfo>

TSiteBook::TSiteBook(const QString &Folder, QObject *Parent) : QObject(Parent), FFolder(Folder)
{
    if (!FFolder.endsWith(QLatin1Char('/')))
        FFolder += QLatin1Char('/');
}

TSiteBook::~TSiteBook() = default;

QList<TSiteBook::TNote> TSiteBook::Load()
{
    QList<TNote> Notes;
    const TLoadSitesResult Result = LoadSites(FFolder, FSites);
    if (!Result.Error.isEmpty())
        Notes.append({true, Result.Error});
    if (Result.Unusable()) {
        // The next save would write over what could not be read: keep it aside first, and say where.
        FUnusableFile = true;
        KeepUnusableFileAside(Notes);
    }

    bool Damaged = false;
    const QList<TSiteWatchEntry> Entries = LoadSiteWatches(FFolder, &Damaged);
    if (Damaged) {
        // The next save would write over it: keep it, and say where.
        const QString Path = FFolder + SiteWatchFileName;
        if (const QString Kept = KeepFileAside(Path); !Kept.isEmpty())
            Notes.append(
                {false, QStringLiteral(
                            "The monitor settings file \"%1\" could not be read. It has been kept as \"%2\".")
                            .arg(QDir::toNativeSeparators(Path), QDir::toNativeSeparators(Kept))});
    }
    QList<std::pair<QByteArray, QByteArray>> Keys;
    for (int i = 0; i < FSites.Count(); ++i)
        Keys.append({FSites[i]->Title(), FSites[i]->URL()});
    const QList<TSiteWatch> Watches = MatchSiteWatches(Keys, Entries);
    for (int i = 0; i < FSites.Count(); ++i) {
        if (!Watches[i].IsDefault())
            FWatches.insert(FSites[i], Watches[i]);
    }
    return Notes;
}

bool TSiteBook::KeepUnusableFileAside(QList<TNote> &Notes)
{
    if (!FUnusableFile)
        return true;
    const QString Original = QDir::toNativeSeparators(FFolder + SitesFileName);
    if (!QFileInfo::exists(FFolder + SitesFileName)) {
        // Moved away meanwhile (by the user): nothing is left to write over.
        FUnusableFile = false;
        FSaveBlocked = false;
        return true;
    }
    const QString Kept = KeepUnusableSitesFile(FFolder);
    if (Kept.isEmpty()) {
        FSaveBlocked = true;
        Notes.append({true, QStringLiteral("The site file \"%1\" could not be read, and it could not be kept "
                                           "under another name. Kestrune will not write over it.")
                                .arg(Original)});
        return false;
    }
    FUnusableFile = false;
    FSaveBlocked = false;
    Notes.append({false, QStringLiteral(
                             "The site file \"%1\" could not be read completely. It has been kept as \"%2\".")
                             .arg(Original, QDir::toNativeSeparators(Kept))});
    return true;
}

bool TSiteBook::Save(QList<TNote> &Notes)
{
    if (FSaveBlocked && !KeepUnusableFileAside(Notes))
        return false;
    QString Error;
    if (!SaveSites(FFolder, FSites, &Error)) {
        Notes.append({true, Error});
        return false;
    }
    // Beside it, in step with it: the monitor's settings of the same sites.
    SaveWatches();
    return true;
}

bool TSiteBook::SaveWatches() const
{
    QList<TSiteWatchEntry> Entries;
    for (int i = 0; i < FSites.Count(); ++i)
        Entries.append({FSites[i]->Title(), FSites[i]->URL(), FWatches.value(FSites[i])});
    return SaveSiteWatches(FFolder, Entries);
}

TKestrunSite *TSiteBook::FindByTitle(const QByteArray &Title) const
{
    for (int i = 0; i < FSites.Count(); ++i) {
        if (SameTextAscii(FSites[i]->Title(), Title))
            return FSites[i];
    }
    return nullptr;
}

TKestrunSite &TSiteBook::Add(std::unique_ptr<TKestrunSite> Site, const TSiteWatch &Watch)
{
    TKestrunSite &Added = *Site;
    FSites.Add(std::move(Site));
    SetWatch(Added, Watch);
    emit SiteAdded(&Added);
    return Added;
}

void TSiteBook::NoteChanged(TKestrunSite &Site)
{
    if (Contains(&Site))
        emit SiteChanged(&Site);
}

bool TSiteBook::Move(int From, int To)
{
    if (From < 0 || To < 0 || From >= FSites.Count() || To >= FSites.Count())
        return false;
    if (From == To)
        return true;
    FSites.Move(From, To);
    emit SiteMoved(From, To);
    return true;
}

void TSiteBook::Remove(TKestrunSite *Site)
{
    if (!Contains(Site))
        return;
    emit SiteRemoving(Site);
    // A listener may have run a box, and the site gone meanwhile.
    const int Index = FSites.IndexOf(Site);
    if (Index < 0)
        return;
    FWatches.remove(Site);
    FSites.Delete(Index);
}

void TSiteBook::SetWatch(const TKestrunSite &Site, const TSiteWatch &Watch)
{
    if (Watch.IsDefault())
        FWatches.remove(&Site);
    else
        FWatches.insert(&Site, Watch);
}
