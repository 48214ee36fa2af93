#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;
class TDesktopServices;
class TKestrunSite;
class TSiteBook;
class TSiteIcons;
class TSiteRunner;
class TfBrowserWin;

// Tray and list captions show titles as they are: '&' (and, in a menu that goes over D-Bus, '_')
// would otherwise become an access key.
QString MenuCaption(const QByteArray &Title, bool OverDBus = false);
QByteArray MenuCaptionText(const QString &Caption, bool OverDBus = false);

// The program's own tray icon and its menu: "Show Kestrune", one entry per site (in the book's
// order), one per open site window (the newest first), "Quit"; and the balloons that tell about a
// watched site's change or a page's own notification. The entries follow the book and the runner.
class TMainTray : public QObject
{
    Q_OBJECT

public:
    using TShownReport = std::function<void(bool Shown)>;

    // Owner: the main window, parent of the menu. The others are the program's and must outlive
    // the tray.
    TMainTray(QWidget &Owner, TDesktopServices &Services, TSiteBook &Book, TSiteIcons &Icons,
              TSiteRunner &Runner);

    QSystemTrayIcon *TrayIcon() const { return FTrayIcon; }
    QMenu *pmTray() const { return FMenu; }
    QAction *miShowMainApp() const { return FShowMainApp; }
    QAction *miTraySitesDelimiter() const { return FSitesDelimiter; }
    QAction *miTrayOpenedSitesDelimiter() const { return FOpenedSitesDelimiter; }
    QAction *N4() const { return FQuitDelimiter; }
    QAction *miTrayQuit() const { return FQuit; }

    // Whether the desktop shows tray icons at all.
    bool TrayAvailable() const;
    // Whether pmTray goes to a StatusNotifierItem host over D-Bus (its captions are made for it).
    bool TrayMenuOverDBus() const;
    void SetVisible(bool Visible);
    // Menu goes into the tray's menu, below the open windows and above "Quit".
    void AddMenu(QMenu *Menu);

    // The site entries of every site of the book, made anew.
    void FillSiteEntries();
    // A site's entry and an open window's; null when there is none.
    QAction *SiteEntry(const TKestrunSite *Site) const;
    QAction *OpenWindowEntry(const TfBrowserWin *Window) const;
    // A site's entry: its title, and when it last changed in this run.
    QString TraySiteCaption(const TKestrunSite &Site) const;
    void TraySiteClick(QAction *Item);
    void TrayOpenWindowClick(QAction *Item);
    // The site's picture changed: its entries show it.
    void ShowSiteIcon(const TKestrunSite *Site);

    // The balloon that tells that a watched site changed.
    void SiteContentChanged(TKestrunSite *Site, TfBrowserWin *Window);
    // A page's own notification from a window whose tray icon is not in view.
    void SiteWebNotification(TKestrunSite *Site, TfBrowserWin *Window, const QString &Title,
                             const QString &Text, const TShownReport &Shown);
    // What a click on a balloon does: asks for the changes of ChangedSite when it is still there
    // and has any, else brings Window forward.
    void BalloonClicked(TfBrowserWin *Window, TKestrunSite *ChangedSite);

signals:
    // "Show Kestrune", or a click on the icon.
    void ShowMainAsked();
    void QuitAsked();
    // The user wants to see what changed on Site.
    void ChangesAsked(TKestrunSite *Site);
    // A balloon was shown on the tray icon.
    void BalloonShown(const QString &Title, const QString &Text);

private:
    void CreateMenu(QWidget &Owner);
    QAction *CreateSiteEntry(TKestrunSite &Site);
    void SiteAdded(TKestrunSite *Site);
    void SiteChanged(TKestrunSite *Site);
    void OrderSiteEntries();
    void ForgetSite(TKestrunSite *Site);
    void BrowserOpened(TKestrunSite *Site, TfBrowserWin *Window);
    void BrowserClosed(TfBrowserWin *Window);
    void BrowserTitleChanged(TKestrunSite *Site, TfBrowserWin *Window, const QString &Title);
    void ShowBalloon(TfBrowserWin *Window, const QString &Title, const QString &Text,
                     const QString &NotificationTitle, TKestrunSite *ChangedSite, TShownReport Shown);

    TDesktopServices &FServices;
    TSiteBook &FBook;
    TSiteIcons &FIcons;
    TSiteRunner &FRunner;
    QSystemTrayIcon *FTrayIcon = nullptr; // a child of the tray
    QMenu *FMenu = nullptr;               // a child of the owner
    QAction *FShowMainApp = nullptr;
    QAction *FSitesDelimiter = nullptr;
    QAction *FOpenedSitesDelimiter = nullptr;
    QAction *FQuitDelimiter = nullptr;
    QAction *FQuit = nullptr;
    QHash<const TKestrunSite *, QPointer<QAction>> FSiteEntries;
    struct TWindowEntry
    {
        QPointer<TfBrowserWin> Window;
        QPointer<QAction> Entry;
        std::optional<QString> Title; // the page's, once it has told one
    };
    QList<TWindowEntry> FWindowEntries;
    // An open window's entry: its site's title, its page's and whether it sleeps.
    void ShowWindowEntry(const TWindowEntry &Record);
    // The window of the site that the icon's last balloon told about, and the site when the
    // balloon was about a change.
    QPointer<TfBrowserWin> FBalloonWindow;
    TKestrunSite *FBalloonSite = nullptr;
};
