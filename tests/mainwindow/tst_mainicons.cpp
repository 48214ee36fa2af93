#include "core/DesktopBrowser.h"
#include "core/Settings.h"
#include "core/images/ImageDecoding.h"
#include "core/images/ImageStoredForm.h"
#include "engine/WebSessions.h"
#include "mainwindow/IconPreview.h"
#include "mainwindow/Main.h"
#include "mainwindow/SiteDlg.h"
#include "mainwindow/SiteIcons.h"
#include "services/DataModuleUnit.h"
#include "services/Download.h"
#include "support/MainFormFixture.h"
#include "support/TestDesktopServices.h"
#include "support/TestHttpServer.h"

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtEndian>

namespace {

QByteArray BuiltinIcon(int Index)
{
    TImageCollection Images;
    TImageGroupCollection Groups;
    ReadImageRepositoryData(BuiltinImageData(), Images, Groups);
    return Images.Item(Index)->Graphic;
}

QImage Picture(const QIcon &Icon)
{
    return Icon.isNull() ? QImage() : Icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

void Write(const QString &Path, const QByteArray &Bytes)
{
    QFile File(Path);
    QVERIFY(File.open(QIODevice::WriteOnly));
    File.write(Bytes);
}

QByteArray Png(const QImage &Picture)
{
    QByteArray Data;
    QBuffer Buffer(&Data);
    Buffer.open(QIODevice::WriteOnly);
    Picture.save(&Buffer, "PNG");
    return Data;
}

// A PNG of 5700 x 5700 pixels in a few kilobytes.
QByteArray HugePng()
{
    QImage Picture(5700, 5700, QImage::Format_Mono);
    Picture.fill(0);
    return Png(Picture);
}

// An icon file whose Count directory entries, each saying 16 x 16, all point at one PNG.
QByteArray IconSharingOnePng(int Count, const QByteArray &Picture)
{
    QByteArray File(6, '\0');
    File[2] = 1;
    File[4] = char(Count);
    for (int I = 0; I < Count; ++I) {
        QByteArray Entry(16, '\0');
        Entry[0] = 16;
        Entry[1] = 16;
        qToLittleEndian<quint32>(quint32(Picture.size()), Entry.data() + 8);
        qToLittleEndian<quint32>(quint32(6 + 16 * Count), Entry.data() + 12);
        File += Entry;
    }
    return File + Picture;
}

} // namespace

class TestMainIcons : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void siteIconsInRowsAndTray();
    void menuPictures();
    void siteDialogPicturesAndDownload();
    void pageIconDecodedAwayFromTheWindow_data();
    void pageIconDecodedAwayFromTheWindow();

private:
    std::unique_ptr<TfMainForm> MakeForm();
    TTestDesktopServices FDesktop;
    TWebSessions FSessions;
    TdmMain FImages;
    TDownloads FDownloads;
    std::unique_ptr<QTemporaryDir> FFolder;
};

void TestMainIcons::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    MarkUpdateCheckedNow();
}

void TestMainIcons::init()
{
    FFolder = std::make_unique<QTemporaryDir>();
    FDesktop.ResetBoxes();
}

void TestMainIcons::cleanup()
{
    FDesktop.DialogRunner = nullptr;
    FDesktop.ResetBoxes();
    FFolder.reset();
}

std::unique_ptr<TfMainForm> TestMainIcons::MakeForm()
{
    auto Form = std::make_unique<TfMainForm>(FDesktop, FSessions, FImages, FDownloads, FFolder->path(),
                                             QList<QByteArray>());
    FDesktop.TrayAvailable = false;
    return Form;
}

void TestMainIcons::siteIconsInRowsAndTray()
{
    const QString Icons = FFolder->path() + QStringLiteral("/Icons/");
    QVERIFY(QDir().mkpath(Icons));
    Write(Icons + QStringLiteral("web.ico"), BuiltinIcon(1));
    Write(Icons + QStringLiteral("News.ico"), BuiltinIcon(3));
    Write(Icons + QStringLiteral("broken.ico"), BuiltinIcon(5).left(200));
    Write(Icons + QStringLiteral("empty.ico"), QByteArray());
    TKestrunCollection Sites;
    for (const auto &[Title, Icon] : {std::pair{"A", "WEB"}, {"B", "news"}, {"C", "gone"}}) {
        auto Site = std::make_unique<TKestrunSite>();
        Site->SetTitle(Title);
        Site->SetIconName(Icon);
        Sites.Add(std::move(Site));
    }
    QVERIFY(SaveSites(FFolder->path(), Sites));

    auto Form = MakeForm();
    QCOMPARE(Form->SiteIcons().Names(), QStringList({QStringLiteral("News"), QStringLiteral("web")}));
    QCOMPARE(FImages.ilSites.Count(), 2);
    const QImage Web = Picture(DecodeIconFile(BuiltinIcon(1)));
    const QImage News = Picture(DecodeIconFile(BuiltinIcon(3)));
    QCOMPARE(Picture(Form->lvSites->topLevelItem(0)->icon(0)), Web);
    QCOMPARE(Picture(Form->lvSites->topLevelItem(1)->icon(0)), News);
    QVERIFY(Form->lvSites->topLevelItem(2)->icon(0).isNull());
    for (int I = 0; I < 3; ++I) {
        auto *Entry = Form->Tray().SiteEntry(Form->SiteBook().Sites()[I]);
        QVERIFY(Entry);
        QCOMPARE(Picture(Entry->icon()), Picture(Form->lvSites->topLevelItem(I)->icon(0)));
    }

    // A second window starts from an empty list again: names and pictures stay in step.
    Form.reset();
    auto Again = MakeForm();
    QCOMPARE(FImages.ilSites.Count(), Again->SiteIcons().Names().size());
}

void TestMainIcons::menuPictures()
{
    auto Form = MakeForm();
    TImageList *List =
        FImages.ImageRepository.GetThemedImageList(QByteArrayLiteral("Menu"), QByteArrayLiteral("MenuXP"));
    QVERIFY(List);
    const QList<std::pair<QIcon, int>> Expected = {
        {Form->tbRun->icon(), 0},
        {Form->tbShortCut->icon(), 1},
        {Form->tbAdd->icon(), 2},
        {Form->tbEdit->icon(), 3},
        {Form->tbRemove->icon(), 4},
        {Form->tbMoveUp->icon(), 5},
        {Form->tbMoveDown->icon(), 6},
        {Form->miQuit->icon(), 7},
        {Form->miAddNewSite->icon(), 2},
        {Form->miModifySite->icon(), 3},
        {Form->miRemoveSite->icon(), 4},
        {Form->miOpen->icon(), 0},
        {Form->Run1->icon(), 0},
        {Form->miShortcut_StartMenu->icon(), 8},
        {Form->miShortcut_Desktop->icon(), 9},
        {Form->miShortcut_QuickLaunch->icon(), 10},
        {Form->miShortcut_WindowsStart->icon(), 11},
        {Form->miSitePopupRun->icon(), 0},
        {Form->Shortcut1->menuAction()->icon(), 1},
        {Form->Startmenu1->icon(), 8},
        {Form->Desktop1->icon(), 9},
        {Form->Quicklaunch1->icon(), 10},
        {Form->Windowsstartup1->icon(), 11},
        {Form->miClosewindow->icon(), 7},
    };
    for (qsizetype I = 0; I < Expected.size(); ++I) {
        QVERIFY2(!Expected[I].first.isNull(), qPrintable(QString::number(I)));
        QCOMPARE(Picture(Expected[I].first), Picture(List->Icon(Expected[I].second)));
    }
    QVERIFY(Form->miOptions->icon().isNull());
    QVERIFY(Form->miOpenDefault->icon().isNull());
}

void TestMainIcons::siteDialogPicturesAndDownload()
{
    auto Form = MakeForm();
    TTestServer Server;
    Server.Replies["/favicon.ico"] = HttpReply("200 OK", BuiltinIcon(24));
    FDesktop.RunDialogsOf<TfIconPreviewDlg>([](TfIconPreviewDlg &Dialog) {
        Dialog.Button1Click();
        return Dialog.result();
    });

    TfSiteDlg Dialog(Form.get(), FImages, FDesktop, FDownloads);
    TSiteIcons &Icons = Form->SiteIcons();
    for (int I = 0; I < Icons.Names().size(); ++I)
        Dialog.AddIconItem(Icons.Names()[I], Icons.Image(I));
    Dialog.PrepareNew("Local Site", QByteArray());
    Dialog.SetOnGetIconFolder([&Icons](TfSiteDlg *, QString &Folder) { Folder = Icons.Folder(); });
    Dialog.SetOnIconAdded([&Icons](TfSiteDlg *, const QString &Name) { Icons.Added(Name); });
    for (QLabel *Image : {Dialog.imgStart, Dialog.imgDesktop, Dialog.imgQuick, Dialog.imgStartup})
        QVERIFY(!Image->pixmap().isNull());

    Dialog.edURL->setText(Server.Url("/index.html"));
    Dialog.sbDownloadIcon->click();
    QTRY_COMPARE_WITH_TIMEOUT(Form->SiteIcons().Names(), QStringList{QStringLiteral("Local Site")}, 20000);
    QVERIFY(FDesktop.TakeBoxes().isEmpty());
    QCOMPARE(FImages.ilSites.Count(), 1);
    QCOMPARE(Dialog.cmbIcon->count(), 1);
    QCOMPARE(Dialog.cmbIcon->currentText(), QStringLiteral("Local Site"));
    QVERIFY(QFileInfo::exists(FFolder->path() + QStringLiteral("/Icons/Local Site.ico")));
    QCOMPARE(Picture(Form->SiteIcons().Image(0)), Picture(DecodeIconFile(BuiltinIcon(24))));
}

void TestMainIcons::pageIconDecodedAwayFromTheWindow_data()
{
    QTest::addColumn<QByteArray>("Fetched");
    QTest::addColumn<bool>("Taken");
    QImage Good(48, 48, QImage::Format_ARGB32);
    Good.fill(QColor(200, 30, 160));
    QTest::newRow("a PNG") << Png(Good) << true;
    QTest::newRow("64 entries sharing a huge PNG") << IconSharingOnePng(64, HugePng()) << false;
    QTest::newRow("a huge PNG") << HugePng() << false;
}

void TestMainIcons::pageIconDecodedAwayFromTheWindow()
{
    QFETCH(QByteArray, Fetched);
    QFETCH(bool, Taken);
    TTestServer Server;
    Server.Replies["/icon"] = HttpReply("200 OK", Fetched);
    TKestrunCollection Sites;
    auto Shop = std::make_unique<TKestrunSite>();
    Shop->SetTitle("Shop");
    Shop->SetURL(Server.Url("/").toUtf8());
    Sites.Add(std::move(Shop));
    QVERIFY(SaveSites(FFolder->path(), Sites));
    auto Form = MakeForm();
    TKestrunSite *Site = Form->SiteBook().Sites()[0];
    const QByteArray IconName = Site->IconName();
    QSignalSpy Settled(&Form->SiteIcons(), &TSiteIcons::PageIconSettled);

    // The window keeps turning while the icon is fetched and decoded.
    QElapsedTimer SinceTick;
    qint64 LongestPause = 0;
    QTimer Ticks;
    Ticks.setInterval(10);
    connect(&Ticks, &QTimer::timeout, this, [&] { LongestPause = qMax(LongestPause, SinceTick.restart()); });
    SinceTick.start();
    Ticks.start();
    Form->SiteIcons().PageIconFound(Site, SiteAddress(Site->URL()), QUrl(Server.Url("/icon")));
    QTRY_COMPARE_WITH_TIMEOUT(Settled.size(), 1, 30000);
    Ticks.stop();
    // Generous: a decode on the window's thread of the huge picture stops it for many seconds.
    QVERIFY2(LongestPause < 3000, qPrintable(QString::number(LongestPause)));
    QCOMPARE(Settled.first().value(0).value<TKestrunSite *>(), Site);
    QCOMPARE(Settled.first().value(1).toBool(), Taken);

    const QStringList Saved = QDir(FFolder->path() + QStringLiteral("/Icons")).entryList(QDir::Files);
    QCOMPARE(Saved, Taken ? QStringList{QStringLiteral("Shop.ico")} : QStringList());
    QCOMPARE(Site->IconName(), Taken ? QByteArray("Shop") : IconName);
    QCOMPARE(Form->SiteIcons().Names().size(), Taken ? 1 : 0);
    if (Taken)
        QCOMPARE(Picture(Form->lvSites->topLevelItem(0)->icon(0)).pixelColor(8, 8), QColor(200, 30, 160));
}

QTEST_MAIN(TestMainIcons)
#include "tst_mainicons.moc"
