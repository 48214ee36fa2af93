#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QIcon;
class QWidget;
class TDesktopServices;
class TKestrunSite;
class TSiteBook;
class TSiteIcons;
class TWebProfile;
class TWebSessions;
struct TSiteWatch;
class TQuietHours;
class TSleepRules;
class TfBrowserWin;

// One open browser window of a site. The window belongs to the main window; the site record does
// not belong to the record.
struct TOpenBrowser
{
    TKestrunSite *Site = nullptr;
    QPointer<TfBrowserWin> Window;
};

// Runs the sites: each in a browser window of its own or in the system's browser, and keeps the
// windows that are open (OpenBrowsers, in the order they first showed). It lets go of a site's
// windows when the site leaves the book, and keeps what a window changes about its site (zoom,
// the changes it saw, its page's icon) in the book.
class TSiteRunner : public QObject
{
    Q_OBJECT

public:
    using TShownReport = std::function<void(bool Shown)>;

    // Owner: the main window, which owns the site windows and is the parent of the boxes. All the
    // others are the program's and must outlive the runner.
    // Rules and Quiet: when pages out of sight sleep, and do-not-disturb, for every window.
    TSiteRunner(QWidget &Owner, TDesktopServices &Services, TWebSessions &Sessions, TSiteBook &Book,
                TSiteIcons &Icons, TSleepRules &Rules, TQuietHours &Quiet);
    ~TSiteRunner() override;

    // When a link's site window is made: at once, or (for a link handed over by a later start)
    // from the event loop, right after the later start has had its answer. Every box a link
    // brings comes before that answer either way.
    enum class TWindowFor
    {
        Now,
        AfterAnswer
    };
    // A link from outside (the program's command line, a later start): decoded, its site found by
    // title; the site's open window comes forward, or the site runs; the user is asked what to do
    // with a link whose site is gone.
    void OpenLink(const QByteArray &Parameter, TWindowFor When = TWindowFor::Now);
    // The link names a site that opens in a window of its own: a page is made ahead on its
    // session's profile, and the engine starts.
    bool PrepareForLink(const QByteArray &Parameter);
    // The program is ending: no link is opened from now on.
    void Stop() { FStopped = true; }

    // Opens Site as its browser choice says; a site window opened not minimised comes forward, with
    // Token, a launch's activation token, when the run comes from outside.
    void RunSite(TKestrunSite *Site, bool Minimized, const QByteArray &Token = QByteArray());
    void OpenInSystemBrowser(const QByteArray &URL, bool Minimized);
    // Says why a site's stored address cannot be opened, if it cannot.
    bool SiteAddressUsable(const TKestrunSite &Site);
    // Site windows need the web engine, which does not start as root with its sandbox on.
    bool SiteWindowsCanRun() const;
    // The site opens in a window of its own here (not in the system's browser, not refused).
    bool OpensInOwnWindow(const TKestrunSite &Site) const;

    const QList<TOpenBrowser> &OpenBrowsers() const { return FOpenBrowsers; }
    // Some open window's site has its open flag set.
    bool AnyBrowserOpen() const;
    bool HasWindow(const TKestrunSite *Site) const;
    // The window of Site that showed last, or null.
    TfBrowserWin *NewestWindow(const TKestrunSite *Site) const;
    // Destroys the newest window of Site without its close handling.
    void CloseNewestWindow(const TKestrunSite *Site);
    // Destroys the open windows whose pages run on Profile (a session's) without their close
    // handling: the session's data is to go.
    void CloseWindowsOn(const TWebProfile *Profile);
    // Destroys every window without its close handling (the program ends).
    void DropAll();
    // The placement of every open window into its site record.
    void StorePlacements();
    // The site's settings changed: its open windows compare as they are told from now on.
    void SendWatch(TKestrunSite *Site);
    // The site's icon changed: its open windows show Picture.
    void ShowSiteIcon(const TKestrunSite *Site, const QIcon &Picture);

    // The windows on screen now, to be raised over the main window once that one is shown.
    void KeepStartWindows();
    bool HasStartWindows() const { return !FStartWindows.isEmpty(); }
    void RaiseStartWindows();

signals:
    // A window of Site is about to be made: what the desktop matches it with is to be ready.
    void WindowOpening(TKestrunSite *Site);
    // A window showed for the first time and joined OpenBrowsers.
    void BrowserOpened(TKestrunSite *Site, TfBrowserWin *Window);
    // A window left OpenBrowsers: it closed, or it is about to be destroyed.
    void BrowserClosed(TKestrunSite *Site, TfBrowserWin *Window);
    void BrowserTitleChanged(TKestrunSite *Site, TfBrowserWin *Window, const QString &Title);
    // A window's page went to sleep or woke.
    void BrowserSleepChanged(TfBrowserWin *Window);
    // The monitor saw a change; it is noted in the site's watch (and saved).
    void SiteChangeNoted(TKestrunSite *Site, TfBrowserWin *Window);
    // ... and the user is to be told.
    void SiteContentChanged(TKestrunSite *Site, TfBrowserWin *Window);
    void ChangesAsked(TKestrunSite *Site, TfBrowserWin *Window);
    void WebNotificationArrived(TKestrunSite *Site, TfBrowserWin *Window, const QString &Title,
                                const QString &Text, const TShownReport &Shown);
    // A window moved, resized or changed its state: the sites are to be saved.
    void PlacementChanged();
    // A short note for the status bar.
    void StatusNote(const QString &Text);
    // The user wants the site of a link whose site is gone made again.
    void RecreateAsked(const QByteArray &Title, const QByteArray &URL);

private:
    // A link from outside: the site's open window comes forward, or the site runs.
    void RunFromOutside(TKestrunSite *Site, bool Minimized, const QByteArray &Token);
    void ReportSiteWindowsBlocked(const TKestrunSite *Site);
    void Bind(TfBrowserWin *Window);
    void Opened(TfBrowserWin *Window);
    void Closed(TfBrowserWin *Window);
    // What the window changed of its site's settings (zoom, mute), kept in the book and saved.
    void KeepFromWindow(TfBrowserWin *Window, const std::function<void(TSiteWatch &)> &Take);
    void ChangeNoted(TfBrowserWin *Window);
    void DropAt(qsizetype Index);
    void ForgetSite(TKestrunSite *Site);

    QWidget &FOwner;
    TDesktopServices &FServices;
    TWebSessions &FSessions;
    TSiteBook &FBook;
    TSiteIcons &FIcons;
    TSleepRules &FRules;
    TQuietHours &FQuiet;
    QList<TOpenBrowser> FOpenBrowsers;
    bool FRootReported = false; // the box about running as root was shown
    bool FStopped = false;
    QList<QPointer<QWidget>> FStartWindows;
};
