#include "mainwindow/Main.h"
#include "desktop/DesktopServices.h"
#include "desktop/WaylandWindows.h"
#include "engine/WebSessions.h"
#include "mainwindow/MainTray.h"
#include "mainwindow/ProgramSettings.h"
#include "mainwindow/QuietMenu.h"
#include "mainwindow/SessionKeeper.h"
#include "mainwindow/SiteExchange.h"
#include "mainwindow/SiteIcons.h"
#include "mainwindow/SiteRunner.h"
#include "mainwindow/VersionCheck.h"
#include "sitewindow/BrowserWin.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>

namespace {

QToolButton *AddToolButton(QToolBar *Bar, const QString &Name, const QString &Caption, const QString &Hint)
{
    auto *Button = new QToolButton(Bar);
    Button->setObjectName(Name);
    Button->setText(Caption);
    Button->setToolTip(Hint);
    Button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    Button->setAutoRaise(true);
    Bar->addWidget(Button);
    return Button;
}

QAction *AddEntry(QMenu *Menu, const QString &Name, const QString &Caption)
{
    QAction *Entry = Menu->addAction(Caption);
    Entry->setObjectName(Name);
    return Entry;
}

QAction *AddSeparator(QMenu *Menu, const QString &Name)
{
    QAction *Separator = Menu->addSeparator();
    Separator->setObjectName(Name);
    return Separator;
}

} // namespace

TfMainForm::TfMainForm(TDesktopServices &Services, TWebSessions &Sessions, TdmMain &Images,
                       TDownloads &Downloads, const QString &Folder, const QList<QByteArray> &Parameters,
                       QWidget *Parent, std::function<void(TfMainForm &)> BeforeParameters)
    : QMainWindow(Parent), FServices(Services), FWebSessions(Sessions), FImages(Images),
      FDownloads(Downloads), FBook(Folder), FShortcuts(Services, FBook.Folder(), this)
{
    // The book keeps the folder with its trailing '/'.
    ProgramFolder = FBook.Folder();
    CreateControls();
    CreateMenus();
    connect(&FBook, &TSiteBook::SiteRemoving, this, &TfMainForm::ForgetSite);
    FVersionCheck = new TVersionCheck(FServices, FDownloads, this);
    FIcons = new TSiteIcons(FImages, FDownloads, FBook, ProgramFolder, this);
    connect(FIcons, &TSiteIcons::PageIconTaken, this, &TfMainForm::ShowPageIcon);
    FSettings = new TProgramSettings(
        FServices, *FVersionCheck, [this] { return FShortcuts.ExecutableFile(); }, this);
    FExchange = new TSiteExchange(
        FBook, *FIcons, [this](TMsgKind Kind, const QString &Text) { Report(Kind, Text); }, this);
    connect(FExchange, &TSiteExchange::SitesImported, this, &TfMainForm::ShowImportedSites);
    FRunner = new TSiteRunner(*this, FServices, FWebSessions, FBook, *FIcons, FSettings->SleepRules(),
                              FSettings->Quiet());
    FSessionKeeper = new TSessionKeeper(*this, FServices, FWebSessions, FBook, *FRunner);
    connect(FRunner, &TSiteRunner::BrowserOpened, this, &TfMainForm::UpdateOpenBrowserCount);
    // Docks, the overview and notifications name a site's window after the site's own desktop entry,
    // which is there before the window is.
    connect(FRunner, &TSiteRunner::WindowOpening, this,
            [this](TKestrunSite *Site) { FShortcuts.KeepAppEntry(*Site); });
    connect(FRunner, &TSiteRunner::BrowserClosed, this, &TfMainForm::UpdateOpenBrowserCount);
    // "What changed..." may have something to show now.
    connect(FRunner, &TSiteRunner::SiteChangeNoted, this,
            [this] { lvSitesSelectItem(SelectedRow(), SelectedRow() != nullptr); });
    connect(FRunner, &TSiteRunner::PlacementChanged, this, [this] { SaveSitesNow(); });
    connect(FRunner, &TSiteRunner::StatusNote, sbStatusPanel1, &QLabel::setText);
    connect(FRunner, &TSiteRunner::RecreateAsked, this, &TfMainForm::AddSite);
    FTray = new TMainTray(*this, FServices, FBook, *FIcons, *FRunner);
    connect(FTray, &TMainTray::ShowMainAsked, this, &TfMainForm::ShowFromTray);
    connect(FTray, &TMainTray::QuitAsked, this, &TfMainForm::miTrayQuitClick);
    connect(FTray, &TMainTray::ChangesAsked, this, &TfMainForm::ShowChanges);
    QuietMenu = new TQuietMenu(*this, FSettings->Quiet(), FServices);
    miKestrune->insertMenu(N1, QuietMenu->Menu());
    TrayQuietMenu = new TQuietMenu(*this, FSettings->Quiet(), FServices);
    FTray->AddMenu(TrayQuietMenu->Menu());
    // 460 x 390 below the menu bar: tool bar, list and status bar.
    resize(460, 390 + menuBar()->sizeHint().height());
    if (qApp)
        qApp->installEventFilter(this);
    FormCreate(Parameters, BeforeParameters);
}

void TfMainForm::CreateControls()
{
    setObjectName(QStringLiteral("fMainForm"));
    setWindowTitle(QStringLiteral("Kestrune"));
    // Window menu and minimise, no maximise; the close box hides to the tray.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    tlbMain = new QToolBar(this);
    // QMainWindow's own menu of tool bars would show an empty menu here: the one bar cannot be hidden.
    tlbMain->setContextMenuPolicy(Qt::PreventContextMenu);
    tlbMain->setObjectName(QStringLiteral("tlbMain"));
    tlbMain->setMovable(false);
    tlbMain->setFloatable(false);
    tlbMain->setIconSize(QSize(16, 16));
    tlbMain->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tlbMain->toggleViewAction()->setEnabled(false);
    addToolBar(Qt::TopToolBarArea, tlbMain);

    tbRun = AddToolButton(tlbMain, QStringLiteral("tbRun"), QStringLiteral("Run"),
                          QStringLiteral("Open selected site in browser"));
    tlbMain->addSeparator();
    tbShortCut = AddToolButton(tlbMain, QStringLiteral("tbShortCut"), QStringLiteral("Shortcut"),
                               QStringLiteral("Create shortcut for selected site"));
    tlbMain->addSeparator();
    tbAdd = AddToolButton(tlbMain, QStringLiteral("tbAdd"), QStringLiteral("Add"),
                          QStringLiteral("Add new site"));
    tbEdit = AddToolButton(tlbMain, QStringLiteral("tbEdit"), QStringLiteral("Edit"),
                           QStringLiteral("Modify selected site"));
    tbRemove = AddToolButton(tlbMain, QStringLiteral("tbRemove"), QStringLiteral("Remove"),
                             QStringLiteral("Remove selected site"));
    tlbMain->addSeparator();
    tbMoveUp = AddToolButton(tlbMain, QStringLiteral("tbMoveUp"), QStringLiteral("Up"),
                             QStringLiteral("Move selected site up"));
    tbMoveDown = AddToolButton(tlbMain, QStringLiteral("tbMoveDown"), QStringLiteral("Down"),
                               QStringLiteral("Move selected site down"));
    // Pictures only: with their captions the tool bar would not fit the window.
    for (QToolButton *Button : {tbMoveUp, tbMoveDown})
        Button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    tbMoveUp->setEnabled(false);
    tbMoveDown->setEnabled(false);

    lvSites = new QTreeWidget(this);
    lvSites->setObjectName(QStringLiteral("lvSites"));
    lvSites->setColumnCount(3);
    lvSites->setHeaderLabels({QStringLiteral("Site"), QStringLiteral("URL"), QStringLiteral("Watched")});
    lvSites->setColumnWidth(0, 180);
    lvSites->setColumnWidth(1, 170);
    lvSites->setColumnWidth(2, 90);
    lvSites->setRootIsDecorated(false);
    lvSites->setItemsExpandable(false);
    lvSites->setUniformRowHeights(true);
    lvSites->setSelectionMode(QAbstractItemView::SingleSelection);
    lvSites->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvSites->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvSites->setIconSize(QSize(16, 16));
    lvSites->setSortingEnabled(false);
    lvSites->header()->setSectionsClickable(false);
    lvSites->header()->setSectionsMovable(false);
    // Rows can be dragged into another order (never into one another: rows take no drops).
    lvSites->setDragDropMode(QAbstractItemView::InternalMove);
    lvSites->setDefaultDropAction(Qt::MoveAction);
    lvSites->setContextMenuPolicy(Qt::CustomContextMenu);
    setCentralWidget(lvSites);
    lblNoSites = new QLabel(QStringLiteral("No sites yet.\nAdd your first one with Add (or the Insert key)."),
                            lvSites->viewport());
    lblNoSites->setObjectName(QStringLiteral("lblNoSites"));
    lblNoSites->setAlignment(Qt::AlignCenter);
    lblNoSites->setWordWrap(true);
    lblNoSites->setForegroundRole(QPalette::PlaceholderText);
    lblNoSites->setAttribute(Qt::WA_TransparentForMouseEvents);
    lvSites->viewport()->installEventFilter(this);

    sbStatusBar = new QStatusBar(this);
    sbStatusBar->setObjectName(QStringLiteral("sbStatusBar"));
    sbStatusPanel0 = new QLabel(sbStatusBar);
    sbStatusPanel0->setMinimumWidth(150);
    sbStatusPanel1 = new QLabel(sbStatusBar);
    sbStatusPanel1->setMinimumWidth(50);
    sbStatusBar->addWidget(sbStatusPanel0);
    sbStatusBar->addWidget(sbStatusPanel1);
    setStatusBar(sbStatusBar);
}

void TfMainForm::CreateMenus()
{
    QMenuBar *Bar = menuBar();

    miKestrune = Bar->addMenu(QStringLiteral("Kestrune"));
    miKestrune->setObjectName(QStringLiteral("miKestrune"));
    miOptions = AddEntry(miKestrune, QStringLiteral("miOptions"), QStringLiteral("Options..."));
    N1 = AddSeparator(miKestrune, QStringLiteral("N1"));
    miQuit = AddEntry(miKestrune, QStringLiteral("miQuit"), QStringLiteral("Quit Kestrune"));

    miSite = Bar->addMenu(QStringLiteral("Site"));
    miSite->setObjectName(QStringLiteral("miSite"));
    miAddNewSite = AddEntry(miSite, QStringLiteral("miAddNewSite"), QStringLiteral("Add new site..."));
    miModifySite = AddEntry(miSite, QStringLiteral("miModifySite"), QStringLiteral("Modify..."));
    N2 = AddSeparator(miSite, QStringLiteral("N2"));
    miRemoveSite = AddEntry(miSite, QStringLiteral("miRemoveSite"), QStringLiteral("Remove"));
    N3 = AddSeparator(miSite, QStringLiteral("N3"));
    miOpen = AddEntry(miSite, QStringLiteral("miOpen"), QStringLiteral("Open"));
    miOpenDefault =
        AddEntry(miSite, QStringLiteral("miOpenDefault"), QStringLiteral("Open in default web browser"));
    miWhatChanged = AddEntry(miSite, QStringLiteral("miWhatChanged"), QStringLiteral("What changed..."));
    miForgetData = AddEntry(miSite, QStringLiteral("miForgetData"), TSessionKeeper::ForgetDataCaption);
    N11 = AddSeparator(miSite, QStringLiteral("N11"));
    miExportSites = AddEntry(miSite, QStringLiteral("miExportSites"), QStringLiteral("Export sites..."));
    miImportSites = AddEntry(miSite, QStringLiteral("miImportSites"), QStringLiteral("Import sites..."));

    miHelp = Bar->addMenu(QStringLiteral("Help"));
    miHelp->setObjectName(QStringLiteral("miHelp"));
    miAbout = AddEntry(miHelp, QStringLiteral("miAbout"), QStringLiteral("About Kestrune..."));
    N10 = AddSeparator(miHelp, QStringLiteral("N10"));
    miKestrunewebsite =
        AddEntry(miHelp, QStringLiteral("miKestrunewebsite"), QStringLiteral("Kestrune web site..."));

    pmRun = new QMenu(this);
    pmRun->setObjectName(QStringLiteral("pmRun"));
    Run1 = AddEntry(pmRun, QStringLiteral("Run1"), QStringLiteral("Run"));
    pmRun->setDefaultAction(Run1);
    miRunDefaultBrowser =
        AddEntry(pmRun, QStringLiteral("miRunDefaultBrowser"), QStringLiteral("Run in default web browser"));

    pmShortcut = new QMenu(this);
    pmShortcut->setObjectName(QStringLiteral("pmShortcut"));
    miShortcut_StartMenu =
        AddEntry(pmShortcut, QStringLiteral("miShortcut_StartMenu"), QStringLiteral("Applications menu"));
    miShortcut_Desktop =
        AddEntry(pmShortcut, QStringLiteral("miShortcut_Desktop"), QStringLiteral("Desktop"));
    miShortcut_QuickLaunch =
        AddEntry(pmShortcut, QStringLiteral("miShortcut_QuickLaunch"), QStringLiteral("Dock"));
    N5 = AddSeparator(pmShortcut, QStringLiteral("N5"));
    miShortcut_WindowsStart =
        AddEntry(pmShortcut, QStringLiteral("miShortcut_WindowsStart"), QStringLiteral("Autostart"));

    pmSite = new QMenu(this);
    pmSite->setObjectName(QStringLiteral("pmSite"));
    miSitePopupRun = AddEntry(pmSite, QStringLiteral("miSitePopupRun"), QStringLiteral("Run"));
    pmSite->setDefaultAction(miSitePopupRun);
    N7 = AddSeparator(pmSite, QStringLiteral("N7"));
    Shortcut1 = pmSite->addMenu(QStringLiteral("Shortcut"));
    Shortcut1->setObjectName(QStringLiteral("Shortcut1"));
    Startmenu1 = AddEntry(Shortcut1, QStringLiteral("Startmenu1"), QStringLiteral("Applications menu"));
    Desktop1 = AddEntry(Shortcut1, QStringLiteral("Desktop1"), QStringLiteral("Desktop"));
    Quicklaunch1 = AddEntry(Shortcut1, QStringLiteral("Quicklaunch1"), QStringLiteral("Dock"));
    N9 = AddSeparator(Shortcut1, QStringLiteral("N9"));
    Windowsstartup1 = AddEntry(Shortcut1, QStringLiteral("Windowsstartup1"), QStringLiteral("Autostart"));
    N8 = AddSeparator(pmSite, QStringLiteral("N8"));
    miClosewindow = AddEntry(pmSite, QStringLiteral("miClosewindow"), QStringLiteral("Close window"));
    N6 = AddSeparator(pmSite, QStringLiteral("N6"));
    miSitePopupChanges =
        AddEntry(pmSite, QStringLiteral("miSitePopupChanges"), QStringLiteral("What changed..."));
    miSiteProperties = AddEntry(pmSite, QStringLiteral("miSiteProperties"), QStringLiteral("Properties..."));

    // The place of each shortcut entry.
    const std::pair<QAction *, int> Places[] = {
        {miShortcut_StartMenu, 1},
        {miShortcut_Desktop, 2},
        {miShortcut_QuickLaunch, 3},
        {miShortcut_WindowsStart, 4},
        {Startmenu1, 1},
        {Desktop1, 2},
        {Quicklaunch1, 3},
        {Windowsstartup1, 4},
    };
    for (const auto &[Entry, Place] : Places) {
        Entry->setData(Place);
        connect(Entry, &QAction::triggered, this,
                [this, Item = Entry] { miShortcut_WindowsStartClick(Item); });
    }
    SetUpQuickLaunchCommands();

    tbRun->setPopupMode(QToolButton::MenuButtonPopup);
    tbRun->setMenu(pmRun);
    tbShortCut->setPopupMode(QToolButton::InstantPopup);
    tbShortCut->setMenu(pmShortcut);

    connect(tbRun, &QToolButton::clicked, this, &TfMainForm::tbRunClick);
    connect(tbAdd, &QToolButton::clicked, this, &TfMainForm::tbAddClick);
    connect(tbEdit, &QToolButton::clicked, this, &TfMainForm::tbEditClick);
    connect(tbRemove, &QToolButton::clicked, this, &TfMainForm::tbRemoveClick);
    connect(tbMoveUp, &QToolButton::clicked, this, [this] { MoveSelectedSite(-1); });
    connect(tbMoveDown, &QToolButton::clicked, this, [this] { MoveSelectedSite(+1); });
    // A drag takes the row out and puts it in again: the collection follows once it is done.
    connect(lvSites->model(), &QAbstractItemModel::rowsInserted, this, [this] {
        QTimer::singleShot(0, this, &TfMainForm::FollowListOrder);
        ShowEmptyListHint();
    });
    connect(lvSites->model(), &QAbstractItemModel::rowsRemoved, this, &TfMainForm::ShowEmptyListHint);
    connect(lvSites->model(), &QAbstractItemModel::modelReset, this, &TfMainForm::ShowEmptyListHint);

    connect(miOptions, &QAction::triggered, this, &TfMainForm::miOptionsClick);
    connect(miQuit, &QAction::triggered, this, &TfMainForm::miQuitClick);
    connect(miAddNewSite, &QAction::triggered, this, &TfMainForm::tbAddClick);
    connect(miModifySite, &QAction::triggered, this, &TfMainForm::tbEditClick);
    connect(miRemoveSite, &QAction::triggered, this, &TfMainForm::tbRemoveClick);
    connect(miOpen, &QAction::triggered, this, &TfMainForm::tbRunClick);
    connect(miOpenDefault, &QAction::triggered, this, &TfMainForm::miRunDefaultBrowserClick);
    connect(miAbout, &QAction::triggered, this, &TfMainForm::miAboutClick);
    connect(miKestrunewebsite, &QAction::triggered, this, &TfMainForm::miKestrunewebsiteClick);
    connect(Run1, &QAction::triggered, this, &TfMainForm::tbRunClick);
    connect(miRunDefaultBrowser, &QAction::triggered, this, &TfMainForm::miRunDefaultBrowserClick);
    connect(miSitePopupRun, &QAction::triggered, this, &TfMainForm::tbRunClick);
    connect(miClosewindow, &QAction::triggered, this, &TfMainForm::miClosewindowClick);
    connect(miSiteProperties, &QAction::triggered, this, &TfMainForm::tbEditClick);
    for (QAction *Entry : {miWhatChanged, miSitePopupChanges})
        connect(Entry, &QAction::triggered, this, [this] { ShowChanges(SelectedSite()); });
    connect(miForgetData, &QAction::triggered, this, [this] { FSessionKeeper->ForgetData(SelectedSite()); });
    connect(miExportSites, &QAction::triggered, this, &TfMainForm::miExportSitesClick);
    connect(miImportSites, &QAction::triggered, this, &TfMainForm::miImportSitesClick);

    connect(lvSites, &QTreeWidget::itemSelectionChanged, this, [this] {
        QTreeWidgetItem *Row = SelectedRow();
        lvSitesSelectItem(Row, Row != nullptr);
    });
    connect(lvSites, &QTreeWidget::itemDoubleClicked, this, [this] { lvSitesDblClick(); });
    // The keys a list of this kind answers to on a Linux desktop, shown in the menus and working
    // from the moment the window opens, wherever its focus is.
    miOpen->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    miRemoveSite->setShortcut(QKeySequence(Qt::Key_Delete));
    miAddNewSite->setShortcut(QKeySequence(Qt::Key_Insert));
    miModifySite->setShortcuts({QKeySequence(Qt::Key_F2), QKeySequence(Qt::ALT | Qt::Key_Return)});
    miQuit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(lvSites, &QWidget::customContextMenuRequested, this, [this](const QPoint &Position) {
        // pmSite is the list's context menu only while a row is selected.
        if (lvSites->contextMenuPolicy() != Qt::CustomContextMenu || !SelectedRow())
            return;
        pmSitePopup();
        pmSite->popup(lvSites->viewport()->mapToGlobal(Position));
    });
}

void TfMainForm::FormCreate(const QList<QByteArray> &Parameters,
                            const std::function<void(TfMainForm &)> &BeforeParameters)
{
    ApplyMenuImages();
    FSettings->Read();
    FIcons->Load();
    LoadSitesAtStart();
    // A start that opens a site window gets the engine going now: its helper processes and the
    // page's renderer start while the list is made and shown.
    for (const QByteArray &Parameter : Parameters) {
        if (FRunner->PrepareForLink(Parameter))
            break;
    }
    FillSiteList();
    lvSitesSelectItem(nullptr, false);
    if (BeforeParameters)
        BeforeParameters(*this);
    for (const QByteArray &Parameter : Parameters)
        OpenLink(Parameter);
    FSettings->RunAtStartup = FSettings->IsRunAtStartup();
    FVersionCheck->Schedule();
    if (FSettings->RunMinimized)
        QTimer::singleShot(1500, this, &TfMainForm::HideToTray);
}

void TfMainForm::LoadSitesAtStart()
{
    ReportNotes(FBook.Load());
}

void TfMainForm::ReportNotes(const QList<TSiteBook::TNote> &Notes)
{
    for (const TSiteBook::TNote &Note : Notes)
        Report(Note.Error ? TMsgKind::Error : TMsgKind::Information, Note.Text);
}

bool TfMainForm::SaveSitesNow()
{
    QList<TSiteBook::TNote> Notes;
    const bool Saved = FBook.Save(Notes);
    ReportNotes(Notes);
    return Saved;
}

void TfMainForm::SaveForSession()
{
    // A box now would hold up the session manager; a failure goes to the session's log.
    const bool Quiet = std::exchange(FQuiet, true);
    SaveSitesNow();
    FQuiet = Quiet;
}

void TfMainForm::ShowEmptyListHint()
{
    lblNoSites->setGeometry(lvSites->viewport()->rect().adjusted(16, 16, -16, -16));
    lblNoSites->setVisible(lvSites->topLevelItemCount() == 0);
}

bool TfMainForm::eventFilter(QObject *Watched, QEvent *Event)
{
    // After the view has laid itself out (its header takes its part of the viewport then).
    if (Watched == lvSites->viewport() && Event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, &TfMainForm::ShowEmptyListHint);
    if (Event->type() == QEvent::Expose && Watched == windowHandle() && windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        QTimer::singleShot(0, FRunner, &TSiteRunner::RaiseStartWindows);
    }
    if (Watched == qApp && Event->type() == QEvent::Quit) {
        // Otherwise the close box's hiding would refuse it, or the program would end unsaved.
        QuitWithoutQuestions();
        return true;
    }
    return QMainWindow::eventFilter(Watched, Event);
}

void TfMainForm::Report(TMsgKind Kind, const QString &Text)
{
    if (FQuiet) {
        // Nobody is there to answer a box while the system stops the program.
        std::fprintf(stderr, "kestrune: %s\n", qPrintable(Text));
        return;
    }
    FServices.ShowMessage(this, Kind, Text);
}

TfMainForm::~TfMainForm()
{
    // The list empties itself as it goes, after this window's own part has gone: it must not tell
    // this window any more.
    lvSites->model()->disconnect(this);
    lvSites->viewport()->removeEventFilter(this);
    // Windows still open keep where the user left them.
    FRunner->StorePlacements();
    SaveSitesNow();
    // The windows go with the main window, without their close handling.
    FRunner->DropAll();
}

void TfMainForm::OpenLink(const QByteArray &Parameter, TWindowFor When)
{
    // A later start without a link. With a tray the program stays where it is; without one, the
    // main window was only minimised, and the start is the user's way back to it.
    if (Parameter.isEmpty()) {
        if (When == TWindowFor::AfterAnswer && !FClosed && !FTray->TrayAvailable())
            ShowFromTray();
        return;
    }
    FRunner->OpenLink(Parameter, When);
}

void TfMainForm::HideToTray()
{
    if (FClosed)
        return;
    if (!FTray->TrayAvailable()) {
        // Without a tray the window would be gone for good: it goes to the taskbar instead.
        showMinimized();
        return;
    }
    FTray->SetVisible(true);
    hide();
}

void TfMainForm::ShowFromTray()
{
    if (FClosed)
        return;
    if (isMinimized())
        showNormal();
    else
        show();
    FTray->SetVisible(false);
    ActivateWindow(this);
}

void TfMainForm::miQuitClick()
{
    FQuitting = true;
    close();
    FQuitting = false;
}

void TfMainForm::miTrayQuitClick()
{
    miQuitClick();
}

void TfMainForm::QuitWithoutQuestions()
{
    if (FClosed)
        return;
    FQuiet = true;
    FRunner->StorePlacements();
    SaveSitesNow();
    // While the quit question is open, this close is refused as a second one: the question's own
    // road ends the program once the box has gone (it sees that no question is to be asked now).
    miQuitClick();
}

void TfMainForm::closeEvent(QCloseEvent *Event)
{
    if (FClosed) {
        Event->accept();
        return;
    }
    if (!FQuitting) {
        // The close box, Alt+F4 and the window menu's "Close" only hide the program.
        Event->ignore();
        HideToTray();
        return;
    }
    if (!FQuiet && FRunner->AnyBrowserOpen() &&
        FServices.ShowMessage(this, TMsgKind::Confirm,
                              QStringLiteral("There are opened browsers. Are You sure to quit?"),
                              TMsgButtons::YesNo) != TMsgResult::Yes &&
        !FQuiet) {
        // Unless a stop signal came while the question waited: the program then ends all the same.
        Event->setAccepted(FClosed);
        return;
    }
    Event->accept();
    if (FClosed)
        return;
    FClosed = true;
    FRunner->Stop();
    FVersionCheck->Stop();
    FIcons->Stop();
    FTray->SetVisible(false);
    emit FormClosed();
}

void TfMainForm::showEvent(QShowEvent *Event)
{
    QMainWindow::showEvent(Event);
    if (FCentred)
        return;
    FCentred = true;
    // Site windows opened by our own link parameters came before this window: once the desktop has
    // put it on screen (in front, as most window managers put a new window), they go back on top,
    // whatever the window manager's policy.
    FRunner->KeepStartWindows();
    if (FRunner->HasStartWindows() && windowHandle())
        windowHandle()->installEventFilter(this);
    if (QScreen *Screen = screen()) {
        QRect Frame = frameGeometry();
        Frame.moveCenter(Screen->availableGeometry().center());
        move(Frame.topLeft());
    }
}
