#include "core/KestruneClasses.h"
#include "core/SleepPolicy.h"
#include "engine/EmbeddedWB.h"
#include "engine/WebProfile.h"
#include "sitewindow/BrowserWin.h"
#include "sitewindow/SleepKeeper.h"
#include "support/TestDesktopServices.h"
#include "support/TestHttpServer.h"

#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QtTest>

// Site windows out of sight sleep: frozen after the sleep time, unloaded after a further time or
// sooner when memory runs short, never when the site must run on; shown again, the page wakes at
// the address it had, and the window kept its title, count and place meanwhile. The real engine,
// pages from a server on 127.0.0.1, times of a few hundred milliseconds.

namespace {

constexpr int LoadTimeout = 30000;
constexpr qint64 FreezeAfter = 300;
constexpr qint64 UnloadAfter = 300;
// Long enough past both times for a page that should sleep to have done so.
constexpr int PastBothTimes = 2500;

const QByteArray Html = "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n";

// What the window is, and what it does, when it goes out of sight.
enum class TAway
{
    HiddenToTray,
    Minimized,
    Shown,
};

} // namespace

Q_DECLARE_METATYPE(TAway)
Q_DECLARE_METATYPE(TPageSleep)

class TestSleepingSites : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void whenPagesSleep_data();
    void whenPagesSleep();
    void unloadedPageComesBackAsItWas();
    void shortOfMemoryUnloadsSooner();

private:
    // A window of the site on Server's "/inbox", shown and loaded; null when it did not load.
    TfBrowserWin *Open(TTestServer &Server)
    {
        Server.Replies["/favicon.ico"] = HttpReply("404 Not Found", "");
        Server.Replies["/inbox"] = HttpReply("200 OK",
                                             "<html><head><title>(3) Inbox</title></head><body>"
                                             "<textarea id=draft></textarea><a href='/second'>next</a>"
                                             "</body></html>",
                                             Html);
        Server.Replies["/second"] = HttpReply(
            "200 OK", "<html><head><title>(3) Second</title></head><body>second</body></html>", Html);
        FSite.SetTitle("Mail");
        FSite.SetURL(Server.Url("/inbox").toUtf8());
        auto *Window = new TfBrowserWin(&FOwner, QString(), &FSite, FDesktop, FProfile);
        Window->SetBackground(&FRules, nullptr);
        Window->ShowBrowserWindow();
        if (!QTest::qWaitFor(
                [Window] { return Window->windowTitle() == QStringLiteral("Kestrune: (3) Inbox"); },
                LoadTimeout))
            return nullptr;
        return Window;
    }
    static QVariant Evaluate(TfBrowserWin *Window, const QString &Script)
    {
        auto Answer = std::make_shared<std::optional<QVariant>>();
        Window->WebBrowser()->page()->runJavaScript(Script,
                                                    [Answer](const QVariant &Value) { *Answer = Value; });
        if (!QTest::qWaitFor([&Answer] { return Answer->has_value(); }, LoadTimeout))
            return QVariant();
        return Answer->value_or(QVariant());
    }
    static void PutOutOfSight(TfBrowserWin *Window, TAway Away)
    {
        if (Away == TAway::HiddenToTray)
            Window->HideToTray();
        else if (Away == TAway::Minimized)
            Window->showMinimized();
    }

    TTestDesktopServices FDesktop;
    TWebProfile FProfile;
    TKestrunSite FSite;
    TSleepRules FRules;
    // The windows go with it, before their profile.
    QObject FOwner;
};

void TestSleepingSites::init()
{
    // A tray to hide to: a tray-icon site's window goes there.
    FDesktop.TrayAvailable = true;
    FSite.SetMinimizeToTaskbar(1);
    FSite.SetMonitorChanges(0);
    FRules.SetTimes({FreezeAfter, UnloadAfter});
}

void TestSleepingSites::cleanup()
{
    // A window takes its menus with it, which are top-level widgets too.
    QList<QPointer<QWidget>> Windows;
    for (QWidget *Window : QApplication::topLevelWidgets())
        if (qobject_cast<TfBrowserWin *>(Window))
            Windows << Window;
    for (const QPointer<QWidget> &Window : Windows)
        delete Window.data();
    QTest::qWait(50);
}

void TestSleepingSites::whenPagesSleep_data()
{
    QTest::addColumn<TAway>("Away");
    QTest::addColumn<bool>("KeepRunning");
    QTest::addColumn<bool>("Watched");
    QTest::addColumn<bool>("Typed");
    QTest::addColumn<bool>("Audio");
    QTest::addColumn<TPageSleep>("Expected");

    QTest::newRow("hidden to the tray")
        << TAway::HiddenToTray << false << false << false << false << TPageSleep::Unloaded;
    QTest::newRow("minimized") << TAway::Minimized << false << false << false << false
                               << TPageSleep::Unloaded;
    QTest::newRow("shown") << TAway::Shown << false << false << false << false << TPageSleep::Awake;
    QTest::newRow("keeps running, hidden")
        << TAway::HiddenToTray << true << false << false << false << TPageSleep::Awake;
    QTest::newRow("keeps running, minimized")
        << TAway::Minimized << true << false << false << false << TPageSleep::Awake;
    QTest::newRow("watched") << TAway::HiddenToTray << false << true << false << false << TPageSleep::Awake;
    QTest::newRow("text typed and not sent")
        << TAway::HiddenToTray << false << false << true << false << TPageSleep::Awake;
    QTest::newRow("text typed, minimized")
        << TAway::Minimized << false << false << true << false << TPageSleep::Awake;
    QTest::newRow("playing sound") << TAway::HiddenToTray << false << false << false << true
                                   << TPageSleep::Awake;
}

void TestSleepingSites::whenPagesSleep()
{
    QFETCH(TAway, Away);
    QFETCH(bool, KeepRunning);
    QFETCH(bool, Watched);
    QFETCH(bool, Typed);
    QFETCH(bool, Audio);
    QFETCH(TPageSleep, Expected);
    TTestServer Server;
    if (Away == TAway::HiddenToTray)
        FSite.SetMinimizeToTaskbar(0);
    TfBrowserWin *Window = Open(Server);
    QVERIFY(Window);
    TSiteWatch Watch;
    Watch.KeepRunning = KeepRunning;
    Window->SetWatch(Watch);
    if (Watched)
        Window->Sleep().SetWatched(true);
    if (Typed) {
        // Typed as a user types: into the focused field.
        QVERIFY(Evaluate(Window, QStringLiteral("document.getElementById('draft').focus(); true")).toBool());
        QTest::keyClicks(Window->WebBrowser()->focusProxy(), QStringLiteral("half a reply"));
        QTRY_COMPARE_WITH_TIMEOUT(Evaluate(Window, QStringLiteral("document.getElementById('draft').value")),
                                  QVariant(QStringLiteral("half a reply")), LoadTimeout);
    }
    if (Audio) {
        Window->WebBrowser()->page()->settings()->setAttribute(
            QWebEngineSettings::PlaybackRequiresUserGesture, false);
        Evaluate(Window, QStringLiteral("window.ctx = new AudioContext(); const o = ctx.createOscillator();"
                                        "o.connect(ctx.destination); o.start(); true"));
        if (!QTest::qWaitFor([Window] { return Window->WebBrowser()->page()->recentlyAudible(); }, 5000))
            QSKIP("The engine hears no sound here (no audio output on this machine)");
    }
    QSignalSpy Changes(&Window->Sleep(), &TSleepKeeper::StateChanged);
    PutOutOfSight(Window, Away);
    if (Expected == TPageSleep::Awake) {
        QTest::qWait(PastBothTimes);
        QCOMPARE(Window->Sleep().State(), TPageSleep::Awake);
        QCOMPARE(Changes.size(), 0);
        QCOMPARE(Window->WebBrowser()->page()->lifecycleState(), QWebEnginePage::LifecycleState::Active);
        if (Typed)
            QCOMPARE(Evaluate(Window, QStringLiteral("document.getElementById('draft').value")),
                     QVariant(QStringLiteral("half a reply")));
        return;
    }
    // Frozen first, then unloaded; the engine says the same.
    QTRY_COMPARE_WITH_TIMEOUT(Window->Sleep().State(), TPageSleep::Frozen, LoadTimeout);
    QCOMPARE(Window->WebBrowser()->page()->lifecycleState(), QWebEnginePage::LifecycleState::Frozen);
    QTRY_COMPARE_WITH_TIMEOUT(Window->Sleep().State(), Expected, LoadTimeout);
    QCOMPARE(Window->WebBrowser()->page()->lifecycleState(), QWebEnginePage::LifecycleState::Discarded);
    QCOMPARE(Changes.size(), 2);
}

void TestSleepingSites::unloadedPageComesBackAsItWas()
{
    TTestServer Server;
    FSite.SetMinimizeToTaskbar(0);
    TfBrowserWin *Window = Open(Server);
    QVERIFY(Window);
    const QRect Placed(QPoint(140, 120), QSize(520, 380));
    Window->setGeometry(Placed);
    // The user went on to another page of the site.
    Evaluate(Window, QStringLiteral("location = '/second'; true"));
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), QStringLiteral("Kestrune: (3) Second"), LoadTimeout);
    const QRect Before = Window->geometry();
    const qint64 Process = Window->WebBrowser()->page()->renderProcessPid();
    QVERIFY(Process > 0);
    const qsizetype Loads = Server.Requests.size();

    Window->HideToTray();
    QTRY_COMPARE_WITH_TIMEOUT(Window->Sleep().State(), TPageSleep::Unloaded, LoadTimeout);
    // Its web process is gone; the window keeps its title, its count and its place.
    QTRY_VERIFY_WITH_TIMEOUT(Window->WebBrowser()->page()->renderProcessPid() <= 0, LoadTimeout);
    QTest::qWait(300);
    QCOMPARE(Window->windowTitle(), QStringLiteral("Kestrune: (3) Second"));
    QCOMPARE(Window->UnreadCount(), 3);
    QVERIFY(Window->BrowserTrayIcon()->isVisible());

    QSignalSpy Waking(&Window->Sleep(), &TSleepKeeper::WakingChanged);
    Window->ShowBrowserWindow();
    QCOMPARE(Window->Sleep().State(), TPageSleep::Awake);
    QVERIFY(Window->Sleep().Waking());
    QCOMPARE(Window->StatusBar()->currentMessage(), QStringLiteral("Waking up..."));
    QTRY_VERIFY_WITH_TIMEOUT(!Window->Sleep().Waking(), LoadTimeout);
    QCOMPARE(Waking.size(), 2);
    // Loaded again, at the address it had.
    QCOMPARE(Window->WebBrowser()->url(), QUrl(Server.Url("/second")));
    QVERIFY(Server.Requests.size() > Loads);
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), QStringLiteral("Kestrune: (3) Second"), LoadTimeout);
    QCOMPARE(Window->UnreadCount(), 3);
    QCOMPARE(Window->geometry().size(), Before.size());
    QCOMPARE(Window->WebBrowser()->page()->lifecycleState(), QWebEnginePage::LifecycleState::Active);
    QVERIFY(Evaluate(Window, QStringLiteral("document.body.textContent")).toString().contains(u"second"));
}

void TestSleepingSites::shortOfMemoryUnloadsSooner()
{
    // Unloading would wait for an hour; the machine runs short of memory.
    bool Short = false;
    TSleepRules Rules(nullptr, [&Short]() -> std::optional<TMemoryInfo> {
        return Short ? TMemoryInfo{8 << 20, 100 << 10} : TMemoryInfo{8 << 20, 6 << 20};
    });
    Rules.SetTimes({FreezeAfter, 60 * 60 * 1000});
    TTestServer Server;
    FSite.SetMinimizeToTaskbar(0);
    TfBrowserWin *Window = Open(Server);
    QVERIFY(Window);
    Window->SetBackground(&Rules, nullptr);
    Window->HideToTray();
    QTRY_COMPARE_WITH_TIMEOUT(Window->Sleep().State(), TPageSleep::Frozen, LoadTimeout);
    QTest::qWait(PastBothTimes);
    QCOMPARE(Window->Sleep().State(), TPageSleep::Frozen);
    Short = true;
    QTRY_COMPARE_WITH_TIMEOUT(Window->Sleep().State(), TPageSleep::Unloaded, LoadTimeout);
    Window->SetBackground(&FRules, nullptr);
}

QTEST_MAIN(TestSleepingSites)
#include "tst_sleepingsites.moc"
