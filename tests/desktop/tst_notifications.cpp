#include "core/RunTexts.h"
#include "core/Settings.h"
#include "core/SiteIdentity.h"
#include "desktop/DesktopNotification.h"
#include "engine/EmbeddedWB.h"
#include "engine/WebSessions.h"
#include "mainwindow/ChangesWin.h"
#include "mainwindow/Main.h"
#include "mainwindow/ProgramSettings.h"
#include "mainwindow/QuietMenu.h"
#include "mainwindow/SiteRunner.h"
#include "services/DataModuleUnit.h"
#include "services/Download.h"
#include "sitewindow/BrowserWin.h"
#include "support/MainFormFixture.h"
#include "support/TestDesktopServices.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"
#include "support/TestNotificationService.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMenu>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

// Balloons of the main window and of the site windows: in the tray (Qt's own balloon beside an
// XEmbed tray icon), nowhere (the main window's icon is not in the tray while the window is shown),
// or, on a desktop without a system tray, as desktop notifications. These reach the session's
// notification service over a private D-Bus session bus, where a stand-in service of the test's own
// records them and clicks them.

namespace {

constexpr int LoadTimeout = 30000;
constexpr int BusTimeout = 10000;

const QByteArray SiteTitle = "Mail <b>&</b>";
// Its source differs at every load: a watched site with it changes at every check.
const QByteArray ChatPage = "<html><head><title>Chat</title></head><body>chat "
                            "<script>document.body.append(String(Math.random()))</script></body></html>";
const QString PageTitle = QStringLiteral("Hello");
const QString PageText = QStringLiteral("New message & more");

enum class TWhere
{
    Nowhere,
    DesktopNotification,
    MainTrayIcon,
    WindowTrayIcon,
};

enum class TClick
{
    Notification,   // the notification's default action
    MainTrayIcon,   // Qt's balloon of the main window's icon
    WindowTrayIcon, // Qt's balloon of the site window's own icon
};

// Asks the page for a notification whose events the page notes in window.got.
void RaisePageNotification(QWebEnginePage *Page)
{
    Page->runJavaScript(QStringLiteral("window.got = []; Notification.requestPermission().then(p => {"
                                       "  const n = new Notification('%1', {body: '%2'});"
                                       "  for (const e of ['show', 'click', 'close', 'error'])"
                                       "    n.addEventListener(e, () => got.push(e));"
                                       "});")
                            .arg(PageTitle, PageText));
}

// The events the page's notification has had so far, oldest first.
QStringList PageHeard(QWebEnginePage *Page)
{
    const auto Answer = std::make_shared<std::optional<QString>>();
    Page->runJavaScript(QStringLiteral("(window.got || []).join(',')"),
                        [Answer](const QVariant &Value) { *Answer = Value.toString(); });
    if (!QTest::qWaitFor([&Answer] { return Answer->has_value(); }, BusTimeout))
        return {QStringLiteral("no answer")};
    return Answer->value_or(QString()).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

} // namespace

Q_DECLARE_METATYPE(TWhere)
Q_DECLARE_METATYPE(TClick)

class TestNotifications : public QObject
{
    Q_OBJECT

public:
    explicit TestNotifications(QString BusAddress) : FBusAddress(std::move(BusAddress)) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void withoutServiceNothingWaits();
    void changeWithoutTrayIsDesktopNotification();
    void balloonsGoWhereTheyShow_data();
    void balloonsGoWhereTheyShow();
    void clickShowsWhatChanged_data();
    void clickShowsWhatChanged();
    void otherClicksDoNothing();
    void pageHearsWhetherItShowed_data();
    void pageHearsWhetherItShowed();
    void pageHearsClickAndClose_data();
    void pageHearsClickAndClose();
    void quietAndMutedHoldMessagesBack_data();
    void quietAndMutedHoldMessagesBack();

private:
    // Runs the form's site (a tray-icon site or not, watched or not) on a page of Server and waits
    // for the page. The monitor checks every 300 ms.
    TfBrowserWin *RunSite(TTestServer &Server, bool TrayIconSite, bool Watched);
    bool Barrier() { return NotificationBarrier(FDesktop, FService); }
    uint SendProbe(bool &Clicked) { return SendProbeNotification(FDesktop, FService, Clicked); }

    QString FBusAddress;
    TTestDesktopServices FDesktop;
    TWebSessions FSessions;
    TdmMain FImages;
    TDownloads FDownloads;
    std::unique_ptr<QTemporaryDir> FFolder;
    std::unique_ptr<TfMainForm> FForm;
    TNotificationService FService;
    QStringList FTraces;
};

void TestNotifications::initTestCase()
{
    if (FBusAddress.isEmpty())
        QSKIP("dbus-daemon is needed");
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    MarkUpdateCheckedNow();
    FDesktop.ResetBoxes();
}

void TestNotifications::init()
{
    FFolder = std::make_unique<QTemporaryDir>();
    TKestrunCollection Sites;
    auto Site = std::make_unique<TKestrunSite>();
    Site->SetTitle(SiteTitle);
    Site->SetURL("about:blank");
    Sites.Add(std::move(Site));
    QVERIFY(SaveSites(FFolder->path(), Sites));
    FForm = std::make_unique<TfMainForm>(FDesktop, FSessions, FImages, FDownloads, FFolder->path(),
                                         QList<QByteArray>());
    FDesktop.TrayAvailable = false;
    FService.Received.clear();
    FService.Refuse = false;
    FService.Silent = false;
    FTraces.clear();
}

void TestNotifications::cleanup()
{
    // Do-not-disturb is kept in the settings store: the next test starts without it.
    if (FForm)
        FForm->Settings().Quiet().TurnOff();
    // What this test sent arrives before the next test counts: on a busy machine a message sent
    // while the program still asked the service what it reads goes out only once it has answered.
    FService.Refuse = false;
    if (FService.Started())
        QVERIFY(Barrier());
    FForm.reset();
    FFolder.reset();
}

TfBrowserWin *TestNotifications::RunSite(TTestServer &Server, bool TrayIconSite, bool Watched)
{
    Server.Replies.insert("/", HttpReply("200 OK", ChatPage, "Content-Type: text/html\r\n"));
    TKestrunSite *Site = FForm->SiteBook().Sites()[0];
    Site->SetURL(Server.Url("/").toUtf8());
    Site->SetBrowserChoice(1);
    Site->SetMinimizeToTaskbar(TrayIconSite ? 0 : 1);
    Site->SetMonitorChanges(Watched ? 1 : 0);
    FForm->RunSite(Site, false);
    if (FForm->Runner().OpenBrowsers().size() != 1)
        return nullptr;
    auto *Window = qobject_cast<TfBrowserWin *>(FForm->Runner().OpenBrowsers()[0].Window.data());
    if (!Window)
        return nullptr;
    Window->Monitor().SetTimingForTests(50, {300, 300, 300});
    connect(Window, &TfBrowserWin::Traced, this, [this](const QString &Text) { FTraces << Text; });
    if (!QTest::qWaitFor([Window] { return Window->windowTitle() == QStringLiteral("Kestrune: Chat"); },
                         LoadTimeout))
        return nullptr;
    return Window;
}

void TestNotifications::withoutServiceNothingWaits()
{
    // No notification service on the bus: the message is lost, the program goes on at once, and a
    // later message finds a service that has come since.
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.freedesktop.Notifications")));
    FForm->Tray().SiteContentChanged(FForm->SiteBook().Sites()[0], nullptr);
    QTest::qWait(200);
    QVERIFY(FService.Start(FBusAddress));
    FForm->Tray().SiteContentChanged(FForm->SiteBook().Sites()[0], nullptr);
    QVERIFY(QTest::qWaitFor([this] { return !FService.Received.isEmpty(); }, BusTimeout));
}

void TestNotifications::changeWithoutTrayIsDesktopNotification()
{
    QVERIFY(FService.Start(FBusAddress));
    TKestrunSite *Site = FForm->SiteBook().Sites()[0];
    FForm->Tray().SiteContentChanged(Site, nullptr);
    QVERIFY(QTest::qWaitFor([this] { return !FService.Received.isEmpty(); }, BusTimeout));
    QCOMPARE(FService.Received.size(), 1);
    const TNotification &Got = FService.Received[0];
    QCOMPARE(Got.AppName, QStringLiteral("Kestrune"));
    QCOMPARE(Got.AppIcon, QStringLiteral("io.github.brinmoor.Kestrune"));
    QCOMPARE(Got.DesktopEntry, QStringLiteral("io.github.brinmoor.Kestrune"));
    QCOMPARE(Got.Summary, ChangeBalloonTitle(Site->Title()));
    // The service reads markup: the site's title shows as typed, not as bold text.
    QCOMPARE(Got.Body, ChangeBalloonText(Site->Title()).toHtmlEscaped());
    QVERIFY(Got.Body.contains(QStringLiteral("&lt;b&gt;&amp;&lt;/b&gt;")));
    QCOMPARE(Got.Timeout, 3000);
    // A click on the notification itself is asked for.
    QCOMPARE(Got.Actions.value(0), QStringLiteral("default"));
    QCOMPARE(Got.Actions.size(), 2);
}

void TestNotifications::balloonsGoWhereTheyShow_data()
{
    QTest::addColumn<bool>("service");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("mainHidden");
    QTest::addColumn<bool>("trayIconSite");
    QTest::addColumn<bool>("page");
    QTest::addColumn<TWhere>("where");

    const TWhere N = TWhere::Nowhere, D = TWhere::DesktopNotification, M = TWhere::MainTrayIcon,
                 W = TWhere::WindowTrayIcon;
    // With a notification service on the bus every message goes there; without one, the tray
    // icons show what they can.
    const struct
    {
        const char *Name;
        bool Tray, MainHidden, TrayIconSite;
        TWhere WithService, WithoutService;
    } Cases[] = {
        {"tray, main window shown, window without icon", true, false, false, D, N},
        {"tray, main window in the tray, window without icon", true, true, false, D, M},
        {"tray, main window shown, tray-icon site", true, false, true, D, W},
        {"tray, main window in the tray, tray-icon site", true, true, true, D, W},
        {"no tray, main window shown, window without icon", false, false, false, D, N},
        {"no tray, main window minimised, tray-icon site", false, true, true, D, N},
    };
    for (const auto &Case : Cases) {
        for (const bool Service : {true, false}) {
            for (const bool Page : {false, true})
                QTest::addRow("%s, %s: %s", Service ? "service" : "no service",
                              Page ? "page's notification" : "change", Case.Name)
                    << Service << Case.Tray << Case.MainHidden << Case.TrayIconSite << Page
                    << (Service ? Case.WithService : Case.WithoutService);
        }
    }
}

void TestNotifications::balloonsGoWhereTheyShow()
{
    QFETCH(bool, service);
    QFETCH(bool, tray);
    QFETCH(bool, mainHidden);
    QFETCH(bool, trayIconSite);
    QFETCH(bool, page);
    QFETCH(TWhere, where);
    if (service)
        QVERIFY(FService.Start(FBusAddress));
    else
        FService.Stop();
    FDesktop.TrayAvailable = tray;
    FForm->show();
    if (mainHidden)
        FForm->HideToTray();
    QCOMPARE(FForm->Tray().TrayIcon()->isVisible(), tray && mainHidden);

    TTestServer Server;
    TfBrowserWin *Window = RunSite(Server, trayIconSite, !page);
    QVERIFY(Window);
    QStringList MainBalloons, WindowBalloons;
    connect(&FForm->Tray(), &TMainTray::BalloonShown, this,
            [&](const QString &Title, const QString &Text) { MainBalloons << Title << Text; });
    connect(Window, &TfBrowserWin::BalloonShown, this,
            [&](const QString &Title, const QString &Text) { WindowBalloons << Title << Text; });

    QString Title, Text, Summary, Body;
    if (page) {
        // Seen by the test after the window has passed it on.
        bool Shown = false;
        connect(Window->WebBrowser(), &TEmbeddedWB::WebNotification, this, [&Shown] { Shown = true; });
        FDesktop.QueueAnswer(TMsgResult::Yes);
        Window->WebBrowser()->page()->runJavaScript(
            QStringLiteral(
                "Notification.requestPermission().then(p => new Notification('%1', {body: '%2'}));")
                .arg(PageTitle, PageText));
        QVERIFY(QTest::qWaitFor([&Shown] { return Shown; }, LoadTimeout));
        Title = PageTitle;
        Text = PageText;
        Summary = QString::fromUtf8(SiteTitle) + QStringLiteral(": ") + PageTitle;
    } else {
        // The report of a change follows its check at once.
        QVERIFY(QTest::qWaitFor([this] { return !FTraces.filter(QStringLiteral(" <-> ")).isEmpty(); },
                                LoadTimeout));
        const QStringList Sides =
            FTraces.filter(QStringLiteral(" <-> ")).constFirst().split(QStringLiteral(" <-> "));
        QVERIFY(Sides.value(0) != Sides.value(1));
        Title = Summary = ChangeBalloonTitle(SiteTitle);
        Text = ChangeBalloonText(SiteTitle);
    }
    Body = Text.toHtmlEscaped();
    if (!service) {
        // Whatever was sent would have reached a service that comes now.
        QVERIFY(FService.Start(FBusAddress));
        QTest::qWait(200);
    }
    QVERIFY(Barrier());

    const QStringList Balloon{Title, Text};
    QCOMPARE(MainBalloons.mid(0, 2), where == TWhere::MainTrayIcon ? Balloon : QStringList());
    QCOMPARE(WindowBalloons.mid(0, 2), where == TWhere::WindowTrayIcon ? Balloon : QStringList());
    if (where != TWhere::DesktopNotification) {
        QCOMPARE(FService.Received.size(), 0);
        return;
    }
    QCOMPARE(FService.Received.size(), 1);
    QCOMPARE(FService.Received[0].Summary, Summary);
    QCOMPARE(FService.Received[0].Body, Body);
    QCOMPARE(FService.Received[0].Actions.value(0), QStringLiteral("default"));
    // The site's own: its desktop entry (the program's, for a title that names no file) and its icon.
    const QByteArray Entry = SiteDesktopName(SiteTitle);
    QCOMPARE(FService.Received[0].DesktopEntry,
             Entry.isEmpty() ? QStringLiteral("io.github.brinmoor.Kestrune") : QString::fromUtf8(Entry));
    QVERIFY(FService.Received[0].Image);
}

void TestNotifications::clickShowsWhatChanged_data()
{
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("trayIconSite");
    QTest::addColumn<TClick>("click");

    QTest::newRow("desktop notification, window minimised") << false << false << TClick::Notification;
    QTest::newRow("own icon's notification without a tray, window minimised")
        << false << true << TClick::Notification;
    QTest::newRow("desktop notification with a tray, window hidden to its icon")
        << true << true << TClick::Notification;
    QTest::newRow("no service: balloon of the main window's icon, window minimised")
        << true << false << TClick::MainTrayIcon;
    QTest::newRow("no service: balloon of the window's icon, window hidden to it")
        << true << true << TClick::WindowTrayIcon;
}

// A click on a change balloon or notification, wherever it showed, opens what changed.
void TestNotifications::clickShowsWhatChanged()
{
    QFETCH(bool, tray);
    QFETCH(bool, trayIconSite);
    QFETCH(TClick, click);
    // Balloons beside the tray icons are the road where the desktop has no notification service.
    if (click == TClick::Notification)
        QVERIFY(FService.Start(FBusAddress));
    else
        FService.Stop();
    FDesktop.TrayAvailable = tray;
    FForm->show();
    if (tray)
        FForm->HideToTray();

    TTestServer Server;
    QPointer<TfBrowserWin> Window = RunSite(Server, trayIconSite, true);
    QVERIFY(Window);
    bool Balloon = false;
    connect(&FForm->Tray(), &TMainTray::BalloonShown, this, [&Balloon] { Balloon = true; });
    connect(Window, &TfBrowserWin::BalloonShown, this, [&Balloon] { Balloon = true; });
    // Out of sight: minimised to the taskbar, or, with a tray, hidden to the window's icon.
    Window->MinimizeOrHide();
    QVERIFY(Window->isMinimized() || !Window->isVisible());
    FForm->activateWindow();

    switch (click) {
    case TClick::Notification: {
        QVERIFY(QTest::qWaitFor([this] { return !FService.Received.isEmpty(); }, LoadTimeout));
        // The click is known by the id that the service gave.
        QTest::qWait(100);
        FService.InvokeAction(FService.Received[0].Id, QStringLiteral("default"));
        break;
    }
    case TClick::MainTrayIcon:
        QVERIFY(QTest::qWaitFor([&Balloon] { return Balloon; }, LoadTimeout));
        emit FForm->Tray().TrayIcon()->messageClicked();
        break;
    case TClick::WindowTrayIcon:
        QVERIFY(QTest::qWaitFor([&Balloon] { return Balloon; }, LoadTimeout));
        emit Window->BrowserTrayIcon()->messageClicked();
        break;
    }
    // The change the balloon told of, shown as a diff in a window of its own, in front.
    TfChangesWin *Changes = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&Changes] {
            for (QWidget *Top : QApplication::topLevelWidgets()) {
                if (auto *Found = qobject_cast<TfChangesWin *>(Top); Found && Found->isVisible())
                    Changes = Found;
            }
            return Changes != nullptr;
        }(),
        BusTimeout);
    QCOMPARE(Changes->windowTitle(),
             QStringLiteral("What changed: ") + QString::fromUtf8(FForm->SiteBook().Sites()[0]->Title()));
    QVERIFY(Changes->edUnified->toPlainText().contains(QStringLiteral("\n+ ")));
    // Without a window manager, activation is what the platform's window has.
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), Changes->windowHandle(), BusTimeout);
    Changes->close();
}

void TestNotifications::otherClicksDoNothing()
{
    QVERIFY(FService.Start(FBusAddress));
    TTestServer Server;
    QPointer<TfBrowserWin> Window = RunSite(Server, false, false);
    QVERIFY(Window);
    Window->showMinimized();
    FForm->Tray().SiteContentChanged(FForm->SiteBook().Sites()[0], Window);
    QVERIFY(QTest::qWaitFor([this] { return !FService.Received.isEmpty(); }, BusTimeout));
    const uint Id = FService.Received[0].Id;
    QTest::qWait(100);

    // Another program's notification, a button that was never offered, a signal that is not what
    // the service's interface says, and a click on a notification that has been closed.
    FService.InvokeAction(Id + 1, QStringLiteral("default"));
    FService.InvokeAction(Id, QStringLiteral("settings"));
    FService.EmitRaw(QStringLiteral("ActionInvoked"), {QString::number(Id), QStringLiteral("default")});
    FService.EmitRaw(QStringLiteral("ActionInvoked"), {Id});
    FService.EmitRaw(QStringLiteral("NotificationClosed"), {QStringLiteral("x")});
    FService.Close(Id);
    FService.InvokeAction(Id, QStringLiteral("default"));
    bool ProbeClicked = false;
    const uint Probe = SendProbe(ProbeClicked);
    QVERIFY(Probe != 0);
    FService.InvokeAction(Probe, QStringLiteral("default"));
    // The service's signals come in order: once the probe's click is in, so are all the others.
    QVERIFY(QTest::qWaitFor([&ProbeClicked] { return ProbeClicked; }, BusTimeout));
    QVERIFY(Window->isMinimized());

    // A window that has gone since its notification: the click finds nothing to bring forward.
    FService.Received.clear();
    FForm->Tray().SiteContentChanged(FForm->SiteBook().Sites()[0], Window);
    QVERIFY(QTest::qWaitFor([this] { return !FService.Received.isEmpty(); }, BusTimeout));
    const uint Gone = FService.Received[0].Id;
    QTest::qWait(100);
    FForm->lvSites->setCurrentItem(FForm->lvSites->topLevelItem(0));
    FForm->miClosewindowClick();
    QVERIFY(Window.isNull());
    FService.InvokeAction(Gone, QStringLiteral("default"));

    // Only the latest notifications are remembered for a click: the first of one too many is
    // forgotten, the last is not.
    bool First = false;
    const uint FirstId = SendProbe(First);
    QVERIFY(FirstId != 0);
    int Later = 0;
    for (int i = 0; i < TDesktopNotifier::MaxAwaitingClick; ++i)
        FDesktop.SendDesktopNotification(QStringLiteral("later"), QString(), 1000, [&Later] { ++Later; });
    bool Last = false;
    const uint LastId = SendProbe(Last);
    QVERIFY(LastId != 0);
    FService.InvokeAction(FirstId, QStringLiteral("default"));
    FService.InvokeAction(LastId, QStringLiteral("default"));
    QVERIFY(QTest::qWaitFor([&Last] { return Last; }, BusTimeout));
    QVERIFY(!First);
    QCOMPARE(Later, 0);
}

enum class TService
{
    Answers,
    Absent,  // no owner of the name on the bus
    Refuses, // an error for an answer
    Silent,  // no answer at all
};
Q_DECLARE_METATYPE(TService)

void TestNotifications::pageHearsWhetherItShowed_data()
{
    QTest::addColumn<TService>("service");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("trayIconSite");
    QTest::addColumn<bool>("shown");

    QTest::newRow("no tray, the service takes it") << TService::Answers << false << false << true;
    QTest::newRow("no tray, no service on the bus") << TService::Absent << false << false << false;
    QTest::newRow("no tray, the service refuses it") << TService::Refuses << false << false << false;
    QTest::newRow("no tray, the service never answers") << TService::Silent << false << false << false;
    QTest::newRow("tray, main window shown, window without icon: the service takes it")
        << TService::Answers << true << false << true;
    QTest::newRow("tray, main window shown, window without icon, no service: nowhere")
        << TService::Absent << true << false << false;
    QTest::newRow("tray, Qt's balloon beside the window's icon") << TService::Absent << true << true << true;
}

// The page's notification tells its page it showed (onshow) only once something showed it; else
// the page hears that it closed, and the program does not report a balloon either.
void TestNotifications::pageHearsWhetherItShowed()
{
    QFETCH(TService, service);
    QFETCH(bool, tray);
    QFETCH(bool, trayIconSite);
    QFETCH(bool, shown);
    if (service == TService::Absent) {
        FService.Stop();
        QVERIFY(
            !QDBusConnection::sessionBus().interface()->isServiceRegistered(TNotificationService::Interface));
    } else {
        QVERIFY(FService.Start(FBusAddress));
    }
    FService.Refuse = service == TService::Refuses;
    FService.Silent = service == TService::Silent;
    FDesktop.TrayAvailable = tray;
    FForm->show();

    TTestServer Server;
    TfBrowserWin *Window = RunSite(Server, trayIconSite, false);
    QVERIFY(Window);
    int Balloons = 0;
    connect(&FForm->Tray(), &TMainTray::BalloonShown, this, [&Balloons] { ++Balloons; });
    connect(Window, &TfBrowserWin::BalloonShown, this, [&Balloons] { ++Balloons; });

    QWebEnginePage *Page = Window->WebBrowser()->page();
    FDesktop.QueueAnswer(TMsgResult::Yes);
    RaisePageNotification(Page);
    QStringList Got;
    const auto Heard = [Page, &Got] {
        Got = PageHeard(Page);
        return !Got.isEmpty();
    };
    // A silent service is given up after its time for an answer, after a capability question of
    // the same length.
    QVERIFY(QTest::qWaitFor(Heard, LoadTimeout));
    if (shown) {
        QCOMPARE(Got.value(0), QStringLiteral("show"));
        QVERIFY(!Got.contains(QStringLiteral("error")));
        return;
    }
    // The page hears that it closed, and never that it showed, nor later.
    QCOMPARE(Got, QStringList{QStringLiteral("close")});
    QTest::qWait(300);
    Heard();
    QVERIFY(!Got.contains(QStringLiteral("show")));
    QCOMPARE(Balloons, 0);
    if (service != TService::Absent) {
        // What reached the service is what it was sent; it did not answer that it showed it.
        for (const TNotification &Sent : std::as_const(FService.Received))
            QCOMPARE(Sent.Body, PageText.toHtmlEscaped());
        QCOMPARE(FService.Received.isEmpty(), service != TService::Silent);
    }
}

void TestNotifications::pageHearsClickAndClose_data()
{
    QTest::addColumn<QString>("token"); // sent before the click; empty: none
    QTest::addColumn<uint>("closed");   // 0: clicked; else the reason the service gives for closing it
    QTest::addColumn<QStringList>("heard");
    const QStringList Shown{QStringLiteral("show")};
    QTest::newRow("clicked, with the service's activation token")
        << QStringLiteral("gnome-shell/Kestrune/4242-0_TIME77") << 0u
        << Shown + QStringList{QStringLiteral("click")};
    QTest::newRow("clicked, no token") << QString() << 0u << Shown + QStringList{QStringLiteral("click")};
    QTest::newRow("clicked, a token that is no token")
        << QStringLiteral("a b") << 0u << Shown + QStringList{QStringLiteral("click")};
    QTest::newRow("closed by the user") << QString() << 2u << Shown + QStringList{QStringLiteral("close")};
    QTest::newRow("expired") << QString() << 1u << Shown;
}

// A page's notification on the desktop: a click brings the site's window forward (with the token
// the service gave for it) and the page hears "click"; closing it, the page hears "close".
void TestNotifications::pageHearsClickAndClose()
{
    QFETCH(QString, token);
    QFETCH(uint, closed);
    QFETCH(QStringList, heard);
    QVERIFY(FService.Start(FBusAddress));
    FForm->show();
    TTestServer Server;
    QPointer<TfBrowserWin> Window = RunSite(Server, false, false);
    QVERIFY(Window);
    QWebEnginePage *Page = Window->WebBrowser()->page();
    FDesktop.QueueAnswer(TMsgResult::Yes);
    RaisePageNotification(Page);
    const auto Heard = [Page] { return PageHeard(Page); };
    QTRY_COMPARE_WITH_TIMEOUT(Heard(), QStringList{QStringLiteral("show")}, LoadTimeout);
    QCOMPARE(FService.Received.size(), 1);
    const uint Id = FService.Received[0].Id;
    Window->showMinimized();
    QTRY_VERIFY(Window->isMinimized());
    FDesktop.Brought.clear();

    if (closed != 0) {
        FService.Close(Id, closed);
    } else {
        if (!token.isEmpty())
            FService.SendActivationToken(Id, token);
        FService.InvokeAction(Id, QStringLiteral("default"));
        QTRY_COMPARE_WITH_TIMEOUT(FDesktop.Brought.size(), 1, BusTimeout);
        QCOMPARE(FDesktop.Brought[0].Window.data(), Window.data());
        QCOMPARE(FDesktop.Brought[0].Token, token.contains(u' ') ? QByteArray() : token.toUtf8());
        QTRY_VERIFY(!Window->isMinimized());
    }
    QTRY_COMPARE_WITH_TIMEOUT(Heard(), heard, BusTimeout);
    // Nothing more comes later, neither from a second click nor from closing what was clicked.
    FService.InvokeAction(Id, QStringLiteral("default"));
    FService.Close(Id, 2);
    QVERIFY(Barrier());
    QTest::qWait(200);
    QCOMPARE(Heard(), heard);
    if (closed != 0)
        QVERIFY(FDesktop.Brought.isEmpty());
}

void TestNotifications::quietAndMutedHoldMessagesBack_data()
{
    QTest::addColumn<bool>("Muted"); // else do-not-disturb
    QTest::addColumn<bool>("FromMenu");
    QTest::newRow("do not disturb, from the tray's menu") << false << true;
    QTest::newRow("do not disturb until a time") << false << false;
    QTest::newRow("site muted in its window's menu") << true << true;
    QTest::newRow("site muted in the site dialog's setting") << true << false;
}

// While do-not-disturb is on, or the site is muted, neither the page's notifications nor the
// monitor's change messages go out (the changes are still kept); a muted site's page makes no
// sound. Turned off, messages go out again.
void TestNotifications::quietAndMutedHoldMessagesBack()
{
    QFETCH(bool, Muted);
    QFETCH(bool, FromMenu);
    QVERIFY(FService.Start(FBusAddress));
    FForm->show();
    TTestServer Server;
    QPointer<TfBrowserWin> Window = RunSite(Server, false, true);
    QVERIFY(Window);
    QWebEnginePage *Page = Window->WebBrowser()->page();
    TKestrunSite *Site = FForm->SiteBook().Sites()[0];
    TQuietHours &Quiet = FForm->Settings().Quiet();
    // The page may notify: asked once, kept for the run.
    FDesktop.QueueAnswer(TMsgResult::Yes);
    RaisePageNotification(Page);
    QTRY_COMPARE_WITH_TIMEOUT(PageHeard(Page), QStringList{QStringLiteral("show")}, LoadTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(FService.Received.size() >= 2, LoadTimeout); // and a change
    QVERIFY(Barrier());

    if (Muted && FromMenu) {
        QVERIFY(Window->pmBrowserTray()->actions().contains(Window->MuteAction()));
        Window->MuteAction()->trigger();
        QVERIFY(FForm->SiteBook().WatchOf(*Site).Muted);
    } else if (Muted) {
        TSiteWatch Watch = FForm->SiteBook().WatchOf(*Site);
        Watch.Muted = true;
        FForm->SiteBook().SetWatch(*Site, Watch);
        Window->SetWatch(Watch);
        QVERIFY(Window->MuteAction()->isChecked());
    } else if (FromMenu) {
        FForm->TrayQuietMenu->UntilTurnedOffAction()->trigger();
        QVERIFY(FForm->TrayQuietMenu->Menu()->title().startsWith(QStringLiteral("Do not disturb: on")));
    } else {
        Quiet.TurnOn(QDateTime::currentDateTime().addSecs(3600));
        QVERIFY(FForm->QuietMenu->Menu()->title().startsWith(QStringLiteral("Do not disturb: on until")));
    }
    QCOMPARE(Page->isAudioMuted(), Muted);
    FService.Received.clear();
    const qsizetype ChangesBefore = FForm->SiteBook().WatchOf(*Site).History.size();
    RaisePageNotification(Page);
    // The monitor goes on seeing changes: kept, not told.
    QTRY_VERIFY_WITH_TIMEOUT(FForm->SiteBook().WatchOf(*Site).History.size() > ChangesBefore + 1 ||
                                 FForm->SiteBook().WatchOf(*Site).History.size() == MaxChangeRecords,
                             LoadTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(FTraces.contains(QStringLiteral("Notification held back: ") + PageTitle),
                             LoadTimeout);
    QVERIFY(Barrier());
    QCOMPARE(FService.Received.size(), 0);

    if (Muted)
        Window->MuteAction()->trigger();
    else
        FForm->QuietMenu->TurnOffAction()->trigger();
    QVERIFY(!Quiet.IsOn());
    QCOMPARE(Page->isAudioMuted(), false);
    QVERIFY(!FForm->SiteBook().WatchOf(*Site).Muted);
    RaisePageNotification(Page);
    QTRY_VERIFY_WITH_TIMEOUT(FService.Received.size() >= 2, LoadTimeout);
    QVERIFY(Barrier());
    bool PageNoticeSent = false;
    for (const TNotification &Sent : std::as_const(FService.Received))
        PageNoticeSent = PageNoticeSent || Sent.Body == PageText.toHtmlEscaped();
    QVERIFY(PageNoticeSent);
}

int main(int argc, char **argv)
{
    return RunOnPrivateDesktop<QApplication>(argc, argv, PrivateBus, [&](const TPrivateDesktop &Desktop) {
        TestNotifications Test(Desktop.BusAddress);
        return QTest::qExec(&Test, argc, argv);
    });
}

#include "tst_notifications.moc"
