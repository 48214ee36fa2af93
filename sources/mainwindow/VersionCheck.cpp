#include "mainwindow/VersionCheck.h"

#include "core/DesktopBrowser.h"
#include "core/Settings.h"
#include "desktop/DesktopServices.h"
#include "desktop/MessageBoxes.h"
#include "services/Download.h"

#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QWidget>

TVersionCheck::TVersionCheck(TDesktopServices &Services, TDownloads &Downloads, QWidget *Owner)
    : QObject(Owner), FServices(Services), FDownloads(Downloads), FOwner(Owner)
{}

void TVersionCheck::Schedule()
{
    const QDateTime Last = DaysToDateTime(LastCheck).value_or(DateTimeOrigin());
    if (!UpdateCheckDue(Last, QDateTime::currentDateTime()))
        return;
    // The wait runs on the GUI thread's timer: what follows it shows a box over the window, and a
    // timer owned by the window's child cannot fire after the window is gone.
    QTimer::singleShot(2000, this, &TVersionCheck::Start);
}

void TVersionCheck::Start()
{
    const QByteArray Url = UpdateRequestUrl(Source.Server);
    QPointer<TVersionCheck> Self(this);
    TDownloadThread *Download =
        TDownloadThread::Create(FDownloads, QString::fromLatin1(Url), [Self](TDownloadThread *Sender) {
            if (Self)
                Self->DownloadDone(Sender);
        });
    // A reply over plain http, or from a server whose certificate does not hold, is no reply.
    Download->SetSecureOnly(Source.ExtraAuthorities);
    Download->start();
}

void TVersionCheck::DownloadDone(TDownloadThread *Sender)
{
    if (!Sender || !Sender->HasData() || FStopped)
        return;
    QByteArray Reply;
    Sender->CopyData(Reply);
    HandleReply(Reply);
}

void TVersionCheck::WriteLastCheck()
{
    QSettings Store(SettingsOrganization, SettingsApplication);
    QString Error;
    const QDateTime When = DaysToDateTime(LastCheck).value_or(DateTimeOrigin());
    if (!WriteStoredLastUpdateCheck(Store, When, &Error))
        FServices.ShowMessage(FOwner, TMsgKind::Error, Error);
}

void TVersionCheck::HandleReply(const QByteArray &Reply)
{
    // The server has answered: the next check is due a week from now, whatever it said. Only a
    // check that did not reach it is tried again at the next start.
    LastCheck = DateTimeToDays(QDateTime::currentDateTime());
    WriteLastCheck();
    const std::optional<QByteArray> Page = NewVersionPage(Reply, OwnVersionNumber());
    // The page comes from the network: anything but a web address is not offered at all.
    if (!Page || !IsWebAddress(*Page))
        return;
    const TMsgResult Answer = FServices.ShowMessage(
        FOwner, TMsgKind::Information,
        QStringLiteral(
            "New version of Kestrune is available for download.\nWould You like to download new version?"),
        TMsgButtons::YesNo);
    if (Answer == TMsgResult::Yes)
        FServices.OpenInDefaultBrowser(*Page);
}
