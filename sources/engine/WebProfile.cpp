#include "engine/WebProfile.h"

#include "desktop/DesktopNotification.h"
#include "desktop/DesktopServices.h"
#include "engine/EmbeddedWB.h"
#include "engine/UserInput.h"
#include "launcher/StepTimes.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineNotification>
#include <QWebEngineProfile>

#include <algorithm>

namespace {

// Notifications whose showing is still awaited; past this the oldest is closed unseen.
constexpr std::size_t MaxKeptNotifications = 32;
// How long a download's desktop notification shows.
constexpr int DownloadNotificationTime = 5000;
// The answers about automatic downloads among the engine's features' answers of the run.
constexpr int AutomaticDownloadsKey = -1;
// The downloads of a site kept while its question is open; later ones are dropped.
constexpr qsizetype MaxHeldDownloads = 100;

QUrl OriginOf(const QUrl &Url)
{
    return Url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

QString OriginKey(const QUrl &Url)
{
    const QString Origin = PermissionOrigin(Url);
    return Origin.isEmpty() ? OriginOf(Url).toString() : Origin;
}

// The address whose site answers for a download: its page's, or its own for a page that has none
// of a site (a new window that went straight to the file).
QUrl DownloadSite(const QWebEngineDownloadRequest &Download)
{
    const QWebEnginePage *Page = Download.page();
    const QUrl PageUrl = Page ? Page->url() : QUrl();
    return PermissionOrigin(PageUrl).isEmpty() ? Download.url() : PageUrl;
}

// The feature's name in the kept answers; empty for those asked anew at every run: a page that
// once saw the screen or took the pointer must not do so unasked later.
QString KeptFeatureName(TPageFeature Feature)
{
    switch (Feature) {
    case TPageFeature::Notifications:
        return QStringLiteral("notifications");
    case TPageFeature::Geolocation:
        return QStringLiteral("geolocation");
    case TPageFeature::Microphone:
        return QStringLiteral("microphone");
    case TPageFeature::Camera:
        return QStringLiteral("camera");
    case TPageFeature::CameraAndMicrophone:
        return QStringLiteral("camera-microphone");
    case TPageFeature::MouseLock:
    case TPageFeature::Screen:
    case TPageFeature::ScreenAndSound:
    case TPageFeature::Clipboard:
    case TPageFeature::LocalFonts:
        break;
    }
    return QString();
}

} // namespace

QString UniqueDownloadName(const QString &Folder, const QString &Wanted, const QSet<QString> &Reserved)
{
    QString Name = QFileInfo(Wanted).fileName().trimmed();
    while (Name.startsWith(QLatin1Char('.')))
        Name.remove(0, 1);
    if (Name.isEmpty())
        Name = QStringLiteral("download");
    const QDir Dir(Folder);
    QString Base = Name;
    QString Extension;
    const qsizetype Dot = Name.lastIndexOf(QLatin1Char('.'));
    if (Dot > 0) {
        Base = Name.left(Dot);
        Extension = Name.mid(Dot);
    }
    QString Candidate = Name;
    for (int i = 1; QFileInfo::exists(Dir.filePath(Candidate)) || Reserved.contains(Dir.filePath(Candidate));
         ++i)
        Candidate = QStringLiteral("%1 (%2)%3").arg(Base).arg(i).arg(Extension);
    return Candidate;
}

namespace {

TProfilePlace NamedPlace(const QString &Name, const QString &PermissionFolder)
{
    const QString Data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString Cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return {Name, Data + QLatin1Char('/') + Name + QStringLiteral("/WebEngine"),
            Cache + QLatin1Char('/') + Name + QStringLiteral("/WebEngine"), PermissionFolder};
}

} // namespace

TWebProfile::TWebProfile(const QString &Name, const QString &PermissionFolder, TDesktopServices *Services)
    : TWebProfile(NamedPlace(Name, PermissionFolder), Services)
{}

TWebProfile::TWebProfile(const TProfilePlace &Place, TDesktopServices *Services, QList<TUserAgentRule> Rules)
    : FPlace(Place), FServices(Services), FAgentRules(std::move(Rules)), FPermissions(Place.PermissionFolder)
{
    FSpareTimer.setSingleShot(true);
    FSpareTimer.setInterval(SparePageDelay);
    // Started only while a taken page is open, and stopped when the last one goes.
    QObject::connect(&FSpareTimer, &QTimer::timeout, &FSpareTimer, [this] { PreparePageNow(); });
}

void TWebProfile::PreparePageNow()
{
    if (FSpare || (FSpareAllowed && !FSpareAllowed(*this)))
        return;
    FSpare = new QWebEnginePage(Engine());
    if (FSpareMade)
        FSpareMade(*this);
    // Asking the empty first document for its text makes the page start its renderer process.
    // Running a script would do too, but the script context it makes is dropped at the first
    // navigation, and the garbage collection that follows keeps the renderer busy for a while.
    FSpare->toPlainText([](const QString &) {});
}

TWebProfile::~TWebProfile()
{
    *FAlive = false;
    FSpareTimer.stop();
    delete FSpare.data();
    FNotifications.clear();
    // The engine's profile first: downloads it cancels as it goes still find their reservations.
    FEngine.reset();
}

QWebEngineProfile *TWebProfile::Engine()
{
    if (FEngine)
        return FEngine.get();
    NoteStep("profile-asked");
    FEngine = IsPrivate() ? MakePrivateProfile()
                          : MakeDiskProfile(FPlace.StorageName, {FPlace.Storage, FPlace.Cache});
    FEngine->setHttpUserAgent(PageUserAgent(FEngine->httpUserAgent()));
    FEngine->setNotificationPresenter([this](std::unique_ptr<QWebEngineNotification> Notification) {
        PresentNotification(std::move(Notification));
    });
    QObject::connect(FEngine.get(), &QWebEngineProfile::downloadRequested, FEngine.get(),
                     [this](QWebEngineDownloadRequest *Download) { HandleDownload(Download); });
    NoteStep("profile-made");
    return FEngine.get();
}

QWebEnginePage *TWebProfile::TakePage(QObject *Parent)
{
    ++FPagesTaken;
    ++FPagesTakenInRun;
    QWebEnginePage *Page = FSpare.data();
    FSpare = nullptr;
    if (Page)
        Page->setParent(Parent);
    else
        Page = new QWebEnginePage(Engine(), Parent);
    return Page;
}

void TWebProfile::PageClosed()
{
    if (FPagesTaken > 0 && --FPagesTaken == 0) {
        FSpareTimer.stop();
        delete FSpare.data();
    }
}

void TWebProfile::SetSpareRule(std::function<bool(const TWebProfile &)> SpareAllowed,
                               std::function<void(TWebProfile &)> SpareMade)
{
    FSpareAllowed = std::move(SpareAllowed);
    FSpareMade = std::move(SpareMade);
}

void TWebProfile::DropSpare()
{
    FSpareTimer.stop();
    delete FSpare.data();
}

void TWebProfile::ViewGone()
{
    if (FViews > 0 && --FViews == 0 && FOnUnused)
        FOnUnused();
}

void TWebProfile::PrepareNextPage()
{
    if (!FSpare && FPagesTaken > 0 && !FSpareTimer.isActive())
        FSpareTimer.start();
}

std::optional<bool> TWebProfile::Answer(const QUrl &Origin, int Feature, const QString &Kept) const
{
    const auto Known = FPermissionAnswers.constFind(qMakePair(OriginKey(Origin), Feature));
    if (Known != FPermissionAnswers.constEnd())
        return *Known;
    if (Kept.isEmpty())
        return std::nullopt;
    return FPermissions.Answer(PermissionOrigin(Origin), Kept);
}

void TWebProfile::SetAnswer(const QUrl &Origin, int Feature, const QString &Kept, bool Granted)
{
    FPermissionAnswers.insert(qMakePair(OriginKey(Origin), Feature), Granted);
    if (!Kept.isEmpty())
        FPermissions.SetAnswer(PermissionOrigin(Origin), Kept, Granted);
}

std::optional<bool> TWebProfile::PermissionAnswer(const QUrl &Origin, TPageFeature Feature) const
{
    return Answer(Origin, int(Feature), KeptFeatureName(Feature));
}

void TWebProfile::SetPermissionAnswer(const QUrl &Origin, TPageFeature Feature, bool Granted)
{
    SetAnswer(Origin, int(Feature), KeptFeatureName(Feature), Granted);
}

std::optional<bool> TWebProfile::AutomaticDownloadsAnswer(const QUrl &Site) const
{
    return Answer(Site, AutomaticDownloadsKey, AutomaticDownloadsFeature);
}

void TWebProfile::SetAutomaticDownloadsAnswer(const QUrl &Site, bool Granted)
{
    SetAnswer(Site, AutomaticDownloadsKey, AutomaticDownloadsFeature, Granted);
}

int TWebProfile::ForgetPermissions(const QUrl &Page)
{
    const QString Key = OriginKey(Page);
    const auto Before = FPermissionAnswers.size();
    FPermissionAnswers.removeIf([&Key](const auto &Answer) { return Answer.key().first == Key; });
    const int RunOnly = int(Before - FPermissionAnswers.size());
    const int Kept = FPermissions.Forget(PermissionOrigin(Page));
    // A kept answer that was given this run is counted once.
    return std::max(RunOnly, Kept);
}

QString TWebProfile::DownloadName(const QString &Folder, const QString &Wanted) const
{
    return UniqueDownloadName(Folder, Wanted, FReservedDownloads);
}

void TWebProfile::PresentNotification(std::unique_ptr<QWebEngineNotification> Notification)
{
    const QUrl Origin = OriginOf(Notification->origin());
    TEmbeddedWB *Target = nullptr;
    const QWidgetList Widgets = QApplication::allWidgets();
    for (QWidget *Widget : Widgets) {
        auto *View = qobject_cast<TEmbeddedWB *>(Widget);
        if (View && &View->Profile() == this && OriginOf(View->url()) == Origin) {
            Target = View;
            break;
        }
    }
    if (!Target) {
        // Nobody to show it: the page hears that it closed, never that it showed.
        Notification->close();
        return;
    }
    const quint64 Id = ++FLastNotification;
    const QString Title = Notification->title();
    const QString Message = Notification->message();
    FNotifications.emplace(Id, std::move(Notification));
    while (FNotifications.size() > MaxKeptNotifications) {
        FNotifications.begin()->second->close();
        FNotifications.erase(FNotifications.begin());
    }
    // The reports may come at once or after the desktop has answered; the page hears of them after
    // the engine's call into us has returned.
    std::weak_ptr<bool> Alive = FAlive;
    const QPointer<QObject> Engine(FEngine.get());
    const auto Later = [this, Alive, Engine](std::function<void()> Run) {
        if (!Engine)
            return;
        QMetaObject::invokeMethod(
            Engine,
            [Alive, Run = std::move(Run)] {
                if (const auto Flag = Alive.lock(); Flag && *Flag)
                    Run();
            },
            Qt::QueuedConnection);
    };
    emit Target->WebNotification(
        Title, Message, ReportOnce([this, Later, Id](bool Shown) {
            Later([this, Id, Shown] { NotificationShown(Id, Shown); });
        }),
        [this, Later, Id](bool Clicked) { Later([this, Id, Clicked] { NotificationEnded(Id, Clicked); }); });
}

void TWebProfile::NotificationShown(quint64 Id, bool Shown)
{
    const auto Found = FNotifications.find(Id);
    if (Found == FNotifications.end())
        return;
    if (Shown) {
        // Kept: the user's click or close on it is the page's to hear.
        Found->second->show();
        return;
    }
    const std::unique_ptr<QWebEngineNotification> Notification = std::move(Found->second);
    FNotifications.erase(Found);
    Notification->close();
}

void TWebProfile::NotificationEnded(quint64 Id, bool Clicked)
{
    const auto Found = FNotifications.find(Id);
    if (Found == FNotifications.end())
        return;
    const std::unique_ptr<QWebEngineNotification> Notification = std::move(Found->second);
    FNotifications.erase(Found);
    if (Clicked)
        Notification->click();
    else
        Notification->close();
}

void TWebProfile::HoldDownload(QWebEngineDownloadRequest *Download, const QUrl &Site, QWidget *Window,
                               TDesktopServices *Boxes)
{
    const QString Key = OriginKey(Site);
    const bool Asking = FHeldDownloads.contains(Key);
    QList<THeldDownload> &Held = FHeldDownloads[Key];
    // A page that keeps starting downloads while the user thinks does not fill the memory.
    if (Held.size() < MaxHeldDownloads)
        Held.append({Download->page(), Download->url(), Download->downloadFileName()});
    Download->cancel();
    if (Asking)
        return;
    std::weak_ptr<bool> Alive = FAlive;
    QMetaObject::invokeMethod(
        FEngine.get(),
        [this, Alive, Site, Window = QPointer<QWidget>(Window), Boxes] {
            if (const auto Flag = Alive.lock(); Flag && *Flag)
                AskAutomaticDownloads(Site, Window, Boxes);
        },
        Qt::QueuedConnection);
}

void TWebProfile::AskAutomaticDownloads(const QUrl &Site, QWidget *Window, TDesktopServices *Boxes)
{
    std::weak_ptr<bool> Alive = FAlive;
    const TMsgResult Answer =
        Boxes ? Boxes->ShowMessage(Window, TMsgKind::Confirm, AutomaticDownloadsQuestion, TMsgButtons::YesNo)
              : ShowMessageBox(Window, TMsgKind::Confirm, AutomaticDownloadsQuestion, TMsgButtons::YesNo);
    const bool Granted = Answer == TMsgResult::Yes;
    if (const auto Flag = Alive.lock(); !Flag || !*Flag)
        return;
    SetAutomaticDownloadsAnswer(Site, Granted);
    const QList<THeldDownload> Held = FHeldDownloads.take(OriginKey(Site));
    if (!Granted)
        return;
    // Asked for anew by their pages, they find the answer given.
    for (const THeldDownload &Download : Held) {
        if (Download.Page)
            Download.Page->download(Download.Url, Download.Name);
    }
}

void TWebProfile::TellDownloadEnd(const QString &Title, const QString &Text, const QString &Folder)
{
    if (!FServices)
        return;
    std::function<void()> OnClicked;
    if (!Folder.isEmpty())
        OnClicked = [Services = FServices, Folder] { Services->OpenFolder(Folder); };
    FServices->SendDesktopNotification(Title, Text, DownloadNotificationTime, std::move(OnClicked));
}

void TWebProfile::HandleDownload(QWebEngineDownloadRequest *Download)
{
    QPointer<TEmbeddedWB> View = TEmbeddedWB::ForPage(Download->page());
    auto Report = [View](const QString &Text) {
        if (View)
            emit View->StatusMessage(Text);
    };
    // A page without a window of its own has nobody to click in it.
    if (!View || !TUserInputClock::StartedByUser(View, Download->url())) {
        const QUrl Site = DownloadSite(*Download);
        const std::optional<bool> Allowed = AutomaticDownloadsAnswer(Site);
        if (!Allowed) {
            Report(
                QStringLiteral("Waiting for your answer to download %1").arg(Download->downloadFileName()));
            HoldDownload(Download, Site, View ? View->window() : nullptr,
                         View ? &View->Services() : FServices);
            return;
        }
        if (!*Allowed) {
            Report(QStringLiteral("Automatic download of %1 cancelled").arg(Download->downloadFileName()));
            Download->cancel();
            return;
        }
    }

    // A failure is told where a success would be, without the folder to open.
    auto Failed = [this, Report](const QString &Name, const QString &Reason) {
        const QString Text = QStringLiteral("Download of %1 failed: %2").arg(Name, Reason);
        Report(Text);
        TellDownloadEnd(QStringLiteral("Download failed"), Text, QString());
    };
    QString Folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (Folder.isEmpty())
        Folder = QDir::homePath();
    if (!QDir().mkpath(Folder)) {
        Failed(Download->downloadFileName(), QStringLiteral("the folder %1 cannot be made").arg(Folder));
        Download->cancel();
        return;
    }
    const QString Name = DownloadName(Folder, Download->downloadFileName());
    const QString Path = QDir(Folder).filePath(Name);
    FReservedDownloads.insert(Path);
    Download->setDownloadDirectory(Folder);
    Download->setDownloadFileName(Name);

    QObject::connect(
        Download, &QWebEngineDownloadRequest::receivedBytesChanged, Download, [Download, Name, Report] {
            const qint64 Total = Download->totalBytes();
            Report(Total > 0
                       ? QStringLiteral("Downloading %1: %2%")
                             .arg(Name)
                             .arg(Download->receivedBytes() * 100 / Total)
                       : QStringLiteral("Downloading %1: %2 bytes").arg(Name).arg(Download->receivedBytes()));
        });
    // The download belongs to the engine's profile, which this object owns: it cannot outlive us.
    QObject::connect(Download, &QWebEngineDownloadRequest::isFinishedChanged, Download,
                     [this, Download, Name, Path, Folder, Report, Failed] {
                         if (!Download->isFinished())
                             return;
                         FReservedDownloads.remove(Path);
                         if (Download->state() == QWebEngineDownloadRequest::DownloadCompleted) {
                             Report(QStringLiteral("Downloaded %1").arg(Name));
                             TellDownloadEnd(QStringLiteral("Download finished"),
                                             QStringLiteral("Saved as \"%1\".").arg(Path), Folder);
                         } else if (Download->state() == QWebEngineDownloadRequest::DownloadInterrupted) {
                             Failed(Name, Download->interruptReasonString());
                         } else {
                             Report(QString());
                         }
                     });
    Download->accept();
}
