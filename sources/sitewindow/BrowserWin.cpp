#include "sitewindow/BrowserWin.h"

#include "core/DesktopBrowser.h"
#include "core/KestruneClasses.h"
#include "core/QuietHours.h"
#include "core/RunTexts.h"
#include "core/SiteIdentity.h"
#include "desktop/DesktopNotification.h"
#include "desktop/DesktopServices.h"
#include "desktop/WaylandWindows.h"
#include "desktop/WindowIdentity.h"
#include "engine/EmbeddedWB.h"
#include "engine/OtherSiteLinks.h"
#include "services/DataModuleUnit.h"
#include "sitewindow/MonitorHost.h"
#include "sitewindow/OriginBar.h"
#include "sitewindow/PageTools.h"
#include "sitewindow/PlacementKeeper.h"
#include "sitewindow/SiteTrayIcon.h"
#include "sitewindow/SleepKeeper.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaMethod>
#include <QPointer>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>

#include <utility>

namespace {

constexpr int LayoutWidth = 426;
constexpr int LayoutHeight = 286;

// Ctrl+N (with or without Shift) would ask the engine for a window outside the program: swallowed
// everywhere in the application while a browser window exists. Each window has one of its own as a
// child: the application forgets a filter once it is destroyed.
class TCtrlNFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() == QEvent::KeyPress || Event->type() == QEvent::ShortcutOverride) {
            const auto *Key = static_cast<QKeyEvent *>(Event);
            if (Key->key() == Qt::Key_N && (Key->modifiers() & Qt::ControlModifier)) {
                // An accepted override keeps any shortcut on Ctrl+N from firing as well.
                Event->accept();
                return true;
            }
        }
        return QObject::eventFilter(Watched, Event);
    }
};

void SwallowCtrlNWhileOpen(QWidget *Window)
{
    if (qApp)
        qApp->installEventFilter(new TCtrlNFilter(Window));
}

// Through the program's own icon decoder, as the site list shows the icon: the window, its taskbar
// entry and its tray icon show the row's picture.
QIcon LoadIcon(const QString &IconFile)
{
    if (!IconFile.isEmpty()) {
        QIcon Icon = LoadIconFile(IconFile);
        if (!Icon.isNull())
            return Icon;
    }
    if (!QApplication::windowIcon().isNull())
        return QApplication::windowIcon();
    return QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
}

} // namespace

TfBrowserWin::TfBrowserWin(QObject *Owner, const QString &IconFile, TKestrunSite *Site,
                           TDesktopServices &Services, TWebProfile &Profile)
    : QWidget(nullptr, Qt::Window), FSite(Site), FServices(Services), FProfile(Profile)
{
    SwallowCtrlNWhileOpen(this);
    setAttribute(Qt::WA_DeleteOnClose);
    if (FSite)
        FSite->SetIsOpen(1);
    if (Owner)
        connect(Owner, &QObject::destroyed, this, [this] { delete this; });

    setWindowTitle(OpeningCaption);
    // Each site stands in the taskbar and dock as an application of its own, tied to its launchers.
    if (FSite)
        SetWindowIdentity(this, SiteWindowClass(FSite->Title()), SiteDesktopName(FSite->Title()));
    FWebBrowser = new TEmbeddedWB(this, FProfile, FServices, TEmbeddedWB::TPageUse::SiteWindow);
    FStatusBar = new QStatusBar(this);
    FStatusBar->setSizeGripEnabled(false);
    auto *Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    if (FSite) {
        // Links to other sites go to the default browser; a page of another site that the window
        // shows all the same (a sign-in page) has its origin shown above it.
        new TOtherSiteLinks(FWebBrowser, SiteAddress(FSite->URL()));
        Layout->addWidget(new TOriginBar(this, FWebBrowser, FSite->URL(), QString::fromUtf8(FSite->Title())));
    }
    Layout->addWidget(FWebBrowser, 1);
    Layout->addWidget(FStatusBar);
    FPageTools = new TPageTools(this, FWebBrowser, Layout, Layout->indexOf(FWebBrowser) + 1);
    connect(FPageTools, &TPageTools::StatusMessage, FStatusBar, &QStatusBar::showMessage);
    connect(FPageTools, &TPageTools::ZoomChanged, this, [this](double Zoom) {
        FWatch.Zoom = Zoom;
        emit ZoomChanged();
    });

    FPlacement = std::make_unique<TPlacementKeeper>(*this, FSite, FServices);
    // Kept at once: a lost display or a crash keeps the window's last placement.
    connect(FPlacement.get(), &TPlacementKeeper::Changed, this, &TfBrowserWin::PlacementChanged);

    FIcon = LoadIcon(IconFile);
    setWindowIcon(FIcon);
    FTray = std::make_unique<TSiteTrayIcon>(*this, FSite, FIcon, FServices);
    connect(FTray.get(), &TSiteTrayIcon::Clicked, this, &TfBrowserWin::BrowserTrayIconClick);
    connect(FTray.get(), &TSiteTrayIcon::ShowChosen, this, &TfBrowserWin::miShowBrowserWinClick);
    connect(FTray.get(), &TSiteTrayIcon::CloseChosen, this, &TfBrowserWin::Closewindow1Click);
    connect(FTray.get(), &TSiteTrayIcon::BalloonClicked, this, &TfBrowserWin::BalloonClicked);
    connect(FTray.get(), &TSiteTrayIcon::BalloonShown, this, &TfBrowserWin::BalloonShown);
    FTray->SetVisible(TrayIconWanted());

    resize(LayoutWidth, LayoutHeight);
    FPlacement->PlaceFromRecord();

    AssignUniqueName();

    // FormCreate
    FFirstShow = true;
    static const TKestrunSite NoSite;
    FMonitorHost = std::make_unique<TMonitorHost>(*this, *FWebBrowser, FSite ? *FSite : NoSite, FWatch);
    connect(FMonitorHost.get(), &TMonitorHost::ChangeSeen, this, &TfBrowserWin::MonitorSawChange);
    connect(FMonitorHost.get(), &TMonitorHost::Traced, this, &TfBrowserWin::Traced);
    FHideToTray = new QAction(QStringLiteral("Hide to tray"), this);
    FHideToTray->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    FHideToTray->setShortcutContext(Qt::WindowShortcut);
    connect(FHideToTray, &QAction::triggered, this, &TfBrowserWin::HideToTray);
    addAction(FHideToTray);
    FMute = new QAction(QStringLiteral("Mute site"), this);
    FMute->setCheckable(true);
    connect(FMute, &QAction::triggered, this, [this](bool Muted) {
        SetMuted(Muted);
        emit MuteChanged();
    });
    FWebBrowser->SetExtraContextActions(
        {FPageTools->FindAction(), FPageTools->PrintAction(), FHideToTray, FMute});
    // Below "Show", above the separator before "Close window".
    pmBrowserTray()->insertAction(pmBrowserTray()->actions().value(1), FMute);

    FSleep = new TSleepKeeper(*this, *FWebBrowser);
    connect(FSleep, &TSleepKeeper::StateChanged, this, [this] {
        emit Traced(QStringLiteral("Page ") + (FSleep->State() == TPageSleep::Awake ? QStringLiteral("awake")
                                               : FSleep->State() == TPageSleep::Frozen
                                                   ? QStringLiteral("frozen")
                                                   : QStringLiteral("unloaded")));
        emit SleepChanged();
    });
    connect(FSleep, &TSleepKeeper::WakingChanged, this, [this](bool Waking) {
        if (Waking)
            FStatusBar->showMessage(QStringLiteral("Waking up..."));
        else
            FStatusBar->clearMessage();
    });

    FWebBrowser->SetOnTitleChange([this](const QString &Title) { WebBrowserTitleChange(Title); });
    FWebBrowser->SetOnStatusTextChange([this](const QString &Text) { WebBrowserStatusTextChange(Text); });
    connect(FWebBrowser, &TEmbeddedWB::StatusMessage, this, &TfBrowserWin::WebBrowserStatusTextChange);
    connect(FWebBrowser, &TEmbeddedWB::PopupRequested, this, &TfBrowserWin::OpenPopup);
    connect(FWebBrowser, &TEmbeddedWB::WebNotification, this, &TfBrowserWin::WebNotification);
    connect(FWebBrowser->page(), &QWebEnginePage::iconUrlChanged, this, [this](const QUrl &Url) {
        if (Url.isValid())
            emit PageIconFound(Url);
    });
    connect(FWebBrowser, &TEmbeddedWB::SystemBrowserRequested, this,
            [this](const QByteArray &Url) { FServices.OpenInDefaultBrowser(Url); });

    // A video or game in full screen; Escape (only then) brings the window back as it was.
    auto *ExitFullScreen = new QAction(this);
    ExitFullScreen->setShortcut(QKeySequence(Qt::Key_Escape));
    ExitFullScreen->setShortcutContext(Qt::WindowShortcut);
    ExitFullScreen->setEnabled(false);
    addAction(ExitFullScreen);
    connect(ExitFullScreen, &QAction::triggered, this,
            [this] { FWebBrowser->page()->triggerAction(QWebEnginePage::ExitFullScreen); });
    connect(FWebBrowser->page(), &QWebEnginePage::fullScreenRequested, this,
            [this, ExitFullScreen](QWebEngineFullScreenRequest Request) {
                Request.accept();
                ExitFullScreen->setEnabled(Request.toggleOn());
                FStatusBar->setVisible(!Request.toggleOn());
                if (Request.toggleOn()) {
                    FStateBeforeFullScreen = windowState() & ~Qt::WindowFullScreen;
                    showFullScreen();
                } else {
                    setWindowState(FStateBeforeFullScreen);
                }
            });
}

TfBrowserWin::~TfBrowserWin()
{
    // The page first: an answer it still owes the monitor must find nobody.
    delete std::exchange(FWebBrowser, nullptr);
    FMonitorHost.reset();
    // No count stays on the dock for a window that is gone.
    FTray.reset();
}

const QString &TfBrowserWin::PreviousText() const
{
    return FMonitorHost->PreviousText();
}

const QString &TfBrowserWin::CurrentText() const
{
    return FMonitorHost->CurrentText();
}

QSystemTrayIcon *TfBrowserWin::BrowserTrayIcon() const
{
    return FTray->Icon();
}

QMenu *TfBrowserWin::pmBrowserTray() const
{
    return FTray->Menu();
}

QAction *TfBrowserWin::miShowBrowserWin() const
{
    return FTray->ShowAction();
}

QAction *TfBrowserWin::Closewindow1() const
{
    return FTray->CloseAction();
}

TSiteMonitor &TfBrowserWin::Monitor()
{
    return FMonitorHost->Monitor();
}

int TfBrowserWin::UnreadCount() const
{
    return FTray->UnreadCount();
}

bool TfBrowserWin::TrayIconWanted() const
{
    return FSite && FSite->MinimizeToTaskbar() == 0;
}

void TfBrowserWin::SetWatch(const TSiteWatch &Watch)
{
    FWatch = Watch;
    FPageTools->SetZoom(Watch.Zoom);
    if (Watch.UserAgent != FWebBrowser->SiteUserAgent())
        FWebBrowser->SetSiteUserAgent(Watch.UserAgent);
    SetMuted(Watch.Muted);
    FSleep->SetKeepRunning(Watch.KeepRunning);
    FSleep->SetWatched(FSite && FSite->MonitorChanges() != 0);
}

void TfBrowserWin::SetMuted(bool Muted)
{
    FWatch.Muted = Muted;
    FMute->setChecked(Muted);
    FWebBrowser->page()->setAudioMuted(Muted);
}

void TfBrowserWin::SetBackground(TSleepRules *Rules, TQuietHours *Quiet)
{
    FSleep->SetRules(Rules);
    FQuiet = Quiet;
}

bool TfBrowserWin::Sleeping() const
{
    return FSleep->State() != TPageSleep::Awake;
}

bool TfBrowserWin::Silenced() const
{
    return FWatch.Muted || (FQuiet && FQuiet->IsOn());
}

void TfBrowserWin::SetSiteIcon(const QIcon &Icon)
{
    if (Icon.isNull())
        return;
    FIcon = Icon;
    setWindowIcon(FIcon);
    FTray->SetPicture(FIcon);
}

bool TfBrowserWin::TrayAvailable() const
{
    return FServices.IsSystemTrayAvailable();
}

void TfBrowserWin::AssignUniqueName()
{
    int Highest = 0;
    const QWidgetList Windows = QApplication::topLevelWidgets();
    for (QWidget *Widget : Windows) {
        auto *Other = qobject_cast<TfBrowserWin *>(Widget);
        if (!Other || Other == this)
            continue;
        bool Ok = false;
        const int Number = Other->objectName().mid(NamePrefix.size()).toInt(&Ok);
        if (Ok && Number > Highest)
            Highest = Number;
    }
    setObjectName(NamePrefix + QString::number(Highest + 1));
}

void TfBrowserWin::showEvent(QShowEvent *Event)
{
    QWidget::showEvent(Event);
    FormShow();
}

void TfBrowserWin::FormShow()
{
    if (!FFirstShow)
        return;
    FFirstShow = false;
    FPlacement->WindowShown();
    StartNavigation();
}

void TfBrowserWin::StartNavigation()
{
    emit BrowserOpened();
    if (!FSite)
        return;
    FMonitorHost->Start();
    emit Traced(QStringLiteral("Start navigate \"") + QString::fromUtf8(FSite->URL()) + QLatin1Char('"'));
    FWebBrowser->Navigate(FSite->URL());
}

void TfBrowserWin::WebBrowserTitleChange(const QString &Title)
{
    // An unloaded page has no title of its own: the window keeps the one it had, and its count.
    if (FSleep->State() == TPageSleep::Unloaded || (FSleep->Waking() && Title.isEmpty()))
        return;
    const QString Caption = BrowserCaption(Title);
    setWindowTitle(Caption);
    emit TitleChanged(Title);
    FTray->TitleChanged(Title, Caption);
}

void TfBrowserWin::WebBrowserStatusTextChange(const QString &Text)
{
    FStatusBar->showMessage(Text);
}

void TfBrowserWin::Closewindow1Click()
{
    FCloseRequested = true;
    close();
}

void TfBrowserWin::closeEvent(QCloseEvent *Event)
{
    if (!FCloseRequested && TrayIconWanted() && TrayAvailable()) {
        // A tray-icon site goes on running in the tray; only "Close window" ends it. Without a
        // tray the close box closes: the window could otherwise never be closed from itself.
        Event->ignore();
        HideToTray();
        return;
    }
    FormClose();
    Event->accept();
}

bool TfBrowserWin::StorePlacement()
{
    return FPlacement->Store();
}

void TfBrowserWin::moveEvent(QMoveEvent *Event)
{
    QWidget::moveEvent(Event);
    if (FPlacement)
        FPlacement->MayHaveChanged();
}

void TfBrowserWin::resizeEvent(QResizeEvent *Event)
{
    QWidget::resizeEvent(Event);
    if (FPlacement)
        FPlacement->MayHaveChanged();
}

void TfBrowserWin::FormClose()
{
    if (!FSite)
        return;
    StorePlacement();
    FTray->ShowUnreadCount(0);
    FSite->SetIsOpen(0);
    emit BrowserClosed();
}

void TfBrowserWin::changeEvent(QEvent *Event)
{
    QWidget::changeEvent(Event);
    if (Event->type() == QEvent::WindowStateChange && FPlacement)
        FPlacement->StateChanged();
    if (Event->type() == QEvent::WindowStateChange && isMinimized() && !FRestoring)
        MinimizedToTray();
}

void TfBrowserWin::MinimizedToTray()
{
    if (TrayIconWanted() && TrayAvailable()) {
        QTimer::singleShot(0, this, [this] {
            if (isMinimized())
                HideToTray();
        });
    }
}

void TfBrowserWin::HideToTray()
{
    if (!TrayAvailable()) {
        // Nowhere to hide to: the taskbar keeps the window within reach.
        showMinimized();
        return;
    }
    FTray->SetVisible(true);
    // A minimised window keeps that state while hidden: taking it away now would map the window
    // again behind the toolkit's back (a window that shows but never paints). It goes when the
    // window is shown again.
    hide();
}

void TfBrowserWin::ShowBrowserWindow()
{
    ShowRestored(Qt::WindowMaximized);
}

void TfBrowserWin::BringForward(const QByteArray &Token)
{
    ShowRestored(Qt::WindowNoState);
    FServices.BringForward(this, Token);
}

void TfBrowserWin::ShowRestored(Qt::WindowStates Restored)
{
    FTray->SetVisible(TrayIconWanted());
    const bool Minimized = isMinimized();
    show();
    // Shown first and then restored: on X11 a minimised window comes back by being mapped, which
    // the restore does once the window is the toolkit's shown window again.
    if (Minimized) {
        setWindowState((windowState() & ~Qt::WindowMinimized) | Restored);
        // The window was mapped with its iconic hint and then restored: the window manager's word
        // on the first can come after the restore. A minimised state that is still there once it
        // has settled is the user's.
        FRestoring = true;
        QTimer::singleShot(RestoreSettleTime, this, [this] {
            FRestoring = false;
            if (isVisible() && isMinimized())
                MinimizedToTray();
        });
    }
}

void TfBrowserWin::ShowAndActivate()
{
    ShowBrowserWindow();
    ActivateWindow(this);
}

void TfBrowserWin::MinimizeOrHide()
{
    if (FSite && FSite->MinimizeToTaskbar() != 0)
        showMinimized();
    else
        HideToTray();
}

void TfBrowserWin::OpenPopup(QWebEngineNewWindowRequest &Request)
{
    auto *Popup = new TfBrowserPopup(this, Request, FServices, FProfile);
    Popup->show();
}

void TfBrowserWin::BalloonClicked(bool Change)
{
    if (Change && FSite && isSignalConnected(QMetaMethod::fromSignal(&TfBrowserWin::ChangesAsked)))
        emit ChangesAsked();
    else
        ShowAndActivate();
}

bool TfBrowserWin::NotifyOnDesktop(const QString &Title, const QString &Text, bool Change,
                                   const TShownReport &Shown, const std::function<void(bool Clicked)> &Ended)
{
    // Where the desktop has a notification service, the site's messages go there whatever shows
    // or hides: named after the site, with its icon, tied to the site's desktop entry.
    if (!FSite || !FServices.HasNotificationService())
        return false;
    TDesktopNotice Notice;
    Notice.Title = Title;
    Notice.Text = Text;
    Notice.Image = windowIcon().pixmap(48, 48).toImage();
    Notice.DesktopEntry = QString::fromUtf8(SiteDesktopName(FSite->Title()));
    Notice.OnClicked = [Self = QPointer(this), Change, Ended](const QByteArray &Token) {
        if (Self) {
            if (Change && Self->isSignalConnected(QMetaMethod::fromSignal(&TfBrowserWin::ChangesAsked)))
                emit Self->ChangesAsked();
            else
                Self->BringForward(Token);
        }
        if (Ended)
            Ended(true);
    };
    if (Ended)
        Notice.OnDismissed = [Ended] { Ended(false); };
    Notice.OnShown = Shown;
    FServices.SendNotice(std::move(Notice));
    return true;
}

void TfBrowserWin::WebNotification(const QString &Title, const QString &Text, const TShownReport &Shown,
                                   const std::function<void(bool Clicked)> &Ended)
{
    if (Silenced()) {
        emit Traced(QStringLiteral("Notification held back: ") + Title);
        return;
    }
    if (NotifyOnDesktop(SiteNotificationTitle(FSite ? FSite->Title() : QByteArray(), Title), Text, false,
                        Shown, Ended))
        return;
    if (FTray->IsVisible())
        FTray->ShowBalloon(Title, Text, SiteNotificationTitle(FSite ? FSite->Title() : QByteArray(), Title),
                           false, Shown);
    else
        emit WebNotificationArrived(Title, Text, Shown);
}

void TfBrowserWin::MonitorSawChange()
{
    if (!FSite)
        return;
    emit ChangeNoted();
    // The change is kept for "What changed"; only the message stays back.
    if (Silenced())
        return;
    if (NotifyOnDesktop(ChangeBalloonTitle(FSite->Title()), ChangeBalloonText(FSite->Title()), true, {}, {}))
        return;
    if (FTray->IsVisible()) {
        const QString Title = ChangeBalloonTitle(FSite->Title());
        FTray->ShowBalloon(Title, ChangeBalloonText(FSite->Title()), Title, true, {});
    } else {
        emit ContentChanged();
    }
}

TfBrowserPopup::TfBrowserPopup(QWidget *Opener, QWebEngineNewWindowRequest &Request,
                               TDesktopServices &Services, TWebProfile &Profile)
    : QWidget(nullptr, Qt::Window), FServices(Services), FProfile(Profile)
{
    SwallowCtrlNWhileOpen(this);
    setAttribute(Qt::WA_DeleteOnClose);
    if (Opener) {
        connect(Opener, &QObject::destroyed, this, [this] { delete this; });
        setWindowIcon(Opener->windowIcon());
        // A sign-in window belongs to its site's application.
        if (const auto *Site = qobject_cast<TfBrowserWin *>(Opener); Site && Site->Site())
            SetWindowIdentity(this, SiteWindowClass(Site->Site()->Title()),
                              SiteDesktopName(Site->Site()->Title()));
    }
    setWindowTitle(OpeningCaption);
    FWebBrowser = new TEmbeddedWB(this, FProfile, FServices, TEmbeddedWB::TPageUse::WindowRequest);
    // A sign-in window tells the same browser as the window that opened it.
    const TEmbeddedWB *OpenerPage = Opener ? Opener->findChild<TEmbeddedWB *>() : nullptr;
    if (OpenerPage && !OpenerPage->SiteUserAgent().isEmpty())
        FWebBrowser->SetSiteUserAgent(OpenerPage->SiteUserAgent());
    auto *Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(FWebBrowser);
    const QRect Wanted = Request.requestedGeometry();
    resize(Wanted.width() > 0 && Wanted.height() > 0 ? Wanted.size().boundedTo(QSize(4096, 4096))
                                                     : QSize(LayoutWidth * 3 / 2, LayoutHeight * 2));
    FWebBrowser->SetOnTitleChange([this](const QString &Title) { setWindowTitle(BrowserCaption(Title)); });
    connect(FWebBrowser->page(), &QWebEnginePage::windowCloseRequested, this, &QWidget::close);
    connect(FWebBrowser, &TEmbeddedWB::SystemBrowserRequested, this,
            [this](const QByteArray &Url) { FServices.OpenInDefaultBrowser(Url); });
    connect(FWebBrowser, &TEmbeddedWB::PopupRequested, this, [this](QWebEngineNewWindowRequest &Next) {
        (new TfBrowserPopup(this, Next, FServices, FProfile))->show();
    });
    Request.openIn(FWebBrowser->page());
}

TfBrowserPopup::~TfBrowserPopup()
{
    delete std::exchange(FWebBrowser, nullptr);
}
