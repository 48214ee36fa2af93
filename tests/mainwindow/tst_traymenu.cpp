#include "KestruneVersion.h"
#include "core/RunTexts.h"
#include "core/Settings.h"
#include "mainwindow/ChangesWin.h"
#include "mainwindow/Main.h"
#include "mainwindow/ProgramSettings.h"
#include "mainwindow/SiteRunner.h"
#include "services/DataModuleUnit.h"
#include "services/Download.h"
#include "sitewindow/BrowserWin.h"
#include "sitewindow/SleepKeeper.h"
#include "support/MainFormFixture.h"
#include "support/TestDesktopServices.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"
#include "support/TestNotificationService.h"
#include "support/TestStatusNotifier.h"

#include "engine/WebSessions.h"

#include <QApplication>
#include <QComboBox>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QMenu>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QTreeWidget>
#include <QtTest>

// Tray icons on desktops whose tray is a StatusNotifierItem host (KDE Plasma, GNOME with the
// AppIndicator extension): Qt registers each icon with the session's StatusNotifierWatcher and hands
// its menu over D-Bus (com.canonical.dbusmenu), where the host shows each entry's "label" with '_' as
// the access-key mark. A watcher of the test's own stands in for the desktop's, on a private session
// bus and a private X server; the menus are read as a host reads them. Balloons there are desktop
// notifications, which a stand-in notification service records and clicks.

namespace {

constexpr int LoadTimeout = 10000;
constexpr int BusTimeout = 10000;

// What a host shows of a dbusmenu label: "__" is one '_', any other '_' only marks the access key.
QString ShownLabel(const QString &Label)
{
    QString Shown;
    for (qsizetype i = 0; i < Label.size(); ++i) {
        if (Label[i] != QLatin1Char('_'))
            Shown += Label[i];
        else if (i + 1 < Label.size() && Label[i + 1] == QLatin1Char('_'))
            Shown += Label[++i];
    }
    return Shown;
}

// The labels of a GetLayout answer's entries, depth first; separators have none.
void ReadLabels(const QDBusArgument &Item, QStringList &Labels, int Depth = 0)
{
    int Id = 0;
    QVariantMap Properties;
    Item.beginStructure();
    Item >> Id >> Properties;
    if (Depth > 0 && Properties.contains(QStringLiteral("label")))
        Labels << Properties.value(QStringLiteral("label")).toString();
    Item.beginArray();
    while (!Item.atEnd()) {
        QDBusVariant Child;
        Item >> Child;
        if (Depth < 8)
            ReadLabels(qvariant_cast<QDBusArgument>(Child.variant()), Labels, Depth + 1);
    }
    Item.endArray();
    Item.endStructure();
}

} // namespace

class TestTrayMenu : public QObject
{
    Q_OBJECT

public:
    TestTrayMenu(QString BusAddress, bool XServer) : FBusAddress(std::move(BusAddress)), FXServer(XServer) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void menusShowTitlesExactly_data();
    void menusShowTitlesExactly();
    void balloonIsOwnNotificationThatAloneClicks();
    void watchedSiteSaysWhenItChanged();
    void sleepingWindowSaysSo();

private:
    void OpenForm(const QList<std::pair<QByteArray, quint8>> &Sites);
    // The labels of the menu of the registered item whose first label is First ("" : any).
    QStringList MenuLabels(const QString &Item);
    QString ItemWithMenu(const std::function<bool(const QStringList &)> &Wanted, QStringList *Labels);

    QString FBusAddress;
    bool FXServer;
    TTestTrayHost FTrayHost;
    QStringList FItems;
    TTestDesktopServices FDesktop;
    TWebSessions FSessions;
    TdmMain FImages;
    TDownloads FDownloads;
    TTitledPages FPages;
    TNotificationService FService;
    std::unique_ptr<QTemporaryDir> FFolder;
    std::unique_ptr<TfMainForm> FForm;
};

void TestTrayMenu::initTestCase()
{
    if (FBusAddress.isEmpty())
        QSKIP("dbus-daemon is needed");
    if (!FXServer)
        QSKIP("Xvfb is needed: Qt hands tray menus over D-Bus on X11 and Wayland only");
    MarkUpdateCheckedNow();
    FDesktop.ResetBoxes();

    // The watcher has to be there before the first tray icon: Qt looks for it once per run.
    QVERIFY(FTrayHost.Start(FBusAddress, this, [this](const QString &Service) { FItems << Service; }));
    FDesktop.TrayAvailable = std::nullopt;
    QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
}

void TestTrayMenu::init()
{
    FItems.clear();
    FService.Received.clear();
    FFolder = std::make_unique<QTemporaryDir>();
    QVERIFY(FFolder->isValid());
}

void TestTrayMenu::cleanup()
{
    FForm.reset();
    FFolder.reset();
}

void TestTrayMenu::cleanupTestCase()
{
    FTrayHost.Stop();
}

void TestTrayMenu::OpenForm(const QList<std::pair<QByteArray, quint8>> &Specs)
{
    TKestrunCollection Sites;
    for (const auto &[Title, MinimizeToTaskbar] : Specs) {
        auto Site = std::make_unique<TKestrunSite>();
        Site->SetTitle(Title);
        Site->SetURL(FPages.Page(QString::fromUtf8(Title)));
        Site->SetBrowserChoice(1);
        Site->SetMinimizeToTaskbar(MinimizeToTaskbar);
        Sites.Add(std::move(Site));
    }
    QVERIFY(SaveSites(FFolder->path(), Sites));
    FForm = std::make_unique<TfMainForm>(FDesktop, FSessions, FImages, FDownloads, FFolder->path(),
                                         QList<QByteArray>());
}

QStringList TestTrayMenu::MenuLabels(const QString &Item)
{
    QDBusMessage Ask = QDBusMessage::createMethodCall(Item, QStringLiteral("/StatusNotifierItem"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    Ask << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
    const QDBusMessage MenuReply = CallWithoutBlocking(Ask);
    if (MenuReply.type() != QDBusMessage::ReplyMessage || MenuReply.arguments().isEmpty())
        return {};
    const QVariant Menu = qvariant_cast<QDBusVariant>(MenuReply.arguments().constFirst()).variant();
    const QString MenuPath = qvariant_cast<QDBusObjectPath>(Menu).path();
    if (MenuPath.isEmpty())
        return {};
    QDBusMessage Layout = QDBusMessage::createMethodCall(
        Item, MenuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
    Layout << 0 << -1 << QStringList();
    const QDBusMessage Reply = CallWithoutBlocking(Layout);
    if (Reply.type() != QDBusMessage::ReplyMessage || Reply.arguments().size() != 2)
        return {};
    QStringList Labels;
    ReadLabels(qvariant_cast<QDBusArgument>(Reply.arguments().at(1)), Labels);
    return Labels;
}

QString TestTrayMenu::ItemWithMenu(const std::function<bool(const QStringList &)> &Wanted,
                                   QStringList *Labels)
{
    QString Found;
    const bool Seen = QTest::qWaitFor(
        [&] {
            for (const QString &Item : std::as_const(FItems)) {
                const QStringList Shown = MenuLabels(Item);
                if (Wanted(Shown)) {
                    *Labels = Shown;
                    Found = Item;
                    return true;
                }
            }
            return false;
        },
        LoadTimeout);
    if (!Seen) {
        // What the items show instead, for the failure's message.
        Labels->clear();
        for (const QString &Item : std::as_const(FItems))
            *Labels << Item + QLatin1Char(':') + MenuLabels(Item).join(QLatin1Char('|'));
    }
    return Seen ? Found : QString();
}

void TestTrayMenu::menusShowTitlesExactly_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("underscore") << QStringLiteral("my_site");
    QTest::newRow("ampersand") << QStringLiteral("a&b");
    QTest::newRow("double underscores at both ends") << QStringLiteral("__init__");
    QTest::newRow("non-ASCII letters and an underscore") << QStringLiteral("Ünïcödé_x");
    QTest::newRow("ampersands and underscores mixed") << QStringLiteral("R&D_Q&A && _");
    QTest::newRow("ampersand at the end") << QStringLiteral("Tom&");
}

void TestTrayMenu::menusShowTitlesExactly()
{
    QFETCH(QString, title);
    const QByteArray Title = title.toUtf8();
    // A site window of its own with its tray icon, and a site in the list only.
    OpenForm({{Title, 0}, {"Plain", 1}});
    FForm->show();
    FForm->HideToTray();
    QVERIFY(FForm->Tray().TrayIcon()->isVisible());
    FForm->RunSite(FForm->SiteBook().Sites()[0], false);
    QCOMPARE(FForm->Runner().OpenBrowsers().size(), 1);
    auto *Window = qobject_cast<TfBrowserWin *>(FForm->Runner().OpenBrowsers()[0].Window.data());
    QVERIFY(Window);
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), BrowserCaption(title), LoadTimeout);

    const QString Entry = title + QStringLiteral(" (") + title + QLatin1Char(')');
    QStringList Main;
    const QString MainItem = ItemWithMenu(
        [&](const QStringList &Labels) {
            return Labels.value(0) == QStringLiteral("Show Kestrune") && Labels.size() >= 5 &&
                   ShownLabel(Labels.value(3)) == Entry;
        },
        &Main);
    QVERIFY2(!MainItem.isEmpty(), qPrintable(Main.join(QLatin1Char('|'))));
    QStringList Shown;
    for (const QString &Label : std::as_const(Main))
        Shown << ShownLabel(Label);
    QCOMPARE(Shown, (QStringList{QStringLiteral("Show Kestrune"), title, QStringLiteral("Plain"), Entry,
                                 QStringLiteral("Do not disturb"), QStringLiteral("Turn off"),
                                 QStringLiteral("Until I turn it off"), QStringLiteral("For one hour"),
                                 QStringLiteral("Until tomorrow morning"), QStringLiteral("Until a time..."),
                                 QStringLiteral("Quit")}));

    QStringList Own;
    const QString OwnItem = ItemWithMenu(
        [&](const QStringList &Labels) {
            return Labels.size() == 3 && Labels.value(1) == QStringLiteral("Mute site") &&
                   Labels.value(2) == QStringLiteral("Close window");
        },
        &Own);
    QVERIFY(!OwnItem.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(ShownLabel(MenuLabels(OwnItem).value(0)), QStringLiteral("Show ") + title,
                              LoadTimeout);
}

// A window hidden to its tray icon falls asleep: its entry in the tray's menu says so, as the tray
// host shows it, until the window shows again.
void TestTrayMenu::sleepingWindowSaysSo()
{
    OpenForm({{"Chat", 0}});
    FForm->Settings().SleepRules().SetTimes({200, 200});
    FForm->show();
    FForm->HideToTray();
    FForm->RunSite(FForm->SiteBook().Sites()[0], false);
    QPointer<TfBrowserWin> Window = FForm->Runner().OpenBrowsers().value(0).Window;
    QVERIFY(Window);
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), BrowserCaption(QStringLiteral("Chat")), LoadTimeout);
    const auto MainMenuHas = [this](const QString &Entry) {
        QStringList Labels;
        const QString Item = ItemWithMenu(
            [&Entry](const QStringList &Shown) {
                return Shown.value(0) == QStringLiteral("Show Kestrune") &&
                       ShownLabel(Shown.value(2)) == Entry;
            },
            &Labels);
        return !Item.isEmpty();
    };
    QVERIFY(MainMenuHas(QStringLiteral("Chat (Chat)")));
    Window->HideToTray();
    QTRY_COMPARE_WITH_TIMEOUT(Window->Sleep().State(), TPageSleep::Unloaded, LoadTimeout);
    QVERIFY(MainMenuHas(QStringLiteral("Chat (Chat) - sleeping")));
    Window->ShowBrowserWindow();
    QVERIFY(MainMenuHas(QStringLiteral("Chat (Chat)")));
    FForm->Settings().SleepRules().SetTimes(TSleepTimes());
}

// The list says which sites are watched; once the monitor has seen a change, the site's tray entry
// says when, as the tray host shows it.
void TestTrayMenu::watchedSiteSaysWhenItChanged()
{
    TTestServer Server;
    Server.Replies.insert("/news", HttpReply("200 OK", "<html><head><title>Watched</title></head>one</html>",
                                             "Content-Type: text/html\r\n"));
    OpenForm({{"Watched", 1}, {"Plain", 1}});
    FForm->SiteBook().Sites()[0]->SetURL(Server.Url("/news").toUtf8());
    FForm->SiteBook().Sites()[0]->SetMonitorChanges(1);
    FForm->SiteBook().Sites()[0]->SetMonitorInterval(1);
    FForm->FillSiteList();
    QCOMPARE(FForm->lvSites->topLevelItem(0)->text(2), QStringLiteral("each 3 minutes"));
    QCOMPARE(FForm->lvSites->topLevelItem(1)->text(2), QString());
    FForm->show();
    FForm->HideToTray();
    FForm->RunSite(FForm->SiteBook().Sites()[0], false);
    QPointer<TfBrowserWin> Window = FForm->Runner().OpenBrowsers().value(0).Window;
    QVERIFY(Window);
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), BrowserCaption(QStringLiteral("Watched")), LoadTimeout);

    // The page changes under the monitor.
    Window->Monitor().SetTimingForTests(50, {300, 300, 300});
    QTRY_VERIFY_WITH_TIMEOUT(Server.Requests.size() >= 2, LoadTimeout);
    Server.Replies.insert("/news", HttpReply("200 OK", "<html><head><title>Watched</title></head>two</html>",
                                             "Content-Type: text/html\r\n"));
    QStringList Main;
    const QString MainItem = ItemWithMenu(
        [&](const QStringList &Labels) {
            return Labels.value(0) == QStringLiteral("Show Kestrune") &&
                   ShownLabel(Labels.value(1)).startsWith(QStringLiteral("Watched \u2014 changed "));
        },
        &Main);
    QVERIFY2(!MainItem.isEmpty(), qPrintable(Main.join(QLatin1Char('|'))));
    QCOMPARE(ShownLabel(Main.value(2)), QStringLiteral("Plain"));
    // The same entry, which still opens its own site.
    auto *Entry = FForm->Tray().SiteEntry(FForm->SiteBook().Sites()[0]);
    QVERIFY(Entry && FForm->Tray().pmTray()->actions().contains(Entry));
    QVERIFY(Entry->text().startsWith(QStringLiteral("Watched \u2014 changed ")));

    // The change is kept with the text before and after, and shown as a diff: from the site's menu
    // and from a click on its notification.
    const QList<TChangeRecord> History = FForm->SiteBook().WatchOf(*FForm->SiteBook().Sites()[0]).History;
    QCOMPARE(History.size(), 1);
    QCOMPARE(History[0].Before, QStringLiteral("one"));
    QCOMPARE(History[0].After, QStringLiteral("two"));
    const auto ChangesWindows = [] {
        QList<TfChangesWin *> Found;
        for (QWidget *Window : QApplication::topLevelWidgets()) {
            if (auto *Changes = qobject_cast<TfChangesWin *>(Window); Changes && Changes->isVisible())
                Found << Changes;
        }
        return Found;
    };
    FForm->lvSites->setCurrentItem(FForm->lvSites->topLevelItem(0));
    QVERIFY(FForm->miWhatChanged->isEnabled());
    FForm->miWhatChanged->trigger();
    QCOMPARE(ChangesWindows().size(), 1);
    TfChangesWin *Changes = ChangesWindows().first();
    QCOMPARE(Changes->windowTitle(), QStringLiteral("What changed: Watched"));
    QCOMPARE(Changes->edUnified->toPlainText(), QStringLiteral("- one\n+ two"));
    Changes->cmbView->setCurrentIndex(1);
    QCOMPARE(Changes->edBefore->toPlainText(), QStringLiteral("one"));
    QCOMPARE(Changes->edAfter->toPlainText(), QStringLiteral("two"));
    Changes->close();
    QTRY_VERIFY(ChangesWindows().isEmpty());

    QVERIFY(FService.Start(FBusAddress));
    // The monitor's own notification of the change may still be on its way: it is not the one
    // counted here.
    QVERIFY(NotificationBarrier(FDesktop, FService));
    FService.Received.clear();
    FForm->Tray().SiteContentChanged(FForm->SiteBook().Sites()[0], Window);
    QVERIFY(NotificationBarrier(FDesktop, FService));
    QCOMPARE(FService.Received.size(), 1);
    FService.InvokeAction(FService.Received[0].Id, QStringLiteral("default"));
    QTRY_COMPARE_WITH_TIMEOUT(ChangesWindows().size(), 1, BusTimeout);
    ChangesWindows().first()->close();
    QTRY_VERIFY(ChangesWindows().isEmpty());

    // A change told of a site that has gone since: its click finds neither the site nor its window.
    FService.Received.clear();
    FForm->Tray().SiteContentChanged(FForm->SiteBook().Sites()[0], Window);
    QVERIFY(NotificationBarrier(FDesktop, FService));
    QCOMPARE(FService.Received.size(), 1);
    const uint Gone = FService.Received[0].Id;
    FForm->SiteBook().Remove(FForm->SiteBook().Sites()[0]);
    QVERIFY(Window.isNull());
    QCOMPARE(TraySites(*FForm), QStringList{QStringLiteral("Plain")});
    FService.InvokeAction(Gone, QStringLiteral("default"));
    // The service's signals come in order: once a later click is in, so is that one.
    bool ProbeClicked = false;
    const uint Probe = SendProbeNotification(FDesktop, FService, ProbeClicked);
    QVERIFY(Probe != 0);
    FService.InvokeAction(Probe, QStringLiteral("default"));
    QVERIFY(QTest::qWaitFor([&ProbeClicked] { return ProbeClicked; }, BusTimeout));
    QVERIFY(ChangesWindows().isEmpty());
}

void TestTrayMenu::balloonIsOwnNotificationThatAloneClicks()
{
    QVERIFY(FService.Start(FBusAddress));
    // A site without tray icon, and one that runs as a tray icon, hidden to it.
    OpenForm({{"News_today", 1}, {"Chat_room", 0}});
    FForm->show();
    FForm->HideToTray();
    QVERIFY(FForm->Tray().TrayMenuOverDBus());
    FForm->RunSite(FForm->SiteBook().Sites()[0], false);
    FForm->RunSite(FForm->SiteBook().Sites()[1], true);
    QCOMPARE(FForm->Runner().OpenBrowsers().size(), 2);
    QPointer<TfBrowserWin> Window =
        qobject_cast<TfBrowserWin *>(FForm->Runner().OpenBrowsers()[0].Window.data());
    QPointer<TfBrowserWin> InTray =
        qobject_cast<TfBrowserWin *>(FForm->Runner().OpenBrowsers()[1].Window.data());
    QVERIFY(Window && InTray);
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), BrowserCaption(QStringLiteral("News_today")),
                              LoadTimeout);
    Window->showMinimized();
    QVERIFY(!InTray->isVisible());
    QSignalSpy Balloons(&FForm->Tray(), &TMainTray::BalloonShown);

    // The host would show Qt's balloon as a notification that cannot be clicked: ours goes instead.
    FForm->Tray().SiteContentChanged(FForm->SiteBook().Sites()[0], Window);
    QVERIFY(NotificationBarrier(FDesktop, FService));
    QCOMPARE(FService.Received.size(), 1);
    const TNotification Got = FService.Received[0];
    QCOMPARE(Got.Summary, ChangeBalloonTitle("News_today"));
    QCOMPARE(Got.DesktopEntry, QStringLiteral(KESTRUNE_APP_ID));
    QCOMPARE(Got.Actions.value(0), QStringLiteral("default"));
    QCOMPARE(Balloons.size(), 0);

    // Qt takes any click on any notification of the bus for a click on its icons' balloons.
    QSignalSpy QtClicks(FForm->Tray().TrayIcon(), &QSystemTrayIcon::messageClicked);
    QSignalSpy QtOwnClicks(InTray->BrowserTrayIcon(), &QSystemTrayIcon::messageClicked);
    FService.InvokeAction(Got.Id + 1, QStringLiteral("default"));
    QTRY_VERIFY_WITH_TIMEOUT(QtClicks.size() >= 1 && QtOwnClicks.size() >= 1, BusTimeout);
    QVERIFY(Window->isMinimized());
    QVERIFY(!InTray->isVisible());

    FService.InvokeAction(Got.Id, QStringLiteral("default"));
    QTRY_VERIFY_WITH_TIMEOUT(Window->isVisible() && !Window->isMinimized(), BusTimeout);
    QVERIFY(!InTray->isVisible());
}

int main(int argc, char **argv)
{
    return RunOnPrivateDesktop<QApplication>(
        argc, argv, PrivateBus | PrivateXServer, [&](const TPrivateDesktop &Desktop) {
            QPixmap Icon(16, 16);
            Icon.fill(Qt::darkGreen);
            QApplication::setWindowIcon(QIcon(Icon));
            TestTrayMenu Test(Desktop.BusAddress, !Desktop.Display.isEmpty());
            return QTest::qExec(&Test, argc, argv);
        });
}

#include "tst_traymenu.moc"
