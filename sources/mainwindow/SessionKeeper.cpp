#include "mainwindow/SessionKeeper.h"

#include "core/SiteBook.h"
#include "desktop/DesktopServices.h"
#include "engine/WebSessions.h"
#include "mainwindow/SiteRunner.h"

#include <QSet>
#include <QWidget>

TSessionKeeper::TSessionKeeper(QWidget &Owner, TDesktopServices &Services, TWebSessions &Sessions,
                               TSiteBook &Book, TSiteRunner &Runner)
    : QObject(&Owner), FOwner(Owner), FServices(Services), FSessions(Sessions), FBook(Book), FRunner(Runner)
{}

QStringList TSessionKeeper::NamedSessions() const
{
    QSet<QString> Names{SharedSessionName};
    for (int i = 0; i < FBook.Count(); ++i) {
        const TSiteSession Session = FBook.WatchOf(*FBook.Sites()[i]).Session;
        if (Session.Kind == TSessionKind::Named)
            Names.insert(Session.Name);
    }
    QStringList Sorted(Names.cbegin(), Names.cend());
    Sorted.sort(Qt::CaseInsensitive);
    return Sorted;
}

QStringList TSessionKeeper::SitesIn(const TSiteSession &Session, const TKestrunSite *Except) const
{
    QStringList Titles;
    if (Session.Kind == TSessionKind::Private)
        return Titles;
    for (int i = 0; i < FBook.Count(); ++i) {
        const TKestrunSite *Site = FBook.Sites()[i];
        if (Site != Except && FBook.WatchOf(*Site).Session.Key() == Session.Key())
            Titles.append(QString::fromUtf8(Site->Title()));
    }
    return Titles;
}

bool TSessionKeeper::Delete(const TSiteSession &Session, const void *Owner)
{
    FRunner.CloseWindowsOn(FSessions.Existing(Session, Owner));
    if (Session.Kind == TSessionKind::Private) {
        FSessions.EndPrivate(Owner);
        return true;
    }
    if (FSessions.DeleteData(Session))
        return true;
    FServices.ShowMessage(&FOwner, TMsgKind::Error,
                          QStringLiteral("Some of the data of the session \"%1\" could not be deleted.")
                              .arg(Session.Kind == TSessionKind::Own ? QStringLiteral("own") : Session.Name));
    return false;
}

bool TSessionKeeper::ForgetData(TKestrunSite *Site)
{
    if (!FBook.Contains(Site))
        return false;
    const TSiteSession Session = FBook.WatchOf(*Site).Session;
    const QString Title = QString::fromUtf8(Site->Title());
    QString Question;
    if (Session.Kind == TSessionKind::Private) {
        Question = QStringLiteral("\"%1\" runs private and keeps nothing once its windows close. "
                                  "Close its windows now?")
                       .arg(Title);
    } else if (Session.Kind == TSessionKind::Own) {
        Question = QStringLiteral("Forget the logins, cookies and other data of \"%1\"? Its open windows "
                                  "close.")
                       .arg(Title);
    } else {
        const QStringList Others = SitesIn(Session, Site);
        Question = QStringLiteral("Forget the logins, cookies and other data of the session \"%1\"? ")
                       .arg(Session.Name);
        Question += Others.isEmpty() ? QStringLiteral("Its open windows close.")
                                     : QStringLiteral("The sites %1 use it too; the open windows of all of "
                                                      "them close.")
                                           .arg(QStringLiteral("\"") + Others.join(QStringLiteral("\", \"")) +
                                                QStringLiteral("\""));
    }
    if (FServices.ShowMessage(&FOwner, TMsgKind::Confirm, Question, TMsgButtons::YesNo) != TMsgResult::Yes ||
        !FBook.Contains(Site))
        return false;
    return Delete(Session, Site);
}

void TSessionKeeper::SessionLeft(const TSiteSession &Session, const QByteArray &Title)
{
    if (Session.Kind == TSessionKind::Private || !SitesIn(Session).isEmpty() || !FSessions.HasData(Session))
        return;
    const QString Question =
        Session.Kind == TSessionKind::Own
            ? QStringLiteral("Delete the logins, cookies and other data that \"%1\" kept in its own session?")
                  .arg(QString::fromUtf8(Title))
            : QStringLiteral("No site uses the session \"%1\" any more. Delete its logins, cookies and "
                             "other data?")
                  .arg(Session.Name);
    if (FServices.ShowMessage(&FOwner, TMsgKind::Confirm, Question, TMsgButtons::YesNo) != TMsgResult::Yes)
        return;
    // A site that took the session meanwhile keeps it.
    if (SitesIn(Session).isEmpty())
        Delete(Session, nullptr);
}
