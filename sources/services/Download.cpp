/*
 * Fetches one HTTP or HTTPS URL into memory by running a private event loop around a
 * QNetworkAccessManager reply. Connect, deadline and cancel timers abort the reply and set flags,
 * and the result is chosen from those flags once the loop ends. TDownloads holds the times and a
 * shared atomic reachability value, filled from QNetworkInformation or fixed by SetReachability;
 * its synchronous HttpGet and the TDownloadThread workers both pass that value to the same Get.
 * Workers are registered through Track, so CancelRunning can cancel them and wait for them at quit
 * or destruction. A worker blocks while DoDone runs its handler on the object's own thread, then
 * deletes itself once finished.
 */
#include "services/Download.h"

#include "core/Favicon.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkInformation>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

namespace {

// Drain's stack buffer size: each read takes at most this many bytes.
constexpr qint64 ReadSize = 1024;

using TReachability = TDownloads::TReachability;

// Sends no cookie and keeps none.
class TNoCookies : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

// The proxies the system is set up with (the environment's http_proxy and no_proxy here).
class TSystemProxies : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &Query) override
    {
        return systemProxyForQuery(Query);
    }
};

// No lookup is done. Only the name localhost in any case, or a host that parses as a loopback IP
// literal, counts; an empty host gives a null address and false.
bool IsLocalHost(const QUrl &Url)
{
    const QString Host = Url.host();
    if (Host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress Address(Host);
    return !Address.isNull() && Address.isLoopback();
}

// Every platform value other than Unknown and Disconnected counts as Connected, so a link that
// reaches only the local network still lets downloads try.
TReachability ReachabilityOf(QNetworkInformation::Reachability Value)
{
    if (Value == QNetworkInformation::Reachability::Unknown)
        return TReachability::Unknown;
    return Value == QNetworkInformation::Reachability::Disconnected ? TReachability::Disconnected
                                                                    : TReachability::Connected;
}

// Local hosts always pass. Otherwise only an explicit Disconnected blocks, so Unknown (no backend,
// or not asked yet) lets the transfer go ahead.
bool Reaches(const QUrl &Url, const std::atomic<int> &Reachable)
{
    if (Url.isValid() && IsLocalHost(Url))
        return true;
    return Reachable != int(TReachability::Disconnected);
}

// A reply that carries an HTTP status came from the server: its body is data whatever the status.
bool ServerAnswered(QNetworkReply *Reply)
{
    return Reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

TDownloadResult Get(const QUrl &Url, QByteArray &Stream, const TDownloadOptions &Options,
                    const TDownloadTimes &Times, const std::atomic<int> &Reachable)
{
    // Without a Cancel pointer this is always false.
    const auto Cancelled = [&Options] { return Options.Cancel && Options.Cancel->load(); };
    if (Cancelled())
        return TDownloadResult::Cancelled;
    // Reachability is checked before the URL is validated, so a malformed URL while Disconnected
    // yields NoNetwork rather than Failed.
    if (!Reaches(Url, Reachable))
        return TDownloadResult::NoNetwork;
    const QString Scheme = Url.scheme().toLower();
    if (!Url.isValid() || Url.host().isEmpty() ||
        (Scheme != QLatin1String("http") && Scheme != QLatin1String("https")) ||
        (Options.SecureOnly && Scheme != QLatin1String("https")))
        return TDownloadResult::Failed;

    // A fresh manager per call lives on the calling thread, so a worker thread can use it. The jar
    // is parented to it and setProxyFactory takes ownership of the factory, so both go when the
    // manager does.
    QNetworkAccessManager Manager;
    Manager.setCookieJar(new TNoCookies(&Manager));
    Manager.setProxyFactory(new TSystemProxies);

    QNetworkRequest Request(Url);
    Request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Microsoft Internet Explorer"));
    Request.setRawHeader("Pragma", "no-cache");
    // Together with the Manual cookie attributes below, nothing is read from or stored to a cache,
    // and cookies are not handled automatically on top of the empty jar.
    Request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    Request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    Request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    Request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Keeps the transfer on HTTP/1.1.
    Request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // NoLessSafe: never from https down to http.
    Request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         Options.FollowRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                 : QNetworkRequest::ManualRedirectPolicy);
    // The default TLS configuration is copied and extended only when extra authorities are given;
    // otherwise the request keeps the default.
    if (!Options.ExtraAuthorities.isEmpty()) {
        QSslConfiguration Tls = QSslConfiguration::defaultConfiguration();
        Tls.addCaCertificates(Options.ExtraAuthorities);
        Request.setSslConfiguration(Tls);
    }
    // This is an idle timeout, restarted by each piece of data; the Deadline timer below bounds
    // the transfer as a whole.
    Request.setTransferTimeout(Times.ReceiveMs);

    // The reply belongs to this function: it is deleted by hand before the manager goes.
    QNetworkReply *Reply = Manager.get(Request);
    // Keeps the socket from reading far ahead of us, so the cap bounds the memory as well.
    Reply->setReadBufferSize(64 * 1024);

    QEventLoop Loop;
    QByteArray Body;
    bool TooLarge = false;
    bool WasCancelled = false;
    bool Connected = false;

    QTimer ConnectTimer;
    ConnectTimer.setSingleShot(true);
    // The Connected check covers a timeout already queued when the connection was marked.
    QObject::connect(&ConnectTimer, &QTimer::timeout, Reply, [Reply, &Connected] {
        if (!Connected)
            Reply->abort();
    });
    ConnectTimer.start(Times.ConnectMs);
    const auto MarkConnected = [&Connected, &ConnectTimer] {
        Connected = true;
        ConnectTimer.stop();
    };
    // Either the request going out or the first headers counts as connected and stops the connect
    // timer.
    QObject::connect(Reply, &QNetworkReply::requestSent, &Loop, MarkConnected);
    QObject::connect(Reply, &QNetworkReply::metaDataChanged, &Loop, [&, Reply] {
        MarkConnected();
        const QVariant Length = Reply->header(QNetworkRequest::ContentLengthHeader);
        // A declared length over the cap aborts before any body is read: cap 1 MiB, Content-Length
        // 2000000 gives TooLarge at once. Without the header, Drain enforces the cap.
        if (Length.isValid() && Length.toLongLong() > Options.BodyCap) {
            TooLarge = true;
            Reply->abort();
        }
    });
    // The cap is checked before appending, so Body never exceeds it: cap 1024, 1000 bytes held, a
    // 100-byte read gives 1100 > 1024, so it aborts and keeps the 1000.
    const auto Drain = [&, Reply] {
        char Buffer[ReadSize];
        while (!TooLarge && Reply->isOpen()) {
            const qint64 Got = Reply->read(Buffer, ReadSize);
            if (Got <= 0)
                break;
            if (Body.size() + Got > Options.BodyCap) {
                TooLarge = true;
                Reply->abort();
                break;
            }
            Body.append(Buffer, Got);
        }
    };
    QObject::connect(Reply, &QNetworkReply::readyRead, &Loop, Drain);
    QObject::connect(Reply, &QNetworkReply::finished, &Loop, &QEventLoop::quit);

    // However the server paces its bytes, the transfer ends here.
    bool TimedOut = false;
    QTimer Deadline;
    Deadline.setSingleShot(true);
    // The flag separates this abort from the connect, cancel and size aborts, which all leave the
    // same reply error.
    QObject::connect(&Deadline, &QTimer::timeout, Reply, [Reply, &TimedOut] {
        TimedOut = true;
        Reply->abort();
    });
    // Options.TotalDeadlineMs 3000 gives 3000 ms; 0 or a negative value falls back to
    // Times.TotalDeadlineMs.
    Deadline.start(Options.TotalDeadlineMs > 0 ? Options.TotalDeadlineMs : Times.TotalDeadlineMs);

    QTimer CancelPoll;
    // Only polled when a flag is given, every 100 ms, so a cancel takes effect within about that
    // long.
    if (Options.Cancel) {
        QObject::connect(&CancelPoll, &QTimer::timeout, Reply, [&, Reply] {
            if (Cancelled()) {
                WasCancelled = true;
                Reply->abort();
            }
        });
        CancelPoll.start(100);
    }

    // A reply that has already finished would not emit finished again, and exec would then never
    // be quit.
    if (!Reply->isFinished())
        Loop.exec(Options.ExcludeUserInput ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents);
    // Timers stop before the last Drain so no late abort fires. That Drain collects bytes that
    // arrived after the last readyRead.
    ConnectTimer.stop();
    Deadline.stop();
    CancelPoll.stop();
    Drain();

    // Read before the reply is deleted.
    const QNetworkReply::NetworkError Error = Reply->error();
    const bool Answered = ServerAnswered(Reply);
    delete Reply;
    // Order of precedence: TooLarge, then Cancelled, then the deadline, then other errors. Each
    // abort leaves an error that would otherwise fall through to Failed.
    if (TooLarge)
        return TDownloadResult::TooLarge;
    if (WasCancelled || Cancelled())
        return TDownloadResult::Cancelled;
    if (TimedOut)
        return TDownloadResult::Failed;
    // HTTP errors (404, 500...) are replies like any other; failures of the connection are not.
    const bool HttpError =
        Error >= QNetworkReply::ContentAccessDenied && Error <= QNetworkReply::UnknownServerError;
    // A 404 with a status attribute gives Done with the error page as body; a refused connection
    // has no status and gives Failed.
    if (Error != QNetworkReply::NoError && !(Answered && HttpError))
        return TDownloadResult::Failed;
    // Appended, not replaced, and only on Done; every other result leaves Stream as it was.
    Stream.append(Body);
    return TDownloadResult::Done;
}

} // namespace

TDownloadOptions FaviconDownloadOptions()
{
    TDownloadOptions Options;
    Options.FollowRedirects = false;
    Options.BodyCap = FaviconBodyCap;
    return Options;
}

// Reachability starts Unknown, so downloads proceed until the platform or SetReachability says
// otherwise.
TDownloads::TDownloads(const TDownloadTimes &Times)
    : FTimes(Times), FReachable(std::make_shared<std::atomic<int>>(int(TReachability::Unknown)))
{}

// Disconnected first so neither the platform lambda nor the quit lambda, which captures this, can
// run on a dying object.
TDownloads::~TDownloads()
{
    QObject::disconnect(FPlatformWatch);
    QObject::disconnect(FQuitWatch);
    CancelRunning();
}

// Runs at most once. The flag is set before the backend loads, so a failed load is not retried; it
// is skipped after SetReachability, without an application, or off the application thread.
void TDownloads::FollowNetworkInformation()
{
    const QCoreApplication *App = QCoreApplication::instance();
    if (FPlatformAsked || FFixed || !App || QThread::currentThread() != App->thread())
        return;
    FPlatformAsked = true;
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation *Info = QNetworkInformation::instance();
    *FReachable = int(ReachabilityOf(Info->reachability()));
    // The lambda holds its own copy of the shared pointer, so it writes the atomic regardless of
    // this object's lifetime.
    FPlatformWatch = QObject::connect(Info, &QNetworkInformation::reachabilityChanged, Info,
                                      [Reachable = FReachable](QNetworkInformation::Reachability Value) {
                                          *Reachable = int(ReachabilityOf(Value));
                                      });
}

// FFixed stops FollowNetworkInformation from re-attaching, and the disconnect stops platform
// updates from overwriting Value.
void TDownloads::SetReachability(TReachability Value)
{
    FFixed = true;
    QObject::disconnect(FPlatformWatch);
    *FReachable = int(Value);
}

bool TDownloads::IsConnected(const QUrl &Url) const
{
    return Reaches(Url, *FReachable);
}

TDownloadResult TDownloads::HttpGet(const QUrl &Url, QByteArray &Stream,
                                    const TDownloadOptions &Options) const
{
    // Unlike DownloadToStream and Track, this does not start following the platform's network
    // information.
    return Get(Url, Stream, Options, FTimes, *FReachable);
}

bool TDownloads::DownloadToStream(const QString &URL, QByteArray &Stream)
{
    FollowNetworkInformation();
    TDownloadOptions Options = FaviconDownloadOptions();
    Options.ExcludeUserInput = true;
    return HttpGet(QUrl(URL), Stream, Options) == TDownloadResult::Done;
}

// The quit connection is made once, on first use. removeAll(nullptr) drops entries whose threads
// have already deleted themselves, so the list does not grow without bound.
void TDownloads::Track(TDownloadThread *Thread)
{
    FollowNetworkInformation();
    if (!FQuitWatch && QCoreApplication::instance())
        FQuitWatch = QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                                      QCoreApplication::instance(), [this] { CancelRunning(); });
    FRunning.removeAll(nullptr);
    FRunning.append(Thread);
}

// Every thread is cancelled before any is waited for, so they wind down together; each wait gives
// up after 5 s.
void TDownloads::CancelRunning()
{
    // A worker left running would call into a program that is being taken down.
    const QList<QPointer<TDownloadThread>> Threads = FRunning;
    for (const QPointer<TDownloadThread> &Thread : Threads)
        if (Thread)
            Thread->Cancel();
    for (const QPointer<TDownloadThread> &Thread : Threads)
        if (Thread)
            Thread->wait(5000);
}

TDownloadThread *TDownloadThread::Create(TDownloads &Downloads, const QString &URL, TDoneEvent OnDone,
                                         qint64 BodyCap)
{
    TDownloadOptions Options;
    Options.FollowRedirects = true;
    Options.BodyCap = BodyCap;
    return Create(Downloads, URL, std::move(OnDone), Options);
}

TDownloadThread *TDownloadThread::Create(TDownloads &Downloads, const QString &URL, TDoneEvent OnDone,
                                         const TDownloadOptions &Options)
{
    // The constructor is private; Create registers the thread with Downloads, and the caller still
    // has to call start().
    auto *Thread = new TDownloadThread(Downloads, URL, std::move(OnDone), Options);
    Downloads.Track(Thread);
    return Thread;
}

// Times are copied and reachability shared, so the worker still has both after Downloads is gone.
TDownloadThread::TDownloadThread(const TDownloads &Downloads, const QString &URL, TDoneEvent OnDone,
                                 const TDownloadOptions &Options)
    : FTimes(Downloads.FTimes), FReachable(Downloads.FReachable), FURL(URL), FOnDone(std::move(OnDone)),
      FOptions(Options)
{
    // deleteLater runs through the event loop of this object's thread, not on the worker.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}
void TDownloadThread::run()
{
    try {
        // A per-run copy: the worker thread takes no user input, and the transfer polls this
        // object's own cancel flag.
        TDownloadOptions Options = FOptions;
        Options.ExcludeUserInput = false;
        Options.Cancel = &FCancel;
        FResult = Get(QUrl(FURL), FData, Options, FTimes, *FReachable);
        // Data is kept only for Done with no interruption requested; any exception also ends as
        // Failed with no data.
        if (FResult != TDownloadResult::Done || isInterruptionRequested())
            FData.clear();
    } catch (...) {
        FData.clear();
        FResult = TDownloadResult::Failed;
    }
    // Cancelled means the program is ending: nobody is left to hear of it.
    if (FCancel)
        return;
    // The handler runs on the GUI thread (this object lives there) while this thread waits.
    QMetaObject::invokeMethod(this, &TDownloadThread::DoDone, Qt::BlockingQueuedConnection);
}

// Runs on the object's thread while run() blocks in invokeMethod; returning from here lets the
// worker finish and the object delete itself.
void TDownloadThread::DoDone()
{
    // A Cancel may come between the end of the transfer and this call.
    if (!FOnDone || FCancel)
        return;
    try {
        FOnDone(this);
    } catch (...) {
        // A failing handler must not leave the thread waiting for ever.
    }
}
