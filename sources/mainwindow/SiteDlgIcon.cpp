#include "mainwindow/SiteDlg.h"

#include "mainwindow/FaviconRoad.h"
#include "services/DataModuleUnit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

// The site dialog's pictures and its favicon button.

void TfSiteDlg::LoadShortcutImages()
{
    const TImageRepository &Images = FImages.ImageRepository;
    const auto Show = [&Images](QLabel *Target, const QByteArray &Name) {
        QIcon Picture;
        Images.GetImage(Picture, Name);
        Target->setPixmap(Picture.pixmap(16, 16));
    };
    Show(imgDesktop, QByteArrayLiteral("DESKTOP"));
    Show(imgStartup, QByteArrayLiteral("STARTUP"));
    Show(imgStart, QByteArrayLiteral("START"));
    Show(imgQuick, QByteArrayLiteral("QUICK"));
}

void TfSiteDlg::sbDownloadIconClick()
{
    // The dialog waits under the fetch's own box; the rest of the program goes on meanwhile.
    sbDownloadIcon->setEnabled(false);
    DownloadIcon(FServices, FDownloads, this, edURL->text(), edTitle->text(), IconFolder(), FImages.ilSites,
                 [Dialog = QPointer<TfSiteDlg>(this)](const std::optional<TAddedIcon> &Added) {
                     if (!Dialog)
                         return;
                     Dialog->sbDownloadIcon->setEnabled(true);
                     if (Added)
                         Dialog->IconDownloaded(Added->Name, Added->Icon);
                 });
}
