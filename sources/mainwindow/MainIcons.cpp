#include "core/DesktopBrowser.h"
#include "core/Favicon.h"
#include "core/SiteExport.h"
#include "core/images/ImageDecoding.h"
#include "engine/EmbeddedWB.h"
#include "mainwindow/Main.h"
#include "services/DataModuleUnit.h"
#include "services/Download.h"
#include "services/PageIcon.h"
#include "services/PublicAddress.h"
#include "sitewindow/BrowserWin.h"

#include <QAction>
#include <QCoreApplication>
#include <QHostInfo>
#include <QMenu>
#include <QPointer>
#include <QThreadPool>
#include <QToolButton>
#include <QTreeWidget>
#include <QWebEnginePage>

// The main window's pictures: the tool bar and menu images from the built-in set, and the site
// icons of the icon folder.

namespace {

// What a site was when its page's icon was asked for: a site renamed or moved meanwhile is not
// given it.
QByteArray PageIconKey(const TKestrunSite &Site)
{
    return Site.Title() + '\0' + Site.URL();
}

// Whether Site is still in the list as it was when Key was taken.
bool StillTheSite(const TSiteBook &Book, TKestrunSite *Site, const QByteArray &Key)
{
    return Book.Contains(Site) && PageIconKey(*Site) == Key;
}

} // namespace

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

void TfMainForm::LoadSiteIcons()
{
    // The list starts empty with the main window, so that entry i of IconNames names image i.
    FImages.DataModuleCreate();
    LoadIconFolder(IconFolderOf(ProgramFolder), FImages.ilSites, IconNames);
}

QIcon TfMainForm::SiteImage(int Index) const
{
    return FImages.ilSites.Icon(Index);
}

void TfMainForm::SitePageIconFound(TKestrunSite *Site, TfBrowserWin *Window, const QUrl &Url)
{
    if (!Site || !FBook.Contains(Site) || SiteImageIndex(*Site) >= 0 || FClosed)
        return;
    // A page names its icon wherever it likes: the program fetches it from the page's own origin
    // or from the public internet, never from this machine or the local network.
    const QUrl Page = Window ? Window->WebBrowser()->page()->url() : SiteAddress(Site->URL());
    const TFetchSource Source = PageResourceSource(Url, Page);
    if (Source == TFetchSource::Refused)
        return;
    const QByteArray Key = PageIconKey(*Site);
    if (FPageIconsFetched.contains(Key))
        return;
    FPageIconsFetched.insert(Key);
    if (Source == TFetchSource::Resolve) {
        QHostInfo::lookupHost(Url.host(), this, [this, Site, Key, Url](const QHostInfo &Found) {
            if (AllPublic(Found.addresses()) && !FClosed && StillTheSite(FBook, Site, Key))
                FetchPageIcon(Site, Key, Url);
        });
        return;
    }
    FetchPageIcon(Site, Key, Url);
}

void TfMainForm::FetchPageIcon(TKestrunSite *Site, const QByteArray &Key, const QUrl &Url)
{
    // The site may be removed or renamed, or the list closed, before the icon arrives.
    TDownloadThread *Fetch = TDownloadThread::Create(
        FDownloads, Url.toString(),
        [Form = QPointer<TfMainForm>(this), Site, Key](TDownloadThread *Sender) {
            if (Form && Sender->Result() == TDownloadResult::Done &&
                StillTheSite(Form->SiteBook(), Site, Key))
                Form->SitePageIconFetched(Site, Sender->Data());
        },
        FaviconBodyCap);
    Fetch->start();
}

void TfMainForm::SitePageIconFetched(TKestrunSite *Site, const QByteArray &Fetched)
{
    if (SiteImageIndex(*Site) >= 0 || FClosed)
        return;
    // Decoding takes the pictures apart: the worker makes plain images, the GUI thread the icon. The
    // application outlives the pool's work, which it waits for as it ends.
    QThreadPool::globalInstance()->start(
        [Form = QPointer<TfMainForm>(this), Site, Key = PageIconKey(*Site), Fetched] {
            TPageIconFile Icon = ReadPageIcon(Fetched);
            if (QCoreApplication *App = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    App,
                    [Form, Site, Key, Icon = std::move(Icon)] {
                        if (Form && StillTheSite(Form->SiteBook(), Site, Key))
                            Form->SitePageIconRead(Site, Icon);
                    },
                    Qt::QueuedConnection);
        });
}

void TfMainForm::SitePageIconRead(TKestrunSite *Site, const TPageIconFile &Icon)
{
    // The user may have chosen an icon meanwhile: theirs stays.
    if (SiteImageIndex(*Site) >= 0 || FClosed)
        return;
    const bool Taken = PlacePageIcon(Site, Icon);
    emit SitePageIconSettled(Site, Taken);
}

bool TfMainForm::PlacePageIcon(TKestrunSite *Site, const TPageIconFile &Icon)
{
    if (Icon.Data.isEmpty() || Icon.Pictures.isEmpty())
        return false;
    // Placed as an imported icon is: a free name, a file that did not exist, nothing replaced.
    TExportedSite Wanted;
    Wanted.Title = Site->Title();
    Wanted.URL = Site->URL();
    Wanted.IconName = PageIconName(Site->Title()).toUtf8();
    Wanted.IconData = Icon.Data;
    const QString IconFolder = IconFolderOf(ProgramFolder);
    const TSiteImportPlan Plan = PlanSiteImport({}, {Wanted}, IconFolder, IconNames);
    QString Error;
    if (Plan.Icons.size() != 1 || !WriteImportedIcons(Plan.Icons, IconFolder, Error))
        return false;
    const QString Name = Plan.Icons.first().Name;
    const QIcon Picture = IconOfPictures(Icon.Pictures);
    if (IconImageIndex(IconNames, Name) < 0) {
        FImages.ilSites.Add(Picture);
        IconNames.append(Name);
    }
    Site->SetIconName(Name.toUtf8());
    FBook.NoteChanged(*Site);
    SaveSitesNow();
    const int Row = FBook.IndexOf(Site);
    if (QTreeWidgetItem *Current = lvSites->topLevelItem(Row); Current && RowSite(Current) == Site)
        RefreshRow(Current, *Site);
    const QIcon Shown = SiteImage(SiteImageIndex(*Site));
    if (auto *Entry = qobject_cast<QAction *>(Site->MenuItem()))
        Entry->setIcon(Shown);
    for (const TOpenBrowser &Record : std::as_const(OpenBrowsers)) {
        if (Record.Site != Site)
            continue;
        if (Record.MenuItem)
            Record.MenuItem->setIcon(Shown);
        if (auto *Window = qobject_cast<TfBrowserWin *>(Record.Window.data()))
            Window->SetSiteIcon(Picture);
    }
    return true;
}
