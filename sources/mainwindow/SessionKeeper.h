#pragma once

#include "core/SiteSession.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>

class QWidget;
class TDesktopServices;
class TKestrunSite;
class TSiteBook;
class TSiteRunner;
class TWebSessions;

// The sites' sessions as the user meets them in the main window: the named sessions to choose from,
// forgetting what a site's session keeps, and a session that no site uses any more, whose data goes
// when the user says so. Nothing is deleted without a question.
class TSessionKeeper : public QObject
{
    Q_OBJECT

public:
    // Owner: the main window, parent of the boxes. The others must outlive the keeper.
    TSessionKeeper(QWidget &Owner, TDesktopServices &Services, TWebSessions &Sessions, TSiteBook &Book,
                   TSiteRunner &Runner);

    // "Shared" and the named sessions the sites use, in alphabetical order.
    QStringList NamedSessions() const;
    // The titles of the sites other than Except that run in Session (a private one is never shared).
    QStringList SitesIn(const TSiteSession &Session, const TKestrunSite *Except = nullptr) const;

    // Forgets the logins, cookies, storage and cache of Site's session, after the user agrees; the
    // open windows of that session close first. True when it was forgotten.
    bool ForgetData(TKestrunSite *Site);
    // Session is no longer Site's (the site went, or runs in another session now): when no site
    // uses it any more and it keeps something, the user is asked whether that goes too.
    void SessionLeft(const TSiteSession &Session, const QByteArray &Title);

    static inline const QString ForgetDataCaption = QStringLiteral("Forget site data...");

private:
    bool Delete(const TSiteSession &Session, const void *Owner);

    QWidget &FOwner;
    TDesktopServices &FServices;
    TWebSessions &FSessions;
    TSiteBook &FBook;
    TSiteRunner &FRunner;
};
