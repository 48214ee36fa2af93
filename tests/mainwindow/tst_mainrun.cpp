#include "core/DesktopBrowser.h"
#include "core/Settings.h"
#include "core/SiteWatch.h"
#include "core/images/ImageDecoding.h"
#include "engine/EmbeddedWB.h"
#include "engine/WebSessions.h"
#include "launcher/ActivationToken.h"
#include "mainwindow/Main.h"
#include "mainwindow/SiteRunner.h"
#include "services/DataModuleUnit.h"
#include "services/Download.h"
#include "sitewindow/BrowserWin.h"
#include "sitewindow/PageTools.h"
#include "support/MainFormFixture.h"
#include "support/SampleIcons.h"
#include "support/TestDesktopServices.h"
#include "support/TestHttpServer.h"

#include <QAction>
#include <QBuffer>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <optional>

namespace {

constexpr int LoadTimeout = 30000;

// 44 characters; the last blank among the first 30 is at 28.
const QByteArray LongTitle = "Kestrune inbox and drafts o bservations today";

// The open-window section of the tray menu, top to bottom.
QList<QAction *> OpenWindowEntries(const TfMainForm &Form)
{
    const QList<QAction *> Entries = Form.Tray().pmTray()->actions();
    return Entries.mid(Entries.indexOf(Form.Tray().miTrayOpenedSitesDelimiter()) + 1,
                       Entries.indexOf(Form.Tray().N4()) -
                           Entries.indexOf(Form.Tray().miTrayOpenedSitesDelimiter()) - 1);
}

QStringList Captions(const QList<QAction *> &Entries)
{
    QStringList Result;
    for (const QAction *Entry : Entries)
        Result << Entry->text();
    return Result;
}

QByteArray ReadFileBytes(const QString &Path)
{
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

TfBrowserWin *WindowOf(const TOpenBrowser &Record)
{
    return qobject_cast<TfBrowserWin *>(Record.Window.data());
}

// The server's count of GET requests for Path: all, or only the program's own fetches (its agent;
// header names are not case-sensitive, and newer Qt writes them in lower case).
qsizetype Fetches(const TTestServer &Server, const QByteArray &Path, std::optional<bool> Ours = std::nullopt)
{
    return std::count_if(Server.Requests.cbegin(), Server.Requests.cend(), [&](const QByteArray &Request) {
        return Request.startsWith("GET " + Path + " ") &&
               (!Ours || Request.toLower().contains("user-agent: microsoft internet explorer") == *Ours);
    });
}

} // namespace

class TestMainRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void runTwiceThenCloseWindow();
    void systemBrowserRoads();
    void handedOverLinkAnswersBeforeItsWindowIsMade();
    void linkFromOutsideBringsTheOpenWindowForward_data();
    void linkFromOutsideBringsTheOpenWindowForward();
    void siteAddress_data();
    void siteAddress();
    void addressesForSitesAndBrowser_data();
    void addressesForSitesAndBrowser();
    void trayEntriesOpenTheirOwnSiteAndWindow();
    void asRootWithoutSandboxSiteWindowsAreRefused();
    void pageIconBecomesTheSiteIcon();
    void pageIconOnlyFromItsOwnSite();
    void zoomKeptAcrossRuns();
    void removedSiteLeavesNothingBehind();
    void removeClosesEveryWindowOfTheSite();
    void placementSavedWhileOpen();

private:
    void Select(int Row)
    {
        FForm->lvSites->setCurrentItem(FForm->lvSites->topLevelItem(Row));
        QVERIFY(FForm->SelectedSite() == FForm->SiteBook().Sites()[Row]);
    }

    TTestDesktopServices FDesktop;
    TWebSessions FSessions;
    TdmMain FImages;
    TDownloads FDownloads;
    TTitledPages FPages;
    std::unique_ptr<QTemporaryDir> FFolder;
    std::unique_ptr<TfMainForm> FForm;
};

void TestMainRun::initTestCase()
{
    MarkUpdateCheckedNow();
    FDesktop.ResetBoxes();
}

void TestMainRun::init()
{
    FFolder = std::make_unique<QTemporaryDir>();
    QVERIFY(FFolder->isValid());
    WriteSites(FFolder->path(),
               {{"Alpha", FPages.Page(QString::fromUtf8(LongTitle)), 1},
                {"Beta", "http://127.0.0.1:1/beta", 0},
                {"ALPHA", FPages.Page(QStringLiteral("Second alpha")), 1}},
               true);
    FForm = std::make_unique<TfMainForm>(FDesktop, FSessions, FImages, FDownloads, FFolder->path(),
                                         QList<QByteArray>());
    FDesktop.TrayAvailable = false;
    QCOMPARE(FForm->SiteBook().Sites().Count(), 3);
    FDesktop.TakeOpened();
}

void TestMainRun::cleanup()
{
    FForm.reset();
    FFolder.reset();
}

void TestMainRun::runTwiceThenCloseWindow()
{
    Select(0);
    TKestrunSite *Alpha = FForm->SiteBook().Sites()[0];
    FForm->tbRunClick();
    FForm->Run1->trigger();
    QCOMPARE(FForm->Runner().OpenBrowsers().size(), 2);
    QCOMPARE(FForm->sbStatusPanel0->text(), QStringLiteral("Open browsers: 2"));
    QPointer<TfBrowserWin> Older = WindowOf(FForm->Runner().OpenBrowsers()[0]);
    QPointer<TfBrowserWin> Newer = WindowOf(FForm->Runner().OpenBrowsers()[1]);
    QVERIFY(Older && Newer && Older != Newer);
    QVERIFY(Older->isVisible() && Newer->isVisible());
    QCOMPARE(OpenWindowEntries(*FForm),
             (QList<QAction *>{FForm->Tray().OpenWindowEntry(FForm->Runner().OpenBrowsers()[1].Window),
                               FForm->Tray().OpenWindowEntry(FForm->Runner().OpenBrowsers()[0].Window)}));
    QCOMPARE(Captions(OpenWindowEntries(*FForm)),
             (QStringList{QStringLiteral("Alpha"), QStringLiteral("Alpha")}));

    // The page title reaches the entries, shortened at its last break among 30 characters.
    const QString Captioned = QStringLiteral("Alpha (Kestrune inbox and drafts o ...)");
    QTRY_COMPARE_WITH_TIMEOUT(Captions(OpenWindowEntries(*FForm)), (QStringList{Captioned, Captioned}),
                              LoadTimeout);
    QCOMPARE(Newer->windowTitle(), QStringLiteral("Kestrune: ") + QString::fromUtf8(LongTitle));

    FForm->pmSitePopup();
    QVERIFY(FForm->miSitePopupRun->isEnabled());
    QVERIFY(FForm->miClosewindow->isEnabled());

    // "Close window" destroys the newer window directly: its close road does not run.
    FForm->miClosewindow->trigger();
    QVERIFY(!Newer);
    QVERIFY(Older);
    QCOMPARE(FForm->Runner().OpenBrowsers().size(), 1);
    QCOMPARE(WindowOf(FForm->Runner().OpenBrowsers()[0]), Older.data());
    QCOMPARE(FForm->sbStatusPanel0->text(), QStringLiteral("Open browsers: 1"));
    QCOMPARE(OpenWindowEntries(*FForm).size(), 1);
    QCOMPARE(Alpha->IsOpen(), quint8(1));

    // The window's own close removes its record through BrowserClosed.
    Older->move(30, 40);
    Older->Closewindow1()->trigger();
    QCOMPARE(FForm->Runner().OpenBrowsers().size(), 0);
    QCOMPARE(FForm->sbStatusPanel0->text(), QStringLiteral("No open browsers"));
    QVERIFY(OpenWindowEntries(*FForm).isEmpty());
    QCOMPARE(Alpha->IsOpen(), quint8(0));
    QCOMPARE(Alpha->WindowRect().Left, 30);
    QTRY_VERIFY(!Older);

    FForm->pmSitePopup();
    QVERIFY(!FForm->miClosewindow->isEnabled());
}

void TestMainRun::pageIconBecomesTheSiteIcon()
{
    QImage Picture(48, 48, QImage::Format_ARGB32);
    Picture.fill(QColor(200, 30, 160));
    QByteArray Png;
    QBuffer Buffer(&Png);
    Buffer.open(QIODevice::WriteOnly);
    QVERIFY(Picture.save(&Buffer, "PNG"));
    TTestServer Server;
    const auto Page = [](const QByteArray &Icon) {
        return HttpReply("200 OK",
                         "<html><head><title>Shop</title><link rel=icon href=" + Icon +
                             "></head><body>x</body></html>",
                         "Content-Type: text/html\r\n");
    };
    Server.Replies["/"] = Page("/shop.png");
    Server.Replies["/own"] = Page("/own.png");
    Server.Replies["/shop.png"] = HttpReply("200 OK", Png, "Content-Type: image/png\r\n");
    Server.Replies["/own.png"] = HttpReply("200 OK", Png, "Content-Type: image/png\r\n");
    Server.Replies["/favicon.ico"] = HttpReply("404 Not Found", "");
    // The user's own file of the name the site's title gives, and the icon of a site that has one.
    const QString Icons = FFolder->path() + QStringLiteral("/Icons/");
    QVERIFY(QDir().mkpath(Icons));
    Write(Icons + QStringLiteral("Shop.ico"), SampleIcon(0));
    Write(Icons + QStringLiteral("mine.ico"), SampleIcon(1));
    FForm.reset();
    WriteSites(FFolder->path(),
               {{"Shop", Server.Url("/").toUtf8(), 1}, {"Own", Server.Url("/own").toUtf8(), 1, "mine"}},
               true);
    FForm = std::make_unique<TfMainForm>(FDesktop, FSessions, FImages, FDownloads, FFolder->path(),
                                         QList<QByteArray>());
    TKestrunSite *Shop = FForm->SiteBook().Sites()[0];
    TKestrunSite *Own = FForm->SiteBook().Sites()[1];

    // Our own fetch of the page's icon says who it is; the engine fetches it too, for itself.
    const auto AllFetches = [&Server](const QByteArray &Path) { return Fetches(Server, Path); };
    const auto OurFetches = [&Server](const QByteArray &Path) { return Fetches(Server, Path, true); };
    Select(1);
    FForm->tbRunClick();
    Select(0);
    FForm->tbRunClick();
    QTRY_COMPARE_WITH_TIMEOUT(Shop->IconName(), QByteArray("Shop (2)"), LoadTimeout);
    QCOMPARE(OurFetches("/shop.png"), 1);
    QCOMPARE(ReadFileBytes(Icons + QStringLiteral("Shop.ico")), SampleIcon(0));
    const QIcon Saved = DecodeIconFile(ReadFileBytes(Icons + QStringLiteral("Shop (2).ico")));
    QCOMPARE(Saved.pixmap(48, 48).toImage().pixelColor(24, 24), QColor(200, 30, 160));
    // Shown in the list, the tray and the window, and saved with the site.
    QCOMPARE(FForm->lvSites->topLevelItem(0)->icon(0).pixmap(16, 16).toImage().pixelColor(8, 8),
             QColor(200, 30, 160));
    QCOMPARE(FForm->Tray().SiteEntry(Shop)->icon().pixmap(16, 16).toImage().pixelColor(8, 8),
             QColor(200, 30, 160));
    TfBrowserWin *ShopWindow = nullptr;
    for (const TOpenBrowser &Record : std::as_const(FForm->Runner().OpenBrowsers()))
        if (Record.Site == Shop)
            ShopWindow = WindowOf(Record);
    QVERIFY(ShopWindow);
    QCOMPARE(ShopWindow->windowIcon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(200, 30, 160));
    TKestrunCollection Stored;
    QCOMPARE(LoadSites(FFolder->path(), Stored).Status, TLoadSitesResult::Loaded);
    QCOMPARE(Stored[0]->IconName(), QByteArray("Shop (2)"));

    // The site with an icon file of its own keeps it; its page's icon is never fetched by us.
    QTRY_VERIFY_WITH_TIMEOUT(AllFetches("/own.png") >= 1, LoadTimeout);
    QTest::qWait(500);
    QCOMPARE(OurFetches("/own.png"), 0);
    QCOMPARE(Own->IconName(), QByteArray("mine"));
    // Once saved, a reload fetches nothing more.
    ShopWindow->WebBrowser()->Refresh();
    QTRY_VERIFY_WITH_TIMEOUT(AllFetches("/") >= 2, LoadTimeout);
    QTest::qWait(500);
    QCOMPARE(OurFetches("/shop.png"), 1);
    QCOMPARE(QDir(Icons).entryList(QDir::Files).size(), 3);
}

// A page that names an icon on another host of this machine (or the local network) does not get
// the program to fetch it: the engine may show it, the program neither fetches nor keeps it.
void TestMainRun::pageIconOnlyFromItsOwnSite()
{
    TTestServer Server;
    const QByteArray Port = QByteArray::number(QUrl(Server.Url("/")).port());
    const auto Page = [](const QByteArray &Title, const QByteArray &Icon) {
        return HttpReply("200 OK",
                         "<html><head><title>" + Title + "</title><link rel=icon href=" + Icon +
                             "></head><body>x</body></html>",
                         "Content-Type: text/html\r\n");
    };
    // Served as "localhost", the icon named on 127.0.0.1: the same server, another origin.
    Server.Replies["/by-name"] = Page("ByName", "http://127.0.0.1:" + Port + "/elsewhere.png");
    Server.Replies["/by-number"] = Page("ByNumber", "http://localhost:" + Port + "/named.png");
    for (const QByteArray &Path : {QByteArray("/elsewhere.png"), QByteArray("/named.png")})
        Server.Replies[Path] = HttpReply("200 OK", SampleIcon(0), "Content-Type: image/x-icon\r\n");
    Server.Replies["/favicon.ico"] = HttpReply("404 Not Found", "");
    FForm.reset();
    WriteSites(FFolder->path(),
               {{"ByName", "http://localhost:" + Port + "/by-name", 1},
                {"ByNumber", Server.Url("/by-number").toUtf8(), 1}},
               true);
    FForm = std::make_unique<TfMainForm>(FDesktop, FSessions, FImages, FDownloads, FFolder->path(),
                                         QList<QByteArray>());
    Select(0);
    FForm->tbRunClick();
    Select(1);
    FForm->tbRunClick();
    // The engine fetched both for itself: the pages named them and the program heard of it.
    QTRY_VERIFY_WITH_TIMEOUT(Fetches(Server, "/elsewhere.png", false) >= 1 &&
                                 Fetches(Server, "/named.png", false) >= 1,
                             LoadTimeout);
    QTest::qWait(1000);
    QCOMPARE(Fetches(Server, "/elsewhere.png", true), 0);
    QCOMPARE(Fetches(Server, "/named.png", true), 0);
    // No icon file was kept for them: the names they had (of no file) stay.
    QCOMPARE(FForm->SiteBook().Sites()[0]->IconName(), QByteArray("web"));
    QCOMPARE(FForm->SiteBook().Sites()[1]->IconName(), QByteArray("web"));
    QVERIFY(QDir(FFolder->path() + QStringLiteral("/Icons")).entryList(QDir::Files).isEmpty());
}

void TestMainRun::zoomKeptAcrossRuns()
{
    Select(0);
    FForm->tbRunClick();
    QPointer<TfBrowserWin> Window = WindowOf(FForm->Runner().OpenBrowsers()[0]);
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(),
                              QStringLiteral("Kestrune: ") + QString::fromUtf8(LongTitle), LoadTimeout);
    Window->PageTools()->StepZoom(1);
    Window->PageTools()->StepZoom(1);
    QCOMPARE(FForm->SiteBook().WatchOf(*FForm->SiteBook().Sites()[0]).Zoom, 1.25);
    // Saved at once: a crash now loses nothing.
    const QList<TSiteWatchEntry> Saved = LoadSiteWatches(FFolder->path());
    QCOMPARE(Saved.size(), 1);
    QCOMPARE(Saved[0].Title, QByteArray("Alpha"));
    QCOMPARE(Saved[0].Watch.Zoom, 1.25);
    // The other site of the same name ignoring case keeps the page's own size.
    QCOMPARE(FForm->SiteBook().WatchOf(*FForm->SiteBook().Sites()[2]).Zoom, 1.0);

    Window->Closewindow1()->trigger();
    FForm.reset();
    FForm = std::make_unique<TfMainForm>(FDesktop, FSessions, FImages, FDownloads, FFolder->path(),
                                         QList<QByteArray>());
    QCOMPARE(FForm->SiteBook().WatchOf(*FForm->SiteBook().Sites()[0]).Zoom, 1.25);
    Select(0);
    FForm->tbRunClick();
    Window = WindowOf(FForm->Runner().OpenBrowsers()[0]);
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(),
                              QStringLiteral("Kestrune: ") + QString::fromUtf8(LongTitle), LoadTimeout);
    QCOMPARE(Window->PageTools()->Zoom(), 1.25);
    QTRY_COMPARE(Window->WebBrowser()->zoomFactor(), 1.25);
}

// A site that the user removes goes from every place that knew it, and a site added later under
// the same title starts afresh.
void TestMainRun::removedSiteLeavesNothingBehind()
{
    Select(0);
    TKestrunSite *Alpha = FForm->SiteBook().At(0);
    FForm->tbRunClick();
    QPointer<TfBrowserWin> Window = WindowOf(FForm->Runner().OpenBrowsers()[0]);
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(),
                              QStringLiteral("Kestrune: ") + QString::fromUtf8(LongTitle), LoadTimeout);
    Window->PageTools()->StepZoom(1);
    emit Window->ChangeNoted();
    FForm->Shortcuts().CreateShortcut(*Alpha, TShortcutPlace::StartMenu);
    const QString Shortcut = FForm->Shortcuts().ShortcutFile(TShortcutPlace::StartMenu, Alpha->Title());
    QVERIFY(QFileInfo::exists(Shortcut));
    QVERIFY(!FForm->SiteBook().WatchOf(*Alpha).History.isEmpty());
    QCOMPARE(TraySites(*FForm).size(), 3);

    // "Remove", yes; and its shortcuts too, yes.
    FDesktop.TakeBoxes();
    FDesktop.QueueAnswer(TMsgResult::Yes);
    FDesktop.QueueAnswer(TMsgResult::Yes);
    FForm->tbRemoveClick();
    QCOMPARE(FDesktop.TakeBoxes().size(), 2);

    const QList<TSiteWatchEntry> Watches = LoadSiteWatches(FFolder->path());
    const QList<std::pair<const char *, bool>> Places = {
        {"the site list", !RowCaptions(*FForm).contains(QStringLiteral("Alpha"))},
        {"the tray's site entries",
         TraySites(*FForm) == QStringList{QStringLiteral("Beta"), QStringLiteral("ALPHA")}},
        {"the tray's open windows", OpenWindowEntries(*FForm).isEmpty()},
        {"the open-window records", FForm->Runner().OpenBrowsers().isEmpty()},
        {"the window", Window.isNull()},
        {"the book", !FForm->SiteBook().Contains(Alpha) && FForm->SiteBook().Count() == 2},
        {"the monitor and zoom file",
         std::none_of(Watches.cbegin(), Watches.cend(),
                      [](const TSiteWatchEntry &Entry) { return Entry.Title == "Alpha"; })},
        {"the shortcut", !QFileInfo::exists(Shortcut)},
        {"the sites file", SavedTitles(FFolder->path()) == (QList<QByteArray>{"Beta", "ALPHA"})},
    };
    for (const auto &[Place, Clean] : Places)
        QVERIFY2(Clean, Place);

    TKestrunSite &Again = FForm->SiteBook().Add(std::make_unique<TKestrunSite>());
    Again.SetTitle("Alpha");
    QVERIFY(FForm->SiteBook().WatchOf(Again).IsDefault());
}

// Every window of a removed site goes, without a question; another site's window stays.
void TestMainRun::removeClosesEveryWindowOfTheSite()
{
    TKestrunSite *Alpha = FForm->SiteBook().Sites()[0];
    TKestrunSite *Other = FForm->SiteBook().Sites()[2];
    FForm->RunSite(Alpha, false);
    FForm->RunSite(Other, false);
    FForm->RunSite(Alpha, false);
    QCOMPARE(FForm->Runner().OpenBrowsers().size(), 3);
    QList<QPointer<TfBrowserWin>> Windows;
    QList<QPointer<QAction>> Entries;
    for (const TOpenBrowser &Record : FForm->Runner().OpenBrowsers()) {
        Windows.append(Record.Window);
        Entries.append(FForm->Tray().OpenWindowEntry(Record.Window));
    }

    Select(0);
    FDesktop.TakeBoxes();
    FDesktop.QueueAnswer(TMsgResult::Yes);
    FForm->tbRemoveClick();
    // Only "remove the site?": the windows go without asking.
    QCOMPARE(FDesktop.TakeBoxes().size(), 1);
    QVERIFY(Windows[0].isNull() && Windows[2].isNull());
    QVERIFY(Entries[0].isNull() && Entries[2].isNull());
    QVERIFY(!Windows[1].isNull() && !Entries[1].isNull());
    QCOMPARE(FForm->Runner().OpenBrowsers().size(), 1);
    QCOMPARE(FForm->Runner().OpenBrowsers()[0].Site, Other);
    QCOMPARE(FForm->sbStatusPanel0->text(), QStringLiteral("Open browsers: 1"));
    QCOMPARE(OpenWindowEntries(*FForm), QList<QAction *>{Entries[1].data()});

    Select(1);
    FDesktop.QueueAnswer(TMsgResult::Yes);
    FForm->tbRemoveClick();
    QVERIFY(Windows[1].isNull());
    QCOMPARE(FForm->sbStatusPanel0->text(), QStringLiteral("No open browsers"));
}

void TestMainRun::placementSavedWhileOpen()
{
    Select(0);
    FForm->tbRunClick();
    QPointer<TfBrowserWin> Window = WindowOf(FForm->Runner().OpenBrowsers()[0]);
    Window->move(77, 66);
    Window->resize(520, 380);
    // On disk once the window has settled, while it is still open: a crash or a lost display keeps it.
    const auto StoredRect = [this] {
        TKestrunCollection Stored;
        LoadSites(FFolder->path(), Stored);
        return Stored.Count() > 0 ? Stored[0]->WindowRect() : TWindowRect();
    };
    QTRY_COMPARE_WITH_TIMEOUT(StoredRect(), (TWindowRect{77, 66, 597, 446}), 5000);
    QVERIFY(Window);
}

void TestMainRun::systemBrowserRoads()
{
    Select(1); // Beta runs in the system browser
    FForm->tbRunClick();
    QCOMPARE(FDesktop.TakeOpened(), QList<QByteArray>{"http://127.0.0.1:1/beta"});
    QVERIFY(FForm->Runner().OpenBrowsers().isEmpty());
    QVERIFY(FForm->sbStatusPanel0->text().isEmpty());

    Select(0); // Alpha has its own window, but "Open in default web browser" forces the system one
    FForm->miOpenDefault->trigger();
    FForm->miRunDefaultBrowser->trigger();
    const QByteArray Alpha = SiteAddress(FPages.Page(QString::fromUtf8(LongTitle))).toEncoded();
    QCOMPARE(FDesktop.TakeOpened(), (QList<QByteArray>{Alpha, Alpha}));
    QVERIFY(FForm->Runner().OpenBrowsers().isEmpty());

    // Nothing selected: the commands do nothing.
    FForm->lvSites->setCurrentItem(nullptr);
    FForm->lvSites->clearSelection();
    FForm->tbRunClick();
    FForm->miRunDefaultBrowserClick();
    FForm->miClosewindowClick();
    QVERIFY(FDesktop.TakeOpened().isEmpty());
    QVERIFY(FForm->Runner().OpenBrowsers().isEmpty());

    // A bare host name is taken as http; an address of another kind (a list written by hand or
    // before addresses were checked) opens nothing and says why, naming the scheme.
    FForm->SiteBook().Sites()[1]->SetURL("www.example.org/start");
    Select(1);
    FForm->tbRunClick();
    QCOMPARE(FDesktop.TakeOpened(), QList<QByteArray>{"http://www.example.org/start"});
    QVERIFY(FDesktop.TakeBoxes().isEmpty());
    for (const QByteArray &Refused : {QByteArray("mailto:someone@example.org"),
                                      QByteArray("file:///etc/passwd"), QByteArray("javascript:alert(1)")}) {
        FForm->SiteBook().Sites()[1]->SetURL(Refused);
        FForm->tbRunClick();
        FForm->miRunDefaultBrowserClick();
        const auto Boxes = FDesktop.TakeBoxes();
        QCOMPARE(Boxes.size(), 2);
        const QString Scheme = QString::fromLatin1(Refused.left(Refused.indexOf(':') + 1));
        QVERIFY2(Boxes[0].Text.contains(QStringLiteral("\"%1\"").arg(Scheme)), qPrintable(Boxes[0].Text));
    }
    QVERIFY(FDesktop.TakeOpened().isEmpty());
    QVERIFY(FForm->Runner().OpenBrowsers().isEmpty());
}

// A link handed over by a later start: its boxes and the system browser come before the later
// start has its answer; the site's own window is made right after, from the event loop, unless
// the program has ended meanwhile.
void TestMainRun::handedOverLinkAnswersBeforeItsWindowIsMade()
{
    constexpr auto AfterAnswer = TfMainForm::TWindowFor::AfterAnswer;
    FForm->OpenLink(EncodeLinkParameter(*FForm->SiteBook().Sites()[0], false), AfterAnswer);
    QVERIFY(FForm->Runner().OpenBrowsers().isEmpty());
    QTRY_COMPARE(FForm->Runner().OpenBrowsers().size(), 1);
    QCOMPARE(FForm->Runner().OpenBrowsers()[0].Site, FForm->SiteBook().Sites()[0]);
    QVERIFY(FDesktop.TakeBoxes().isEmpty());

    FForm->OpenLink(EncodeLinkParameter(*FForm->SiteBook().Sites()[1], false), AfterAnswer);
    QCOMPARE(FDesktop.TakeOpened(), QList<QByteArray>{"http://127.0.0.1:1/beta"});

    // The notice of a changed address is a box: shown before the answer; the site's open window
    // comes forward after it.
    TKestrunSite Moved;
    Moved.SetTitle("Alpha");
    Moved.SetURL("http://elsewhere/");
    FDesktop.Brought.clear();
    FForm->OpenLink(EncodeLinkParameter(Moved, false), AfterAnswer);
    QCOMPARE(FDesktop.TakeBoxes().size(), 1);
    QVERIFY(FDesktop.Brought.isEmpty());
    QTRY_COMPARE(FDesktop.Brought.size(), 1);
    QCOMPARE(FDesktop.Brought[0].Window.data(), FForm->Runner().OpenBrowsers()[0].Window.data());
    QCOMPARE(FForm->Runner().OpenBrowsers().size(), 1);

    // The program ends before the window was made: it is never made.
    while (!FForm->Runner().OpenBrowsers().isEmpty())
        WindowOf(FForm->Runner().OpenBrowsers()[0])->Closewindow1()->trigger();
    FForm->OpenLink(EncodeLinkParameter(*FForm->SiteBook().Sites()[0], false), AfterAnswer);
    FForm->QuitWithoutQuestions();
    QVERIFY(FForm->Closed());
    QTest::qWait(100);
    for (QWidget *Window : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<TfBrowserWin *>(Window) || !Window->isVisible());
    QVERIFY(FDesktop.TakeOpened().isEmpty());
    QVERIFY(FDesktop.TakeBoxes().isEmpty());
}

// A launcher, a dock or a later start means the site's app: its open window comes forward (shown,
// restored, active), whatever state it was left in; only Run opens another window of an open site.
void TestMainRun::linkFromOutsideBringsTheOpenWindowForward_data()
{
    QTest::addColumn<QString>("State");
    QTest::addColumn<QString>("Road");
    for (const char *State : {"shown", "behind", "minimised", "hidden"}) {
        for (const char *Road : {"link", "minimised link", "run"})
            QTest::addRow("%s, %s", State, Road) << QString::fromLatin1(State) << QString::fromLatin1(Road);
    }
}

void TestMainRun::linkFromOutsideBringsTheOpenWindowForward()
{
    QFETCH(QString, State);
    QFETCH(QString, Road);
    Select(0);
    TKestrunSite *Alpha = FForm->SiteBook().Sites()[0];
    FForm->tbRunClick();
    QCOMPARE(FForm->Runner().OpenBrowsers().size(), 1);
    const QPointer<TfBrowserWin> Window = WindowOf(FForm->Runner().OpenBrowsers()[0]);
    QVERIFY(Window && Window->isVisible());
    QTRY_COMPARE(QApplication::activeWindow(), Window.data());
    FForm->show();
    if (State == QLatin1String("behind")) {
        FForm->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), FForm.get());
    } else if (State == QLatin1String("minimised")) {
        Window->showMinimized();
        QTRY_VERIFY(Window->isMinimized());
    } else if (State == QLatin1String("hidden")) {
        FDesktop.TrayAvailable = true;
        Window->HideToTray();
        QVERIFY(!Window->isVisible());
    }
    FDesktop.Brought.clear();

    const QByteArray Token = "test-launch_TIME1234";
    if (Road == QLatin1String("run")) {
        FForm->tbRunClick();
        QCOMPARE(FForm->Runner().OpenBrowsers().size(), 2);
        QVERIFY(FDesktop.Brought.isEmpty());
        return;
    }
    const bool Minimized = Road == QLatin1String("minimised link");
    const std::vector<std::string> Sent =
        HandOverParameters({EncodeLinkParameter(*Alpha, Minimized).toStdString()}, Token.toStdString());
    FForm->OpenLink(QByteArray::fromStdString(Sent[0]), TfMainForm::TWindowFor::AfterAnswer);
    QTRY_COMPARE(FDesktop.Brought.size(), 1);
    QCOMPARE(FForm->Runner().OpenBrowsers().size(), 1);
    QCOMPARE(FDesktop.Brought[0].Token, Token);
    if (Minimized) {
        // A link that asks for a minimised start leaves the open window as it is.
        QVERIFY(!FDesktop.Brought[0].Window);
        QCOMPARE(Window->isVisible(), State != QLatin1String("hidden"));
        QCOMPARE(Window->isMinimized(), State == QLatin1String("minimised"));
        return;
    }
    QCOMPARE(FDesktop.Brought[0].Window.data(), Window.data());
    QVERIFY(Window->isVisible());
    QTRY_VERIFY(!Window->isMinimized());
    // Restored to the state it had: a window left normal is not maximised by the launch.
    QVERIFY(!Window->isMaximized());
    QTRY_COMPARE(QApplication::activeWindow(), Window.data());
}

void TestMainRun::siteAddress_data()
{
    QTest::addColumn<QByteArray>("Given");
    QTest::addColumn<QByteArray>("Opened"); // empty: nothing is opened
    QTest::newRow("https as it is") << QByteArray(" https://example.org/a?b=1 ")
                                    << QByteArray("https://example.org/a?b=1");
    QTest::newRow("no scheme") << QByteArray("www.example.org") << QByteArray("http://www.example.org");
    QTest::newRow("host and port") << QByteArray("localhost:8080/app")
                                   << QByteArray("http://localhost:8080/app");
    QTest::newRow("mail") << QByteArray("mailto:a@example.org") << QByteArray("mailto:a@example.org");
    QTest::newRow("ftp") << QByteArray("ftp://files.example.org/") << QByteArray("ftp://files.example.org/");
    QTest::newRow("empty") << QByteArray("  ") << QByteArray();
}

void TestMainRun::siteAddress()
{
    QFETCH(QByteArray, Given);
    QFETCH(QByteArray, Opened);
    const QUrl Url = SiteAddress(Given);
    QCOMPARE(Url.isValid(), !Opened.isEmpty());
    if (Url.isValid())
        QCOMPARE(Url.toEncoded(), Opened);
}

void TestMainRun::trayEntriesOpenTheirOwnSiteAndWindow()
{
    // "Alpha" and "ALPHA" differ in letter case only: each entry runs its own site.
    TKestrunSite *Second = FForm->SiteBook().Sites()[2];
    FForm->Tray().TraySiteClick(FForm->Tray().SiteEntry(Second));
    QCOMPARE(FForm->Runner().OpenBrowsers().size(), 1);
    QCOMPARE(FForm->Runner().OpenBrowsers()[0].Site, Second);
    FForm->Tray().TraySiteClick(FForm->Tray().SiteEntry(FForm->SiteBook().Sites()[0]));
    QCOMPARE(FForm->Runner().OpenBrowsers().size(), 2);
    QCOMPARE(FForm->Runner().OpenBrowsers()[1].Site, FForm->SiteBook().Sites()[0]);

    // Each open-window entry shows its own window.
    TfBrowserWin *First = WindowOf(FForm->Runner().OpenBrowsers()[0]);
    TfBrowserWin *Later = WindowOf(FForm->Runner().OpenBrowsers()[1]);
    QTRY_VERIFY_WITH_TIMEOUT(FForm->Tray()
                                 .OpenWindowEntry(FForm->Runner().OpenBrowsers()[0].Window)
                                 ->text()
                                 .startsWith(QStringLiteral("ALPHA (")),
                             LoadTimeout);
    First->hide();
    Later->hide();
    FForm->Tray().OpenWindowEntry(FForm->Runner().OpenBrowsers()[1].Window)->trigger();
    QVERIFY(Later->isVisible());
    QVERIFY(!First->isVisible());
    FForm->Tray().OpenWindowEntry(FForm->Runner().OpenBrowsers()[0].Window)->trigger();
    QVERIFY(First->isVisible());

    // A minimised start of a taskbar site.
    FForm->RunSite(FForm->SiteBook().Sites()[0], true);
    QCOMPARE(FForm->Runner().OpenBrowsers().size(), 3);
    QVERIFY(WindowOf(FForm->Runner().OpenBrowsers()[2])->isMinimized());
}

void TestMainRun::addressesForSitesAndBrowser_data()
{
    QTest::addColumn<QByteArray>("Address");
    QTest::addColumn<QString>("Problem"); // empty: a site's address
    QTest::addColumn<bool>("ForBrowser");
    const auto Scheme = [](const char *Name) {
        return QStringLiteral("uses the scheme \"%1:\"").arg(QLatin1String(Name));
    };
    QTest::newRow("https") << QByteArray("https://example.org/a") << QString() << true;
    QTest::newRow("bare host") << QByteArray("example.org/a") << QString() << false;
    QTest::newRow("HTTP in capitals") << QByteArray("HTTP://example.org/") << QString() << true;
    QTest::newRow("local file") << QByteArray("file:///etc/passwd") << Scheme("file") << false;
    QTest::newRow("data") << QByteArray("data:text/html,<script>alert(1)</script>") << Scheme("data")
                          << false;
    QTest::newRow("script") << QByteArray("javascript:alert(1)") << Scheme("javascript") << false;
    QTest::newRow("other program") << QByteArray("steam://run/440") << Scheme("steam") << false;
    QTest::newRow("mail") << QByteArray("mailto:a@example.org") << Scheme("mailto") << true;
    QTest::newRow("empty mail") << QByteArray("mailto:") << Scheme("mailto") << false;
    QTest::newRow("no host yet") << QByteArray("http://") << QString() << false;
    QTest::newRow("blank") << QByteArray("   ") << QStringLiteral("is not a web address") << false;
}

void TestMainRun::addressesForSitesAndBrowser()
{
    QFETCH(QByteArray, Address);
    QFETCH(QString, Problem);
    QFETCH(bool, ForBrowser);
    const QString Found = SiteAddressProblem(Address);
    if (Problem.isEmpty())
        QVERIFY2(Found.isEmpty(), qPrintable(Found));
    else
        QVERIFY2(Found.contains(Problem), qPrintable(Found));
    QCOMPARE(IsBrowserAddress(Address), ForBrowser);
}

QTEST_MAIN(TestMainRun)
void TestMainRun::asRootWithoutSandboxSiteWindowsAreRefused()
{
    // The engine ends the whole process when asked for a page as root with its sandbox on.
    const QByteArray Sandbox = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    auto Restore = qScopeGuard([&Sandbox] {
        if (!Sandbox.isNull())
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", Sandbox);
    });
    FDesktop.AsRoot = true;
    auto NotRoot = qScopeGuard([this] { FDesktop.AsRoot = false; });

    FForm->RunSite(FForm->SiteBook().Sites()[0], false);
    const QList<TBoxRecord> Boxes = FDesktop.TakeBoxes();
    QCOMPARE(Boxes.size(), 1);
    QCOMPARE(Boxes[0].Kind, TMsgKind::Error);
    QVERIFY2(Boxes[0].Text.contains(QStringLiteral("\"Alpha\"")) &&
                 Boxes[0].Text.contains(QStringLiteral("root")) &&
                 Boxes[0].Text.contains(QStringLiteral("as your own user")),
             qPrintable(Boxes[0].Text));
    QVERIFY(FForm->Runner().OpenBrowsers().isEmpty());
    QCOMPARE(FForm->SiteBook().Sites()[0]->IsOpen(), quint8(0));

    // Once is enough: later tries stay quiet, the program goes on, and sites for the default
    // browser still open.
    FForm->RunSite(FForm->SiteBook().Sites()[2], false);
    QVERIFY(FDesktop.TakeBoxes().isEmpty());
    QVERIFY(FForm->Runner().OpenBrowsers().isEmpty());
    FForm->RunSite(FForm->SiteBook().Sites()[1], false);
    QCOMPARE(FDesktop.TakeOpened(), QList<QByteArray>{"http://127.0.0.1:1/beta"});
    QVERIFY(!FForm->Closed());

    // With the sandbox turned off, as root is fine.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    FForm->RunSite(FForm->SiteBook().Sites()[0], false);
    QVERIFY(FDesktop.TakeBoxes().isEmpty());
    QCOMPARE(FForm->Runner().OpenBrowsers().size(), 1);
}

#include "tst_mainrun.moc"
