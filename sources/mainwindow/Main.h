#pragma once

#include "core/KestruneClasses.h"
#include "core/SiteBook.h"
#include "core/SiteWatch.h"
#include "desktop/MessageBoxes.h"
#include "mainwindow/ShortcutService.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QSystemTrayIcon;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TDesktopServices;
class TDownloads;
class TProgramSettings;
class TSiteExchange;
class TSiteIcons;
class TVersionCheck;
class TWebProfile;
class TdmMain;
class TfBrowserWin;
class TfSiteDlg;

// One open browser window of a site. The window belongs to the main window; the site record does
// not belong to the record.
struct TOpenBrowser
{
    TKestrunSite *Site = nullptr;
    QPointer<QWidget> Window;   // a TfBrowserWin
    QPointer<QAction> MenuItem; // its entry in pmTray
};

// True when both texts are equal once the ASCII letters A-Z are turned into a-z; nothing else is folded.

// Tray and list captions show titles as they are: '&' (and, in a menu that goes over D-Bus, '_')
// would otherwise become an access key.
QString MenuCaption(const QByteArray &Title, bool OverDBus = false);
QByteArray MenuCaptionText(const QString &Caption, bool OverDBus = false);

// The main window: the site list, its commands, the tray menu and the program's start and end.
class TfMainForm : public QMainWindow
{
    Q_OBJECT

public:
    // ProgramFolder: the data folder ("sites.dat" and "Icons"); Parameters: the program's own
    // command line, each handed to OpenLink once the sites are listed. BeforeParameters, when
    // given, runs right before them: the place to start taking a later start's hand-overs, so
    // that a box shown for one of our own links does not keep a later start waiting.
    // Services: the desktop's; Profile: the one the site windows are made on; Images: the built-in
    // pictures and the site icons; Downloads: what the window and its dialogs fetch goes through it.
    // All are for the program's whole run and must outlive the window.
    TfMainForm(TDesktopServices &Services, TWebProfile &Profile, TdmMain &Images, TDownloads &Downloads,
               const QString &ProgramFolder, const QList<QByteArray> &Parameters, QWidget *Parent = nullptr,
               std::function<void(TfMainForm &)> BeforeParameters = {});
    ~TfMainForm() override; // FormDestroy

    // ---- State --------------------------------------------------------------------------------
    QString ProgramFolder; // always with a trailing '/'
    QList<TOpenBrowser> OpenBrowsers;
    // The sites and their settings, with the files they are kept in.
    TSiteBook &SiteBook() { return FBook; }
    const TSiteBook &SiteBook() const { return FBook; }
    // "What changed": the site's last changes in a window of their own.
    void ShowChanges(TKestrunSite *Site);

    // ---- Controls -----------------------------------------------------------------------------
    QToolBar *tlbMain = nullptr;
    QToolButton *tbRun = nullptr;
    QToolButton *tbShortCut = nullptr;
    QToolButton *tbAdd = nullptr;
    QToolButton *tbEdit = nullptr;
    QToolButton *tbRemove = nullptr;
    QToolButton *tbMoveUp = nullptr;
    QToolButton *tbMoveDown = nullptr;
    QTreeWidget *lvSites = nullptr;
    QStatusBar *sbStatusBar = nullptr;
    QLabel *sbStatusPanel0 = nullptr; // the open-browser count
    QLabel *sbStatusPanel1 = nullptr;
    QSystemTrayIcon *TrayIcon = nullptr;

    // Main menu.
    QMenu *miKestrune = nullptr;
    QAction *miOptions = nullptr;
    QAction *N1 = nullptr;
    QAction *miQuit = nullptr;
    QMenu *miSite = nullptr;
    QAction *miAddNewSite = nullptr;
    QAction *miModifySite = nullptr;
    QAction *N2 = nullptr;
    QAction *miRemoveSite = nullptr;
    QAction *N3 = nullptr;
    QAction *miOpen = nullptr;
    QAction *miOpenDefault = nullptr;
    QAction *miWhatChanged = nullptr; // the selected site's last changes
    QAction *miSitePopupChanges = nullptr;
    QAction *N11 = nullptr;
    QAction *miExportSites = nullptr; // the site list to a JSON file
    QAction *miImportSites = nullptr; // ... and back
    QMenu *miHelp = nullptr;
    QAction *miAbout = nullptr;
    QAction *N10 = nullptr;
    QAction *miKestrunewebsite = nullptr;

    // Drop-down of "Run".
    QMenu *pmRun = nullptr;
    QAction *Run1 = nullptr;
    QAction *miRunDefaultBrowser = nullptr;

    // Menu of "Shortcut". Every shortcut entry carries its place (1-4) in data().
    QMenu *pmShortcut = nullptr;
    QAction *miShortcut_StartMenu = nullptr;
    QAction *miShortcut_Desktop = nullptr;
    QAction *miShortcut_QuickLaunch = nullptr;
    QAction *N5 = nullptr;
    QAction *miShortcut_WindowsStart = nullptr;

    // Context menu of the list.
    QMenu *pmSite = nullptr;
    QAction *miSitePopupRun = nullptr;
    QAction *N7 = nullptr;
    QMenu *Shortcut1 = nullptr;
    QAction *Startmenu1 = nullptr;
    QAction *Desktop1 = nullptr;
    QAction *Quicklaunch1 = nullptr;
    QAction *N9 = nullptr;
    QAction *Windowsstartup1 = nullptr;
    QAction *N8 = nullptr;
    QAction *miClosewindow = nullptr;
    QAction *N6 = nullptr;
    QAction *miSiteProperties = nullptr;

    // Menu of the tray icon: site entries between the two delimiters, open windows after the second.
    QMenu *pmTray = nullptr;
    QAction *miShowMainApp = nullptr;
    QAction *miTraySitesDelimiter = nullptr;
    QAction *miTrayOpenedSitesDelimiter = nullptr;
    QAction *N4 = nullptr;
    QAction *miTrayQuit = nullptr;

    // ---- Start, hand-over, tray, end (Main.cpp) -------------------------------------------------
    // When a link's site window is made: at once, or (for a link handed over by a later start)
    // from the event loop, right after the later start has had its answer. Every box a link
    // brings comes before that answer either way.
    enum class TWindowFor
    {
        Now,
        AfterAnswer
    };
    void OpenLink(const QByteArray &Parameter, TWindowFor When = TWindowFor::Now);
    void HideToTray();
    void ShowFromTray();
    bool AnyBrowserOpen() const;
    void miShowMainAppClick() { ShowFromTray(); }
    void miQuitClick();     // "Quit Kestrune": the quit road with its question
    void miTrayQuitClick(); // "Quit" of the tray menu: the same road
    // SIGTERM, SIGINT and the session's end: saves and closes without a question.
    void QuitWithoutQuestions();
    // The placement of every open site window into its site record (saved with the sites).
    void StoreOpenWindowPlacements();
    // Writes sites.dat now; shows a failure unless the program is ending without questions.
    bool SaveSitesNow();
    // The desktop session asks its programs to save (a logout the user may still cancel): saves
    // without a box and goes on running.
    void SaveForSession();
    // Set once the main window has closed for good (the program is to end).
    bool Closed() const { return FClosed; }
    bool TrayAvailable() const;
    // Whether pmTray goes to a StatusNotifierItem host over D-Bus (its captions are made for it).
    bool TrayMenuOverDBus() const;
    TDesktopServices &Services() const { return FServices; }
    TWebProfile &WebProfile() const { return FWebProfile; }
    TdmMain &Images() const { return FImages; }

    // ---- Site list (MainSites.cpp) ------------------------------------------------------------
    void FillSiteList();
    void lvSitesSelectItem(QTreeWidgetItem *Item, bool Selected);
    void lvSitesDblClick();
    void tbAddClick();
    void tbEditClick();
    void tbRemoveClick();
    void AddSite(const QByteArray &Title, const QByteArray &URL);
    void EditSite(QTreeWidgetItem *Row);
    void RemoveSite(QTreeWidgetItem *Row);
    TKestrunSite *RowSite(const QTreeWidgetItem *Row) const;
    QTreeWidgetItem *SelectedRow() const;
    TKestrunSite *SelectedSite() const;
    // "Open browsers: N" or "No open browsers" in the first status panel.
    void UpdateOpenBrowserCount();
    // Takes record Index out of OpenBrowsers: its tray entry goes and its window is destroyed
    // without its close handling.
    void DropOpenBrowser(int Index);

    // ---- Running sites, the tray's site entries (MainRun.cpp) --------------------------------
    void tbRunClick();
    void miRunDefaultBrowserClick();
    void miClosewindowClick();
    void pmSitePopup();
    void TraySiteClick(QAction *Item);
    void RunSite(TKestrunSite *Site, bool Minimized);
    // Says why a site's stored address cannot be opened, if it cannot.
    bool SiteAddressUsable(const TKestrunSite &Site);
    void OpenInSystemBrowser(const QByteArray &URL, bool Minimized);
    // Site windows need the web engine, which does not start as root with its sandbox on.
    bool SiteWindowsCanRun() const;
    // The site opens in a window of its own here (not in the system's browser, not refused).
    bool OpensInOwnWindow(const TKestrunSite &Site) const;
    void ReportSiteWindowsBlocked(const TKestrunSite *Site);
    // The five events of a browser window, and the open-window entries of the tray menu.
    void BrowserOpened(TKestrunSite *Site, TfBrowserWin *Window);
    void BrowserClosed(TKestrunSite *Site, TfBrowserWin *Window);
    void BrowserTitleChanged(TKestrunSite *Site, TfBrowserWin *Window, const QString &Title);
    void SiteContentChanged(TKestrunSite *Site, TfBrowserWin *Window);
    void SiteChangeNoted(TKestrunSite *Site, TfBrowserWin *Window);
    // The user zoomed a site's page: the zoom is kept for the site's next windows and runs.
    void SiteZoomChanged(TKestrunSite *Site, TfBrowserWin *Window);
    // Moves the selected site one place up (-1) or down (+1): list, tray menu and file.
    void MoveSelectedSite(int Step);
    // After a drag in the list: the collection and the tray menu take the list's order, saved.
    void FollowListOrder();
    // The tray menu's site entries in the collection's order.
    void OrderTraySiteEntries();
    // A site's tray entry: its title, and when it last changed in this run.
    QString TraySiteCaption(const TKestrunSite &Site) const;
    void TrayOpenWindowClick(QAction *Item);
    // A page's own notification from a window whose tray icon is not in view.
    void SiteWebNotification(TKestrunSite *Site, TfBrowserWin *Window, const QString &Title,
                             const QString &Text, const std::function<void(bool Shown)> &Shown);

    // ---- Shortcuts (MainShortcuts.cpp) --------------------------------------------------------
    // The sites' shortcut files and dock pins.
    TShortcutService &Shortcuts() { return FShortcuts; }
    void miShortcut_WindowsStartClick(QAction *Item);
    // The Quick launch commands are offered only where the desktop has a dock with favourites.
    void SetUpQuickLaunchCommands();
    void PrepareShortcutBoxes(TfSiteDlg &Dialog);

    // ---- Settings, update check, small dialogs (MainSettings.cpp) ----------------------------
    // The program's settings: minimised start, autostart entry.
    TProgramSettings &Settings() { return *FSettings; }
    void ShowOptions();
    // The weekly question for a newer version.
    TVersionCheck &VersionCheck() { return *FVersionCheck; }
    void miOptionsClick();
    void miAboutClick();
    void miKestrunewebsiteClick();

    // ---- The site list as a JSON file (MainExport.cpp) ---------------------------------------
    void miExportSitesClick(); // asks for the file
    void miImportSitesClick();
    // Writes the list to a file and reads it back; imported sites are listed and saved at once.
    TSiteExchange &SiteExchange() { return *FExchange; }

    // ---- Pictures -----------------------------------------------------------------------------
    void ApplyMenuImages(); // at start: the tool bar and menu images
    // The site icons and the icons sites get from their pages.
    TSiteIcons &SiteIcons() { return *FIcons; }

signals:
    // The main window closed for good: the program ends.
    void FormClosed();
    // A balloon was shown on TrayIcon.
    void BalloonShown(const QString &Title, const QString &Text);

protected:
    // The session's end (the session manager's last word reaches the application as a quit
    // event): saved and ended without questions.
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;
    void showEvent(QShowEvent *Event) override;

private:
    void CreateControls();
    void CreateMenus();
    void FormCreate(const QList<QByteArray> &Parameters,
                    const std::function<void(TfMainForm &)> &BeforeParameters);
    void LoadSitesAtStart();
    // Sites an import added to the book: into the list and the tray menu, then saved.
    void ShowImportedSites(const QList<TKestrunSite *> &Sites);
    // Lets go of a site that leaves the book: its row, tray entry, windows and last balloon.
    void ForgetSite(TKestrunSite *Site);
    void ReportNotes(const QList<TSiteBook::TNote> &Notes);
    void RaiseStartWindows();
    QAction *CreateTraySiteEntry(TKestrunSite &Site, int Image);
    void RefreshRow(QTreeWidgetItem *Row, TKestrunSite &Site);
    // Shows a box unless the program is ending without questions.
    void Report(TMsgKind Kind, const QString &Text);
    // A balloon about Window's site: on TrayIcon, or as a desktop notification titled
    // NotificationTitle. A click on it brings Window forward, or for a change of ChangedSite shows
    // what changed. Shown, when given, learns whether the balloon showed.
    void ShowBalloon(TfBrowserWin *Window, const QString &Title, const QString &Text,
                     const QString &NotificationTitle, TKestrunSite *ChangedSite = nullptr,
                     std::function<void(bool Shown)> Shown = {});
    // What a click on a balloon does: shows the changes of ChangedSite when it is still there and
    // has any, else brings Window forward.
    void BalloonClicked(TfBrowserWin *Window, TKestrunSite *ChangedSite);
    // A site took its page's icon: saved, and shown in the list, the tray and its windows.
    void ShowPageIcon(TKestrunSite *Site, const QIcon &Picture);

    TDesktopServices &FServices;
    TWebProfile &FWebProfile;
    TdmMain &FImages;
    TDownloads &FDownloads;
    TSiteBook FBook;
    TShortcutService FShortcuts;
    TVersionCheck *FVersionCheck; // a child of the window
    TSiteIcons *FIcons;           // a child of the window
    TProgramSettings *FSettings;  // a child of the window
    TSiteExchange *FExchange;     // a child of the window
    bool FRootReported = false;   // the box about running as root was shown
    bool FQuitting = false;       // a quit command is under way
    bool FQuiet = false;          // ending without questions
    bool FClosed = false;
    bool FCentred = false;
    // Site windows opened by the program's own link parameters, to be raised over this window once
    // it is on screen.
    QList<QPointer<QWidget>> FStartWindows;
    // The window (a TfBrowserWin) of the site that TrayIcon's last balloon told about.
    QPointer<QWidget> FBalloonWindow;
    TKestrunSite *FBalloonSite = nullptr; // the site of the last change balloon, if it was one
};
