#pragma once

#include "core/KestruneClasses.h"
#include "core/SiteBook.h"
#include "core/SiteWatch.h"
#include "desktop/MessageBoxes.h"
#include "mainwindow/MainTray.h"
#include "mainwindow/ShortcutService.h"
#include "mainwindow/SiteRunner.h"

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QMainWindow>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TDesktopServices;
class TDownloads;
class TProgramSettings;
class TSessionKeeper;
class TQuietMenu;
class TSiteExchange;
class TSiteIcons;
class TVersionCheck;
class TWebSessions;
class TdmMain;
class TfBrowserWin;
class TfSiteDlg;

// The main window: the site list, its menus and boxes, and the program's start and end. The work
// is done by the objects it owns: the site book, the runner of the sites' windows, the tray, the
// site icons, the shortcuts, the settings, the update check and the site exchange.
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
    TfMainForm(TDesktopServices &Services, TWebSessions &Sessions, TdmMain &Images, TDownloads &Downloads,
               const QString &ProgramFolder, const QList<QByteArray> &Parameters, QWidget *Parent = nullptr,
               std::function<void(TfMainForm &)> BeforeParameters = {});
    ~TfMainForm() override; // FormDestroy

    // ---- State --------------------------------------------------------------------------------
    QString ProgramFolder; // always with a trailing '/'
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
    QLabel *lblNoSites = nullptr; // over the empty list: how to add the first site
    QStatusBar *sbStatusBar = nullptr;
    QLabel *sbStatusPanel0 = nullptr; // the open-browser count
    QLabel *sbStatusPanel1 = nullptr;

    // Main menu.
    QMenu *miKestrune = nullptr;
    QAction *miOptions = nullptr;
    // Do-not-disturb, in the Kestrune menu and the tray's.
    TQuietMenu *QuietMenu = nullptr;
    TQuietMenu *TrayQuietMenu = nullptr;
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
    QAction *miForgetData = nullptr;  // the selected site's session forgets its logins and data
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

    // ---- Start, hand-over, tray, end (Main.cpp) -------------------------------------------------
    // The handler of every link parameter, the program's own and those a later start hands over:
    // the runner opens it.
    using TWindowFor = TSiteRunner::TWindowFor;
    void OpenLink(const QByteArray &Parameter, TWindowFor When = TWindowFor::Now);
    void HideToTray();
    void ShowFromTray();
    void miQuitClick();     // "Quit Kestrune": the quit road with its question
    void miTrayQuitClick(); // "Quit" of the tray menu: the same road
    // SIGTERM, SIGINT and the session's end: saves and closes without a question.
    void QuitWithoutQuestions();
    // Writes sites.dat now; shows a failure unless the program is ending without questions.
    bool SaveSitesNow();
    // The desktop session asks its programs to save (a logout the user may still cancel): saves
    // without a box and goes on running.
    void SaveForSession();
    // Set once the main window has closed for good (the program is to end).
    bool Closed() const { return FClosed; }
    // The program's tray icon with its menu and balloons.
    TMainTray &Tray() { return *FTray; }
    const TMainTray &Tray() const { return *FTray; }
    TDesktopServices &Services() const { return FServices; }
    TWebSessions &WebSessions() const { return FWebSessions; }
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
    // Moves the selected site one place up (-1) or down (+1): list, tray menu and file.
    void MoveSelectedSite(int Step);
    // After a drag in the list: the collection and the tray menu take the list's order, saved.
    void FollowListOrder();

    // ---- Running sites (MainRun.cpp) ----------------------------------------------------------
    // Opens the sites and keeps their open windows.
    TSiteRunner &Runner() { return *FRunner; }
    void tbRunClick();
    void miRunDefaultBrowserClick();
    void miClosewindowClick();
    void pmSitePopup();
    void RunSite(TKestrunSite *Site, bool Minimized);

    // ---- Shortcuts (MainShortcuts.cpp) --------------------------------------------------------
    // The sites' shortcut files and dock pins.
    TShortcutService &Shortcuts() { return FShortcuts; }
    TSessionKeeper &SessionKeeper() { return *FSessionKeeper; }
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

protected:
    // The session's end (the session manager's last word reaches the application as a quit
    // event): saved and ended without questions.
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;
    void showEvent(QShowEvent *Event) override;

private:
    void CreateControls();
    // The hint over the list shows while the list is empty.
    void ShowEmptyListHint();
    void CreateMenus();
    void FormCreate(const QList<QByteArray> &Parameters,
                    const std::function<void(TfMainForm &)> &BeforeParameters);
    void LoadSitesAtStart();
    // Sites an import added to the book: into the list and the tray menu, then saved.
    void ShowImportedSites(const QList<TKestrunSite *> &Sites);
    // Lets go of a site that leaves the book: its row.
    void ForgetSite(TKestrunSite *Site);
    void ReportNotes(const QList<TSiteBook::TNote> &Notes);
    void RefreshRow(QTreeWidgetItem *Row, TKestrunSite &Site);
    // Shows a box unless the program is ending without questions.
    void Report(TMsgKind Kind, const QString &Text);
    // A site took its page's icon: saved, and shown in the list, the tray and its windows.
    void ShowPageIcon(TKestrunSite *Site, const QIcon &Picture);

    TDesktopServices &FServices;
    TWebSessions &FWebSessions;
    TdmMain &FImages;
    TDownloads &FDownloads;
    TSiteBook FBook;
    TShortcutService FShortcuts;
    TVersionCheck *FVersionCheck;   // a child of the window
    TSiteIcons *FIcons;             // a child of the window
    TProgramSettings *FSettings;    // a child of the window
    TSiteExchange *FExchange;       // a child of the window
    TSiteRunner *FRunner;           // a child of the window
    TMainTray *FTray;               // a child of the window
    TSessionKeeper *FSessionKeeper; // a child of the window
    bool FQuitting = false;         // a quit command is under way
    bool FQuiet = false;            // ending without questions
    bool FClosed = false;
    bool FCentred = false;
};
