#pragma once

#include "core/SiteSession.h"
#include "core/UserAgent.h"
#include "engine/WebProfile.h"

#include <QList>
#include <QString>

#include <map>
#include <memory>

class TDesktopServices;

// The program's browser sessions, each a profile (TWebProfile) made when a site of that session
// first opens, and kept for the run. A private session is one site's alone: its profile goes once
// the last page on it has closed, and with it everything the site kept.
//
// On disk, under the data folder's "Sessions" (and the same under the cache folder), each session
// has a folder of its own, private to the user, named as SessionFolderName says: a site's title
// never becomes a path. "Shared" keeps its files where the one profile of earlier versions had
// them ("<data>/Kestrune/WebEngine", its permission answers beside the sites), so that nobody is
// logged out by an update.
//
// One page is kept ready among all the profiles: on the profile whose pages were taken most this
// run, the session the user opens most.
class TWebSessions
{
public:
    // ProgramFolder: where "Shared" keeps its permission answers (beside the sites); without it,
    // for the run. DataRoot, CacheRoot: the folders that hold "Sessions" and "WebEngine"; by
    // default the user's data and cache folders' "Kestrune". Services: the desktop's; it must
    // outlive the sessions.
    explicit TWebSessions(const QString &ProgramFolder = QString(), TDesktopServices *Services = nullptr,
                          QList<TUserAgentRule> Rules = BuiltInUserAgentRules(),
                          const QString &DataRoot = QString(), const QString &CacheRoot = QString());
    ~TWebSessions();
    TWebSessions(const TWebSessions &) = delete;
    TWebSessions &operator=(const TWebSessions &) = delete;

    // The profile of Session, made on first use. Owner: whose private session it is (a site).
    TWebProfile &Profile(const TSiteSession &Session, const void *Owner);
    // The profile if it is made, else null.
    TWebProfile *Existing(const TSiteSession &Session, const void *Owner) const;
    // Makes a page ahead on Session's profile, for a window about to open.
    void PreparePageNow(const TSiteSession &Session, const void *Owner);
    // Owner's private session ends: its profile goes once no page is open on it.
    void EndPrivate(const void *Owner);

    // Where Session keeps its files.
    TProfilePlace PlaceOf(const TSiteSession &Session) const;
    // Session keeps something on disk.
    bool HasData(const TSiteSession &Session) const;
    // Deletes everything Session keeps, on disk and in its profile: its folders are out of the way
    // at once, and their files gone once the engine has closed them. False when a page is still
    // open on it (nothing is deleted) or a folder could not be moved or removed.
    bool DeleteData(const TSiteSession &Session);

    QString SessionsFolder() const;
    QString CacheSessionsFolder() const;
    int ProfilesMade() const { return int(FProfiles.size()); }

private:
    QString KeyOf(const TSiteSession &Session, const void *Owner) const;
    bool SpareAllowed(const TWebProfile &Asking) const;
    bool MoveAway(const QString &Path, const QString &TrashFolder);
    bool MoveAwayFromEngine(const QString &Path, const QString &TrashFolder, const QString &Key,
                            bool EngineClosing);
    void SweepSoon(const QString &Path, const QString &TrashFolder, const QString &Key, int Tries);
    void SpareMade(TWebProfile &Holder);

    QString FProgramFolder;
    TDesktopServices *FServices;
    QList<TUserAgentRule> FRules;
    QString FDataRoot;
    QString FCacheRoot;
    std::map<QString, std::unique_ptr<TWebProfile>> FProfiles;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    bool FTrashCleared = false; // what an earlier run left in the trash
};
