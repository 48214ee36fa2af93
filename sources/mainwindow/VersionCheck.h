#pragma once

#include "core/UpdateCheck.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>

class QWidget;
class TDesktopServices;
class TDownloadThread;
class TDownloads;

// Where the update check asks: the product's server over https, trusted as the system trusts it.
struct TUpdateSource
{
    QByteArray Server = KestruneServer;      // no trailing '/'
    QList<QSslCertificate> ExtraAuthorities; // trusted beside the system's (a test's own)
};

// Asks the product's server, at most once a week, whether a newer version is out, and offers its
// page in the default browser. Owned by the main window, whose child it is; its box belongs to it.
class TVersionCheck : public QObject
{
    Q_OBJECT

public:
    // Services: the desktop's; Downloads: the program's. Both must outlive the check.
    TVersionCheck(TDesktopServices &Services, TDownloads &Downloads, QWidget *Owner);

    TUpdateSource Source;
    double LastCheck = 0; // days since 1899-12-30, local time; 0: never

    // At start: a check a little later, when one is due.
    void Schedule();
    // Asks now; the answer comes on the event loop.
    void Start();
    // The server's reply: the next check is due a week from now, and a newer version is offered.
    void HandleReply(const QByteArray &Reply);
    // The program is ending: an answer that comes from now on is dropped.
    void Stop() { FStopped = true; }

private:
    void DownloadDone(TDownloadThread *Sender);
    void WriteLastCheck();

    TDesktopServices &FServices;
    TDownloads &FDownloads;
    QWidget *FOwner;
    bool FStopped = false;
};
