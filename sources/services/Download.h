#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSslCertificate>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

// HTTP GET into memory, as the program's downloads need it: agent "Microsoft Internet Explorer",
// no cookies sent or kept, no cache, the "Pragma: no-cache" header, a connect timeout, a receive
// timeout and a total deadline for the whole transfer (a server that sends a byte now and then is
// given up on all the same), the body read 1024 bytes at a time. The HTTP status is not looked at:
// an error page is data too. A body larger than the cap ends the download as a failure.

// How long a transfer may take, in milliseconds.
struct TDownloadTimes
{
    int ConnectMs = 5000;
    int ReceiveMs = 50000; // between two pieces of the reply
    int TotalDeadlineMs = 10000;
};

struct TDownloadOptions
{
    bool FollowRedirects = true;
    qint64 BodyCap = 4 * 1024 * 1024;
    // Keeps the calling window repainting while it takes no input (synchronous use only).
    bool ExcludeUserInput = true;
    // Polled during the transfer; when it becomes true the transfer ends.
    const std::atomic<bool> *Cancel = nullptr;
    // https only, redirects included; a certificate the system does not trust fails the transfer.
    bool SecureOnly = false;
    // Trusted beside the system's authorities (a test's own).
    QList<QSslCertificate> ExtraAuthorities;
    // The whole transfer, connecting and redirects included, fails once this has passed; 0 or less:
    // the deadline of the downloads' times.
    int TotalDeadlineMs = 0;
};

enum class TDownloadResult
{
    Done,      // the body (possibly empty) is in the stream
    NoNetwork, // the system reports no connection
    Failed,    // no connection to the server, a timeout, the deadline, a bad address, a read error
    TooLarge,  // the body grew beyond the cap
    Cancelled,
};

class TDownloadThread;

// The favourite-icon fetch's options: redirects not followed, a 1 MiB cap.
TDownloadOptions FaviconDownloadOptions();

// The program's downloads: their times, whether the network is there, and the download threads
// still running. One for the program's whole run, made on the GUI thread once the application
// object exists; it must outlive every download started through it. Going, it ends the threads
// still running, as the application's quit does.
class TDownloads
{
public:
    // What the platform says of the network.
    enum class TReachability
    {
        Unknown, // no platform information
        Disconnected,
        Connected,
    };

    explicit TDownloads(const TDownloadTimes &Times = {});
    ~TDownloads();
    TDownloads(const TDownloads &) = delete;
    TDownloads &operator=(const TDownloads &) = delete;

    const TDownloadTimes &Times() const { return FTimes; }

    // Runs its own event loop until the transfer ends; appends the body to Stream only on success.
    // Any thread may call it.
    TDownloadResult HttpGet(const QUrl &Url, QByteArray &Stream, const TDownloadOptions &Options) const;

    // The favourite-icon fetch, synchronous on the calling (GUI) thread, which keeps repainting but
    // takes no input until the transfer ends. True when a reply (any status) was read whole; Stream
    // then holds its body.
    bool DownloadToStream(const QString &URL, QByteArray &Stream);

    // False only when the platform positively reports no network connection. Addresses on this
    // machine are always reachable.
    bool IsConnected(const QUrl &Url = QUrl()) const;
    // Starts following the platform's network information (on the GUI thread only; the downloads
    // call it themselves).
    void FollowNetworkInformation();
    // Takes Value as the platform's word from now on; the platform itself is no longer asked.
    void SetReachability(TReachability Value);

    // Ends every download thread still running and waits for them, without calling their
    // handlers: the program is ending (call it on the GUI thread). Runs by itself when the
    // application is about to quit, and when this object goes.
    void CancelRunning();

private:
    friend class TDownloadThread;
    // A thread made by TDownloadThread::Create, until it ends.
    void Track(TDownloadThread *Thread);

    const TDownloadTimes FTimes;
    // A TReachability, shared with the threads, which read it as they start.
    std::shared_ptr<std::atomic<int>> FReachable;
    bool FPlatformAsked = false;
    bool FFixed = false;
    QMetaObject::Connection FPlatformWatch;
    QMetaObject::Connection FQuitWatch;
    // Touched on the GUI thread only.
    QList<QPointer<TDownloadThread>> FRunning;
};

// Fetches one URL on a thread of its own and reports the end of the transfer through OnDone on the
// GUI thread, while the worker waits. The object deletes itself once OnDone has returned.
class TDownloadThread : public QThread
{
    Q_OBJECT

public:
    using TDoneEvent = std::function<void(TDownloadThread *Sender)>;

    // Created suspended: call start(). Create it on the GUI thread. Redirects are followed. The
    // transfer takes Downloads' times; Downloads ends it when the program ends.
    static TDownloadThread *Create(TDownloads &Downloads, const QString &URL, TDoneEvent OnDone,
                                   qint64 BodyCap = TDownloadOptions().BodyCap);
    // The same with options of the caller's own; their Cancel and ExcludeUserInput are the thread's.
    static TDownloadThread *Create(TDownloads &Downloads, const QString &URL, TDoneEvent OnDone,
                                   const TDownloadOptions &Options);

    // Before start(): the transfer goes over https only, trusting ExtraAuthorities beside the
    // system's authorities.
    void SetSecureOnly(const QList<QSslCertificate> &ExtraAuthorities)
    {
        FOptions.SecureOnly = true;
        FOptions.ExtraAuthorities = ExtraAuthorities;
    }

    QString URL() const { return FURL; }
    bool HasData() const { return !FData.isEmpty(); }
    // Appends the whole body to Dest.
    void CopyData(QByteArray &Dest) const { Dest.append(FData); }
    const QByteArray &Data() const { return FData; }
    TDownloadResult Result() const { return FResult; }

    // Ends a running transfer; its data is dropped and OnDone is not called, also when the transfer
    // had just ended (call it on the GUI thread).
    void Cancel()
    {
        FCancel = true;
        requestInterruption();
    }

protected:
    void run() override;

private:
    TDownloadThread(const TDownloads &Downloads, const QString &URL, TDoneEvent OnDone,
                    const TDownloadOptions &Options);
    void DoDone();

    // Copies of the downloads' own: a thread that does not end when asked may outlive them.
    const TDownloadTimes FTimes;
    const std::shared_ptr<const std::atomic<int>> FReachable;
    QString FURL;
    TDoneEvent FOnDone;
    TDownloadOptions FOptions;
    QByteArray FData;
    TDownloadResult FResult = TDownloadResult::Failed;
    std::atomic<bool> FCancel{false};
};
