#pragma once

#include "core/PermissionStore.h"
#include "core/UserAgent.h"
#include "engine/EngineApi.h"
#include "services/MemoryRelease.h"

#include <QHash>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QWebEngineDownloadRequest;
class QWebEngineNotification;
class QWebEngineProfile;
class QWidget;
class TDesktopServices;

// A name in Folder for Wanted that names neither an existing file nor a path in Reserved:
// "name.ext", "name (1).ext", ... Wanted loses any folder part; an empty or dot-only name becomes
// "download".
QString UniqueDownloadName(const QString &Folder, const QString &Wanted, const QSet<QString> &Reserved = {});

// Where a profile keeps its files. Without a storage name it keeps none: cookies, storage and
// cache live in memory and go with the profile.
struct TProfilePlace
{
    QString StorageName;
    QString Storage;
    QString Cache;
    // Where the answers to permission requests are kept ("permissions.json"); without it, for the run.
    QString PermissionFolder;
};

// A browser profile of the site windows, one per session: every page made on it shares its cookies,
// storage and cache, kept in the user's data and cache folders so that logins survive a restart
// (a private one keeps nothing). It also holds
// the user's answers to the pages' permission requests (kept across runs where the profile has a
// permission folder), and what belongs to the run: the paths handed to downloads still under way.
//
// Downloads go to the user's download folder. One the user started (a click or key press in the
// page's window just before, or a link followed that way) is saved at once; one the page started by
// itself only once the user has allowed the site automatic downloads, asked once per site. The
// engine wants to know at once whether a download goes on, and must not wait for the user: the
// site's downloads are cancelled while its question is open, nothing written, and started again
// from their pages once the user allows them. A finished or failed download is told on the
// window's status bar and in a desktop notification; a click on that of a saved one opens the folder.
//
// The program's sessions (TWebSessions) make one per session when a site of that session first
// opens. It must outlive every page made on it: its end deletes the engine's profile, which writes
// cookies and cache to the disk. Pages get the engine's user agent without its own token, and the
// user agents of Rules on the hosts these name.
class TWebProfile
{
public:
    // Name: the engine's storage name, and the folder under the data and cache folders in which
    // the profile keeps its files ("<data>/Name/WebEngine"). PermissionFolder: where the answers
    // to permission requests are kept ("permissions.json"); without it, for the run. Services: the
    // desktop's, which tell of finished downloads; it must outlive the profile. Without them, only
    // the status bars do.
    explicit TWebProfile(const QString &Name = QStringLiteral("Kestrune"),
                         const QString &PermissionFolder = QString(), TDesktopServices *Services = nullptr);
    TWebProfile(const TProfilePlace &Place, TDesktopServices *Services,
                QList<TUserAgentRule> Rules = BuiltInUserAgentRules());
    ~TWebProfile();
    TWebProfile(const TWebProfile &) = delete;
    TWebProfile &operator=(const TWebProfile &) = delete;

    // The engine's profile. Made on first use: the engine only starts once a page needs it.
    QWebEngineProfile *Engine();

    // The page of a new site window, owned by Parent: the one made ahead, whose renderer process
    // has started and holds nothing but the empty first document, else a new one. The first site
    // it loads locks that process to its site, as any new page's would be: pages of different
    // sites never share a process. Every page taken is given back with PageClosed when it goes.
    // Pages that another page's window request fills (popups) are never taken here: they must
    // not have started.
    QWebEnginePage *TakePage(QObject *Parent);
    void PageClosed();
    // Once a taken page has loaded, the next one is made ahead, after SparePageDelay, while any
    // page taken here is open; it goes when the last of them closes. One renderer process kept
    // ready costs its memory (about 12 MiB) and spares the next window its start.
    void PrepareNextPage();
    // Makes the next page at once (starting the engine if need be), for a window about to open.
    void PreparePageNow();
    static constexpr int SparePageDelay = 250;
    bool HasSparePage() const { return FSpare != nullptr; }
    // Whoever owns several profiles keeps one ready page among them: SpareAllowed is asked before
    // a page is made ahead, and SpareMade told after.
    void SetSpareRule(std::function<bool(const TWebProfile &)> SpareAllowed,
                      std::function<void(TWebProfile &)> SpareMade);
    void DropSpare();
    // Pages taken here this run: how much this session is used.
    int PagesTakenInRun() const { return FPagesTakenInRun; }

    // Every page view of this profile, site windows and popups, counts itself while it lives.
    void ViewMade() { ++FViews; }
    void ViewGone();
    bool InUse() const { return FViews > 0; }
    // Told when the last view has gone, from inside its end: whoever is told must not delete the
    // profile before that has returned.
    void SetOnUnused(std::function<void()> Unused) { FOnUnused = std::move(Unused); }

    bool IsPrivate() const { return FPlace.StorageName.isEmpty(); }
    const QList<TUserAgentRule> &AgentRules() const { return FAgentRules; }

    // The answer the user gave to Origin's request for Feature, this run or, for the features and
    // origins that are kept, in an earlier one.
    std::optional<bool> PermissionAnswer(const QUrl &Origin, TPageFeature Feature) const;
    void SetPermissionAnswer(const QUrl &Origin, TPageFeature Feature, bool Granted);
    // The same for downloads that the pages of Site start without the user.
    std::optional<bool> AutomaticDownloadsAnswer(const QUrl &Site) const;
    void SetAutomaticDownloadsAnswer(const QUrl &Site, bool Granted);
    // Forgets every answer for the origin of Page, kept or of this run: the next request asks
    // again. The number of answers forgotten.
    int ForgetPermissions(const QUrl &Page);
    const TPermissionStore &Permissions() const { return FPermissions; }
    // Gives the memory of closed pages back to the system, a while after the last of them went.
    TMemoryRelease &MemoryRelease() { return FMemoryRelease; }

    // UniqueDownloadName, with the paths of this profile's downloads under way reserved.
    QString DownloadName(const QString &Folder, const QString &Wanted) const;

    // The question asked before the first download a site starts by itself.
    static inline const QString AutomaticDownloadsQuestion = QStringLiteral("Allow automatic downloads?");

private:
    // Saved under a free name in the download folder, once allowed; progress and the end on the
    // page's status bar, the end in a desktop notification as well.
    void HandleDownload(QWebEngineDownloadRequest *Download);
    // Cancels a download that waits for the user's answer about its site, to be started again when
    // the answer allows it; the first one of a site asks, once the engine's call has returned.
    // Boxes: the services that ask the user (the asking page's, else the profile's); without any,
    // the plain box asks.
    void HoldDownload(QWebEngineDownloadRequest *Download, const QUrl &Site, QWidget *Window,
                      TDesktopServices *Boxes);
    void AskAutomaticDownloads(const QUrl &Site, QWidget *Window, TDesktopServices *Boxes);
    std::optional<bool> Answer(const QUrl &Origin, int Feature, const QString &Kept) const;
    void SetAnswer(const QUrl &Origin, int Feature, const QString &Kept, bool Granted);
    void TellDownloadEnd(const QString &Title, const QString &Text, const QString &Folder);
    // Handed to the page of this profile whose origin sent it; the page hears that it showed only
    // once a balloon or the desktop's notification service has shown it, and hears the user's click
    // or close on it.
    void PresentNotification(std::unique_ptr<QWebEngineNotification> Notification);
    void NotificationShown(quint64 Id, bool Shown);
    void NotificationEnded(quint64 Id, bool Clicked);

    TProfilePlace FPlace;
    TDesktopServices *FServices;
    QList<TUserAgentRule> FAgentRules;
    // The downloads held while the question about their site's automatic downloads is open, by the
    // site's answer key: there is one while the question is open.
    struct THeldDownload
    {
        QPointer<QWebEnginePage> Page;
        QUrl Url;
        QString Name;
    };
    QHash<QString, QList<THeldDownload>> FHeldDownloads;
    // Paths handed to downloads that may not exist on disk yet.
    QSet<QString> FReservedDownloads;
    // This run's answers, per origin and feature; the kept ones are in FPermissions as well.
    QHash<QPair<QString, int>, bool> FPermissionAnswers;
    TPermissionStore FPermissions;
    // Notifications handed to their windows, not yet refused, clicked or closed; oldest first.
    std::map<quint64, std::unique_ptr<QWebEngineNotification>> FNotifications;
    quint64 FLastNotification = 0;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    std::unique_ptr<QWebEngineProfile> FEngine;
    // The next site window's page, made ahead; deleted before the engine's profile.
    QPointer<QWebEnginePage> FSpare;
    QTimer FSpareTimer;
    TMemoryRelease FMemoryRelease;
    int FPagesTaken = 0;
    int FPagesTakenInRun = 0;
    int FViews = 0;
    std::function<void()> FOnUnused;
    std::function<bool(const TWebProfile &)> FSpareAllowed;
    std::function<void(TWebProfile &)> FSpareMade;
};
