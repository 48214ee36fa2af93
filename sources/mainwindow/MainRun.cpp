#include "desktop/WaylandWindows.h"
#include "mainwindow/ChangesWin.h"
#include "mainwindow/Main.h"
#include "mainwindow/SiteRunner.h"

#include <QAction>

// The list's commands that run sites, close their windows and show what changed.

void TfMainForm::tbRunClick()
{
    if (TKestrunSite *Site = SelectedSite())
        RunSite(Site, false);
}

void TfMainForm::miRunDefaultBrowserClick()
{
    if (TKestrunSite *Site = SelectedSite(); Site && FRunner->SiteAddressUsable(*Site))
        FRunner->OpenInSystemBrowser(Site->URL(), false);
}

void TfMainForm::RunSite(TKestrunSite *Site, bool Minimized)
{
    FRunner->RunSite(Site, Minimized);
}

void TfMainForm::miClosewindowClick()
{
    FRunner->CloseNewestWindow(SelectedSite());
}

void TfMainForm::pmSitePopup()
{
    const TKestrunSite *Site = SelectedSite();
    miSitePopupRun->setEnabled(Site != nullptr);
    miClosewindow->setEnabled(FRunner->HasWindow(Site));
    miSitePopupChanges->setEnabled(Site && !FBook.WatchOf(*Site).History.isEmpty());
}

void TfMainForm::ShowChanges(TKestrunSite *Site)
{
    if (!Site || !FBook.Contains(Site))
        return;
    auto *Changes = new TfChangesWin(this, QString::fromUtf8(Site->Title()), FBook.WatchOf(*Site).History);
    Changes->setWindowFlag(Qt::Window);
    Changes->show();
    ActivateWindow(Changes);
}
