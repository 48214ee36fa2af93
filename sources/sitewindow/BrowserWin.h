#pragma once

#include "core/SiteWatch.h"
#include "monitor/SiteMonitor.h"

#include <QIcon>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QStatusBar;
class QSystemTrayIcon;
class QWebEngineNewWindowRequest;
class TEmbeddedWB;
class TDesktopServices;
class TKestrunSite;
class TMonitorHost;
class TPageTools;
class TPlacementKeeper;
class TQuietHours;
class TSiteTrayIcon;
class TSleepKeeper;
class TSleepRules;
class TWebProfile;

// The window in which one site runs: the page above a one-line status bar. Its parts: its own tray
// icon with the menu and the unread count, the change monitor of the site, and the keeping of its
// placement in the site record.
class TfBrowserWin : public QWidget
{
    Q_OBJECT

public:
    // The profile (the session) its pages run on.
    TWebProfile &Profile() const { return FProfile; }
    // Shown learns whether the notification showed; a receiver that does not show it may leave it.
    using TShownReport = std::function<void(bool Shown)>;

    static inline const QString NamePrefix = QStringLiteral("fKestruneBrowserWindow_");

    // The window is destroyed with Owner, but stays a window of its own: hiding or minimising the
    // owner leaves it where it is. Site must outlive the window. An icon file that cannot be read
    // leaves the window with the program's icon.
    // Services: the desktop's; Profile: the one the page and its popups are made on. Both must
    // outlive the window.
    TfBrowserWin(QObject *Owner, const QString &IconFile, TKestrunSite *Site, TDesktopServices &Services,
                 TWebProfile &Profile);
    ~TfBrowserWin() override;

    // What the monitor compares: the page's source (the default) or its visible text.
    // Also the page's zoom, whether it runs on out of sight and whether it is muted.
    void SetWatch(const TSiteWatch &Watch);
    // When its page sleeps out of sight, and do-not-disturb; without them (null) the page never
    // sleeps and every message goes out. Both must outlive the window.
    void SetBackground(TSleepRules *Rules, TQuietHours *Quiet);
    // The page sleeps (frozen or unloaded) while the window is out of sight.
    TSleepKeeper &Sleep() const { return *FSleep; }
    bool Sleeping() const;
    // The site's pages make no sound and its messages do not go out; on the window's menus.
    QAction *MuteAction() const { return FMute; }
    const TSiteWatch &Watch() const { return FWatch; }
    // The page's visible text at the reading before the last one and at the last one: before and
    // after a change the monitor has just reported.
    const QString &PreviousText() const;
    const QString &CurrentText() const;

    void ShowBrowserWindow();
    void ShowAndActivate();
    // For a launch from outside (a launcher, a dock, a later start): shown, a minimised window
    // restored to the state it had, and brought forward with the launch's activation token.
    void BringForward(const QByteArray &Token);
    void MinimizeOrHide();
    // The window's state and bounds into its site record, as its close does (also for a window
    // that is still open when the program ends).
    // True when the record changed.
    bool StorePlacement();
    // To the window's tray icon; where the desktop has no tray, the window minimises instead.
    void HideToTray();

    TKestrunSite *Site() const { return FSite; }
    TEmbeddedWB *WebBrowser() const { return FWebBrowser; }
    QStatusBar *StatusBar() const { return FStatusBar; }
    // Find in page, zoom and print.
    TPageTools *PageTools() const { return FPageTools; }
    QSystemTrayIcon *BrowserTrayIcon() const;
    QMenu *pmBrowserTray() const;
    QAction *miShowBrowserWin() const;
    QAction *Closewindow1() const;
    QAction *HideToTrayAction() const { return FHideToTray; }
    TSiteMonitor &Monitor();
    const QIcon &SiteIcon() const { return FIcon; }
    // A new picture for the window, its taskbar entry and its tray icon.
    void SetSiteIcon(const QIcon &Icon);
    // The count of unread items the page's title begins with ("(3) Inbox"), shown on the tray icon
    // and the dock's entry of the site; 0 when none.
    int UnreadCount() const;

    // Handlers of the tray icon and its menu.
    void BrowserTrayIconClick() { ShowAndActivate(); }
    void miShowBrowserWinClick() { ShowBrowserWindow(); }
    void Closewindow1Click();

    bool TrayAvailable() const;

signals:
    // The window showed for the first time; its page starts loading now.
    void BrowserOpened();
    // The window closed for good (hidden to its tray icon, it is still open).
    void BrowserClosed();
    // The page's title; the window's caption is made from it.
    void TitleChanged(const QString &Title);
    // Every change the monitor sees, whichever tray shows its balloon.
    void ChangeNoted();
    // A change the monitor saw while the window has no tray icon of its own in view to tell of it.
    void ContentChanged();
    // A click on the window's own change balloon: what changed is to be shown. With nobody
    // listening, the click brings the window forward.
    void ChangesAsked();
    // The user zoomed the page: the new zoom is the watch's.
    void ZoomChanged();
    // The user muted the site or made it heard again from the window: the watch's now.
    void MuteChanged();
    // The page went to sleep or woke.
    void SleepChanged();
    // The page declared its icon (told once the page has loaded, and again when it changes).
    void PageIconFound(const QUrl &Url);
    // The window was moved, resized, maximised or restored, and has settled: its placement is in
    // the site record now (so that a lost display or a crash does not lose it).
    void PlacementChanged();
    // What the window and its monitor do, step by step.
    void Traced(const QString &Text);
    // A web notification of the site while the window has no tray icon of its own in view.
    void WebNotificationArrived(const QString &Title, const QString &Text,
                                const TfBrowserWin::TShownReport &Shown);
    // The balloon shown on the window's own tray icon in a tray (the change report or a web
    // notification).
    void BalloonShown(const QString &Title, const QString &Text);

protected:
    void showEvent(QShowEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;
    void changeEvent(QEvent *Event) override;
    void moveEvent(QMoveEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;

private:
    // Shows the window; a minimised one gets its state back, plus Restored.
    void ShowRestored(Qt::WindowStates Restored);
    void AssignUniqueName();
    void FormShow();
    void StartNavigation();
    void FormClose();
    // A tray-icon site's window that was minimised goes to its tray icon where there is a tray.
    void MinimizedToTray();
    void WebBrowserTitleChange(const QString &Title);
    void WebBrowserStatusTextChange(const QString &Text);
    void OpenPopup(QWebEngineNewWindowRequest &Request);
    void BalloonClicked(bool Change);
    void WebNotification(const QString &Title, const QString &Text, const TShownReport &Shown,
                         const std::function<void(bool Clicked)> &Ended);
    // Sends a message of the site to the desktop's notification service, when there is one.
    // Change: a click shows what changed; else it brings the window forward. Ended: the page's
    // notification hears the click or the close.
    bool NotifyOnDesktop(const QString &Title, const QString &Text, bool Change, const TShownReport &Shown,
                         const std::function<void(bool Clicked)> &Ended);
    void MonitorSawChange();
    bool TrayIconWanted() const;
    // No message of the site goes out: it is muted, or do-not-disturb is on.
    bool Silenced() const;
    void SetMuted(bool Muted);

    TKestrunSite *FSite;
    TDesktopServices &FServices;
    TWebProfile &FProfile;
    bool FFirstShow = true;
    bool FCloseRequested = false;
    // Set while a window hidden from the minimised state comes back: the window manager may still
    // report the old iconic state on the way, which must not send the window to the tray again.
    bool FRestoring = false;
    static constexpr int RestoreSettleTime = 1500;
    Qt::WindowStates FStateBeforeFullScreen;
    QIcon FIcon;
    TEmbeddedWB *FWebBrowser = nullptr;
    QStatusBar *FStatusBar = nullptr;
    TPageTools *FPageTools = nullptr;
    QAction *FHideToTray = nullptr;
    QAction *FMute = nullptr;
    TSleepKeeper *FSleep = nullptr;
    QPointer<TQuietHours> FQuiet;
    TSiteWatch FWatch;
    std::unique_ptr<TSiteTrayIcon> FTray;
    std::unique_ptr<TPlacementKeeper> FPlacement;
    std::unique_ptr<TMonitorHost> FMonitorHost;
};

// A window the page opened itself (a sign-in window): the same profile, no site record, no monitor.
// It goes with Opener.
class TfBrowserPopup : public QWidget
{
    Q_OBJECT

public:
    // Profile: the opener's, which the request's page needs; it must outlive the window.
    TfBrowserPopup(QWidget *Opener, QWebEngineNewWindowRequest &Request, TDesktopServices &Services,
                   TWebProfile &Profile);
    ~TfBrowserPopup() override;
    TEmbeddedWB *WebBrowser() const { return FWebBrowser; }

private:
    TDesktopServices &FServices;
    TWebProfile &FProfile;
    TEmbeddedWB *FWebBrowser = nullptr;
};
