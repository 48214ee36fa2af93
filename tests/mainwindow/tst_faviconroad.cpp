/*
 * Drives DownloadIcon and SaveDownloadedIcon against a local test HTTP server and scripted desktop
 * services. DownloadIcon asks the server for /favicon.ico, judges the body and shows
 * TfIconPreviewDlg. It then saves the file under the chosen title in the icon folder, adds the
 * picture to the given TImageList and reports the result through its callback.
 * TTestDesktopServices answers each preview with the script that AnswerPreview installs and
 * records every message box, which the tests take and compare. The tests check which replies count
 * as icons, how files are named or refused, and that closing the owner ends the transfer with no
 * callback.
 */
#include "core/images/ImageStoredForm.h"
#include "mainwindow/FaviconRoad.h"
#include "mainwindow/IconPreview.h"
#include "services/DataModuleUnit.h"
#include "services/Download.h"
#include "support/TestDesktopServices.h"
#include "support/TestHttpServer.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// Reads the built-in image repository and takes the stored bytes of the item at index 5; the
// replies test shows that these bytes pass as an icon.
QByteArray SampleIcon()
{
    TImageCollection Images;
    TImageGroupCollection Groups;
    ReadImageRepositoryData(BuiltinImageData(), Images, Groups);
    return Images.Item(5)->Graphic;
}

QByteArray ReadFile(const QString &Path)
{
    QFile File(Path);
    // Returns <missing> rather than an empty array when the file cannot be opened, so a missing
    // file can never equal an expected empty content.
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray("<missing>");
}

// What the preview saw, and how the test answers it.
struct TPreviewScript
{
    explicit TPreviewScript(const QStringList &Titles = {}) : Titles(Titles) {}
    QStringList Titles; // typed one after the other, each followed by Save; empty: Cancel
    int Shown = 0;
    QString SiteShown;
    QString TitleProposed;
    bool IconShown = false;
};

void AnswerPreview(TTestDesktopServices &Desktop, TPreviewScript &Script)
{
    // Every preview the road opens runs this script instead of a real dialog loop, and its return
    // value is taken as the dialog's result.
    Desktop.RunDialogsOf<TfIconPreviewDlg>([&Script](TfIconPreviewDlg &Dialog) {
        ++Script.Shown;
        Script.SiteShown = Dialog.edSite->text();
        Script.TitleProposed = Dialog.edIconTitle->text();
        Script.IconShown = !Dialog.imgIcon->pixmap().isNull();
        // Each title is typed and saved in turn. A refused title leaves the dialog not Accepted,
        // so the next title is tried, and running out of titles cancels.
        for (const QString &Title : Script.Titles) {
            Dialog.edIconTitle->setText(Title);
            Dialog.Button1Click();
            if (Dialog.result() == QDialog::Accepted)
                return int(QDialog::Accepted);
        }
        return int(QDialog::Rejected);
    });
}

// The whole road, waited for (bounded): what it added, if anything.
std::optional<TAddedIcon> RunDownloadIcon(TTestDesktopServices &Desktop, TDownloads &Downloads,
                                          QWidget *Owner, const QString &URLText, const QString &SiteTitle,
                                          const QString &IconFolder, TImageList &SiteImages)
{
    // Shared with the road, which may outlive a wait that gave up.
    auto Ended = std::make_shared<std::optional<std::optional<TAddedIcon>>>();
    // The outer optional records whether the callback ran, and the inner one whether an icon was
    // added.
    DownloadIcon(Desktop, Downloads, Owner, URLText, SiteTitle, IconFolder, SiteImages,
                 [Ended](const std::optional<TAddedIcon> &Added) { *Ended = Added; });
    // qFail only records the failure; the function still returns, and the road keeps its own
    // reference to Ended.
    if (!QTest::qWaitFor([&Ended] { return Ended->has_value(); }, 20000))
        QTest::qFail("the favourite-icon road did not end", __FILE__, __LINE__);
    // A road that never ended gives nullopt here, the same as a road that added nothing.
    return Ended->value_or(std::nullopt);
}

QStringList Texts(const QList<TBoxRecord> &Records)
{
    QStringList Out;
    for (const auto &Record : Records)
        Out.append(Record.Kind == TMsgKind::Error ? Record.Text
                                                  : QStringLiteral("<not an error box> ") + Record.Text);
    return Out;
}

} // namespace

class TestFaviconRoad : public QObject
{
    Q_OBJECT

private slots:
    void init() { FDesktop.ResetBoxes(); }
    void cleanup()
    {
        // Each test's script lives on that test's stack, so the runner that refers to it must be
        // dropped before the next test runs.
        FDesktop.DialogRunner = nullptr;
        FDesktop.ResetBoxes();
    }
    void replies_data();
    void replies();
    void iconIsSavedUnchangedAndRegistered();
    void titleInUse_data();
    void titleInUse();
    void saveErrors_data();
    void saveErrors();
    void cancelledPreviewChangesNothing();
    void ownerClosedWhileWaitingEndsTheFetch();
    void previewDialogLayout();

private:
    TTestDesktopServices FDesktop;
    TDownloads FDownloads;
};

void TestFaviconRoad::replies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("saved");

    const QByteArray Icon = SampleIcon();
    QByteArray Png("\x89PNG\r\n\x1a\n", 8);
    Png += QByteArray(200, 'p');
    QTest::newRow("icon") << HttpReply("200 OK", Icon) << true;
    QTest::newRow("404 with an html page") << HttpReply("404 Not Found", "<html>nothing</html>") << false;
    QTest::newRow("empty reply") << HttpReply("200 OK", QByteArray()) << false;
    // A PNG is refused even though it is a picture; only icon data are saved.
    QTest::newRow("png picture") << HttpReply("200 OK", Png) << false;
    // Only the first four bytes differ from the good icon, so the header alone decides the
    // refusal.
    QTest::newRow("cursor file") << HttpReply("200 OK", QByteArray("\0\0\2\0", 4) + Icon.mid(4)) << false;
    // Cut to 700 bytes, the icon is incomplete and refused.
    QTest::newRow("truncated icon") << HttpReply("200 OK", Icon.left(700)) << false;
    QTest::newRow("redirect is not followed")
        << HttpReply("302 Found", "moved", "Location: /real.ico\r\n") << false;
    // The status is not judged: a 301 whose body is an icon is saved, and /real.ico is never
    // fetched.
    QTest::newRow("redirect whose body is an icon")
        << HttpReply("301 Moved", Icon, "Location: /real.ico\r\n") << true;
    // Appending 1 MiB of zeros refuses the reply, even though the icon at its front is intact.
    QTest::newRow("body over 1 MiB") << HttpReply("200 OK", Icon + QByteArray(1024 * 1024, '\0')) << false;
}

void TestFaviconRoad::replies()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, saved);

    TTestServer Server;
    Server.Replies["/favicon.ico"] = reply;
    // /real.ico holds a valid icon, so a followed redirect would show up as a save and as a second
    // request.
    Server.Replies["/real.ico"] = HttpReply("200 OK", SampleIcon());
    QTemporaryDir Dir;
    const QString Folder = Dir.path() + QStringLiteral("/");
    TPreviewScript Script({QStringLiteral("Example")});
    AnswerPreview(FDesktop, Script);
    TImageList Images;

    const auto Added = RunDownloadIcon(FDesktop, FDownloads, nullptr, Server.Url("/some/page.html"),
                                       QStringLiteral("Example"), Folder, Images);
    QCOMPARE(Added.has_value(), saved);
    QCOMPARE(Images.Count(), saved ? 1 : 0);
    QCOMPARE(QFileInfo::exists(Folder + QStringLiteral("Example.ico")), saved);
    QCOMPARE(Script.Shown, saved ? 1 : 0);
    QCOMPARE(Texts(FDesktop.TakeBoxes()),
             saved ? QStringList() : QStringList{QStringLiteral("Favorite icon not found!")});
    // Exactly one request is made, always for /favicon.ico whatever the page path, which shows
    // that redirects are not followed.
    QCOMPARE(Server.Requests.size(), 1);
    QVERIFY(Server.Requests[0].startsWith("GET /favicon.ico "));
}

void TestFaviconRoad::iconIsSavedUnchangedAndRegistered()
{
    TTestServer Server;
    // Bytes after the picture are no part of the icon, but the file keeps the reply as it came.
    const QByteArray Body = SampleIcon() + "trailer";
    Server.Replies["/favicon.ico"] = HttpReply("200 OK", Body);
    QTemporaryDir Dir;
    const QString Folder = Dir.path() + QStringLiteral("/");
    TPreviewScript Script({QStringLiteral("My Site")});
    AnswerPreview(FDesktop, Script);
    TImageList Images;
    // One image is already listed, so the new one lands at index 1.
    Images.Add(QIcon());

    // Surrounding spaces and an upper-cased URL still reach the server, and the preview shows the
    // text exactly as typed.
    const QString Typed = QStringLiteral("  ") + Server.Url("/Deep/Path?q=1").toUpper() + QStringLiteral(" ");
    // The site title arrives wrapped in tabs, spaces and CR LF, and is proposed trimmed to My
    // Site.
    const auto Added = RunDownloadIcon(FDesktop, FDownloads, nullptr, Typed,
                                       QStringLiteral(" \tMy Site \r\n"), Folder, Images);
    QVERIFY(Added);
    QCOMPARE(Added->Name, QStringLiteral("My Site"));
    QCOMPARE(Added->ImageIndex, 1);
    QCOMPARE(Images.Count(), 2);
    QVERIFY(!Images.Icon(1).isNull());
    // The file holds the whole reply, trailer included.
    QCOMPARE(ReadFile(Folder + QStringLiteral("My Site.ico")), Body);
    QCOMPARE(Script.SiteShown, Typed);
    QCOMPARE(Script.TitleProposed, QStringLiteral("My Site"));
    QVERIFY(Script.IconShown);
    QVERIFY(FDesktop.TakeBoxes().isEmpty());
}

void TestFaviconRoad::titleInUse_data()
{
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("savedAs");
    QTest::addColumn<int>("refusals");

    QTest::newRow("same title refused, another accepted")
        << QStringLiteral("Example.ico")
        << QStringList{QStringLiteral("Example"), QStringLiteral("Example 2")}
        << QStringLiteral("Example 2.ico") << 1;
    // example.ico blocks EXAMPLE, so titles clash whatever their letter case, and the older file
    // is never overwritten.
    QTest::newRow("title differing in letter case refused")
        << QStringLiteral("example.ico") << QStringList{QStringLiteral("EXAMPLE"), QStringLiteral("other")}
        << QStringLiteral("other.ico") << 1;
    // An empty title gives the file name .ico, which then blocks a second empty title.
    QTest::newRow("empty title accepted once")
        << QStringLiteral("unrelated.ico") << QStringList{QString()} << QStringLiteral(".ico") << 0;
    QTest::newRow("empty title refused the second time")
        << QStringLiteral(".ico") << QStringList{QString(), QStringLiteral("named")}
        << QStringLiteral("named.ico") << 1;
}

void TestFaviconRoad::titleInUse()
{
    QFETCH(QString, existing);
    QFETCH(QStringList, titles);
    QFETCH(QString, savedAs);
    QFETCH(int, refusals);

    QTemporaryDir Dir;
    const QString Folder = Dir.path() + QStringLiteral("/");
    QFile Old(Folder + existing);
    QVERIFY(Old.open(QIODevice::WriteOnly));
    Old.write("old");
    Old.close();

    TPreviewScript Script(titles);
    AnswerPreview(FDesktop, Script);
    QString FileName;
    // SaveDownloadedIcon runs only the naming and saving step on bytes it is given, with no
    // download; FileName receives the bare file name.
    QVERIFY(SaveDownloadedIcon(FDesktop, nullptr, SampleIcon(), QIcon(), QStringLiteral("http://x/"),
                               QString(), Folder, FileName));
    QCOMPARE(FileName, savedAs);
    QCOMPARE(ReadFile(Folder + savedAs), SampleIcon());
    QCOMPARE(ReadFile(Folder + existing), QByteArray("old"));
    QCOMPARE(Texts(FDesktop.TakeBoxes()),
             QStringList(refusals, QStringLiteral("This title is in use already!")));
}

void TestFaviconRoad::saveErrors_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing folder") << QStringLiteral("/missing/") << QStringLiteral("a") << QString();
    QTest::newRow("title with a slash")
        << QString() << QStringLiteral("../outside") << QStringLiteral("The title may not contain \"/\".");
}

void TestFaviconRoad::saveErrors()
{
    QFETCH(QString, folder);
    QFETCH(QString, title);
    QFETCH(QString, reason);

    QTemporaryDir Dir;
    const QString Folder = Dir.path() + folder + QStringLiteral("Icons/");
    // In the missing-folder case the path is /missing/Icons/ below the scratch folder and is never
    // created.
    QVERIFY(folder.startsWith(QStringLiteral("/missing")) || QDir().mkpath(Folder));
    TTestServer Server;
    Server.Replies["/favicon.ico"] = HttpReply("200 OK", SampleIcon());
    TPreviewScript Script({title});
    AnswerPreview(FDesktop, Script);
    TImageList Images;
    QVERIFY(!RunDownloadIcon(FDesktop, FDownloads, nullptr, Server.Url("/"), QStringLiteral("t"), Folder,
                             Images));
    QCOMPARE(Images.Count(), 0);
    const QStringList Shown = Texts(FDesktop.TakeBoxes());
    QCOMPARE(Shown.size(), 1);
    QVERIFY2(Shown[0].startsWith(QStringLiteral("Can not save icon to file!\r\n")), qPrintable(Shown[0]));
    // 28 is the length of the prefix, 26 characters plus CR LF, and the reason follows it.
    QVERIFY(Shown[0].size() > 28);
    if (!reason.isEmpty())
        QCOMPARE(Shown[0].mid(28), reason);
    // Icons/../outside.ico would land at the top of the scratch folder, and no such file may
    // appear.
    QVERIFY(!QFileInfo::exists(Dir.path() + QStringLiteral("/outside.ico")));
}

void TestFaviconRoad::cancelledPreviewChangesNothing()
{
    TTestServer Server;
    Server.Replies["/favicon.ico"] = HttpReply("200 OK", SampleIcon());
    QTemporaryDir Dir;
    TPreviewScript Script; // no title: Cancel
    AnswerPreview(FDesktop, Script);
    TImageList Images;
    QVERIFY(!RunDownloadIcon(FDesktop, FDownloads, nullptr, Server.Url("/"), QStringLiteral("Site"),
                             Dir.path() + QStringLiteral("/"), Images));
    QCOMPARE(Script.Shown, 1);
    QCOMPARE(Images.Count(), 0);
    // Nothing is written when the preview is cancelled.
    QVERIFY(QDir(Dir.path()).isEmpty());
    QVERIFY(FDesktop.TakeBoxes().isEmpty());
}

// The window that asked goes while the icon drips in: the transfer ends with it and nobody is called.
void TestFaviconRoad::ownerClosedWhileWaitingEndsTheFetch()
{
    // The server sends the icon slowly, which keeps the transfer open while the owner is deleted.
    TDripServer Server(SampleIcon());
    QTemporaryDir Dir;
    TPreviewScript Script({QStringLiteral("Example")});
    AnswerPreview(FDesktop, Script);
    TImageList Images;
    auto *Owner = new QWidget;
    Owner->show();
    int Calls = 0;
    DownloadIcon(FDesktop, FDownloads, Owner, Server.Url("/"), QStringLiteral("Example"),
                 Dir.path() + QStringLiteral("/"), Images,
                 [&Calls](const std::optional<TAddedIcon> &) { ++Calls; });
    QTRY_COMPARE(Server.Connections, 1);
    // The progress dialog is a child of the owner, so deleting the owner takes it along.
    QVERIFY(Owner->findChild<QProgressDialog *>());
    delete Owner;
    QTRY_COMPARE_WITH_TIMEOUT(Server.Ended, 1, 5000);
    // The extra wait lets any late completion reach the callback, which must still not run.
    QTest::qWait(500);
    QCOMPARE(Calls, 0);
    QCOMPARE(Script.Shown, 0);
    QCOMPARE(Images.Count(), 0);
    QVERIFY(QDir(Dir.path()).isEmpty());
    QVERIFY(FDesktop.TakeBoxes().isEmpty());
}

void TestFaviconRoad::previewDialogLayout()
{
    TfIconPreviewDlg Dialog(nullptr, FDesktop);
    QCOMPARE(Dialog.windowTitle(), QStringLiteral("Setup site icon"));
    QCOMPARE(Dialog.size(), QSize(321, 178));
    QVERIFY(!Dialog.edSite->isEnabled());
    QCOMPARE(Dialog.imgIcon->size(), QSize(16, 16));
    QVERIFY(Dialog.Button1->isDefault());
    // Escape rejects the dialog and leaves IconFileName empty.
    QTest::keyClick(&Dialog, Qt::Key_Escape);
    QCOMPARE(Dialog.result(), int(QDialog::Rejected));
    QVERIFY(Dialog.IconFileName.isEmpty());
}

QTEST_MAIN(TestFaviconRoad)
#include "tst_faviconroad.moc"
