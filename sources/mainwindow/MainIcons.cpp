#include "mainwindow/Main.h"
#include "mainwindow/SiteIcons.h"
#include "mainwindow/SiteRunner.h"
#include "services/DataModuleUnit.h"
#include "sitewindow/BrowserWin.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <QTreeWidget>

// The main window's pictures: the tool bar and menu images from the built-in set, and the page
// icons its sites take.

void TfMainForm::ApplyMenuImages()
{
    const TImageList *Images =
        FImages.ImageRepository.GetThemedImageList(QByteArrayLiteral("Menu"), QByteArrayLiteral("MenuXP"));
    if (!Images)
        return;
    const auto Set = [Images](auto *Target, int Index) {
        if (Target)
            Target->setIcon(Images->Icon(Index));
    };
    // Positions of the menu image list: run, shortcut, add, edit, delete, up, down, quit, and the
    // four shortcut places.
    Set(tbRun, 0);
    Set(tbShortCut, 1);
    Set(tbAdd, 2);
    Set(tbEdit, 3);
    Set(tbRemove, 4);
    Set(tbMoveUp, 5);
    Set(tbMoveDown, 6);
    Set(miQuit, 7);
    Set(miAddNewSite, 2);
    Set(miModifySite, 3);
    Set(miRemoveSite, 4);
    Set(miOpen, 0);
    Set(Run1, 0);
    Set(miShortcut_StartMenu, 8);
    Set(miShortcut_Desktop, 9);
    Set(miShortcut_QuickLaunch, 10);
    Set(miShortcut_WindowsStart, 11);
    Set(miSitePopupRun, 0);
    if (Shortcut1)
        Set(Shortcut1->menuAction(), 1);
    Set(Startmenu1, 8);
    Set(Desktop1, 9);
    Set(Quicklaunch1, 10);
    Set(Windowsstartup1, 11);
    Set(miClosewindow, 7);
}

void TfMainForm::ShowPageIcon(TKestrunSite *Site, const QIcon &Picture)
{
    SaveSitesNow();
    const int Row = FBook.IndexOf(Site);
    if (QTreeWidgetItem *Current = lvSites->topLevelItem(Row); Current && RowSite(Current) == Site)
        RefreshRow(Current, *Site);
    FTray->ShowSiteIcon(Site);
    FRunner->ShowSiteIcon(Site, Picture);
    FShortcuts.KeepAppEntry(*Site);
}
