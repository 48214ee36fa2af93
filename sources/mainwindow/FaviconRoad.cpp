#include "mainwindow/FaviconRoad.h"

#include "core/Favicon.h"
#include "core/images/ImageDecoding.h"
#include "desktop/DesktopServices.h"
#include "mainwindow/IconPreview.h"
#include "services/Download.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QSaveFile>

namespace {

const QString NotFound = QStringLiteral("Favorite icon not found!");

bool WriteIconFile(const QString &Path, const QByteArray &Bytes, QString &Error)
{
    QSaveFile File(Path);
    if (!File.open(QIODevice::WriteOnly) || File.write(Bytes) != Bytes.size() || !File.commit()) {
        Error = File.errorString();
        return false;
    }
    return true;
}

} // namespace

QString TrimmedTitle(const QString &Title)
{
    qsizetype First = 0;
    qsizetype Last = Title.size();
    while (First < Last && Title[First].unicode() <= ' ')
        ++First;
    while (Last > First && Title[Last - 1].unicode() <= ' ')
        --Last;
    return Title.mid(First, Last - First);
}

bool SaveDownloadedIcon(TDesktopServices &Services, QWidget *Owner, const QByteArray &IconBytes,
                        const QIcon &Icon, const QString &URL, const QString &SiteTitle,
                        const QString &IconFolder, QString &FileName)
{
    FileName.clear();
    TfIconPreviewDlg Preview(Owner, Services);
    Preview.edSite->setText(URL);
    Preview.edIconTitle->setText(TrimmedTitle(SiteTitle));
    Preview.imgIcon->setPixmap(Icon.pixmap(16, 16));
    Preview.SetIconFolder(IconFolder);
    if (Preview.ShowModal() != QDialog::Accepted)
        return false;
    QString Error;
    // A title names a file of the icon folder, never a way into another folder.
    bool Written = false;
    if (Preview.IconFileName.mid(IconFolder.size()).contains(QLatin1Char('/')))
        Error = QStringLiteral("The title may not contain \"/\".");
    else
        Written = WriteIconFile(Preview.IconFileName, IconBytes, Error);
    if (!Written) {
        Services.ShowMessage(Owner, TMsgKind::Error,
                             QStringLiteral("Can not save icon to file!\r\n") + Error);
        return false;
    }
    FileName = QFileInfo(Preview.IconFileName).fileName();
    return true;
}

namespace {

// One favourite-icon fetch, from the click to the end of the road: the transfer, the box that waits
// for it, and what follows the reply. Deletes itself at the end.
class TIconFetch : public QObject
{
public:
    TIconFetch(TDesktopServices &Services, TDownloads &Downloads, QWidget *Owner, const QString &URLText,
               const QString &SiteTitle, const QString &IconFolder, TImageList &SiteImages,
               TIconDoneEvent OnDone)
        : FServices(Services), FDownloads(Downloads), FOwner(Owner), FURLText(URLText), FSiteTitle(SiteTitle),
          FIconFolder(IconFolder), FSiteImages(SiteImages), FOnDone(std::move(OnDone))
    {
        // Without its window nobody is left to hear of the icon.
        if (Owner)
            connect(Owner, &QObject::destroyed, this, [this] {
                if (!FArrived)
                    Stop(false);
            });
    }

    ~TIconFetch() override
    {
        if (FThread)
            FThread->Cancel();
        delete FWaiting;
    }

    void Start();

private:
    void Arrived(bool Fetched, const QByteArray &Stream);
    // The road once the reply is in: the icon decoded, previewed, saved and added.
    std::optional<TAddedIcon> AddIcon(bool Fetched, const QByteArray &Stream);
    // Ends the fetch before its reply; Report: OnDone hears of it.
    void Stop(bool Report);

    TDesktopServices &FServices;
    TDownloads &FDownloads;
    QPointer<QWidget> FOwner;
    QString FURLText;
    QString FSiteTitle;
    QString FIconFolder;
    TImageList &FSiteImages;
    TIconDoneEvent FOnDone;
    QPointer<TDownloadThread> FThread;
    QPointer<QProgressDialog> FWaiting;
    bool FArrived = false;
    bool FStopped = false;
};

void TIconFetch::Start()
{
    const QString Address = QString::fromUtf8(FaviconAddress(FURLText.toUtf8()));
    FWaiting = new QProgressDialog(QStringLiteral("Downloading favorite icon..."), QStringLiteral("Cancel"),
                                   0, 0, FOwner);
    FWaiting->setObjectName(QStringLiteral("IconDownloadProgress"));
    FWaiting->setWindowModality(Qt::WindowModal);
    FWaiting->setAutoClose(false);
    FWaiting->setAutoReset(false);
    // The Cancel button, Escape and the window's close button.
    connect(FWaiting, &QProgressDialog::canceled, this, [this] { Stop(true); });

    TDownloadThread *Thread = TDownloadThread::Create(
        FDownloads, Address,
        [this](TDownloadThread *Sender) {
            const bool Fetched = Sender->Result() == TDownloadResult::Done;
            const QByteArray Stream = Sender->Data();
            FThread = nullptr;
            // Past the worker's end: the preview may stay open for long.
            QMetaObject::invokeMethod(
                this, [this, Fetched, Stream] { Arrived(Fetched, Stream); }, Qt::QueuedConnection);
        },
        FaviconDownloadOptions());
    FThread = Thread;
    Thread->start();
    FWaiting->show();
}

void TIconFetch::Arrived(bool Fetched, const QByteArray &Stream)
{
    if (FStopped)
        return;
    FArrived = true;
    delete FWaiting;
    const std::optional<TAddedIcon> Added = AddIcon(Fetched, Stream);
    if (FOnDone)
        FOnDone(Added);
    deleteLater();
}

std::optional<TAddedIcon> TIconFetch::AddIcon(bool Fetched, const QByteArray &Stream)
{
    QWidget *Owner = FOwner;
    if (!Fetched || Stream.isEmpty()) {
        FServices.ShowMessage(Owner, TMsgKind::Error, NotFound);
        return std::nullopt;
    }
    const QIcon Icon = DecodeIconFile(Stream);
    if (Icon.isNull()) {
        FServices.ShowMessage(Owner, TMsgKind::Error, NotFound);
        return std::nullopt;
    }
    QString FileName;
    if (!SaveDownloadedIcon(FServices, Owner, Stream, Icon, FURLText, FSiteTitle, FIconFolder, FileName))
        return std::nullopt;
    TAddedIcon Added;
    Added.Icon = Icon;
    Added.ImageIndex = FSiteImages.Add(Icon);
    Added.Name = FileName.chopped(4);
    return Added;
}

void TIconFetch::Stop(bool Report)
{
    if (FStopped || FArrived)
        return;
    FStopped = true;
    if (FThread)
        FThread->Cancel();
    FThread = nullptr;
    if (FWaiting)
        FWaiting->deleteLater();
    if (Report && FOnDone)
        FOnDone(std::nullopt);
    deleteLater();
}

} // namespace

void DownloadIcon(TDesktopServices &Services, TDownloads &Downloads, QWidget *Owner, const QString &URLText,
                  const QString &SiteTitle, const QString &IconFolder, TImageList &SiteImages,
                  TIconDoneEvent OnDone)
{
    auto *Fetch = new TIconFetch(Services, Downloads, Owner, URLText, SiteTitle, IconFolder, SiteImages,
                                 std::move(OnDone));
    Fetch->Start();
}
