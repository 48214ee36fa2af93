#include "mainwindow/SiteExchange.h"

#include "core/SiteBook.h"
#include "core/SiteExport.h"
#include "core/images/ImageDecoding.h"
#include "mainwindow/SiteIcons.h"
#include "services/DataModuleUnit.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

// The same test the icon folder's loader makes: an icon Kestrune can show.
bool IsSiteIcon(const QByteArray &Data)
{
    return !DecodeIconFile(Data).isNull();
}

} // namespace

TSiteExchange::TSiteExchange(TSiteBook &Book, TSiteIcons &Icons, TReport Report, QObject *Parent)
    : QObject(Parent), FBook(Book), FIcons(Icons), FReport(std::move(Report))
{}

QByteArray TSiteExchange::SiteIconFileData(const TKestrunSite &Site) const
{
    const int Index = FIcons.IndexOf(Site);
    if (Index < 0)
        return {};
    QFile File(FIcons.Folder() + FIcons.Names()[Index] + QStringLiteral(".ico"));
    if (!File.open(QIODevice::ReadOnly) || File.size() > MaxExportedIcon)
        return {};
    const QByteArray Data = File.read(MaxExportedIcon + 1);
    // Only what an import takes back: anything else travels as the name alone.
    return Data.size() <= MaxExportedIcon && IsSiteIcon(Data) ? Data : QByteArray();
}

bool TSiteExchange::ExportSites(const QString &Path)
{
    QList<TExportedSite> List;
    List.reserve(FBook.Count());
    for (int i = 0; i < FBook.Count(); ++i) {
        const TKestrunSite &Site = *FBook.At(i);
        List.append(ExportedSiteOf(Site, FBook.WatchOf(Site), SiteIconFileData(Site)));
    }
    const QByteArray Data = SiteExportData(List);
    QSaveFile File(Path);
    bool Saved = File.open(QIODevice::WriteOnly);
    if (Saved) {
        // The user's list is the user's alone, as sites.dat is (a file system without modes refuses).
        File.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        Saved = File.write(Data) == Data.size() && File.commit();
    }
    if (!Saved) {
        FReport(TMsgKind::Error, QStringLiteral("Cannot export sites to \"%1\". %2")
                                     .arg(QDir::toNativeSeparators(Path), File.errorString()));
        return false;
    }
    FReport(TMsgKind::Information, List.size() == 1 ? QStringLiteral("1 site exported.")
                                                    : QStringLiteral("%1 sites exported.").arg(List.size()));
    return true;
}

bool TSiteExchange::ImportSites(const QString &Path)
{
    const auto Fail = [this, &Path](const QString &Why) {
        FReport(TMsgKind::Error, QStringLiteral("Cannot import sites from \"%1\".\r\n%2")
                                     .arg(QDir::toNativeSeparators(Path), Why));
        return false;
    };
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        return Fail(File.errorString());
    // One byte beyond the limit is enough to refuse a file as too big.
    const QByteArray Data = File.read(MaxSiteExportFileSize + 1);
    if (File.error() != QFileDevice::NoError)
        return Fail(File.errorString());
    QList<TExportedSite> Imported;
    QString Error;
    if (!ParseSiteExport(Data, Imported, Error, IsSiteIcon))
        return Fail(Error);

    QList<std::pair<QByteArray, QByteArray>> Listed;
    for (int i = 0; i < FBook.Count(); ++i)
        Listed.append({FBook.At(i)->Title(), FBook.At(i)->URL()});
    const QString IconFolder = FIcons.Folder();
    const TSiteImportPlan Plan = PlanSiteImport(Listed, Imported, IconFolder, FIcons.Names());
    if (!WriteImportedIcons(Plan.Icons, IconFolder, Error))
        return Fail(Error);

    // The new icons join the site image list as a downloaded one does, name and picture in step.
    for (const TImportedIcon &Icon : Plan.Icons) {
        if (IconImageIndex(FIcons.Names(), Icon.Name) < 0)
            FIcons.Place(Icon.Name, DecodeIconFile(Icon.Data));
    }
    QList<TKestrunSite *> Added;
    Added.reserve(Plan.NewSites.size());
    for (const TExportedSite &Exported : Plan.NewSites) {
        auto NewSite = std::make_unique<TKestrunSite>();
        ApplyExportedSite(Exported, *NewSite);
        Added.append(&FBook.Add(std::move(NewSite), ExportedWatch(Exported)));
    }
    if (!Added.isEmpty())
        emit SitesImported(Added);
    FReport(TMsgKind::Information, QStringLiteral("%1 imported, %2 already in the list.")
                                       .arg(Added.size() == 1 ? QStringLiteral("1 site")
                                                              : QStringLiteral("%1 sites").arg(Added.size()))
                                       .arg(Plan.Existing));
    return true;
}
