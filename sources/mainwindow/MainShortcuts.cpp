#include "mainwindow/Main.h"
#include "mainwindow/SiteDlg.h"

#include "desktop/DesktopServices.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>

void TfMainForm::SetUpQuickLaunchCommands()
{
    // Asked each time a menu opens, never at start: the desktop's settings are not read before
    // they are needed.
    const auto Update = [this] {
        const bool Available = FServices.HasDockFavorites();
        miShortcut_QuickLaunch->setEnabled(Available);
        Quicklaunch1->setEnabled(Available);
    };
    connect(pmShortcut, &QMenu::aboutToShow, this, Update);
    connect(Shortcut1, &QMenu::aboutToShow, this, Update);
}

void TfMainForm::PrepareShortcutBoxes(TfSiteDlg &Dialog)
{
    const bool Available = FServices.HasDockFavorites();
    Dialog.cbQuickLaunch->setEnabled(Available);
    Dialog.imgQuick->setEnabled(Available);
}

void TfMainForm::miShortcut_WindowsStartClick(QAction *Item)
{
    const TKestrunSite *Site = SelectedSite();
    if (!Site || !Item)
        return;
    FShortcuts.CreateShortcut(*Site, Item->data().toInt());
}
