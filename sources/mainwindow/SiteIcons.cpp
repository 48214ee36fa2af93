#include "mainwindow/SiteIcons.h"

#include "core/Favicon.h"
#include "core/KestruneClasses.h"
#include "core/SiteBook.h"
#include "core/SiteExport.h"
#include "core/images/ImageDecoding.h"
#include "services/DataModuleUnit.h"
#include "services/Download.h"
#include "services/PageIcon.h"
#include "services/PublicAddress.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QPointer>
#include <QThreadPool>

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

TSiteIcons::TSiteIcons(TdmMain &Images, TDownloads &Downloads, TSiteBook &Book, const QString &ProgramFolder,
                       QObject *Parent)
    : QObject(Parent), FImages(Images), FDownloads(Downloads), FBook(Book), FProgramFolder(ProgramFolder)
{}

void TSiteIcons::Load()
{
    // The list starts empty with the icons, so that entry i of Names() names image i.
    FImages.DataModuleCreate();
    LoadIconFolder(Folder(), FImages.ilSites, FNames);
}

QString TSiteIcons::Folder() const
{
    return IconFolderOf(FProgramFolder);
}

int TSiteIcons::IndexOf(const TKestrunSite &Site) const
{
    const QString Name = QString::fromUtf8(Site.IconName());
    for (int i = 0; i < FNames.size(); ++i) {
        if (FNames[i].compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QIcon TSiteIcons::Image(int Index) const
{
    return FImages.ilSites.Icon(Index);
}

void TSiteIcons::Added(const QString &Name)
{
    FNames.append(Name);
}

int TSiteIcons::Place(const QString &Name, const QIcon &Picture)
{
    const int Known = IconImageIndex(FNames, Name);
    if (Known >= 0)
        return Known;
    FImages.ilSites.Add(Picture);
    FNames.append(Name);
    return int(FNames.size()) - 1;
}

void TSiteIcons::PageIconFound(TKestrunSite *Site, const QUrl &PageUrl, const QUrl &Url)
{
    if (!Site || !FBook.Contains(Site) || IndexOf(*Site) >= 0 || FStopped)
        return;
    const TFetchSource Source = PageResourceSource(Url, PageUrl);
    if (Source == TFetchSource::Refused)
        return;
    const QByteArray Key = PageIconKey(*Site);
    if (FFetched.contains(Key))
        return;
    FFetched.insert(Key);
    if (Source == TFetchSource::Resolve) {
        QHostInfo::lookupHost(Url.host(), this, [this, Site, Key, Url](const QHostInfo &Found) {
            if (AllPublic(Found.addresses()) && !FStopped && StillTheSite(FBook, Site, Key))
                Fetch(Site, Key, Url);
        });
        return;
    }
    Fetch(Site, Key, Url);
}

void TSiteIcons::Fetch(TKestrunSite *Site, const QByteArray &Key, const QUrl &Url)
{
    // The site may be removed or renamed, or the program end, before the icon arrives.
    TDownloadThread *Download = TDownloadThread::Create(
        FDownloads, Url.toString(),
        [Icons = QPointer<TSiteIcons>(this), Site, Key](TDownloadThread *Sender) {
            if (Icons && Sender->Result() == TDownloadResult::Done && StillTheSite(Icons->FBook, Site, Key))
                Icons->Fetched(Site, Sender->Data());
        },
        FaviconBodyCap);
    Download->start();
}

void TSiteIcons::Fetched(TKestrunSite *Site, const QByteArray &Data)
{
    if (IndexOf(*Site) >= 0 || FStopped)
        return;
    // Decoding takes the pictures apart: the worker makes plain images, the GUI thread the icon. The
    // application outlives the pool's work, which it waits for as it ends.
    QThreadPool::globalInstance()->start(
        [Icons = QPointer<TSiteIcons>(this), Site, Key = PageIconKey(*Site), Data] {
            TPageIconFile Icon = ReadPageIcon(Data);
            if (QCoreApplication *App = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    App,
                    [Icons, Site, Key, Icon = std::move(Icon)] {
                        if (Icons && StillTheSite(Icons->FBook, Site, Key))
                            Icons->Read(Site, Icon);
                    },
                    Qt::QueuedConnection);
        });
}

void TSiteIcons::Read(TKestrunSite *Site, const TPageIconFile &Icon)
{
    // The user may have chosen an icon meanwhile: theirs stays.
    if (IndexOf(*Site) >= 0 || FStopped)
        return;
    const bool Taken = PlacePageIcon(Site, Icon);
    emit PageIconSettled(Site, Taken);
}

bool TSiteIcons::PlacePageIcon(TKestrunSite *Site, const TPageIconFile &Icon)
{
    if (Icon.Data.isEmpty() || Icon.Pictures.isEmpty())
        return false;
    // Placed as an imported icon is: a free name, a file that did not exist, nothing replaced.
    TExportedSite Wanted;
    Wanted.Title = Site->Title();
    Wanted.URL = Site->URL();
    Wanted.IconName = PageIconName(Site->Title()).toUtf8();
    Wanted.IconData = Icon.Data;
    const QString IconFolder = Folder();
    const TSiteImportPlan Plan = PlanSiteImport({}, {Wanted}, IconFolder, FNames);
    QString Error;
    if (Plan.Icons.size() != 1 || !WriteImportedIcons(Plan.Icons, IconFolder, Error))
        return false;
    const QString Name = Plan.Icons.first().Name;
    const QIcon Picture = IconOfPictures(Icon.Pictures);
    Place(Name, Picture);
    Site->SetIconName(Name.toUtf8());
    FBook.NoteChanged(*Site);
    emit PageIconTaken(Site, Picture);
    return true;
}
