/*
 * Qt Test suite that drives TfBrowserWin, the window that shows one TKestrunSite, against a small
 * loopback HTTP server whose pages each test defines. A test builds a site with MakeSite, opens a
 * window through Open on the shared FDesktop and FProfile, and watches it through TEvents, which
 * counts the window's signals and keeps its trace lines. The checks then read captions, the
 * placement stored back into the site, tray state, monitor traces, PDF output, popups and
 * downloads. Windows are owned by FOwner. Events must be bound before ShowBrowserWindow so the
 * opening is seen. cleanup deletes every browser window and popup left after each test or data
 * row.
 */
#include "core/KestruneClasses.h"
#include "core/RunTexts.h"
#include "engine/EmbeddedWB.h"
#include "engine/WebProfile.h"
#include "sitewindow/BrowserWin.h"
#include "sitewindow/FindBar.h"
#include "sitewindow/PageTools.h"
#include "sitewindow/PlacementKeeper.h"
#include "support/TestDesktopServices.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QtTest>

#include <csignal>
#include <memory>

// Lets TWindowRect travel through QTest data columns and QFETCH, as placementStoredOnceSettled and
// unusableStoredBounds use it.
Q_DECLARE_METATYPE(TWindowRect)

namespace {

// A small HTTP server on 127.0.0.1. Each path answers as its entry says; every request is counted.
class TTestServer : public QObject
{
public:
    // One canned answer: Status goes on the status line and Headers into the header block, with
    // Body after them, unless Hang holds the request open.
    struct TPage
    {
        int Status = 200;
        QByteArray Body;
        bool Counter = false; // the body gets the request number: a page that changes on every load
        bool Hang = false;    // never answers
        // Sent as is, each line ending in CRLF; Reply appends the caching, connection and length
        // headers. A page that sets its own Headers, as the download and login tests do, replaces
        // this whole default and must carry its own content type.
        QByteArray Headers = "Content-Type: text/html; charset=utf-8\r\n";
    };

    // Keyed by the exact path of the request line, query included; a path with no entry gets a 404
    // page titled "Missing". Entries may change after Start, because each request looks its path
    // up anew, which is how stalledRefreshEndsWithUserNavigation sets Hang mid-test.
    QHash<QByteArray, TPage> Pages;
    // Paths in arrival order, 404s and hanging requests included; only /favicon.ico is left out,
    // so one page load adds exactly one entry.
    QList<QByteArray> Requests;
    QHash<QByteArray, QByteArray> Cookies; // the Cookie header of the last request of each path

    // Listens on a port the system picks; Url reads it back. A failure to listen is recorded as a
    // failed check, and the constructor returns early.
    TTestServer() { QVERIFY2(FServer.listen(QHostAddress::LocalHost), "cannot listen on 127.0.0.1"); }

    QByteArray Url(const QByteArray &Path) const
    {
        return "http://127.0.0.1:" + QByteArray::number(FServer.serverPort()) + Path;
    }
    // Must run before a page is loaded, or new connections are never served. Each socket is
    // parented to the server, so it is deleted with it.
    void Start()
    {
        connect(&FServer, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several sockets, so every pending one is
            // taken.
            while (QTcpSocket *Socket = FServer.nextPendingConnection()) {
                Socket->setParent(this);
                connect(Socket, &QTcpSocket::readyRead, this, [this, Socket] { Serve(Socket); });
            }
        });
    }

private:
    // Handles only the request head; nothing past the blank line is read, which is enough for the
    // GET requests the pages make.
    void Serve(QTcpSocket *Socket)
    {
        // A head can arrive in several pieces, so it is collected per socket until the blank line
        // that ends it.
        FBuffers[Socket] += Socket->readAll();
        if (!FBuffers[Socket].contains("\r\n\r\n"))
            return;
        // take removes the buffer, so the map keeps nothing for a socket once its head is
        // complete.
        const QByteArray Buffer = FBuffers.take(Socket);
        // The request line "GET /next HTTP/1.1" split on spaces gives "/next" at index 1; value()
        // yields an empty path for a malformed line.
        const QList<QByteArray> Line = Buffer.left(Buffer.indexOf("\r\n")).split(' ');
        const QByteArray Path = Line.value(1);
        // Splitting on LF leaves the CR, which trimmed() drops, and mid(7) skips "cookie:".
        // Cookies are recorded before the favicon check, so that path gets an entry too, and a
        // later request of the same path replaces the earlier value.
        for (const QByteArray &Header : Buffer.split('\n'))
            if (Header.toLower().startsWith("cookie:"))
                Cookies[Path] = Header.mid(7).trimmed();
        // The browser asks for the icon on its own; keeping it out of Requests lets tests compare
        // the exact list of page loads.
        if (Path == "/favicon.ico") {
            Reply(Socket, 404, "no icon");
            return;
        }
        Requests.append(Path);
        const auto Found = Pages.constFind(Path);
        if (Found == Pages.constEnd()) {
            Reply(Socket, 404, "<html><head><title>Missing</title></head><body>missing</body></html>");
            return;
        }
        // No reply and no close: the socket stays open, parented to the server, until the server
        // is destroyed.
        if (Found->Hang)
            return;
        QByteArray Body = Found->Body;
        // Requests already holds this request, so the first load on a fresh server shows 1 and the
        // second shows 2. Requests for other paths, such as a frame or a refresh, advance the same
        // number.
        if (Found->Counter)
            Body.replace("COUNTER", QByteArray::number(Requests.size()));
        Reply(Socket, Found->Status, Body, Found->Headers);
    }
    // Each reply closes its connection and states its length, so the client knows where the body
    // ends. no-store keeps the browser from answering a reload from its cache, so every reload
    // reaches Requests. The reason phrase is always X; clients read the number.
    static void Reply(QTcpSocket *Socket, int Status, const QByteArray &Body,
                      const QByteArray &Headers = "Content-Type: text/html; charset=utf-8\r\n")
    {
        Socket->write("HTTP/1.1 " + QByteArray::number(Status) + " X\r\n" + Headers +
                      "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(Body.size()) + "\r\n\r\n" + Body);
        Socket->disconnectFromHost();
    }

    QTcpServer FServer;
    // Incomplete request heads, one per socket, removed once a head is complete.
    QHash<QTcpSocket *, QByteArray> FBuffers;
};

// Records every event a window raises.
struct TEvents
{
    int Opened = 0;
    int Closed = 0;
    int Changed = 0;
    // Stays -1 until BrowserOpened fires, or when no server was bound. Otherwise it holds the
    // server's request count at that moment, which shows whether the window announced itself
    // before its first load reached the server.
    int RequestsWhenOpened = -1;
    QStringList Titles;
    QStringList Traces;

    // Each connection uses the window as its context, so it ends when the window is destroyed.
    // Bind before ShowBrowserWindow, whose first call emits BrowserOpened. Server may be null.
    void Bind(TfBrowserWin *Window, const TTestServer *Server = nullptr)
    {
        QObject::connect(Window, &TfBrowserWin::BrowserOpened, Window, [this, Server] {
            ++Opened;
            RequestsWhenOpened = Server ? int(Server->Requests.size()) : -1;
        });
        QObject::connect(Window, &TfBrowserWin::BrowserClosed, Window, [this] { ++Closed; });
        QObject::connect(Window, &TfBrowserWin::TitleChanged, Window,
                         [this](const QString &Title) { Titles << Title; });
        QObject::connect(Window, &TfBrowserWin::ContentChanged, Window, [this] { ++Changed; });
        QObject::connect(Window, &TfBrowserWin::Traced, Window,
                         [this](const QString &Text) { Traces << Text; });
    }
    // Counts the trace lines that contain Part anywhere, case-sensitively. Tests use it for
    // markers such as " <-> ", "First CRC=" and "Refreshing...".
    int Count(const QString &Part) const { return int(Traces.filter(Part).size()); }
};

// Every site gets the same title and the rectangle {40, 50, 540, 450}, so a window opened from it
// stands at (40, 50) with a size of 500 by 400. MinimizeToTaskbar 1 is a taskbar site and 0 a
// tray-icon site, as closeBoxAndHideToTray uses them; Monitor turns the change monitor on or off.
std::unique_ptr<TKestrunSite> MakeSite(const QByteArray &Url, quint8 MinimizeToTaskbar = 1,
                                       bool Monitor = false)
{
    auto Site = std::make_unique<TKestrunSite>();
    Site->SetTitle("Test site");
    Site->SetURL(Url);
    Site->SetMinimizeToTaskbar(MinimizeToTaskbar);
    Site->SetMonitorChanges(Monitor ? 1 : 0);
    Site->SetWindowState(0);
    Site->SetWindowRect({40, 50, 540, 450});
    return Site;
}

// Records the keys that reach it.
class TKeyRecorder : public QWidget
{
public:
    QStringList Keys;

protected:
    void keyPressEvent(QKeyEvent *Event) override
    {
        // Presses of Ctrl or Shift alone are dropped, so only whole combinations are kept, such as
        // "N" or "Ctrl+Shift+N".
        if (Event->key() != Qt::Key_Control && Event->key() != Qt::Key_Shift)
            Keys << QKeySequence(Event->keyCombination()).toString();
    }
};

// Milliseconds: the bound on each wait for a page load, a script answer, a print or a child
// process.
constexpr int LoadTimeout = 30000;

// The page's answer to a script, waited for (bounded); invalid when none came.
QVariant Evaluate(QWebEnginePage *Page, const QString &Script)
{
    QVariant Result;
    bool Answered = false;
    // runJavaScript answers later through the callback. The wait below spins the event loop until
    // the answer comes or the time runs out, and only then reads the locals the callback writes.
    Page->runJavaScript(Script, [&Result, &Answered](const QVariant &Value) {
        Result = Value;
        Answered = true;
    });
    if (!QTest::qWaitFor([&Answered] { return Answered; }, LoadTimeout))
        return QVariant();
    return Result;
}

// Answers the print dialog as a user choosing "Print to File (PDF)" into File.
void ChoosePdfFile(QPrintDialog *Dialog, const QString &File)
{
    // The widgets are found by object name, and where one is not there its step is skipped. The
    // first printer entry whose text contains "PDF" is chosen.
    if (auto *Printers = Dialog->findChild<QComboBox *>(QStringLiteral("printers"))) {
        const int Pdf = Printers->findText(QStringLiteral("PDF"), Qt::MatchContains);
        if (Pdf >= 0)
            Printers->setCurrentIndex(Pdf);
    }
    // The printer itself is set as well, so the PDF file is the output even when the combo or the
    // field was not found.
    Dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
    Dialog->printer()->setOutputFileName(File);
    // The dialog takes the file name from this field when it is accepted, so the field must match
    // the printer's setting.
    if (auto *FileName = Dialog->findChild<QLineEdit *>(QStringLiteral("filename")))
        FileName->setText(File);
}

// What a tool of poppler-utils prints for a PDF file; a null string when it could not run.
QString PdfTool(const QString &Tool, const QStringList &Arguments)
{
    // findExecutable searches PATH. A tool that is not installed gives a null string, and so do a
    // run over LoadTimeout, a crash or a non-zero exit, so callers can tell "could not run" apart
    // from real output.
    const QString Program = QStandardPaths::findExecutable(Tool);
    if (Program.isEmpty())
        return QString();
    QProcess Run;
    Run.start(Program, Arguments);
    if (!Run.waitForFinished(LoadTimeout) || Run.exitStatus() != QProcess::NormalExit || Run.exitCode() != 0)
        return QString();
    return QString::fromUtf8(Run.readAllStandardOutput());
}

// The text of a PDF file as a reader finds it (what can be selected and searched).
QString PdfText(const QString &File)
{
    // -layout keeps the words in the order they stand on the page; "-" writes the text to standard
    // output, which PdfTool returns.
    return PdfTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), File, QStringLiteral("-")});
}

} // namespace

// Test slots run in declaration order. A slot with a _data companion runs once per row, and
// cleanup runs after each run.
class TestBrowserWin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Resets the desktop overrides and deletes the browser windows and popups a test left, so the
    // next test starts with none.
    void cleanup();

    void firstShowOpensThenTitleReachesCaptionTrayAndMenu();
    void nextWindowTakesThePageMadeAhead();
    void closeRoadStoresPlacement_data();
    void closeRoadStoresPlacement();
    void placementStoredOnceSettled_data();
    void placementStoredOnceSettled();
    void unusableStoredBounds_data();
    void unusableStoredBounds();
    void closeBoxAndHideToTray_data();
    void closeBoxAndHideToTray();
    void minimisedWindowComesBackMaximised();
    void uniqueNames();
    void ctrlNSwallowedWhileBrowserWindowExists();
    void monitorReportsChanges_data();
    void monitorReportsChanges();
    void compareModes_data();
    void compareModes();
    void failedLoadsCompleteAPass_data();
    void failedLoadsCompleteAPass();
    void stalledRefreshEndsWithUserNavigation();
    void windowDestroyedWhileSourcePending();
    void pageProcessDiesWhileSourcePending();
    void historyAndReloadKeys();
    void fullScreenAndBack();
    void findInPage();
    void zoomKeysWheelAndReload();
    void printThroughTheDialog();
    void printToPdfFileTakesTheDialogsChoices_data();
    void printToPdfFileTakesTheDialogsChoices();
    void newWindowRequests();
    void localPageReadsNoOtherFile();
    void downloadSavedUnderAFreeName();
    void loginSurvivesRestart();
    void permissionAskedOncePerProfileAndNotificationShown();
    void routeNewWindow_data();
    void routeNewWindow();
    void uniqueDownloadName();

private:
    // Binds Events before the first show, so BrowserOpened and the first trace are recorded. Fast
    // shortens the change monitor's timing so its checks come within a test's waits. The returned
    // QPointer lets a test see when the close road has deleted the window.
    QPointer<TfBrowserWin> Open(TKestrunSite *Site, TEvents &Events, const TTestServer *Server = nullptr,
                                bool Fast = false)
    {
        // Owned by FOwner rather than by the test, so a window outlives a failed check and is
        // deleted in cleanup.
        auto *Window = new TfBrowserWin(&FOwner, QString(), Site, FDesktop, FProfile);
        Events.Bind(Window, Server);
        if (Fast)
            Window->Monitor().SetTimingForTests(50, {400, 400, 400});
        Window->ShowBrowserWindow();
        return Window;
    }

    // Records message boxes and their queued answers, the URLs handed to the system browser, and
    // the tray and position overrides that tests set.
    TTestDesktopServices FDesktop;
    // One profile for every window of the suite, unless a test makes another. Its spare page and
    // its permission answers carry over from window to window.
    TWebProfile FProfile;
    // The windows go with it, before their profile.
    QObject FOwner;
};

void TestBrowserWin::initTestCase()
{
    // Clears any message boxes recorded before the first test.
    FDesktop.ResetBoxes();
}

void TestBrowserWin::cleanup()
{
    // std::nullopt leaves both overrides unset for the next test.
    FDesktop.TrayAvailable = std::nullopt;
    FDesktop.PositionsKnown = std::nullopt;
    // The pointers are guarded because deleting one window can delete another: a sign-in popup
    // goes with the window that opened it. The QPointer then shows null, and delete of null does
    // nothing.
    QList<QPointer<QWidget>> Windows;
    for (QWidget *Window : QApplication::topLevelWidgets())
        if (qobject_cast<TfBrowserWin *>(Window) || qobject_cast<TfBrowserPopup *>(Window))
            Windows << Window;
    for (const QPointer<QWidget> &Window : Windows)
        delete Window.data();
}

void TestBrowserWin::firstShowOpensThenTitleReachesCaptionTrayAndMenu()
{
    TTestServer Server;
    // The entity in the title checks that the caption gets the decoded text.
    Server.Pages["/"] = {200, "<html><head><title>Hello &amp; welcome</title></head><body>hi</body></html>"};
    Server.Start();
    const auto Site = MakeSite(Server.Url("/"));
    TEvents Events;

    // Built by hand rather than through Open, so its state can be read before the first show.
    auto *Window = new TfBrowserWin(&FOwner, QStringLiteral("/nonexistent/Icons/web.ico"), Site.get(),
                                    FDesktop, FProfile);
    Events.Bind(Window, &Server);
    // The site is marked open as soon as the window exists, before it is shown.
    QCOMPARE(Site->IsOpen(), quint8(1));
    QCOMPARE(Window->windowTitle(), QStringLiteral("Kestrune: openning site... "));
    QVERIFY(!Window->windowIcon().isNull()); // a missing icon file leaves the program's icon
    QCOMPARE(Events.Opened, 0);

    Window->ShowBrowserWindow();
    // The first show announces the window before anything is loaded: no request had reached the
    // server when BrowserOpened fired.
    QCOMPARE(Events.Opened, 1);
    QCOMPARE(Events.RequestsWhenOpened, 0);
    // The first trace names the navigation to the site's URL, in quotes.
    QCOMPARE(Events.Traces.value(0),
             QStringLiteral("Start navigate \"") + QString::fromUtf8(Server.Url("/")) + QLatin1Char('"'));
    // From the stored {40, 50, 540, 450}: left and top first, then 540 − 40 by 450 − 50.
    QCOMPARE(Window->pos(), QPoint(40, 50));
    QCOMPARE(Window->size(), QSize(500, 400));

    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), QStringLiteral("Kestrune: Hello & welcome"),
                              LoadTimeout);
    QCOMPARE(Events.Titles.last(), QStringLiteral("Hello & welcome"));
    QCOMPARE(Window->BrowserTrayIcon()->toolTip(), QStringLiteral("Kestrune: Hello & welcome"));
    // A single & in a menu text would mark a shortcut letter, so the title's & is doubled in the
    // menu but not in the caption or the tooltip.
    QCOMPARE(Window->miShowBrowserWin()->text(), QStringLiteral("Show Hello && welcome"));
    // A taskbar site shows no tray icon.
    QVERIFY(!Window->BrowserTrayIcon()->isVisible());

    // A second show does not navigate again.
    Window->hide();
    Window->ShowBrowserWindow();
    QCOMPARE(Events.Opened, 1);
    // Exactly one load: the second show neither navigated again nor emitted BrowserOpened a second
    // time.
    QCOMPARE(Server.Requests, QList<QByteArray>{"/"});

    // The status bar shows what the page's control reports, a download's progress included.
    emit Window->WebBrowser()->StatusMessage(QStringLiteral("http://127.0.0.1/next"));
    QCOMPARE(Window->StatusBar()->currentMessage(), QStringLiteral("http://127.0.0.1/next"));
}

// Once a site window has loaded, the profile starts the next window's page and its renderer
// process ahead. The next window takes it, for a site of its own: that process is then locked to
// the new site, apart from the first window's, and the empty first document leaves no history.
// Once the last window has gone, so has the page made ahead.
void TestBrowserWin::nextWindowTakesThePageMadeAhead()
{
    TTestServer Server;
    Server.Pages["/"] = {200, "<html><head><title>First</title></head><body>first</body></html>"};
    Server.Pages["/next"] = {200, "<html><head><title>Next</title></head><body>next</body></html>"};
    Server.Start();
    // No spare page exists before any window has loaded.
    QVERIFY(!FProfile.HasSparePage());
    const auto First = MakeSite(Server.Url("/"));
    // Another host name is another site.
    const auto Next = MakeSite(Server.Url("/next").replace("127.0.0.1", "localhost"));
    TEvents Events;

    QPointer<TfBrowserWin> FirstWindow = Open(First.get(), Events, &Server);
    QTRY_COMPARE_WITH_TIMEOUT(FirstWindow->windowTitle(), QStringLiteral("Kestrune: First"), LoadTimeout);
    // The first window's renderer process, kept to compare with the next window's.
    const qint64 FirstProcess = FirstWindow->WebBrowser()->page()->renderProcessPid();
    QVERIFY(FirstProcess > 0);
    // The spare page appears only after the first window has loaded.
    QTRY_VERIFY_WITH_TIMEOUT(FProfile.HasSparePage(), LoadTimeout);

    // Constructing a window takes the spare at once, before any show.
    auto *NextWindow = new TfBrowserWin(&FOwner, QString(), Next.get(), FDesktop, FProfile);
    QVERIFY(!FProfile.HasSparePage());
    QWebEnginePage *Page = NextWindow->WebBrowser()->page();
    QTRY_VERIFY_WITH_TIMEOUT(Page->renderProcessPid() > 0, LoadTimeout); // started before any load
    const qint64 Prepared = Page->renderProcessPid();
    // The new window has a process of its own, not the first window's.
    QVERIFY(Prepared != FirstProcess);
    Events.Bind(NextWindow, &Server);
    NextWindow->ShowBrowserWindow();
    QTRY_COMPARE_WITH_TIMEOUT(NextWindow->windowTitle(), QStringLiteral("Kestrune: Next"), LoadTimeout);
    // Loading the new site kept the process that was made ahead, so the page was not moved to
    // another process.
    QCOMPARE(Page->renderProcessPid(), Prepared);
    QCOMPARE(Page->url(), QUrl(QString::fromLatin1(Next->URL())));
    // Only the site's page is in history and going back is impossible, so the blank document the
    // page was made with left no entry.
    QCOMPARE(Page->history()->count(), 1);
    QVERIFY(!Page->history()->canGoBack());
    QCOMPARE(FirstWindow->WebBrowser()->page()->renderProcessPid(), FirstProcess);
    QCOMPARE(Server.Requests, (QList<QByteArray>{"/", "/next"}));

    // And the page after it is made ahead in turn.
    QTRY_VERIFY_WITH_TIMEOUT(FProfile.HasSparePage(), LoadTimeout);

    // The spare page stays while one window remains.
    delete FirstWindow.data();
    QVERIFY(FProfile.HasSparePage());
    delete NextWindow;
    // With the last window gone, the spare is dropped at once.
    QVERIFY(!FProfile.HasSparePage());
    // Waits twice the spare's delay to show that no pending timer makes the spare again.
    QTest::qWait(2 * TWebProfile::SparePageDelay);
    QVERIFY(!FProfile.HasSparePage());
}

void TestBrowserWin::closeRoadStoresPlacement_data()
{
    QTest::addColumn<bool>("maximised");
    QTest::addColumn<int>("storedState");
    QTest::newRow("normal window stores its bounds") << false << 0;
    // A maximised window stores state 2 and leaves the rectangle it had at opening, so
    // un-maximising later finds the last normal bounds.
    QTest::newRow("maximised window stores state 2 and keeps the old bounds") << true << 2;
}

void TestBrowserWin::closeRoadStoresPlacement()
{
    QFETCH(bool, maximised);
    QFETCH(int, storedState);
    const auto Site = MakeSite("about:blank");
    TEvents Events;
    QPointer<TfBrowserWin> Window = Open(Site.get(), Events);
    if (maximised) {
        Window->showMaximized();
    } else {
        Window->move(70, 80);
        Window->resize(300, 200);
    }
    // The close road: BrowserClosed is emitted, the placement is stored, the site is marked
    // closed, and the window is deleted afterwards.
    Window->Closewindow1Click();
    QCOMPARE(Events.Closed, 1);
    QCOMPARE(int(Site->WindowState()), storedState);
    // Right is left plus width and bottom is top plus height, so (70, 80) with 300 by 200 gives
    // {70, 80, 370, 280}.
    const TWindowRect Expected = maximised ? TWindowRect{40, 50, 540, 450} : TWindowRect{70, 80, 370, 280};
    QCOMPARE(Site->WindowRect(), Expected);
    QCOMPARE(Site->IsOpen(), quint8(0));
    // The deletion happens later in the event loop, so the test waits for it.
    QTRY_VERIFY(!Window);

    // A maximised site opens maximised, its stored bounds underneath: un-maximising gives them back.
    Site->SetWindowState(2);
    Window = Open(Site.get(), Events);
    QVERIFY(Window->isMaximized());
    // The normal geometry has the stored rectangle's size: 500 by 400, or 300 by 200 in the first
    // row.
    QCOMPARE(Window->normalGeometry().size(),
             QSize(Expected.Right - Expected.Left, Expected.Bottom - Expected.Top));
}

void TestBrowserWin::placementStoredOnceSettled_data()
{
    QTest::addColumn<bool>("PositionKnown");
    QTest::addColumn<TWindowRect>("Kept");
    // The drag below ends at (120, 130), and the window is then resized to 600 by 420, which gives
    // {120, 130, 720, 550}.
    QTest::newRow("X11: where the window is") << true << TWindowRect{120, 130, 720, 550};
    // A Wayland client cannot know where its window is: its size only.
    QTest::newRow("Wayland: the size") << false << TWindowRect{40, 50, 640, 470};
}

void TestBrowserWin::placementStoredOnceSettled()
{
    QFETCH(bool, PositionKnown);
    QFETCH(TWindowRect, Kept);
    // Overrides what the desktop reports about knowing window positions; it is reset at the end of
    // the test and again in cleanup.
    FDesktop.PositionsKnown = PositionKnown;
    const auto Site = MakeSite("about:blank");
    TEvents Events;
    QPointer<TfBrowserWin> Window = Open(Site.get(), Events);
    int Told = 0;
    // Counts each report of a stored placement.
    connect(Window, &TfBrowserWin::PlacementChanged, this, [&Told] { ++Told; });
    // Waits out the settle time after opening.
    QTest::qWait(TPlacementKeeper::SettleTime + 300);
    QCOMPARE(Told, 0); // opening where it was stored changes nothing

    // A drag is many moves: stored once, after the window has settled, without closing it.
    for (int Step = 0; Step <= 8; ++Step) {
        Window->move(40 + Step * 10, 50 + Step * 10);
        QTest::qWait(20);
    }
    Window->resize(600, 420);
    // Nothing is stored while the moves keep coming: the site still has the rectangle from
    // MakeSite.
    QCOMPARE(Told, 0);
    QCOMPARE(Site->WindowRect(), (TWindowRect{40, 50, 540, 450}));
    // Exactly one store follows, once the window has been still for the settle time.
    QTRY_COMPARE_WITH_TIMEOUT(Told, 1, 5000);
    QCOMPARE(Site->WindowRect(), Kept);
    QCOMPARE(int(Site->WindowState()), 0);
    // Storing the placement does not close the site.
    QCOMPARE(Site->IsOpen(), quint8(1));

    // Hidden or minimised, the window is passing through: nothing is stored.
    Window->hide();
    // A resize made while the window is hidden.
    Window->resize(300, 200);
    QTest::qWait(TPlacementKeeper::SettleTime + 300);
    QCOMPARE(Told, 1);
    QCOMPARE(Site->WindowRect(), Kept);
    FDesktop.PositionsKnown = std::nullopt;
}

void TestBrowserWin::unusableStoredBounds_data()
{
    QTest::addColumn<TWindowRect>("stored");
    QTest::addColumn<QSize>("size"); // empty: a good part of the screen, centred on it
    QTest::newRow("never placed: all zero") << TWindowRect{0, 0, 0, 0} << QSize();
    // Left 300 with Right 100 gives a negative width.
    QTest::newRow("right of its left edge") << TWindowRect{300, 200, 100, 400} << QSize();
    // A valid 500 by 400 rectangle far from any screen keeps its size but is moved to where a
    // screen is.
    QTest::newRow("far off every screen") << TWindowRect{-90000, -90000, -89500, -89600} << QSize(500, 400);
}

void TestBrowserWin::unusableStoredBounds()
{
    // A rectangle that cannot be a window, or lies where no screen is, would leave the window out of reach.
    QFETCH(TWindowRect, stored);
    QFETCH(QSize, size);
    const auto Site = MakeSite("about:blank");
    Site->SetWindowRect(stored);
    TEvents Events;
    QPointer<TfBrowserWin> Window = Open(Site.get(), Events);
    // Some part of the window lies in the screens' available area.
    QVERIFY(Window->screen()->availableVirtualGeometry().intersects(Window->geometry()));
    if (!size.isEmpty()) {
        QCOMPARE(Window->size(), size);
        return;
    }
    const QRect Area = Window->screen()->availableGeometry();
    // The window takes at least half the available area in each direction, lies inside it, and has
    // its frame centred within 40 pixels (Manhattan distance) of the area's centre.
    QVERIFY(Window->width() >= Area.width() / 2 && Window->height() >= Area.height() / 2);
    QVERIFY(Area.contains(Window->geometry()));
    QVERIFY((Window->frameGeometry().center() - Area.center()).manhattanLength() <= 40);
}

void TestBrowserWin::closeBoxAndHideToTray_data()
{
    QTest::addColumn<int>("minimizeToTaskbar");
    QTest::addColumn<bool>("tray");
    // closeBoxCloses: whether close() ends the window through the close road. iconAtStart: whether
    // the tray icon shows right after opening.
    QTest::addColumn<bool>("closeBoxCloses");
    QTest::addColumn<bool>("iconAtStart");

    // Where a tray exists, a tray-icon site's close box only hides the window.
    QTest::newRow("tray-icon site with a tray: the close box hides") << 0 << true << false << true;
    // Otherwise the window could never be closed from itself.
    QTest::newRow("tray-icon site without a tray: the close box closes") << 0 << false << true << true;
    // A taskbar site closes from its close box and shows no icon until it is hidden to the tray.
    QTest::newRow("taskbar site: the close box closes") << 1 << true << true << false;
}

void TestBrowserWin::closeBoxAndHideToTray()
{
    QFETCH(int, minimizeToTaskbar);
    QFETCH(bool, tray);
    QFETCH(bool, closeBoxCloses);
    QFETCH(bool, iconAtStart);
    // Overrides whether the desktop reports a system tray.
    FDesktop.TrayAvailable = tray;
    const auto Site = MakeSite("about:blank", quint8(minimizeToTaskbar));
    TEvents Events;
    QPointer<TfBrowserWin> Window = Open(Site.get(), Events);
    // A tray-icon site shows its icon from the start, whether or not a tray exists.
    QCOMPARE(Window->BrowserTrayIcon()->isVisible(), iconAtStart);

    // "Hide to tray" from the page's context menu or its key, for any site.
    Window->HideToTrayAction()->trigger();
    // With a tray, the window is hidden. Without one, it is only minimised and stays visible.
    QCOMPARE(Window->isVisible(), !tray);
    QCOMPARE(Window->isMinimized(), !tray);
    if (tray)
        QVERIFY(Window->BrowserTrayIcon()->isVisible());
    // The Show entry of the tray menu brings the window back.
    Window->miShowBrowserWinClick();
    QVERIFY(Window->isVisible());
    QCOMPARE(Window->BrowserTrayIcon()->isVisible(), iconAtStart); // a taskbar site loses the icon again

    // The window is back to a normal, shown state before the close box is used.
    Window->showNormal();
    // close() takes the same path as a click on the title bar's close box.
    Window->close();
    if (closeBoxCloses) {
        QCOMPARE(Events.Closed, 1);
        QTRY_VERIFY(!Window);
        return;
    }
    QCOMPARE(Events.Closed, 0);
    QVERIFY(Window);
    // The close box hid the window as "Hide to tray" does, or minimised it where there is no tray,
    // and the site stays open.
    QCOMPARE(Window->isVisible(), !tray);
    QCOMPARE(Window->isMinimized(), !tray);
    QCOMPARE(Site->IsOpen(), quint8(1));

    // Only "Close window" of the tray menu ends a tray-icon site's window.
    Window->Closewindow1()->trigger();
    QCOMPARE(Events.Closed, 1);
    QCOMPARE(Site->IsOpen(), quint8(0));
    QTRY_VERIFY(!Window);
}

void TestBrowserWin::minimisedWindowComesBackMaximised()
{
    const auto Site = MakeSite("about:blank");
    TEvents Events;
    QPointer<TfBrowserWin> Window = Open(Site.get(), Events);
    Window->MinimizeOrHide(); // a taskbar site: minimised
    QVERIFY(Window->isMinimized());
    // A click on the tray icon restores a minimised window maximised, not to its normal bounds.
    Window->BrowserTrayIconClick();
    QVERIFY(Window->isMaximized());
    QVERIFY(!Window->isMinimized());
}

void TestBrowserWin::uniqueNames()
{
    const auto Site = MakeSite("about:blank");
    // These windows are made but never shown; names are given at construction.
    auto Make = [&] { return new TfBrowserWin(&FOwner, QString(), Site.get(), FDesktop, FProfile); };
    // The number after NamePrefix, such as 3 for the third window below.
    auto Number = [](TfBrowserWin *Window) {
        return Window->objectName().mid(TfBrowserWin::NamePrefix.size()).toInt();
    };
    TfBrowserWin *One = Make();
    TfBrowserWin *Two = Make();
    TfBrowserWin *Three = Make();
    QCOMPARE(One->objectName(), QStringLiteral("fKestruneBrowserWindow_1"));
    QCOMPARE(Number(Three), 3);
    // Deleting the middle window leaves 1 and 3 in use.
    delete Two;
    TfBrowserWin *Four = Make();
    QCOMPARE(Number(Four), 4); // 1 and 3 open: the next is 4
    delete Four;
    TfBrowserWin *Again = Make();
    QCOMPARE(Number(Again), 4); // the highest closed: its number is given out anew
    delete One;
    delete Three;
    delete Again;
    // The next number is one more than the highest in use, so with none left the numbering starts
    // again at 1. The window made here is deleted in cleanup.
    QCOMPARE(Number(Make()), 1);
}

void TestBrowserWin::ctrlNSwallowedWhileBrowserWindowExists()
{
    // A widget with its own Ctrl+N shortcut, to see whether that combination gets past the browser
    // windows.
    TKeyRecorder Recorder;
    int ShortcutFired = 0;
    auto *Shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), &Recorder);
    connect(Shortcut, &QShortcut::activated, this, [&] { ++ShortcutFired; });
    Recorder.show();
    // Key clicks go to the active window, so the recorder must be active.
    QVERIFY(QTest::qWaitForWindowActive(&Recorder));

    const auto Site = MakeSite("about:blank");
    // Neither window is shown; their existence alone decides what happens to the keys.
    auto *Window = new TfBrowserWin(&FOwner, QString(), Site.get(), FDesktop, FProfile);
    auto *Other = new TfBrowserWin(&FOwner, QString(), Site.get(), FDesktop, FProfile);
    // The keys that reach the recorder of Ctrl+N, Ctrl+Shift+N and N.
    auto Press = [&] {
        Recorder.Keys.clear();
        QTest::keyClick(&Recorder, Qt::Key_N, Qt::ControlModifier);
        QTest::keyClick(&Recorder, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(&Recorder, Qt::Key_N);
        return Recorder.Keys;
    };
    // Both Ctrl+N and Ctrl+Shift+N are held back while a window exists: only the plain N arrives,
    // and the shortcut never fires.
    QCOMPARE(Press(), QStringList{QStringLiteral("N")});
    QCOMPARE(ShortcutFired, 0);
    // One of two windows gone: the other still holds the keys.
    delete Window;
    QCOMPARE(Press(), QStringList{QStringLiteral("N")});
    QCOMPARE(ShortcutFired, 0);

    // With no window left, Ctrl+Shift+N reaches the widget and Ctrl+N goes to the shortcut, which
    // takes it before keyPressEvent sees it.
    delete Other;
    Recorder.Keys.clear();
    QTest::keyClick(&Recorder, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&Recorder, Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(Recorder.Keys, QStringList{QStringLiteral("Ctrl+Shift+N")});
    QCOMPARE(ShortcutFired, 1);
}

void TestBrowserWin::monitorReportsChanges_data()
{
    QTest::addColumn<bool>("changing");
    QTest::addColumn<int>("minimizeToTaskbar");
    // events is the expected number of ContentChanged signals; balloons is the expected number of
    // BalloonShown signals.
    QTest::addColumn<int>("events");
    QTest::addColumn<int>("balloons");

    // On a constant page the two readings match, and nothing is reported.
    QTest::newRow("page that never changes shows nothing") << false << 1 << 0 << 0;
    QTest::newRow("changing page, no tray icon: OnContentChanged") << true << 1 << 2 << 0;
    // With a tray icon, a change shows as a balloon, and ContentChanged is not emitted.
    QTest::newRow("changing page with the tray icon: the balloon only") << true << 0 << 0 << 2;
}

void TestBrowserWin::monitorReportsChanges()
{
    QFETCH(bool, changing);
    QFETCH(int, minimizeToTaskbar);
    QFETCH(int, events);
    QFETCH(int, balloons);
    // A tray is reported, so the tray-icon row can show its balloon.
    FDesktop.TrayAvailable = true;
    TTestServer Server;
    TTestServer::TPage Page{200, "<html><head><title>Clock</title></head><body>tick COUNTER</body></html>"};
    // With Counter off the same body is served each time; with it on the body reads "tick 1",
    // "tick 2" and so on.
    Page.Counter = changing;
    Server.Pages["/"] = Page;
    Server.Start();
    const auto Site = MakeSite(Server.Url("/"), quint8(minimizeToTaskbar), true);
    TEvents Events;
    QPointer<TfBrowserWin> Window = Open(Site.get(), Events, &Server, true);
    QStringList Balloons;
    // Title and text go into one list, two entries per balloon, hence the halving below.
    connect(Window, &TfBrowserWin::BalloonShown, this,
            [&](const QString &Title, const QString &Text) { Balloons << Title << Text; });

    // Each comparison writes a trace with the two readings around " <-> ". The test waits for two
    // of them and checks only the first two.
    QTRY_VERIFY_WITH_TIMEOUT(Events.Count(QStringLiteral(" <-> ")) >= 2, LoadTimeout);
    const QStringList Checks = Events.Traces.filter(QStringLiteral(" <-> ")).mid(0, 2);
    // Counted once two comparisons have come: the changing taskbar row has reported two changes by
    // then.
    QCOMPARE(Events.Changed, events);
    QCOMPARE(Balloons.size() / 2, balloons);
    if (balloons) {
        QCOMPARE(Balloons.value(0), QStringLiteral("Test site has changed!"));
        QCOMPARE(Balloons.value(1),
                 QStringLiteral("The content of site \"Test site\" has been changed. Take a look at them."));
    }
    for (const QString &Check : Checks) {
        const QStringList Sides = Check.split(QStringLiteral(" <-> "));
        // The two readings are equal exactly when the page does not change, and the new reading is
        // never "0".
        QCOMPARE(Sides.value(0) == Sides.value(1), !changing);
        QVERIFY(Sides.value(1) != QStringLiteral("0"));
    }
    QVERIFY(Events.Count(QStringLiteral("Refreshing...")) >= 2);
    // The first load plus at least two refreshes.
    QVERIFY(Server.Requests.size() >= 3);
}

// What the monitor compares: the page's source, or the text a reader sees (with its same-origin
// frames, white space made one), or only the text of one element.
void TestBrowserWin::compareModes_data()
{
    QTest::addColumn<bool>("text");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("frame"); // the body of /frame; COUNTER changes at every load
    // Whether ContentChanged fires at least once.
    QTest::addColumn<bool>("reported");

    // The script's string changes with each load while the visible text does not; in visible text
    // the run of spaces becomes one.
    const QByteArray Token = "<script>var token = 'COUNTER';</script><p>Same   text</p>";
    // The frame is loaded from /frame on the same server, so it has the same origin as the page.
    const QByteArray Framed = "<p>Outside</p><iframe src=\"/frame\"></iframe>";
    const QByteArray Ticking = "<p>tick COUNTER</p>";
    // Two elements: one fixed, one that shows the request number.
    const QByteArray Parts = "<div id=\"fixed\">fixed</div><div id=\"moving\">COUNTER</div>";
    // Only the class attribute changes; the text reads "Hello world" every time.
    const QByteArray Markup = "<p class=\"cCOUNTER\">Hello\n   <b>world</b></p>";
    QTest::newRow("token in a script, source: reported")
        << false << QString() << Token << QByteArray() << true;
    QTest::newRow("token in a script, visible text: quiet")
        << true << QString() << Token << QByteArray() << false;
    // The main page's source does not hold the frame's content, so a change there is not seen when
    // the source is compared.
    QTest::newRow("change in a frame, source: not seen") << false << QString() << Framed << Ticking << false;
    QTest::newRow("change in a frame, visible text: reported")
        << true << QString() << Framed << Ticking << true;
    QTest::newRow("selector beside the change: quiet")
        << true << QStringLiteral("#fixed") << Parts << QByteArray() << false;
    QTest::newRow("selector on the change: reported")
        << true << QStringLiteral("#moving") << Parts << QByteArray() << true;
    // The selector matches "<p>Outside</p>" in the page itself first, so the changing paragraph in
    // the frame is not the one read.
    QTest::newRow("selector met in the page before its frames: quiet")
        << true << QStringLiteral("p:not(:empty)") << Framed << Ticking << false;
    QTest::newRow("selector that finds nothing: quiet")
        << true << QStringLiteral("#none") << Parts << QByteArray() << false;
    // The text is not a valid selector. Its quotes and brackets must not break the reading, which
    // finds nothing and reports nothing.
    QTest::newRow("selector that is none: quiet")
        << true << QStringLiteral("]'); alert(1); ('") << Parts << QByteArray() << false;
    QTest::newRow("markup changes, visible text: quiet")
        << true << QString() << Markup << QByteArray() << false;
    QTest::newRow("markup changes, source: reported") << false << QString() << Markup << QByteArray() << true;
}

void TestBrowserWin::compareModes()
{
    QFETCH(bool, text);
    QFETCH(QString, selector);
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, frame);
    QFETCH(bool, reported);
    TTestServer Server;
    // The page and its frame both replace COUNTER with the request number, and that number is
    // shared by both paths.
    TTestServer::TPage Main{200, "<html><head><title>Watched</title></head><body>" + page + "</body></html>"};
    Main.Counter = true;
    Server.Pages["/"] = Main;
    TTestServer::TPage Frame{200, "<html><body>" + frame + "</body></html>"};
    Frame.Counter = true;
    Server.Pages["/frame"] = Frame;
    Server.Start();
    const auto Site = MakeSite(Server.Url("/"), 1, true);
    TEvents Events;
    // Built by hand so the watch is set before the first show and the first reading already uses
    // it.
    auto *Window = new TfBrowserWin(&FOwner, QString(), Site.get(), FDesktop, FProfile);
    Events.Bind(Window, &Server);
    // The same shortened timing that Open applies for Fast.
    Window->Monitor().SetTimingForTests(50, {400, 400, 400});
    TSiteWatch Watch;
    Watch.Compare = text ? TCompareMode::VisibleText : TCompareMode::Source;
    Watch.Selector = selector;
    Window->SetWatch(Watch);
    Window->ShowBrowserWindow();

    // Two comparisons decide the row, as in monitorReportsChanges.
    QTRY_VERIFY_WITH_TIMEOUT(Events.Count(QStringLiteral(" <-> ")) >= 2, LoadTimeout);
    QCOMPARE(Events.Changed > 0, reported);
    // A reading was taken each time (a page that gives none would never report anything).
    QCOMPARE(Events.Count(QStringLiteral("No page source")), 0);
}

void TestBrowserWin::failedLoadsCompleteAPass_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("missing page (404)") << false;
    QTest::newRow("connection refused") << true;
}

void TestBrowserWin::failedLoadsCompleteAPass()
{
    QFETCH(bool, refused);
    QByteArray Url;
    // The server is made only to get a port. In the refused row it is destroyed before the window
    // opens.
    std::unique_ptr<TTestServer> Server = std::make_unique<TTestServer>();
    Server->Start();
    // This path has no entry, so the server answers with its 404 page.
    Url = Server->Url("/nothing-here");
    if (refused)
        Server.reset(); // the port is closed now
    const auto Site = MakeSite(Url, 1, true);
    TEvents Events;
    // No server is bound to the events, so RequestsWhenOpened stays -1.
    QPointer<TfBrowserWin> Window = Open(Site.get(), Events, nullptr, true);
    // A failed load still gives a first reading and then a comparison, so the monitor's pass
    // completes.
    QTRY_VERIFY_WITH_TIMEOUT(Events.Count(QStringLiteral("First CRC=")) >= 1, LoadTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(Events.Count(QStringLiteral(" <-> ")) >= 1, LoadTimeout);
}

void TestBrowserWin::stalledRefreshEndsWithUserNavigation()
{
    TTestServer Server;
    Server.Pages["/"] = {200, "<html><head><title>One</title></head><body>one</body></html>"};
    Server.Pages["/other"] = {200, "<html><head><title>Other</title></head><body>other</body></html>"};
    Server.Start();
    const auto Site = MakeSite(Server.Url("/"), 1, true);
    TEvents Events;
    QPointer<TfBrowserWin> Window = Open(Site.get(), Events, &Server, true);
    // Exactly one first reading after the first load.
    QTRY_VERIFY_WITH_TIMEOUT(Events.Count(QStringLiteral("First CRC=")) == 1, LoadTimeout);

    // The refresh never gets an answer.
    Server.Pages["/"].Hang = true;
    // The refresh reached the server and now hangs.
    QTRY_VERIFY_WITH_TIMEOUT(Server.Requests.size() >= 2, LoadTimeout);
    // No "Check timer" trace appears while the refresh is pending: the monitor waits on it.
    QCOMPARE(Events.Count(QStringLiteral("Check timer")), 0);

    // The user goes elsewhere: the pass ends and the monitor goes on with its checks.
    Window->WebBrowser()->Navigate(Server.Url("/other"));
    QTRY_VERIFY_WITH_TIMEOUT(Events.Count(QStringLiteral("Check timer")) >= 1, LoadTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), QStringLiteral("Kestrune: Other"), LoadTimeout);
}

void TestBrowserWin::windowDestroyedWhileSourcePending()
{
    TTestServer Server;
    Server.Pages["/"] = {200, "<html><head><title>Going</title></head><body>soon gone</body></html>"};
    Server.Start();
    const auto Site = MakeSite(Server.Url("/"), 1, true);
    TEvents Events;
    QPointer<TfBrowserWin> Window = Open(Site.get(), Events, &Server, true);
    // Set once, so only the first "Timer Zero" schedules the deletion.
    bool Deleted = false;
    // Events keeps the traces too.
    connect(Window, &TfBrowserWin::Traced, this, [&, Sender = Window.data()](const QString &Text) {
        if (Text == QLatin1String("Timer Zero") && !Deleted) {
            Deleted = true;
            // The source was asked for right after this trace; the window goes before it comes.
            QTimer::singleShot(0, Sender, [Sender] { delete Sender; });
        }
    });
    // Both conditions hold: the deletion was scheduled, and the window is gone.
    QTRY_VERIFY_WITH_TIMEOUT(Deleted && !Window, LoadTimeout);
    // Leaves time for a late answer to the source request to arrive; it must add no trace.
    QTest::qWait(300);
    // No trace came after the window was gone, so the pending answer was not handled.
    QCOMPARE(Events.Traces.last(), QStringLiteral("Timer Zero"));
    QCOMPARE(Events.Closed, 0); // destroyed directly: no close road
}

void TestBrowserWin::pageProcessDiesWhileSourcePending()
{
    TTestServer Server;
    Server.Pages["/"] = {200, "<html><head><title>Fragile</title></head><body>fragile</body></html>"};
    Server.Start();
    const auto Site = MakeSite(Server.Url("/"), 1, true);
    TEvents Events;
    QPointer<TfBrowserWin> Window = Open(Site.get(), Events, &Server, true);
    bool Killed = false;
    // The same pattern as above: the renderer process is killed right after "Timer Zero", while
    // the page's source is awaited.
    connect(Window, &TfBrowserWin::Traced, this, [&, Sender = Window.data()](const QString &Text) {
        if (Text == QLatin1String("Timer Zero") && !Killed) {
            const qint64 Pid = Sender->WebBrowser()->page()->renderProcessPid();
            // True only for a real process that took the signal; otherwise the wait below times
            // out.
            Killed = Pid > 0 && ::kill(pid_t(Pid), SIGKILL) == 0;
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(Killed, LoadTimeout);
    // No source came: nothing is taken as the page's baseline, and the monitor goes on; the reload
    // brings the page back, and its reading becomes the baseline (no change is reported).
    QTRY_VERIFY_WITH_TIMEOUT(Events.Count(QStringLiteral("No page source")) == 1, LoadTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(Events.Count(QStringLiteral("Refreshing...")) >= 1, LoadTimeout);
    QTRY_VERIFY2_WITH_TIMEOUT(Events.Count(QStringLiteral("First CRC=")) == 1,
                              qPrintable(Events.Traces.join(QLatin1Char('|'))), LoadTimeout);
    // The baseline came from the reload, so no change is reported.
    QCOMPARE(Events.Changed, 0);
}

void TestBrowserWin::historyAndReloadKeys()
{
    TTestServer Server;
    Server.Pages["/"] = {200, "<html><head><title>First</title></head><body>first</body></html>"};
    Server.Pages["/second"] = {200, "<html><head><title>Second</title></head><body>second</body></html>"};
    Server.Start();
    const auto Site = MakeSite(Server.Url("/"));
    TEvents Events;
    QPointer<TfBrowserWin> Window = Open(Site.get(), Events, &Server);
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), QStringLiteral("Kestrune: First"), LoadTimeout);
    Window->WebBrowser()->Navigate(Server.Url("/second"));
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), QStringLiteral("Kestrune: Second"), LoadTimeout);
    // The page's input widget exists only once the view has been made, so the test waits for it
    // before sending keys.
    QTRY_VERIFY_WITH_TIMEOUT(Window->WebBrowser()->focusProxy(), LoadTimeout);
    QWidget *Page = Window->WebBrowser()->focusProxy();

    // Alt+Left goes back to the first page, and Alt+Right goes forward again.
    QTest::keyClick(Page, Qt::Key_Left, Qt::AltModifier);
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), QStringLiteral("Kestrune: First"), LoadTimeout);
    QTest::keyClick(Page, Qt::Key_Right, Qt::AltModifier);
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), QStringLiteral("Kestrune: Second"), LoadTimeout);
    // F5 and Ctrl+R each reload once. Because of no-store every reload reaches the server, so each
    // key adds one request for /second.
    for (const QKeyCombination Key :
         {QKeyCombination(Qt::Key_F5), QKeyCombination(Qt::ControlModifier, Qt::Key_R)}) {
        const qsizetype Before = Server.Requests.count("/second");
        QTest::keyClick(Page, Key.key(), Key.keyboardModifiers());
        QTRY_COMPARE_WITH_TIMEOUT(Server.Requests.count("/second"), Before + 1, LoadTimeout);
    }
}

void TestBrowserWin::fullScreenAndBack()
{
    TTestServer Server;
    // The top 300 pixels of the page are a block whose click asks for full screen.
    // requestFullscreen needs a click by the user, which is why a mouse click is sent rather than
    // a script run.
    Server.Pages["/"] = {200,
                         "<html><head><title>Video</title></head><body style='margin:0'>"
                         "<div style='width:100%;height:300px' onclick='document.body.requestFullscreen()'>"
                         "play</div></body></html>"};
    Server.Start();
    const auto Site = MakeSite(Server.Url("/"));
    TEvents Events;
    QPointer<TfBrowserWin> Window = Open(Site.get(), Events, &Server);
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), QStringLiteral("Kestrune: Video"), LoadTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(Window->WebBrowser()->focusProxy(), LoadTimeout);
    // A click that comes before the page takes input is lost; the next one counts (bounded).
    bool FullScreen = false;
    // Up to ten clicks at (20, 20), inside the block, each given three seconds.
    for (int Attempt = 0; Attempt < 10 && !FullScreen; ++Attempt) {
        QTest::mouseClick(Window->WebBrowser()->focusProxy(), Qt::LeftButton, {}, QPoint(20, 20));
        FullScreen = QTest::qWaitFor([&Window] { return Window->isFullScreen(); }, 3000);
    }
    QVERIFY(FullScreen);
    // The status bar is hidden in full screen and shown again afterwards.
    QVERIFY(Window->StatusBar()->isHidden());

    // Escape in the page leaves full screen.
    QTest::keyClick(Window->WebBrowser()->focusProxy(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!Window->isFullScreen(), LoadTimeout);
    QVERIFY(!Window->StatusBar()->isHidden());
    Window->Closewindow1Click();
    QCOMPARE(int(Site->WindowState()), 0); // back as it was: a normal window
}

void TestBrowserWin::findInPage()
{
    TTestServer Server;
    // "apple" occurs three times when case is ignored (apple pie, Apple juice, an apple a day);
    // "pear" occurs once.
    Server.Pages["/"] = {200,
                         "<html><head><title>Fruit</title></head><body>"
                         "<p>apple pie</p><p>pear</p><p>Apple juice</p><p>an apple a day</p></body></html>"};
    Server.Start();
    const auto Site = MakeSite(Server.Url("/"));
    TEvents Events;
    QPointer<TfBrowserWin> Window = Open(Site.get(), Events, &Server);
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), QStringLiteral("Kestrune: Fruit"), LoadTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(Window->WebBrowser()->focusProxy(), LoadTimeout);
    // The window is made active and the page given focus, so Ctrl+F reaches the page.
    Window->activateWindow();
    Window->WebBrowser()->focusProxy()->setFocus();
    // No bar until one is asked for; Ctrl+F from the page makes it, below the page and above the
    // status bar, and opens it with the keyboard in it.
    QVERIFY(!Window->findChild<TFindBar *>());
    QTest::keyClick(Window->WebBrowser()->focusProxy(), Qt::Key_F, Qt::ControlModifier);
    // The bar is created on the first Ctrl+F, as a child of the window.
    TFindBar *Bar = Window->findChild<TFindBar *>();
    QVERIFY(Bar);
    QCOMPARE(Window->PageTools()->FindBar(), Bar);
    QVERIFY(Bar->isVisible());
    // Below the page and above the status bar, once the layout has run.
    QTRY_VERIFY(Bar->geometry().top() >= Window->WebBrowser()->geometry().bottom() &&
                Window->StatusBar()->geometry().top() >= Bar->geometry().bottom());
    QTRY_VERIFY(Bar->edFind()->hasFocus());
    QTest::keyClicks(Bar->edFind(), QStringLiteral("apple"));
    // Typing searches as it goes, and the first match is shown as "1 of 3".
    QTRY_COMPARE_WITH_TIMEOUT(Bar->lblMatches()->text(), QStringLiteral("1 of 3"), LoadTimeout);

    // Return, Shift+Return and the arrows go round the matches.
    const struct
    {
        // One action of the user, and the label it must lead to.
        std::function<void()> Do;
        QString Shown;
    } Steps[] = {
        {[Bar] { QTest::keyClick(Bar->edFind(), Qt::Key_Return); }, QStringLiteral("2 of 3")},
        {[Bar] { QTest::keyClick(Bar->edFind(), Qt::Key_Return); }, QStringLiteral("3 of 3")},
        {[Bar] { Bar->btnNext()->click(); }, QStringLiteral("1 of 3")},
        {[Bar] { QTest::keyClick(Bar->edFind(), Qt::Key_Return, Qt::ShiftModifier); },
         QStringLiteral("3 of 3")},
        {[Bar] { Bar->btnPrevious()->click(); }, QStringLiteral("2 of 3")},
    };
    // Going past the last match comes back to the first, and going back past the first reaches the
    // last: btnNext after "3 of 3" shows "1 of 3", and Shift+Return then shows "3 of 3".
    for (const auto &Step : Steps) {
        Step.Do();
        QTRY_COMPARE_WITH_TIMEOUT(Bar->lblMatches()->text(), Step.Shown, LoadTimeout);
    }
    // Text with no match shows "No matches", and an empty field clears the label.
    Bar->edFind()->setText(QStringLiteral("banana"));
    QTRY_COMPARE_WITH_TIMEOUT(Bar->lblMatches()->text(), QStringLiteral("No matches"), LoadTimeout);
    Bar->edFind()->clear();
    QTRY_COMPARE(Bar->lblMatches()->text(), QString());

    // Escape closes the bar and gives the page the keyboard back; the window stays as it was.
    Bar->edFind()->setText(QStringLiteral("pear"));
    QTRY_COMPARE_WITH_TIMEOUT(Bar->lblMatches()->text(), QStringLiteral("1 of 1"), LoadTimeout);
    QTest::keyClick(Bar->edFind(), Qt::Key_Escape);
    // Escape hides the bar at once; it neither enters nor leaves full screen.
    QVERIFY(Bar->isHidden());
    QVERIFY(!Window->isFullScreen());
    QTRY_VERIFY(Window->WebBrowser()->focusProxy()->hasFocus());
    // Opened again, it looks for the text it had.
    QTest::keyClick(Window->WebBrowser()->focusProxy(), Qt::Key_F, Qt::ControlModifier);
    // When reopened, the bar selects the text it kept, so typing replaces it, and the search runs
    // again.
    QCOMPARE(Bar->edFind()->selectedText(), QStringLiteral("pear"));
    QTRY_COMPARE_WITH_TIMEOUT(Bar->lblMatches()->text(), QStringLiteral("1 of 1"), LoadTimeout);
}

void TestBrowserWin::zoomKeysWheelAndReload()
{
    TTestServer Server;
    Server.Pages["/"] = {200,
                         "<html><head><title>Zoom</title></head><body style='height:3000px'>z</body></html>"};
    Server.Start();
    const auto Site = MakeSite(Server.Url("/"));
    TEvents Events;
    // Built by hand so the stored zoom is set before the first show.
    auto *Window = new TfBrowserWin(&FOwner, QString(), Site.get(), FDesktop, FProfile);
    Events.Bind(Window, &Server);
    QList<double> Told;
    // Each ZoomChanged records the zoom the window keeps in its watch at that moment.
    connect(Window, &TfBrowserWin::ZoomChanged, this, [&Told, Window] { Told << Window->Watch().Zoom; });
    // A stored zoom is the page's from its first load.
    TSiteWatch Stored;
    Stored.Zoom = 1.5;
    Window->SetWatch(Stored);
    Window->ShowBrowserWindow();
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), QStringLiteral("Kestrune: Zoom"), LoadTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(Window->WebBrowser()->focusProxy(), LoadTimeout);
    QWebEnginePage *Page = Window->WebBrowser()->page();
    // The page's CSS pixels get larger by the zoom: the engine itself applied it.
    const double Scale = Window->devicePixelRatioF();
    // window.devicePixelRatio as the page sees it, read through Evaluate.
    const auto PageRatio = [Page] {
        return Evaluate(Page, QStringLiteral("window.devicePixelRatio")).toDouble();
    };
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(PageRatio() - (1.5 * Scale)) < 0.01, LoadTimeout);
    // A zoom applied from the stored watch is not reported as a change.
    QVERIFY(Told.isEmpty());

    // Keys and wheel events go to the view's input widget.
    QWidget *Input = Window->WebBrowser()->focusProxy();
    const struct
    {
        std::function<void()> Do;
        double Zoom;
    } Steps[] = {
        {[Input] { QTest::keyClick(Input, Qt::Key_Equal, Qt::ControlModifier); }, 1.75},
        {[Input] { QTest::keyClick(Input, Qt::Key_Plus, Qt::ControlModifier); }, 2.0},
        {[Input] { QTest::keyClick(Input, Qt::Key_Minus, Qt::ControlModifier); }, 1.75},
        {[Input] { QTest::keyClick(Input, Qt::Key_0, Qt::ControlModifier); }, 1.0},
        // Ctrl with the wheel: one notch a step; a touchpad's small steps add up to one.
        {[Input] {
             // One notch of 120 upward with Ctrl held takes the zoom from 1.0 to 1.1.
             const QPointF At(50, 50);
             QWheelEvent Wheel(At, Input->mapToGlobal(At), QPoint(), QPoint(0, 120), Qt::NoButton,
                               Qt::ControlModifier, Qt::NoScrollPhase, false);
             QCoreApplication::sendEvent(Input, &Wheel);
         },
         1.1},
        {[Input] {
             // Four events of -30 add up to one notch of 120 downward, which takes the zoom from
             // 1.1 back to 1.0 with a single report.
             for (int Part = 0; Part < 4; ++Part) {
                 const QPointF At(50, 50);
                 QWheelEvent Wheel(At, Input->mapToGlobal(At), QPoint(), QPoint(0, -30), Qt::NoButton,
                                   Qt::ControlModifier, Qt::NoScrollPhase, false);
                 QCoreApplication::sendEvent(Input, &Wheel);
             }
         },
         1.0},
        {[Input] { QTest::keyClick(Input, Qt::Key_Minus, Qt::ControlModifier); }, 0.9},
    };
    // In order: Ctrl+= 1.5 to 1.75, Ctrl++ 2.0, Ctrl+- 1.75, Ctrl+0 1.0, wheel 1.1, touchpad 1.0,
    // Ctrl+- 0.9. Each new zoom is in the watch at once, is reported, and reaches the page.
    for (const auto &Step : Steps) {
        Step.Do();
        QCOMPARE(Window->Watch().Zoom, Step.Zoom);
        QCOMPARE(Told.last(), Step.Zoom);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(PageRatio() - (Step.Zoom * Scale)) < 0.01, LoadTimeout);
    }
    // One report per step, seven in all, even though the touchpad step sends four events.
    QCOMPARE(Told.size(), qsizetype(std::size(Steps)));
    // The status bar shows the last zoom as a percentage: 0.9 gives "Zoom 90%".
    QCOMPARE(Window->StatusBar()->currentMessage(), QStringLiteral("Zoom 90%"));
    // A wheel without Ctrl scrolls the page and leaves the zoom.
    const qsizetype Before = Told.size();
    const QPointF At(50, 50);
    // A downward notch without Ctrl.
    QWheelEvent Scroll(At, Input->mapToGlobal(At), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(Input, &Scroll);
    QCOMPARE(Told.size(), Before);

    // A reload and another page of the site keep the zoom.
    QTest::keyClick(Input, Qt::Key_F5);
    // The reload reached the server; the first load was the other request of "/".
    QTRY_COMPARE_WITH_TIMEOUT(Server.Requests.count("/"), 2, LoadTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), QStringLiteral("Kestrune: Zoom"), LoadTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(PageRatio() - (0.9 * Scale)) < 0.01, LoadTimeout);
    // A path with no entry on the same host, so the server's 404 page titled "Missing" loads.
    Window->WebBrowser()->Navigate(Server.Url("/elsewhere"));
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), QStringLiteral("Kestrune: Missing"), LoadTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(PageRatio() - (0.9 * Scale)) < 0.01, LoadTimeout);
    // Neither the reload nor the navigation reported a zoom change.
    QCOMPARE(Told.size(), Before);
}

void TestBrowserWin::printThroughTheDialog()
{
    TTestServer Server;
    Server.Pages["/"] = {200, "<html><head><title>Receipt</title></head><body><h1>Receipt 42</h1>"
                              "<button id=p onclick='window.print()'>print</button></body></html>"};
    Server.Start();
    const auto Site = MakeSite(Server.Url("/"));
    TEvents Events;
    QPointer<TfBrowserWin> Window = Open(Site.get(), Events, &Server);
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), QStringLiteral("Kestrune: Receipt"), LoadTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(Window->WebBrowser()->focusProxy(), LoadTimeout);
    QTemporaryDir Folder;
    TPageTools *Tools = Window->PageTools();
    // Set from PrintDialogShown; the QPointer turns null when the dialog is deleted after it
    // closes.
    QPointer<QPrintDialog> Dialog;
    connect(Tools, &TPageTools::PrintDialogShown, this,
            [&Dialog](QWidget *Shown) { Dialog = qobject_cast<QPrintDialog *>(Shown); });
    // PrintFinished carries, as its first argument, whether the print succeeded.
    QSignalSpy Finished(Tools, &TPageTools::PrintFinished);

    // Ctrl+P, then the page's own request: each shows the dialog; a cancel prints nothing.
    QTest::keyClick(Window->WebBrowser()->focusProxy(), Qt::Key_P, Qt::ControlModifier);
    QVERIFY(Dialog);
    QVERIFY(Dialog->isVisible());
    QVERIFY(Tools->Printing());
    // One dialog at a time.
    Tools->Print();
    QCOMPARE(QApplication::topLevelWidgets().count(Dialog.data()), 1);
    // Rejecting deletes the dialog and ends Printing, and no PrintFinished is emitted.
    Dialog->reject();
    QTRY_VERIFY(!Dialog);
    QVERIFY(!Tools->Printing());
    QCOMPARE(Finished.size(), 0);

    // The page's own window.print() shows the same kind of dialog.
    Window->WebBrowser()->page()->runJavaScript(QStringLiteral("window.print();"));
    QTRY_VERIFY_WITH_TIMEOUT(Dialog, LoadTimeout);
    // "Print to File (PDF)": the page's own PDF, its text kept as text.
    const QString Output = Folder.filePath(QStringLiteral("receipt.pdf"));
    ChoosePdfFile(Dialog, Output);
    Dialog->accept();
    // Still one print at a time while the file is being written.
    QVERIFY(Tools->Printing());
    QSignalSpy Shown(Tools, &TPageTools::PrintDialogShown);
    Tools->Print();
    // No dialog was shown for the request made while the file is being written.
    QCOMPARE(Shown.size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(Finished.size(), 1, LoadTimeout);
    QCOMPARE(Finished.first().first().toBool(), true);
    QCOMPARE(Window->StatusBar()->currentMessage(), QStringLiteral("Printed"));
    QVERIFY(!Tools->Printing());
    QFile Pdf(Output);
    QVERIFY(Pdf.open(QIODevice::ReadOnly));
    // The file starts with the PDF signature.
    QVERIFY(Pdf.read(5) == "%PDF-");
    // The pages drawn into the printer as pictures made megabytes of one short page.
    QVERIFY2(Pdf.size() < 200 * 1024, qPrintable(QString::number(Pdf.size())));
    const QString Text = PdfText(Output);
    // A null string means pdftotext could not run, not that the PDF holds no text.
    QVERIFY2(!Text.isNull(), "pdftotext is needed (poppler-utils)");
    QVERIFY2(Text.contains(QStringLiteral("Receipt 42")), qPrintable(Text));

    // The folder chosen in the dialog is gone by the time the file is written (a drive taken out):
    // the print failed, and says so.
    QTemporaryDir Gone;
    const QString Lost = Gone.filePath(QStringLiteral("receipt.pdf"));
    Tools->PrintAction()->trigger();
    QVERIFY(Dialog);
    ChoosePdfFile(Dialog, Lost);
    Dialog->accept();
    // The folder is removed after the dialog is accepted and before the file can be written.
    QVERIFY(Gone.remove());
    QTRY_COMPARE_WITH_TIMEOUT(Finished.size(), 2, LoadTimeout);
    QCOMPARE(Finished.last().first().toBool(), false);
    QCOMPARE(Window->StatusBar()->currentMessage(), QStringLiteral("Printing failed"));
    QVERIFY(!Tools->Printing());
    // No file is left at the lost path.
    QVERIFY(!QFile::exists(Lost));

    // The next print goes on as ever.
    Tools->PrintAction()->trigger();
    QVERIFY(Dialog);
    ChoosePdfFile(Dialog, Folder.filePath(QStringLiteral("again.pdf")));
    Dialog->accept();
    QTRY_COMPARE_WITH_TIMEOUT(Finished.size(), 3, LoadTimeout);
    QCOMPARE(Finished.last().first().toBool(), true);
    QVERIFY(PdfText(Folder.filePath(QStringLiteral("again.pdf"))).contains(QStringLiteral("Receipt 42")));
}

void TestBrowserWin::printToPdfFileTakesTheDialogsChoices_data()
{
    QTest::addColumn<int>("From"); // 0: all pages
    QTest::addColumn<int>("To");
    QTest::addColumn<QString>("Paper");
    QTest::addColumn<bool>("Landscape");
    QTest::addColumn<double>("LeftMarginMm"); // 0: as the dialog has it
    QTest::addColumn<QSizeF>("PageSize");     // in points
    // Printed lists the words the PDF must hold; LeftOut lists the words it must not hold.
    QTest::addColumn<QStringList>("Printed");
    QTest::addColumn<QStringList>("LeftOut");

    // One word per page: the page breaks after the first two paragraphs make three pages.
    const QString First = QStringLiteral("Zephyrcrest");
    const QString Second = QStringLiteral("Umbrafjord");
    const QString Third = QStringLiteral("Quillmarsh");
    // A4 is 210 by 297 mm, which is 595 by 842 points at 72 points to the inch; Letter is 8.5 by
    // 11 inches, which is 612 by 792 points.
    QTest::newRow("all pages, A4 portrait")
        << 0 << 0 << QStringLiteral("A4") << false << 0.0 << QSizeF(595, 842)
        << QStringList{First, Second, Third} << QStringList{};
    // The range 2 to 2 prints only the second word, and landscape swaps the width and height.
    QTest::newRow("second page, landscape, wide left margin")
        << 2 << 2 << QStringLiteral("A4") << true << 60.0 << QSizeF(842, 595) << QStringList{Second}
        << QStringList{First, Third};
    QTest::newRow("last two pages on Letter")
        << 2 << 3 << QStringLiteral("Letter") << false << 0.0 << QSizeF(612, 792)
        << QStringList{Second, Third} << QStringList{First};
}

// The paper, orientation, margins and pages chosen in the dialog shape the engine's PDF as they
// shape a print.
void TestBrowserWin::printToPdfFileTakesTheDialogsChoices()
{
    QFETCH(int, From);
    QFETCH(int, To);
    QFETCH(QString, Paper);
    QFETCH(bool, Landscape);
    QFETCH(double, LeftMarginMm);
    QFETCH(QSizeF, PageSize);
    QFETCH(QStringList, Printed);
    QFETCH(QStringList, LeftOut);
    TTestServer Server;
    Server.Pages["/"] = {200, "<html><head><title>Ledger</title></head><body>"
                              "<p style='break-after:page'>Zephyrcrest</p>"
                              "<p style='break-after:page'>Umbrafjord</p><p>Quillmarsh</p></body></html>"};
    Server.Start();
    const auto Site = MakeSite(Server.Url("/"));
    TEvents Events;
    QPointer<TfBrowserWin> Window = Open(Site.get(), Events, &Server);
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), QStringLiteral("Kestrune: Ledger"), LoadTimeout);
    QTemporaryDir Folder;
    const QString Output = Folder.filePath(QStringLiteral("ledger.pdf"));
    TPageTools *Tools = Window->PageTools();
    QPointer<QPrintDialog> Dialog;
    connect(Tools, &TPageTools::PrintDialogShown, this,
            [&Dialog](QWidget *Shown) { Dialog = qobject_cast<QPrintDialog *>(Shown); });
    QSignalSpy Finished(Tools, &TPageTools::PrintFinished);

    Tools->PrintAction()->trigger();
    QVERIFY(Dialog);
    ChoosePdfFile(Dialog, Output);
    // A page range: the radio button and both spin boxes are found by object name and must all be
    // there.
    if (From > 0) {
        auto *Range = Dialog->findChild<QRadioButton *>(QStringLiteral("printRange"));
        auto *FromBox = Dialog->findChild<QSpinBox *>(QStringLiteral("from"));
        auto *ToBox = Dialog->findChild<QSpinBox *>(QStringLiteral("to"));
        QVERIFY(Range && FromBox && ToBox);
        Range->click();
        FromBox->setValue(From);
        ToBox->setValue(To);
    }
    // The paper and margins are in the printer's properties, a dialog of its own that waits for its
    // answer: it is answered as soon as it shows, and always closed.
    QString Unanswered = QStringLiteral("the properties dialog did not show");
    // click() on the properties button blocks in the modal dialog's own event loop. This zero
    // timer therefore runs while that dialog is up and can find it as the active modal widget.
    QTimer::singleShot(0, this, [&] {
        auto *Properties = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!Properties)
            return;
        // Widgets of the properties dialog, found by object name.
        auto *Sizes = Properties->findChild<QComboBox *>(QStringLiteral("pageSizeCombo"));
        auto *Across = Properties->findChild<QRadioButton *>(Landscape ? QStringLiteral("landscape")
                                                                       : QStringLiteral("portrait"));
        auto *Units = Properties->findChild<QComboBox *>(QStringLiteral("unitCombo"));
        auto *Left = Properties->findChild<QDoubleSpinBox *>(QStringLiteral("leftMargin"));
        // The first paper whose name starts with the row's, such as "A4" or "Letter", and the unit
        // entry containing "(mm)", so the margin is given in millimetres.
        const int Size = Sizes ? Sizes->findText(Paper, Qt::MatchStartsWith) : -1;
        const int Millimetres = Units ? Units->findText(QStringLiteral("(mm)"), Qt::MatchContains) : -1;
        // If anything is missing, the dialog is rejected so click() returns, and the reason is
        // kept.
        if (Size < 0 || !Across || Millimetres < 0 || !Left) {
            Unanswered =
                QStringLiteral("no paper %1, orientation, unit or margin in the properties").arg(Paper);
            Properties->reject();
            return;
        }
        Sizes->setCurrentIndex(Size);
        Across->click();
        Units->setCurrentIndex(Millimetres);
        // A margin of 0 leaves the dialog's own value.
        if (LeftMarginMm > 0)
            Left->setValue(LeftMarginMm);
        Unanswered.clear();
        Properties->accept();
    });
    auto *Properties = Dialog->findChild<QPushButton *>(QStringLiteral("properties"));
    QVERIFY(Properties);
    Properties->click();
    QVERIFY2(Unanswered.isEmpty(), qPrintable(Unanswered));
    Dialog->accept();
    QTRY_COMPARE_WITH_TIMEOUT(Finished.size(), 1, LoadTimeout);
    QCOMPARE(Finished.first().first().toBool(), true);

    const QString Info = PdfTool(QStringLiteral("pdfinfo"), {Output});
    QVERIFY2(!Info.isNull(), "pdfinfo is needed (poppler-utils)");
    // pdfinfo's "Pages:" line must show one page for each word the row expects printed.
    const QRegularExpressionMatch Pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(Info);
    QVERIFY2(Pages.hasMatch(), qPrintable(Info));
    QCOMPARE(Pages.captured(1).toInt(), Printed.size());
    const QRegularExpressionMatch Size =
        QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)")).match(Info);
    QVERIFY2(Size.hasMatch(), qPrintable(Info));
    // pdfinfo gives the page size in points; it must be within 2 points of the row's.
    QVERIFY2(std::abs(Size.captured(1).toDouble() - PageSize.width()) < 2 &&
                 std::abs(Size.captured(2).toDouble() - PageSize.height()) < 2,
             qPrintable(Info));
    const QString Text = PdfText(Output);
    for (const QString &Word : std::as_const(Printed))
        QVERIFY2(Text.contains(Word), qPrintable(Word + QStringLiteral(" missing from: ") + Text));
    for (const QString &Word : std::as_const(LeftOut))
        QVERIFY2(!Text.contains(Word), qPrintable(Word + QStringLiteral(" printed: ") + Text));
    if (LeftMarginMm > 0) {
        // Where the words begin on the page: past the margin, by no more than the page's own.
        const QString Boxes =
            PdfTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), Output, QStringLiteral("-")});
        // The -bbox output gives each word's box as attributes; xMin is where the first printed
        // word begins.
        const QRegularExpressionMatch Word =
            QRegularExpression(QStringLiteral("xMin=\"([\\d.]+)\"[^>]*>%1<").arg(Printed.first()))
                .match(Boxes);
        QVERIFY2(Word.hasMatch(), qPrintable(Boxes));
        // Millimetres to points: 60 × 72 / 25.4 is about 170.1, so the word must start between
        // 170.1 and 200.1 points from the left edge.
        const double Margin = LeftMarginMm * 72 / 25.4;
        QVERIFY2(Word.captured(1).toDouble() >= Margin && Word.captured(1).toDouble() < Margin + 30,
                 qPrintable(Word.captured(0)));
    }
}

void TestBrowserWin::newWindowRequests()
{
    // The page tries at load to open windows and to hand a link to the system browser, and opens
    // three windows from one click of its button.
    const QByteArray Box = "style='display:block;position:absolute;left:0;width:200px;height:100px;";
    TTestServer Server;
    // The "out" link fills the top 100 pixels and the button the next 100. The hidden link and the
    // script try at load time, with no user involved, to open five windows and click a link.
    Server.Pages["/"] = {
        200, "<html><head><title>Opener</title></head><body>"
             "<a id=out target=_blank href='http://other.localhost:1/elsewhere' " +
                 Box +
                 "top:0'>out</a>"
                 "<button id=three " +
                 Box +
                 "top:100px' onclick=\"window.open('/signin', 'signin', 'width=320,height=240');"
                 "window.open('/signin', 'second', 'width=320,height=240');"
                 "window.open('http://other.localhost:1/third')\">three</button>"
                 "<a id=auto target=_blank href='http://other.localhost:1/unasked'></a>"
                 "<script>for (let i = 0; i < 5; ++i) window.open('/signin', 'unasked' + i, 'width=200');"
                 "document.getElementById('auto').click();</script>"
                 "</body></html>"};
    // The sign-in page's button, at its top, opens one more window.
    Server.Pages["/signin"] = {200, "<html><head><title>Sign in</title></head><body><button " + Box +
                                        "top:0' onclick=\"window.open('/signin', 'step', "
                                        "'width=200,height=200')\">step</button></body></html>"};
    Server.Start();
    const auto Site = MakeSite(Server.Url("/"));
    TEvents Events;
    QPointer<TfBrowserWin> Window = Open(Site.get(), Events, &Server);
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), QStringLiteral("Kestrune: Opener"), LoadTimeout);
    // The popups that are top-level windows at this moment.
    auto Popups = [] {
        QList<TfBrowserPopup *> Found;
        const QWidgetList Windows = QApplication::topLevelWidgets();
        for (QWidget *Widget : Windows)
            if (auto *Popup = qobject_cast<TfBrowserPopup *>(Widget))
                Found << Popup;
        return Found;
    };
    // Without the user, nothing opened: no window, no system browser.
    QTest::qWait(1000);
    QVERIFY(Popups().isEmpty());
    // TakeOpened returns the URLs handed to the system browser and empties the list.
    QVERIFY(FDesktop.TakeOpened().isEmpty());
    QVERIFY(!Server.Requests.contains("/signin"));

    // One click, one window: the page's second and third tries find no click left to use.
    QTRY_VERIFY_WITH_TIMEOUT(Window->WebBrowser()->focusProxy(), LoadTimeout);
    // (14, 114) lies on the button, which starts 100 pixels down.
    QTest::mouseClick(Window->WebBrowser()->focusProxy(), Qt::LeftButton, {}, QPoint(14, 114));
    // The button asks for three windows, but only the first one is made.
    QTRY_COMPARE_WITH_TIMEOUT(Popups().size(), 1, LoadTimeout);
    QPointer<TfBrowserPopup> Popup = Popups().value(0);
    // Every page is made on the profile the window was handed, the sign-in window's included.
    QCOMPARE(&Window->WebBrowser()->Profile(), &FProfile);
    QCOMPARE(Window->WebBrowser()->page()->profile(), FProfile.Engine());
    QCOMPARE(&Popup->WebBrowser()->Profile(), &FProfile);
    QCOMPARE(Popup->WebBrowser()->page()->profile(), FProfile.Engine());
    QTRY_COMPARE_WITH_TIMEOUT(Popup->windowTitle(), QStringLiteral("Kestrune: Sign in"), LoadTimeout);
    QVERIFY(Server.Requests.contains("/signin"));
    // No late window follows, and nothing has gone to the system browser.
    QTest::qWait(500);
    QCOMPARE(Popups().size(), 1);
    QVERIFY(FDesktop.TakeOpened().isEmpty());

    // A window the sign-in window opens in turn, for the user's click there: the same profile again.
    QTRY_VERIFY_WITH_TIMEOUT(Popup->WebBrowser()->focusProxy(), LoadTimeout);
    // (14, 14) lies on the sign-in page's own button.
    QTest::mouseClick(Popup->WebBrowser()->focusProxy(), Qt::LeftButton, {}, QPoint(14, 14));
    QTRY_COMPARE_WITH_TIMEOUT(Popups().size(), 2, LoadTimeout);
    // Whichever of the two popups is not the sign-in window.
    QPointer<TfBrowserPopup> Inner = Popups().value(0) == Popup ? Popups().value(1) : Popups().value(0);
    QCOMPARE(&Inner->WebBrowser()->Profile(), &FProfile);
    QCOMPARE(Inner->WebBrowser()->page()->profile(), FProfile.Engine());

    // The sign-in window closes itself when its page says so; the window it opened goes with it.
    Popup->WebBrowser()->page()->runJavaScript(QStringLiteral("window.close();"));
    QTRY_VERIFY_WITH_TIMEOUT(!Popup, LoadTimeout);
    // The inner popup was deleted along with the window that opened it.
    QVERIFY(!Inner);

    // A real click of the user on the link in the page's top left corner.
    QTest::mouseClick(Window->WebBrowser()->focusProxy(), Qt::LeftButton, {}, QPoint(14, 14));
    QList<QByteArray> Opened;
    // The comma expression adds what was handed over on each try, until something has been.
    QTRY_VERIFY_WITH_TIMEOUT((Opened += FDesktop.TakeOpened(), !Opened.isEmpty()), LoadTimeout);
    QCOMPARE(Opened, QList<QByteArray>{"http://other.localhost:1/elsewhere"});
    QVERIFY(Popups().isEmpty());
}

// A page from a file (a saved page, a file a site handed over) may not read the other files of
// this computer: not by a request, not through a frame.
void TestBrowserWin::localPageReadsNoOtherFile()
{
    QTemporaryDir Folder;
    QVERIFY(Folder.isValid());
    QFile Secret(Folder.filePath(QStringLiteral("secret.txt")));
    // A file beside the page, which the page will try to read.
    QVERIFY(Secret.open(QIODevice::WriteOnly) && Secret.write("the secret") > 0);
    Secret.close();
    QFile Page(Folder.filePath(QStringLiteral("page.html")));
    QVERIFY(Page.open(QIODevice::WriteOnly));
    // The page tries the file three ways: fetch, XMLHttpRequest and a frame. Each attempt pushes
    // "kind:result", and once all three have, the title becomes them joined with spaces.
    Page.write(
        "<html><head><title>Reading</title></head><body>"
        "<iframe id=frame src='secret.txt'></iframe><script>"
        "const said = [];"
        "const tell = () => { if (said.length == 3) document.title = said.join(' '); };"
        "fetch('secret.txt').then(r => r.text()).then(t => said.push('fetch:' + t),"
        "                                         () => said.push('fetch:refused')).then(tell);"
        "const x = new XMLHttpRequest();"
        "x.onload = () => { said.push('xhr:' + x.responseText); tell(); };"
        "x.onerror = () => { said.push('xhr:refused'); tell(); };"
        "try { x.open('GET', 'secret.txt'); x.send(); } catch (e) { said.push('xhr:refused'); tell(); }"
        "document.getElementById('frame').onload = () => {"
        "  let t; try { t = document.getElementById('frame').contentDocument.body.innerText; }"
        "  catch (e) { t = 'refused'; } said.push('frame:' + (t || 'refused')); tell(); };"
        "</script></body></html>");
    Page.close();
    // The site's URL is the page's file URL.
    const auto Site = MakeSite(QUrl::fromLocalFile(Page.fileName()).toEncoded());
    TEvents Events;
    QPointer<TfBrowserWin> Window = Open(Site.get(), Events);
    // The caption's prefix has one colon and each of the three results adds one more, so four
    // colons mean all three have answered.
    QTRY_VERIFY_WITH_TIMEOUT(Window->windowTitle().count(QLatin1Char(':')) >= 4, LoadTimeout);
    // No way may have read the file; the frame's own result is checked only here.
    QVERIFY2(!Window->windowTitle().contains(QStringLiteral("the secret")),
             qPrintable(Window->windowTitle()));
    QVERIFY2(Window->windowTitle().contains(QStringLiteral("fetch:refused")),
             qPrintable(Window->windowTitle()));
    QVERIFY2(Window->windowTitle().contains(QStringLiteral("xhr:refused")),
             qPrintable(Window->windowTitle()));
}

void TestBrowserWin::downloadSavedUnderAFreeName()
{
    TTestServer Server;
    Server.Pages["/"] = {200, "<html><head><title>Files</title></head><body>files</body></html>"};
    TTestServer::TPage File{200, "report body\n"};
    // The attachment header makes the answer a download named report.txt.
    File.Headers = "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; "
                   "filename=\"report.txt\"\r\n";
    Server.Pages["/report"] = File;
    Server.Start();
    // The user's downloads folder as QStandardPaths reports it.
    const QString Folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    QVERIFY(QDir().mkpath(Folder));
    // A file of the same name already there, which the download must not overwrite.
    QFile Existing(QDir(Folder).filePath(QStringLiteral("report.txt")));
    QVERIFY(Existing.open(QIODevice::WriteOnly));
    Existing.write("keep me");
    Existing.close();
    const QString Saved = QDir(Folder).filePath(QStringLiteral("report (1).txt"));
    // A copy left from an earlier run would push the download to "report (2).txt".
    QFile::remove(Saved);

    const auto Site = MakeSite(Server.Url("/"));
    TEvents Events;
    QPointer<TfBrowserWin> Window = Open(Site.get(), Events, &Server);
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), QStringLiteral("Kestrune: Files"), LoadTimeout);
    // Clears the boxes recorded before, so only the download's are counted.
    FDesktop.TakeBoxes();
    // Not started by a click in the page: the site is asked first.
    FDesktop.QueueAnswer(TMsgResult::Yes);
    // A navigation from code, not a click in the page, so the download counts as automatic and
    // needs the confirmation.
    Window->WebBrowser()->Navigate(Server.Url("/report"));

    QTRY_COMPARE_WITH_TIMEOUT(Window->StatusBar()->currentMessage(),
                              QStringLiteral("Downloaded report (1).txt"), LoadTimeout);
    // The end is told on the status bar, not in a box.
    const QList<TBoxRecord> Boxes = FDesktop.TakeBoxes();
    // One box in all, the confirmation; none is shown for the finished download.
    QCOMPARE(Boxes.size(), 1);
    QCOMPARE(Boxes[0].Kind, TMsgKind::Confirm);
    QCOMPARE(Boxes[0].Text, QStringLiteral("Allow automatic downloads?"));
    QFile Result(Saved);
    QVERIFY(Result.open(QIODevice::ReadOnly));
    QCOMPARE(Result.readAll(), QByteArray("report body\n"));
    // The older file still has its own content.
    QVERIFY(Existing.open(QIODevice::ReadOnly));
    QCOMPARE(Existing.readAll(), QByteArray("keep me"));
}

void TestBrowserWin::loginSurvivesRestart()
{
    // Two runs of this very test program stand for two runs of the program; this one is the server.
    const QByteArray Step = qgetenv("KESTRUNE_LOGIN_STEP");
    // The child run only opens a window on the URL it is given, waits for the title named by Step
    // and returns; the process then ends with the test.
    if (!Step.isEmpty()) {
        const auto Site = MakeSite(qgetenv("KESTRUNE_LOGIN_URL"));
        TEvents Events;
        QPointer<TfBrowserWin> Window = Open(Site.get(), Events);
        QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(),
                                  QStringLiteral("Kestrune: ") + QString::fromUtf8(Step), LoadTimeout);
        return;
    }
    // A name of this run only: the profile's folders outlive the test.
    const QByteArray Name = "login" + QByteArray::number(QRandomGenerator::global()->generate());
    TTestServer Server;
    TTestServer::TPage Login{200, "<html><head><title>Logged in</title></head><body>in</body></html>"};
    // A cookie kept for a day (Max-Age 86400), so it outlives the first child process. The random
    // name ensures that a cookie left by an earlier run cannot pass the check.
    Login.Headers = "Content-Type: text/html\r\nSet-Cookie: " + Name + "=s3cr3t; Max-Age=86400; Path=/\r\n";
    Server.Pages["/login"] = Login;
    Server.Pages["/"] = {200, "<html><head><title>Home</title></head><body>home</body></html>"};
    Server.Start();
    // Runs this test executable again with only this test function, passing the title to wait for
    // and the URL through the environment.
    auto Run = [&](const QByteArray &Path, const QByteArray &Title) {
        QProcess Child;
        QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
        Environment.insert(QStringLiteral("KESTRUNE_LOGIN_STEP"), QString::fromUtf8(Title));
        Environment.insert(QStringLiteral("KESTRUNE_LOGIN_URL"), QString::fromUtf8(Server.Url(Path)));
        Child.setProcessEnvironment(Environment);
        // The child's error output is passed through, so its failures show in this run's log.
        Child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("loginSurvivesRestart")});
        // The child waits up to LoadTimeout for its title, so it is given twice that to finish.
        QTRY_VERIFY_WITH_TIMEOUT(Child.state() == QProcess::NotRunning, 2 * LoadTimeout);
        QCOMPARE(Child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(Child.exitCode(), 0);
    };
    // The first process loads /login and receives the cookie.
    Run("/login", "Logged in");
    QVERIFY(Server.Requests.contains("/login"));
    Run("/", "Home");
    // The second process sent the cookie that the first one stored.
    QVERIFY(Server.Cookies.value("/").contains(Name + "=s3cr3t"));
}

void TestBrowserWin::permissionAskedOncePerProfileAndNotificationShown()
{
    TTestServer Server;
    Server.Pages["/"] = {200, "<html><head><title>Chat</title></head><body>chat</body></html>"};
    Server.Start();
    const auto Site = MakeSite(Server.Url("/"));
    TEvents Events;
    QPointer<TfBrowserWin> Window = Open(Site.get(), Events, &Server);
    QStringList Notifications;
    // The signal's third argument is not needed here.
    connect(Window, &TfBrowserWin::WebNotificationArrived, this,
            [&](const QString &Title, const QString &Text, const TfBrowserWin::TShownReport &) {
                Notifications << Title << Text;
            });
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), QStringLiteral("Kestrune: Chat"), LoadTimeout);
    FDesktop.TakeBoxes();
    // Answers Yes to the permission box that comes next.
    FDesktop.QueueAnswer(TMsgResult::Yes);
    // The page sets its title to the answer, giving "asked granted" or "asked denied".
    const QString Ask =
        QStringLiteral("Notification.requestPermission().then(p => document.title = 'asked ' + p);");
    Window->WebBrowser()->page()->runJavaScript(Ask);
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), QStringLiteral("Kestrune: asked granted"), LoadTimeout);
    const QList<TBoxRecord> Boxes = FDesktop.TakeBoxes();
    QCOMPARE(Boxes.size(), 1);
    QCOMPARE(Boxes[0].Kind, TMsgKind::Confirm);
    QCOMPARE(Boxes[0].Buttons, TMsgButtons::YesNo);
    QCOMPARE(Boxes[0].Text, QStringLiteral("The site %1 wants to show notifications. Allow it?")
                                .arg(QString::fromUtf8(Server.Url(""))));

    // A notification raised by the page reaches the window as WebNotificationArrived, with its
    // title and body.
    Window->WebBrowser()->page()->runJavaScript(
        QStringLiteral("new Notification('Hello', {body: 'World'});"));
    QTRY_COMPARE_WITH_TIMEOUT(Notifications, (QStringList{QStringLiteral("Hello"), QStringLiteral("World")}),
                              LoadTimeout);

    // The answer holds for the site: a new window of it is not asked again.
    QPointer<TfBrowserWin> Second = Open(Site.get(), Events, &Server);
    QTRY_COMPARE_WITH_TIMEOUT(Second->windowTitle(), QStringLiteral("Kestrune: Chat"), LoadTimeout);
    Second->WebBrowser()->page()->runJavaScript(Ask);
    QTRY_COMPARE_WITH_TIMEOUT(Second->windowTitle(), QStringLiteral("Kestrune: asked granted"), LoadTimeout);
    QVERIFY(FDesktop.TakeBoxes().isEmpty());

    // ... but only on its profile: a window on another one is asked, and its answer stays there.
    TWebProfile Other(QStringLiteral("KestruneOther"));
    QObject OtherOwner; // its windows go before their profile
    // Built by hand on the other profile, since Open always uses FProfile.
    QPointer<TfBrowserWin> Third = new TfBrowserWin(&OtherOwner, QString(), Site.get(), FDesktop, Other);
    Third->ShowBrowserWindow();
    QCOMPARE(Third->WebBrowser()->page()->profile(), Other.Engine());
    QVERIFY(Other.Engine() != FProfile.Engine());
    QTRY_COMPARE_WITH_TIMEOUT(Third->windowTitle(), QStringLiteral("Kestrune: Chat"), LoadTimeout);
    // No this time; the answer is kept for that profile only.
    FDesktop.QueueAnswer(TMsgResult::No);
    Third->WebBrowser()->page()->runJavaScript(Ask);
    QTRY_COMPARE_WITH_TIMEOUT(Third->windowTitle(), QStringLiteral("Kestrune: asked denied"), LoadTimeout);
    QCOMPARE(FDesktop.TakeBoxes().size(), 1);
    // Back on the first profile, the earlier Yes still holds.
    QPointer<TfBrowserWin> Fourth = Open(Site.get(), Events, &Server);
    QTRY_COMPARE_WITH_TIMEOUT(Fourth->windowTitle(), QStringLiteral("Kestrune: Chat"), LoadTimeout);
    Fourth->WebBrowser()->page()->runJavaScript(Ask);
    QTRY_COMPARE_WITH_TIMEOUT(Fourth->windowTitle(), QStringLiteral("Kestrune: asked granted"), LoadTimeout);
    QVERIFY(FDesktop.TakeBoxes().isEmpty());
}

void TestBrowserWin::routeNewWindow_data()
{
    // destination is the kind of window the engine asks for; requested is the URL, empty when the
    // script fills the window itself; route is the expected TNewWindowRoute.
    QTest::addColumn<int>("destination");
    QTest::addColumn<QString>("requested");
    QTest::addColumn<int>("route");
    const QUrl Current(QStringLiteral("https://mail.example.org/inbox"));
    Q_UNUSED(Current);
    using R = QWebEngineNewWindowRequest;
    // A dialog-type request opens a popup, even to another host.
    QTest::newRow("script popup with its own size, another host")
        << int(R::InNewDialog) << QStringLiteral("https://accounts.example.com/login")
        << int(TNewWindowRoute::Popup);
    QTest::newRow("window the script fills itself")
        << int(R::InNewTab) << QString() << int(TNewWindowRoute::Popup);
    // Host names are compared without regard to case, so MAIL.example.org is the current site.
    QTest::newRow("new-window link on the same site")
        << int(R::InNewTab) << QStringLiteral("https://MAIL.example.org/message/1")
        << int(TNewWindowRoute::Popup);
    QTest::newRow("new-window link to another site")
        << int(R::InNewTab) << QStringLiteral("https://news.example.net/")
        << int(TNewWindowRoute::SystemBrowser);
    // A background tab to another site goes out the same way as a new-window link.
    QTest::newRow("background tab to another site")
        << int(R::InNewBackgroundTab) << QStringLiteral("http://other.example/")
        << int(TNewWindowRoute::SystemBrowser);
    // A view-source URL of the current page stays in a popup.
    QTest::newRow("the engine's page source view")
        << int(R::InNewTab) << QStringLiteral("view-source:https://mail.example.org/inbox")
        << int(TNewWindowRoute::Popup);
    // A file URL is dropped, whatever the kind of request.
    QTest::newRow("file address is never handed on")
        << int(R::InNewWindow) << QStringLiteral("file:///etc/passwd") << int(TNewWindowRoute::Ignore);
}

void TestBrowserWin::routeNewWindow()
{
    QFETCH(int, destination);
    QFETCH(QString, requested);
    QFETCH(int, route);
    // In every row the current page is the inbox on mail.example.org.
    QCOMPARE(int(RouteNewWindow(QWebEngineNewWindowRequest::DestinationType(destination), QUrl(requested),
                                QUrl(QStringLiteral("https://mail.example.org/inbox")))),
             route);
}

void TestBrowserWin::uniqueDownloadName()
{
    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    // Creates an empty file, which is closed when File goes out of scope.
    auto Touch = [&](const QString &Name) {
        QFile File(Dir.filePath(Name));
        QVERIFY(File.open(QIODevice::WriteOnly));
    };
    // A name not in use comes back as given.
    QCOMPARE(UniqueDownloadName(Dir.path(), QStringLiteral("report.pdf")), QStringLiteral("report.pdf"));
    Touch(QStringLiteral("report.pdf"));
    Touch(QStringLiteral("report (1).pdf"));
    // "report.pdf" and "report (1).pdf" exist, so the number rises to 2 and goes before the
    // extension.
    QCOMPARE(UniqueDownloadName(Dir.path(), QStringLiteral("report.pdf")), QStringLiteral("report (2).pdf"));
    // Folders are dropped and a leading dot is removed: "../../.bashrc" gives "bashrc".
    QCOMPARE(UniqueDownloadName(Dir.path(), QStringLiteral("../../.bashrc")), QStringLiteral("bashrc"));
    // A name with nothing left after that becomes "download".
    QCOMPARE(UniqueDownloadName(Dir.path(), QStringLiteral("..")), QStringLiteral("download"));
    Touch(QStringLiteral("archive"));
    // The folder part "sub/" is dropped, and without an extension the number goes at the end:
    // "archive (1)".
    QCOMPARE(UniqueDownloadName(Dir.path(), QStringLiteral("sub/archive")), QStringLiteral("archive (1)"));
    // A name handed to a download still under way is taken, though no file has it yet.
    const QSet<QString> Reserved{Dir.filePath(QStringLiteral("report (2).pdf")),
                                 Dir.filePath(QStringLiteral("notes.txt"))};
    // Reserved holds full paths; "report (2).pdf" is reserved, so the next free number is 3.
    QCOMPARE(UniqueDownloadName(Dir.path(), QStringLiteral("report.pdf"), Reserved),
             QStringLiteral("report (3).pdf"));
    // A reserved name with no file counts as taken: "notes (1).txt".
    QCOMPARE(UniqueDownloadName(Dir.path(), QStringLiteral("notes.txt"), Reserved),
             QStringLiteral("notes (1).txt"));
}

// Creates the QApplication the widgets need and runs the slots of TestBrowserWin.
QTEST_MAIN(TestBrowserWin)
#include "tst_browserwin.moc"
