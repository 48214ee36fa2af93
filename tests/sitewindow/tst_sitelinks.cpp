#include "core/KestruneClasses.h"
#include "engine/EmbeddedWB.h"
#include "engine/WebProfile.h"
#include "sitewindow/BrowserWin.h"
#include "sitewindow/OriginBar.h"
#include "support/TestDesktopServices.h"
#include "support/TestHttpServer.h"

#include <QLabel>
#include <QToolButton>
#include <QWebEnginePage>
#include <QtTest>

namespace {

constexpr int LoadTimeout = 30000;

// The pages of two sites on one server: 127.0.0.1 is the window's site, localhost another one (the
// request's Host header tells which name was used). The site's page holds one element a row, each
// a box 40 pixels high: row N is clicked at (12, N * 50 + 12).
class TTwoSites : public TTestServer
{
public:
    TTwoSites()
    {
        const QByteArray Html = "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n";
        const auto Titled = [&Html](const QByteArray &Title, const QByteArray &Body = QByteArray()) {
            return HttpReply(
                "200 OK", "<html><head><title>" + Title + "</title></head><body>" + Body + "</body></html>",
                Html);
        };
        const auto Row = [](int N) {
            return "style='display:block;position:absolute;left:0;width:300px;height:40px;top:" +
                   QByteArray::number(N * 50) + "px'";
        };
        Replies["/favicon.ico"] = HttpReply("404 Not Found", "");
        Replies["/"] = Titled("Home", "<a id=out href='" + Other("/away") + "' " + Row(0) +
                                          ">out</a>"
                                          "<a id=same href='/next' " +
                                          Row(1) +
                                          ">same</a>"
                                          "<a id=bounce href='/bounce' " +
                                          Row(2) +
                                          ">bounce</a>"
                                          "<form method=post action='" +
                                          Other("/posted") +
                                          "'><input type=hidden "
                                          "name=q value=sent><button " +
                                          Row(3) +
                                          ">send</button></form>"
                                          "<button onclick=\"location = '" +
                                          Other("/scripted") + "'\" " + Row(4) +
                                          ">script</button>"
                                          "<a id=refresh href='/refresh' " +
                                          Row(5) + ">refresh</a>");
        Replies["/next"] = Titled("Next");
        Replies["/away"] = Titled("Away");
        Replies["/posted"] = Titled("Posted");
        Replies["/scripted"] = Titled("Scripted");
        Replies["/bounce"] = HttpReply("302 Found", "", "Location: " + Other("/signin") + "\r\n");
        Replies["/refresh"] = HttpReply(
            "200 OK",
            "<html><head><meta http-equiv=refresh content='0;url=" + Other("/signin") + "'></head></html>",
            Html);
        // The other site's sign-in page: a link on its own site, and one to a third site.
        Replies["/signin"] = Titled("Sign in", "<a href='/step' " + Row(0) + ">step</a><a href='" + Third() +
                                                   "' " + Row(1) + ">third</a>");
        Replies["/step"] = Titled("Step");
    }

    QByteArray Site(const QByteArray &Path) const
    {
        return "http://127.0.0.1:" + QByteArray::number(Server.serverPort()) + Path;
    }
    QByteArray Other(const QByteArray &Path) const
    {
        return "http://localhost:" + QByteArray::number(Server.serverPort()) + Path;
    }
    QByteArray OtherOrigin() const { return Other(QByteArray()); }
    // Nothing listens there: the window never goes to it.
    static QByteArray Third() { return "http://other.localhost:1/elsewhere"; }

    // The requests for Path, the request line and headers of each.
    QList<QByteArray> RequestsFor(const QByteArray &Path) const
    {
        QList<QByteArray> Found;
        for (const QByteArray &Request : Requests)
            if (Request.split(' ').value(1) == Path)
                Found << Request;
        return Found;
    }
};

QPoint RowPoint(int Row)
{
    return {12, Row * 50 + 12};
}

} // namespace

class TestSiteLinks : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void whereTheWindowGoes_data();
    void whereTheWindowGoes();
    void originBarAndTheWayBack();

private:
    // A window on Server's site, shown, once its page has loaded and takes input; null when it did
    // not within the time of a load.
    TfBrowserWin *OpenSite(TTwoSites &Server)
    {
        FSite.SetTitle("Test site");
        FSite.SetURL(Server.Site("/"));
        FSite.SetMinimizeToTaskbar(1);
        auto *Window = new TfBrowserWin(&FOwner, QString(), &FSite, FDesktop, FProfile);
        Window->ShowBrowserWindow();
        const bool Loaded = QTest::qWaitFor(
            [Window] {
                return Window->windowTitle() == QStringLiteral("Kestrune: Home") &&
                       Window->WebBrowser()->focusProxy();
            },
            LoadTimeout);
        return Loaded ? Window : nullptr;
    }
    // The user points at Row of the page (waiting for the page to name the link there, when Link
    // names one) and clicks.
    static void PointAndClick(TfBrowserWin *Window, int Row, const QByteArray &Link)
    {
        QWidget *Input = Window->WebBrowser()->focusProxy();
        QStringList Hovered;
        QObject Context;
        connect(Window->WebBrowser()->page(), &QWebEnginePage::linkHovered, &Context,
                [&Hovered](const QString &Url) { Hovered << Url; });
        QTest::mouseMove(Input, RowPoint(Row));
        if (!Link.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(Hovered.contains(QString::fromUtf8(Link)), LoadTimeout);
        QTest::mouseClick(Input, Qt::LeftButton, {}, RowPoint(Row));
    }

    TTestDesktopServices FDesktop;
    TWebProfile FProfile;
    TKestrunSite FSite;
    // The windows go with it, before their profile.
    QObject FOwner;
};

void TestSiteLinks::cleanup()
{
    // A window takes its menus with it, which are top-level widgets too.
    QList<QPointer<QWidget>> Windows;
    for (QWidget *Window : QApplication::topLevelWidgets())
        if (qobject_cast<TfBrowserWin *>(Window))
            Windows << Window;
    for (const QPointer<QWidget> &Window : Windows)
        delete Window.data();
    FDesktop.Opened.clear();
}

// What a click or a script in the site's page leads to. Only the user's click on a link to another
// site leaves the window, for the default browser; whatever the page does by itself (a redirect, a
// refresh, a form, a script) stays in it, the other site's page included, and then the bar above
// the page names that page's origin.
void TestSiteLinks::whereTheWindowGoes_data()
{
    QTest::addColumn<int>("row");            // the element clicked, -1: none
    QTest::addColumn<QByteArray>("link");    // the link under the pointer: SITE/path or OTHER/path
    QTest::addColumn<QString>("script");     // run in the page instead of a click
    QTest::addColumn<bool>("otherSite");     // the page is on the other site (else on the window's)
    QTest::addColumn<QByteArray>("path");    // the window's page afterwards; empty: the browser's
    QTest::addColumn<QByteArray>("request"); // the request that brought it, on its site's host

    QTest::newRow("link to another site")
        << 0 << QByteArray("OTHER/away") << QString() << true << QByteArray() << QByteArray();
    QTest::newRow("link on the site") << 1 << QByteArray("SITE/next") << QString() << false
                                      << QByteArray("/next") << QByteArray("GET /next ");
    QTest::newRow("link the site redirects to another")
        << 2 << QByteArray("SITE/bounce") << QString() << true << QByteArray("/signin")
        << QByteArray("GET /signin ");
    QTest::newRow("form sent to another site")
        << 3 << QByteArray() << QString() << true << QByteArray("/posted") << QByteArray("POST /posted ");
    QTest::newRow("button whose script goes to another site")
        << 4 << QByteArray() << QString() << true << QByteArray("/scripted") << QByteArray("GET /scripted ");
    QTest::newRow("page that refreshes to another site")
        << 5 << QByteArray("SITE/refresh") << QString() << true << QByteArray("/signin")
        << QByteArray("GET /signin ");
    QTest::newRow("script that clicks the link to another site")
        << -1 << QByteArray() << QStringLiteral("document.getElementById('out').click()") << true
        << QByteArray("/away") << QByteArray("GET /away ");
}

void TestSiteLinks::whereTheWindowGoes()
{
    QFETCH(int, row);
    QFETCH(QByteArray, link);
    QFETCH(QString, script);
    QFETCH(bool, otherSite);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, request);

    TTwoSites Server;
    TfBrowserWin *Window = OpenSite(Server);
    QVERIFY(Window);
    auto *Bar = Window->findChild<TOriginBar *>();
    QVERIFY(Bar);
    QVERIFY(!Bar->isVisible());
    const QByteArray Link =
        QByteArray(link).replace("SITE", Server.Site("")).replace("OTHER", Server.Other(""));
    if (script.isEmpty())
        PointAndClick(Window, row, Link);
    else
        Window->WebBrowser()->page()->runJavaScript(script);

    if (path.isEmpty()) {
        // The default browser has the link; the window stays on the site's page and never asked for it.
        QTRY_VERIFY_WITH_TIMEOUT(!FDesktop.Opened.isEmpty(), LoadTimeout);
        QCOMPARE(FDesktop.Opened, QList<QByteArray>{Link});
        QCOMPARE(Window->WebBrowser()->url(), QUrl(QString::fromUtf8(Server.Site("/"))));
        QCOMPARE(Window->windowTitle(), QStringLiteral("Kestrune: Home"));
        QVERIFY(Server.RequestsFor(QUrl(QString::fromUtf8(Link)).path().toUtf8()).isEmpty());
        QVERIFY(!Bar->isVisible());
        return;
    }
    const QByteArray Expected = otherSite ? Server.Other(path) : Server.Site(path);
    QTRY_COMPARE_WITH_TIMEOUT(Window->WebBrowser()->url(), QUrl(QString::fromUtf8(Expected)), LoadTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!Window->WebBrowser()->page()->isLoading(), LoadTimeout);
    const QList<QByteArray> Requests = Server.RequestsFor(path);
    QCOMPARE(Requests.size(), 1);
    QVERIFY2(Requests.first().startsWith(request), Requests.first().constData());
    const QByteArray Host = QUrl(QString::fromUtf8(Expected)).authority().toUtf8();
    QVERIFY2(Requests.first().contains("\r\nHost: " + Host + "\r\n"), Requests.first().constData());
    QVERIFY(FDesktop.Opened.isEmpty());
    QCOMPARE(Bar->isVisible(), otherSite);
    if (otherSite) {
        QCOMPARE(Bar->lblOrigin()->text(), QString::fromUtf8(Server.OtherOrigin()));
        QCOMPARE(Bar->lblSecurity()->text(), QStringLiteral("Not secure"));
    }
}

// A redirect took the window to the other site's sign-in page: the bar names its origin; the page's
// links on its own site stay in the window, one to a third site goes to the browser; the bar's
// button takes the window back to the site, and the bar goes.
void TestSiteLinks::originBarAndTheWayBack()
{
    TTwoSites Server;
    TfBrowserWin *Window = OpenSite(Server);
    QVERIFY(Window);
    auto *Bar = Window->findChild<TOriginBar *>();
    QVERIFY(Bar);
    PointAndClick(Window, 2, Server.Site("/bounce"));
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), QStringLiteral("Kestrune: Sign in"), LoadTimeout);
    QVERIFY(Bar->isVisible());
    // Above the page, not in its place.
    QVERIFY(Bar->geometry().bottom() < Window->WebBrowser()->geometry().top());
    QCOMPARE(Bar->lblOrigin()->text(), QString::fromUtf8(Server.OtherOrigin()));
    QCOMPARE(Bar->lblSecurity()->text(), QStringLiteral("Not secure"));
    QCOMPARE(Bar->btnBackToSite()->text(), QStringLiteral("Back to Test site"));

    PointAndClick(Window, 0, Server.Other("/step"));
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), QStringLiteral("Kestrune: Step"), LoadTimeout);
    QVERIFY(Bar->isVisible());
    QVERIFY(FDesktop.Opened.isEmpty());

    Window->WebBrowser()->back();
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), QStringLiteral("Kestrune: Sign in"), LoadTimeout);
    PointAndClick(Window, 1, TTwoSites::Third());
    QTRY_VERIFY_WITH_TIMEOUT(!FDesktop.Opened.isEmpty(), LoadTimeout);
    QCOMPARE(FDesktop.Opened, QList<QByteArray>{TTwoSites::Third()});
    QCOMPARE(Window->WebBrowser()->url(), QUrl(QString::fromUtf8(Server.Other("/signin"))));

    QTest::mouseClick(Bar->btnBackToSite(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), QStringLiteral("Kestrune: Home"), LoadTimeout);
    QCOMPARE(Window->WebBrowser()->url(), QUrl(QString::fromUtf8(Server.Site("/"))));
    QVERIFY(!Bar->isVisible());
    QCOMPARE(Server.RequestsFor("/").size(), 2);
}

QTEST_MAIN(TestSiteLinks)
#include "tst_sitelinks.moc"
