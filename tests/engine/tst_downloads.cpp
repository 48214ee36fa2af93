#include "core/KestruneClasses.h"
#include "core/PermissionStore.h"
#include "engine/EmbeddedWB.h"
#include "engine/WebProfile.h"
#include "sitewindow/BrowserWin.h"
#include "support/TestDesktopServices.h"
#include "support/TestHttpServer.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QtTest>

#include <memory>

// Downloads of the site windows: what a page starts by itself is asked about once per site, before
// anything is written to the user's download folder, and the answer is kept with the other
// permissions; what the user starts with a click or key goes through unasked. The end of each is
// told on the status bar and in a desktop notification, never in a box.

namespace {

constexpr int LoadTimeout = 30000;
constexpr int Burst = 20;

// The page's own script starts Burst downloads as soon as it has loaded, without any click: half
// at once, half a little later (the engine takes at most ten a second from a page).
const QByteArray BurstPage = R"(<html><head><title>Files</title></head><body><script>
function start(from, to) {
  for (var i = from; i < to; ++i) {
    var a = document.createElement('a');
    a.href = '/file/' + i;
    a.download = 'f' + i + '.txt';
    document.body.appendChild(a);
    a.click();
  }
}
window.onload = function () {
  start(0, 10);
  setTimeout(function () { start(10, 20); document.title = 'Started'; }, 1500);
};
</script></body></html>)";

// One link over the page's top left corner, which takes the focus for a key press.
const QByteArray LinkPage = R"(<html><head><title>Link</title></head><body style="margin:0">
<a id="link" href="/%1" onclick="document.title = 'Clicked'" onkeydown="document.title = 'Clicked'"
   style="display:block;width:300px;height:200px">get</a>
<script>document.getElementById('link').focus();</script></body></html>)";

QByteArray Attachment(const QByteArray &Name, const QByteArray &Body)
{
    return HttpReply(
        "200 OK", Body,
        "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"" + Name +
            "\"\r\n");
}

// Names Folder the user's download folder, where the desktop names it.
bool SetDownloadFolder(const QString &Folder)
{
    const QString Config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QFile Dirs(QDir(Config).filePath(QStringLiteral("user-dirs.dirs")));
    if (!QDir().mkpath(Config) || !Dirs.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    Dirs.write("XDG_DOWNLOAD_DIR=\"" + QFile::encodeName(Folder) + "\"\n");
    Dirs.close();
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) == Folder;
}

// The desktop's notification service, taking every notification and keeping its click.
class TNotifyingDesktop : public TTestDesktopServices
{
public:
    struct TSent
    {
        QString Title, Text;
        std::function<void()> OnClicked;
    };
    QList<TSent> Sent;

    bool SendDesktopNotification(const QString &Title, const QString &Text, int,
                                 std::function<void()> OnClicked,
                                 std::function<void(bool Shown)> OnShown) override
    {
        Sent.append({Title, Text, std::move(OnClicked)});
        if (OnShown)
            OnShown(true);
        return true;
    }
};

// What the window's page told its status bar about downloads: saved ones, those waiting for the
// user's answer, cancelled and failed ones.
struct TDownloadReports
{
    QStringList Saved, Waiting, Cancelled, Failed;

    void Bind(TEmbeddedWB *View)
    {
        QObject::connect(View, &TEmbeddedWB::StatusMessage, View, [this](const QString &Text) {
            if (Text.startsWith(QStringLiteral("Downloaded ")))
                Saved << Text.mid(11);
            else if (Text.startsWith(QStringLiteral("Waiting for your answer to download ")))
                Waiting << Text;
            else if (Text.startsWith(QStringLiteral("Automatic download of ")))
                Cancelled << Text;
            else if (Text.startsWith(QStringLiteral("Download of ")) &&
                     Text.contains(QStringLiteral(" failed")))
                Failed << Text;
        });
    }
    int Ended() const { return int(Saved.size() + Cancelled.size() + Failed.size()); }
};

QStringList Entries(const QString &Folder)
{
    return QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

QByteArray ReadFile(const QString &Path)
{
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

} // namespace

class TestDownloads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void scriptDownloadsAskOncePerSite_data();
    void scriptDownloadsAskOncePerSite();
    void userStartedDownloadsGoUnasked_data();
    void userStartedDownloadsGoUnasked();
    void pageWithoutWindowIsAsked();

private:
    // A profile of its own engine storage, with the answers kept in the test's data folder: two
    // profiles on the folder stand for two runs of the program. It goes at the test's end, after
    // the windows.
    TWebProfile &NewProfile()
    {
        FProfiles.push_back(std::make_unique<TWebProfile>(
            QStringLiteral("Downloads%1").arg(FProfiles.size() + 1), FData->path(), &FDesktop));
        return *FProfiles.back();
    }
    // A site window on Profile at Path of the server, its reports bound before it loads.
    QPointer<TfBrowserWin> Open(TWebProfile &Profile, const QByteArray &Path, TDownloadReports &Reports)
    {
        FSites.push_back(std::make_unique<TKestrunSite>());
        TKestrunSite *Site = FSites.back().get();
        Site->SetTitle("Files");
        Site->SetURL(FServer->Url(Path).toUtf8());
        Site->SetMinimizeToTaskbar(1);
        Site->SetWindowRect({40, 50, 540, 450});
        auto *Window = new TfBrowserWin(FOwner.get(), QString(), Site, FDesktop, Profile);
        Reports.Bind(Window->WebBrowser());
        Window->ShowBrowserWindow();
        return Window;
    }

    TNotifyingDesktop FDesktop;
    std::unique_ptr<QTemporaryDir> FData;
    std::unique_ptr<QTemporaryDir> FDownloads;
    std::unique_ptr<TTestServer> FServer;
    std::vector<std::unique_ptr<TKestrunSite>> FSites;
    std::vector<std::unique_ptr<TWebProfile>> FProfiles;
    // The windows go with it, before their profiles.
    std::unique_ptr<QObject> FOwner;
};

void TestDownloads::initTestCase()
{
    FDesktop.ResetBoxes();
}

void TestDownloads::init()
{
    FDesktop.ResetBoxes();
    FData = std::make_unique<QTemporaryDir>();
    FDownloads = std::make_unique<QTemporaryDir>();
    QVERIFY(FData->isValid() && FDownloads->isValid());
    QVERIFY(SetDownloadFolder(FDownloads->path()));

    FServer = std::make_unique<TTestServer>();
    FServer->Replies.insert("/", HttpReply("200 OK", BurstPage, "Content-Type: text/html\r\n"));
    for (int i = 0; i < Burst; ++i)
        FServer->Replies.insert(
            "/file/" + QByteArray::number(i),
            Attachment("f" + QByteArray::number(i) + ".txt", "file " + QByteArray::number(i)));
    FOwner = std::make_unique<QObject>();
    FDesktop.Sent.clear();
    FDesktop.OpenedFolders.clear();
}

void TestDownloads::cleanup()
{
    FOwner.reset();
    FProfiles.clear();
    FSites.clear();
    FDesktop.ResetBoxes();
}

void TestDownloads::scriptDownloadsAskOncePerSite_data()
{
    QTest::addColumn<bool>("allow");
    QTest::newRow("allowed") << true;
    QTest::newRow("refused") << false;
}

void TestDownloads::scriptDownloadsAskOncePerSite()
{
    QFETCH(bool, allow);
    const QString Folder = FDownloads->path();
    TWebProfile *Profile = &NewProfile();
    TDownloadReports Reports;
    // The user takes a while to answer, while the page goes on: nothing may be written meanwhile,
    // and no second question comes.
    int Questions = 0;
    QStringList WrittenWhileAsked;
    int WaitingWhenAnswered = 0;
    FDesktop.SetAnswerer([&](const TBoxRecord &) {
        ++Questions;
        const bool AllStarted = QTest::qWaitFor([&] { return Reports.Waiting.size() >= Burst; }, LoadTimeout);
        QTest::qWait(500);
        WrittenWhileAsked += Entries(Folder);
        WaitingWhenAnswered = AllStarted ? int(Reports.Waiting.size()) : -1;
        return allow ? TMsgResult::Yes : TMsgResult::No;
    });
    QPointer<TfBrowserWin> Window = Open(*Profile, "/", Reports);
    QVERIFY(
        QTest::qWaitFor([&] { return Questions > 0 && Reports.Waiting.size() >= Burst; }, 2 * LoadTimeout));
    QCOMPARE(WaitingWhenAnswered, Burst);
    QCOMPARE(WrittenWhileAsked, QStringList());
    // Every download the page started waited for the answer; allowed, each is saved, whole.
    QTRY_COMPARE_WITH_TIMEOUT(Reports.Saved.size(), allow ? Burst : 0, LoadTimeout);
    QTest::qWait(1000);
    QCOMPARE(Questions, 1);
    const QList<TBoxRecord> Boxes = FDesktop.TakeBoxes();
    QCOMPARE(Boxes.size(), 1);
    QCOMPARE(Boxes[0].Kind, TMsgKind::Confirm);
    QCOMPARE(Boxes[0].Buttons, TMsgButtons::YesNo);
    QCOMPARE(Boxes[0].Text, QStringLiteral("Allow automatic downloads?"));
    QCOMPARE(Reports.Saved.size(), allow ? Burst : 0);
    for (int i = 0; i < Burst; ++i) {
        const QString Name = QStringLiteral("f%1.txt").arg(i);
        QCOMPARE(ReadFile(QDir(Folder).filePath(Name)),
                 allow ? "file " + QByteArray::number(i) : QByteArray());
    }
    QCOMPARE(Entries(Folder).size(), Reports.Saved.size());
    QCOMPARE(Reports.Cancelled, QStringList());
    QCOMPARE(Reports.Failed, QStringList());
    const QJsonObject Kept =
        QJsonDocument::fromJson(ReadFile(QDir(FData->path()).filePath(PermissionFileName)))
            .object()
            .value(u"origins")
            .toObject()
            .value(FServer->Url(""))
            .toObject();
    QCOMPARE(Kept.value(AutomaticDownloadsFeature), QJsonValue(allow));
    delete Window.data();

    // The next run: the page's next load is not asked about, and the answer holds for all of them.
    const QStringList Before = Entries(Folder);
    Profile = &NewProfile();
    TDownloadReports Again;
    Window = Open(*Profile, "/", Again);
    QVERIFY(QTest::qWaitFor([&] { return Again.Saved.size() + Again.Cancelled.size() == Burst; },
                            2 * LoadTimeout));
    QCOMPARE(Again.Saved.size(), allow ? Burst : 0);
    QCOMPARE(Again.Waiting, QStringList());
    QCOMPARE(Questions, 1);
    QTRY_COMPARE_WITH_TIMEOUT(Entries(Folder).size(), Before.size() + Again.Saved.size(), LoadTimeout);

    // "Forget site permissions" forgets this answer too: the next download is asked about again.
    Window->WebBrowser()->ForgetPermissionsAction()->trigger();
    FDesktop.TakeBoxes();
    FDesktop.SetAnswerer([&](const TBoxRecord &) {
        ++Questions;
        return TMsgResult::No;
    });
    // In a new window: Qt 6.8's engine never hands over the downloads that the onload of a page
    // reloaded in place starts.
    delete Window.data();
    TDownloadReports Third;
    Window = Open(*Profile, "/", Third);
    QVERIFY(QTest::qWaitFor([&] { return Third.Waiting.size() + Third.Cancelled.size() == Burst; },
                            2 * LoadTimeout));
    QVERIFY(!Third.Waiting.isEmpty());
    QCOMPARE(Questions, 2);
    QCOMPARE(FDesktop.TakeBoxes().size(), 1);
    QCOMPARE(Third.Saved, QStringList());
}

void TestDownloads::userStartedDownloadsGoUnasked_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<bool>("fails");

    QTest::newRow("click, saved") << false << false;
    QTest::newRow("key, saved") << true << false;
    QTest::newRow("click, no folder") << false << true;
}

void TestDownloads::userStartedDownloadsGoUnasked()
{
    QFETCH(bool, byKey);
    QFETCH(bool, fails);
    const QString Folder = FDownloads->path();
    FServer->Replies.insert("/link", HttpReply("200 OK", QByteArray(LinkPage).replace("%1", "report"),
                                               "Content-Type: text/html\r\n"));
    FServer->Replies.insert("/report", Attachment("report.txt", "report body\n"));
    if (fails) {
        // A download folder that cannot be made, even by the superuser: a file stands in its way.
        QFile Blocking(QDir(FDownloads->path()).filePath(QStringLiteral("blocking")));
        QVERIFY(Blocking.open(QIODevice::WriteOnly));
        Blocking.close();
        QVERIFY(SetDownloadFolder(Blocking.fileName() + QStringLiteral("/Downloads")));
    }
    TWebProfile *Profile = &NewProfile();
    TDownloadReports Reports;
    QPointer<TfBrowserWin> Window = Open(*Profile, "/link", Reports);
    QTRY_COMPARE_WITH_TIMEOUT(Window->windowTitle(), QStringLiteral("Kestrune: Link"), LoadTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(Window->WebBrowser()->focusProxy(), LoadTimeout);
    QWidget *Page = Window->WebBrowser()->focusProxy();
    // A press that comes before the page takes input is lost; the next one counts (bounded).
    bool Pressed = false;
    for (int Attempt = 0; Attempt < 10 && !Pressed; ++Attempt) {
        if (byKey)
            QTest::keyClick(Page, Qt::Key_Return);
        else
            QTest::mouseClick(Page, Qt::LeftButton, {}, QPoint(20, 20));
        Pressed = QTest::qWaitFor(
            [&Window] { return Window->windowTitle() == QStringLiteral("Kestrune: Clicked"); }, 3000);
    }
    QVERIFY(Pressed);
    QVERIFY(QTest::qWaitFor([&] { return Reports.Ended() == 1; }, LoadTimeout));
    QCOMPARE(Reports.Waiting, QStringList());
    QVERIFY(FDesktop.TakeBoxes().isEmpty());
    for (QWidget *Widget : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QMessageBox *>(Widget) || !Widget->isVisible());
    QCOMPARE(FDesktop.Sent.size(), 1);
    const auto Sent = FDesktop.Sent.takeFirst();
    if (fails) {
        QCOMPARE(Reports.Failed.size(), 1);
        QVERIFY2(Reports.Failed[0].startsWith(QStringLiteral("Download of report.txt failed: ")),
                 qPrintable(Reports.Failed[0]));
        QCOMPARE(Window->StatusBar()->currentMessage(), Reports.Failed[0]);
        QCOMPARE(Sent.Title, QStringLiteral("Download failed"));
        QCOMPARE(Sent.Text, Reports.Failed[0]);
        return;
    }
    const QString Saved = QDir(Folder).filePath(QStringLiteral("report.txt"));
    QCOMPARE(Reports.Saved, QStringList{QStringLiteral("report.txt")});
    QCOMPARE(ReadFile(Saved), QByteArray("report body\n"));
    QCOMPARE(Window->StatusBar()->currentMessage(), QStringLiteral("Downloaded report.txt"));
    QCOMPARE(Sent.Title, QStringLiteral("Download finished"));
    QCOMPARE(Sent.Text, QStringLiteral("Saved as \"%1\".").arg(Saved));
    // A click on the notification shows the folder.
    QVERIFY(Sent.OnClicked);
    Sent.OnClicked();
    QCOMPARE(FDesktop.OpenedFolders, QStringList{Folder});
}

void TestDownloads::pageWithoutWindowIsAsked()
{
    // A page of the profile that no window shows (one kept in the background): nobody can have
    // clicked in it, so its downloads are the page's own.
    TWebProfile *Profile = &NewProfile();
    QWebEnginePage Background(Profile->Engine());
    Background.load(QUrl(FServer->Url("/")));
    QVERIFY(QTest::qWaitFor(
        [&] { return Profile->AutomaticDownloadsAnswer(QUrl(FServer->Url("/"))).has_value(); }, LoadTimeout));
    // Asked once, refused (the box's default), nothing written.
    const QList<TBoxRecord> Boxes = FDesktop.TakeBoxes();
    QCOMPARE(Boxes.size(), 1);
    QCOMPARE(Boxes[0].Text, QStringLiteral("Allow automatic downloads?"));
    QTRY_COMPARE_WITH_TIMEOUT(Background.title(), QStringLiteral("Started"), LoadTimeout);
    QTest::qWait(1000);
    QCOMPARE(Entries(FDownloads->path()), QStringList());
    QVERIFY(FDesktop.TakeBoxes().isEmpty());
}

QTEST_MAIN(TestDownloads)

#include "tst_downloads.moc"
