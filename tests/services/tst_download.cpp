#include "services/Download.h"
#include "support/TestHttpServer.h"

#include <QTcpServer>
#include <QtTest>

namespace {

QByteArray HeaderOf(const QByteArray &Request, const QByteArray &Name)
{
    for (const QByteArray &Line : Request.split('\n'))
        if (Line.toLower().startsWith(Name.toLower() + ':'))
            return Line.mid(Name.size() + 1).trimmed();
    return {};
}

struct TDone
{
    int Calls = 0;
    bool OnGuiThread = false;
    bool HasData = false;
    QByteArray Data;
    TDownloadResult Result = TDownloadResult::Done;
};

// Downloads with the given times that take no word from the platform: the machine's own view of the
// network must not change what these tests see.
std::unique_ptr<TDownloads> OwnDownloads(const TDownloadTimes &Times = {})
{
    auto Downloads = std::make_unique<TDownloads>(Times);
    Downloads->SetReachability(TDownloads::TReachability::Unknown);
    return Downloads;
}

void RunThread(TDownloads &Downloads, const QString &Url, TDone &Done,
               qint64 Cap = TDownloadOptions().BodyCap, int WaitMs = 20000)
{
    TDownloadThread *Thread = TDownloadThread::Create(
        Downloads, Url,
        [&Done](TDownloadThread *Sender) {
            ++Done.Calls;
            Done.OnGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            Done.HasData = Sender->HasData();
            Done.Result = Sender->Result();
            Sender->CopyData(Done.Data);
        },
        Cap);
    Thread->start();
    QTRY_COMPARE_WITH_TIMEOUT(Done.Calls, 1, WaitMs);
}

const QByteArray IconBytes = QByteArray("\0\0\1\0\1\0", 6) + QByteArray(100, 'i');

} // namespace

class TestDownload : public QObject
{
    Q_OBJECT

private slots:
    void init() { FDownloads = OwnDownloads(); }
    void cleanup() { FDownloads.reset(); }
    void favicon_data();
    void favicon();
    void thread_data();
    void thread();
    void requestHeaders();
    void noCookieAfterRedirect();
    void silentServerEndsAtTheTimeout();
    void drippingServerEndsAtTheDeadline_data();
    void drippingServerEndsAtTheDeadline();
    void cancelJustAfterTheEndCallsNothing();
    void refusedConnection();
    void waitingKeepsTheEventLoopTurning();
    void endingProgramCancelsRunningThreads_data();
    void endingProgramCancelsRunningThreads();
    void noNetwork();

private:
    std::unique_ptr<TDownloads> FDownloads;
};

void TestDownload::favicon_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("body");

    const QByteArray Html = "<html><body>Not here</body></html>";
    QTest::newRow("icon served") << HttpReply("200 OK", IconBytes) << true << IconBytes;
    QTest::newRow("404 with a body is data") << HttpReply("404 Not Found", Html) << true << Html;
    QTest::newRow("empty body") << HttpReply("200 OK", QByteArray()) << true << QByteArray();
    QTest::newRow("redirect not followed")
        << HttpReply("302 Found", "moved", "Location: /elsewhere.ico\r\n") << true << QByteArray("moved");
    QTest::newRow("body of exactly the cap") << HttpReply("200 OK", QByteArray(1024 * 1024, 'x'), {}, false)
                                             << true << QByteArray(1024 * 1024, 'x');
    QTest::newRow("body over the cap, no length")
        << HttpReply("200 OK", QByteArray(1024 * 1024 + 1, 'x'), {}, false) << false << QByteArray();
    QTest::newRow("length over the cap")
        << HttpReply("200 OK", QByteArray(2 * 1024 * 1024, 'x')) << false << QByteArray();
    QTest::newRow("body cut short") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\nabc")
                                    << false << QByteArray();
}

void TestDownload::favicon()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(QByteArray, body);

    TTestServer Server;
    Server.Replies["/favicon.ico"] = reply;
    Server.Replies["/elsewhere.ico"] = HttpReply("200 OK", IconBytes);
    QByteArray Stream = "before:";
    QCOMPARE(FDownloads->DownloadToStream(Server.Url("/favicon.ico"), Stream), ok);
    QCOMPARE(Stream, ok ? "before:" + body : QByteArray("before:"));
    QCOMPARE(Server.Requests.size(), 1);
}

void TestDownload::thread_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("hasData");
    QTest::addColumn<QByteArray>("data");

    const QByteArray Reply = "VERSION=1.0.2.0\r\nURL=http://127.0.0.1/download\r\n";
    QTest::newRow("reply") << HttpReply("200 OK", Reply) << true << Reply;
    QTest::newRow("404 with a body is data")
        << HttpReply("404 Not Found", "gone") << true << QByteArray("gone");
    QTest::newRow("empty body is no data") << HttpReply("200 OK", QByteArray()) << false << QByteArray();
    QTest::newRow("redirect followed")
        << HttpReply("301 Moved", "moved", "Location: /target\r\n") << true << QByteArray("target body");
    QTest::newRow("over the cap is no data")
        << HttpReply("200 OK", QByteArray(5000, 'x'), {}, false) << false << QByteArray();
}

void TestDownload::thread()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, hasData);
    QFETCH(QByteArray, data);

    TTestServer Server;
    Server.Replies["/update"] = reply;
    Server.Replies["/target"] = HttpReply("200 OK", "target body");
    TDone Done;
    RunThread(*FDownloads, Server.Url("/update"), Done, 4096);
    QVERIFY(Done.OnGuiThread);
    QCOMPARE(Done.HasData, hasData);
    QCOMPARE(Done.Data, data);
    // Exactly once, also after a while.
    QTest::qWait(50);
    QCOMPARE(Done.Calls, 1);
}

void TestDownload::requestHeaders()
{
    TTestServer Server;
    Server.Replies["/favicon.ico"] = HttpReply("200 OK", IconBytes);
    QByteArray Stream;
    QVERIFY(FDownloads->DownloadToStream(Server.Url("/favicon.ico"), Stream));
    QCOMPARE(Server.Requests.size(), 1);
    const QByteArray Request = Server.Requests[0];
    QVERIFY(Request.startsWith("GET /favicon.ico HTTP/1.1\r\n"));
    QCOMPARE(HeaderOf(Request, "User-Agent"), QByteArray("Microsoft Internet Explorer"));
    QCOMPARE(HeaderOf(Request, "Pragma"), QByteArray("no-cache"));
    QCOMPARE(HeaderOf(Request, "Cookie"), QByteArray());
}

void TestDownload::noCookieAfterRedirect()
{
    TTestServer Server;
    Server.Replies["/start"] =
        HttpReply("302 Found", "", "Location: /next\r\nSet-Cookie: session=secret; Path=/\r\n");
    Server.Replies["/next"] = HttpReply("200 OK", "done");
    TDone Done;
    RunThread(*FDownloads, Server.Url("/start"), Done);
    QCOMPARE(Done.Data, QByteArray("done"));
    QCOMPARE(Server.Requests.size(), 2);
    QCOMPARE(HeaderOf(Server.Requests[1], "Cookie"), QByteArray());
    QCOMPARE(HeaderOf(Server.Requests[1], "User-Agent"), QByteArray("Microsoft Internet Explorer"));
    QCOMPARE(HeaderOf(Server.Requests[1], "Pragma"), QByteArray("no-cache"));
}

void TestDownload::silentServerEndsAtTheTimeout()
{
    FDownloads = OwnDownloads({300, 400});
    TTestServer Server;
    QByteArray Stream;
    QVERIFY(!FDownloads->DownloadToStream(Server.Url("/silent"), Stream));
    QVERIFY(Stream.isEmpty());

    TDone Done;
    RunThread(*FDownloads, Server.Url("/silent"), Done);
    QVERIFY(!Done.HasData);
    QCOMPARE(Server.Requests.size(), 2);
}

void TestDownload::drippingServerEndsAtTheDeadline_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<int>("programDeadline"); // in the downloads' times; 0: the program's own
    QTest::addColumn<int>("optionsDeadline"); // in the options; 0: the program's

    QTest::newRow("HttpGet, deadline in its options") << QStringLiteral("HttpGet") << 0 << 2000;
    QTest::newRow("HttpGet, the program's deadline") << QStringLiteral("HttpGet") << 2000 << 0;
    QTest::newRow("DownloadToStream") << QStringLiteral("DownloadToStream") << 2000 << 0;
    QTest::newRow("download thread") << QStringLiteral("thread") << 2000 << 0;
}

// A byte every 300 ms never lets the receive timeout pass, and the body would take days: only the
// deadline ends the transfer. The server gives up after 20 s, far beyond the bound checked.
void TestDownload::drippingServerEndsAtTheDeadline()
{
    QFETCH(QString, road);
    QFETCH(int, programDeadline);
    QFETCH(int, optionsDeadline);

    TDownloadTimes Times;
    if (programDeadline > 0)
        Times.TotalDeadlineMs = programDeadline;
    FDownloads = OwnDownloads(Times);
    const int Deadline = qMax(programDeadline, optionsDeadline);
    const int Bound = Deadline + 5000;
    TDripServer Server(QByteArray(512 * 1024, 'd'));
    QByteArray Stream = "before:";
    QElapsedTimer Clock;
    Clock.start();
    if (road == QLatin1String("HttpGet")) {
        TDownloadOptions Options;
        Options.TotalDeadlineMs = optionsDeadline;
        QCOMPARE(FDownloads->HttpGet(QUrl(Server.Url("/drip")), Stream, Options), TDownloadResult::Failed);
    } else if (road == QLatin1String("DownloadToStream")) {
        QVERIFY(!FDownloads->DownloadToStream(Server.Url("/drip"), Stream));
    } else {
        TDone Done;
        RunThread(*FDownloads, Server.Url("/drip"), Done, TDownloadOptions().BodyCap, Bound);
        QCOMPARE(Done.Result, TDownloadResult::Failed);
        QVERIFY(!Done.HasData);
    }
    QVERIFY2(Clock.elapsed() < Bound, qPrintable(QString::number(Clock.elapsed())));
    // Nothing of the part that came is kept, and the connection is let go.
    QCOMPARE(Stream, QByteArray("before:"));
    QCOMPARE(Server.Connections, 1);
    QTRY_COMPARE_WITH_TIMEOUT(Server.Ended, 1, 5000);
    QVERIFY(Clock.elapsed() < Bound);
}

void TestDownload::cancelJustAfterTheEndCallsNothing()
{
    // Served without the event loop, which stays still from here until the Cancel: the worker ends
    // its transfer meanwhile and waits for this thread, so the handler call is queued when the
    // Cancel comes.
    QTcpServer Server;
    QVERIFY(Server.listen(QHostAddress::LocalHost, 0));
    int Calls = 0;
    TDownloadThread *Thread = TDownloadThread::Create(
        *FDownloads, QStringLiteral("http://127.0.0.1:%1/update").arg(Server.serverPort()),
        [&Calls](TDownloadThread *) { ++Calls; });
    QPointer<TDownloadThread> Watch(Thread);
    Thread->start();
    QVERIFY(Server.waitForNewConnection(10000));
    QTcpSocket *Socket = Server.nextPendingConnection();
    QVERIFY(Socket);
    QByteArray Request;
    while (!Request.contains("\r\n\r\n") && Socket->waitForReadyRead(10000))
        Request += Socket->readAll();
    Socket->write(HttpReply("200 OK", "reply"));
    QVERIFY(Socket->waitForBytesWritten(10000));
    Socket->disconnectFromHost();
    QThread::msleep(1500);
    QVERIFY(Watch);
    Thread->Cancel();
    QTRY_VERIFY(Watch.isNull());
    QCOMPARE(Calls, 0);
}

void TestDownload::refusedConnection()
{
    quint16 Port = 0;
    {
        QTcpServer Closed;
        QVERIFY(Closed.listen(QHostAddress::LocalHost, 0));
        Port = Closed.serverPort();
    }
    const QString Url = QStringLiteral("http://127.0.0.1:%1/favicon.ico").arg(Port);
    QByteArray Stream;
    QVERIFY(!FDownloads->DownloadToStream(Url, Stream));
    TDone Done;
    RunThread(*FDownloads, Url, Done);
    QVERIFY(!Done.HasData);
    // Not an address at all, and a scheme that is no web address.
    QVERIFY(!FDownloads->DownloadToStream(QStringLiteral("http:///favicon.ico"), Stream));
    QVERIFY(!FDownloads->DownloadToStream(QStringLiteral("file:///etc/passwd"), Stream));
    QVERIFY(Stream.isEmpty());
}

void TestDownload::waitingKeepsTheEventLoopTurning()
{
    FDownloads = OwnDownloads({300, 600});
    TTestServer Server;
    int Ticks = 0;
    QTimer Ticker;
    connect(&Ticker, &QTimer::timeout, this, [&Ticks] { ++Ticks; });
    Ticker.start(20);
    QByteArray Stream;
    QVERIFY(!FDownloads->DownloadToStream(Server.Url("/silent"), Stream));
    QVERIFY(Ticks > 0);
}

void TestDownload::endingProgramCancelsRunningThreads_data()
{
    QTest::addColumn<bool>("objectGoes"); // false: cancelled as the application quits

    QTest::newRow("cancelled at the quit") << false;
    QTest::newRow("the downloads go") << true;
}

void TestDownload::endingProgramCancelsRunningThreads()
{
    QFETCH(bool, objectGoes);

    TTestServer Server;
    int Calls = 0;
    TDownloadThread *Thread =
        TDownloadThread::Create(*FDownloads, Server.Url("/silent"), [&Calls](TDownloadThread *) { ++Calls; });
    QPointer<TDownloadThread> Watch(Thread);
    Thread->start();
    QTRY_COMPARE(Server.Requests.size(), 1);
    if (objectGoes)
        FDownloads.reset();
    else
        FDownloads->CancelRunning();
    QVERIFY(Thread->isFinished());
    QTRY_VERIFY(Watch.isNull());
    QCOMPARE(Calls, 0);
}

void TestDownload::noNetwork()
{
    FDownloads->SetReachability(TDownloads::TReachability::Disconnected);
    QVERIFY(!FDownloads->IsConnected(QUrl(QStringLiteral("http://example.invalid/"))));
    QByteArray Stream;
    QVERIFY(!FDownloads->DownloadToStream(QStringLiteral("http://example.invalid/favicon.ico"), Stream));
    TDone Done;
    RunThread(*FDownloads, QStringLiteral("http://example.invalid/update"), Done);
    QVERIFY(!Done.HasData);

    // This machine needs no network.
    TTestServer Server;
    Server.Replies["/favicon.ico"] = HttpReply("200 OK", IconBytes);
    QVERIFY(FDownloads->IsConnected(QUrl(Server.Url("/"))));
    QVERIFY(FDownloads->IsConnected(QUrl(QStringLiteral("http://localhost:1/"))));
    QVERIFY(FDownloads->DownloadToStream(Server.Url("/favicon.ico"), Stream));
    QCOMPARE(Stream, IconBytes);

    FDownloads->SetReachability(TDownloads::TReachability::Connected);
    QVERIFY(FDownloads->IsConnected(QUrl(QStringLiteral("http://example.invalid/"))));
}

QTEST_MAIN(TestDownload)
#include "tst_download.moc"
