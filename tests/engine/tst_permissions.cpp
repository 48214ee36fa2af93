#include "core/PermissionStore.h"
#include "engine/EmbeddedWB.h"
#include "engine/WebProfile.h"
#include "support/TestDesktopServices.h"
#include "support/TestHttpServer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QtTest>

#include <memory>
#include <optional>

#include <sys/stat.h>

// The answers to the pages' permission requests, kept in permissions.json in the data folder: the
// file's reader and writer, and the real road through the web engine, where a page asks for
// notifications and a new profile on the same folder answers as the user did before.

namespace {

constexpr int LoadTimeout = 30000;

const QByteArray ChatPage = "<html><head><title>Chat</title></head><body>chat</body></html>";
const QString AskNotifications =
    QStringLiteral("Notification.requestPermission().then(p => document.title = 'asked ' + p);");

// "origin|feature=0/1" per answer, in order: a table row's expected answers at a glance.
QStringList Flat(const TPermissionAnswers &Answers)
{
    QStringList Out;
    for (auto Origin = Answers.begin(); Origin != Answers.end(); ++Origin)
        for (auto Feature = Origin->begin(); Feature != Origin->end(); ++Feature)
            Out << QStringLiteral("%1|%2=%3").arg(Origin.key(), Feature.key()).arg(int(Feature.value()));
    return Out;
}

// The file's mode bits, as the system has them.
uint FileMode(const QString &Path)
{
    struct stat Info = {};
    return ::stat(QFile::encodeName(Path).constData(), &Info) == 0 ? uint(Info.st_mode & 07777) : 0xFFFFu;
}

bool WriteFile(const QString &Path, const QByteArray &Data)
{
    QFile File(Path);
    return File.open(QIODevice::WriteOnly | QIODevice::Truncate) && File.write(Data) == Data.size();
}

QByteArray ReadFile(const QString &Path)
{
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

// A page of its own on a profile, whose title tells what the page heard; Desktop asks its questions.
class TPageUnderTest
{
public:
    TPageUnderTest(TWebProfile &Profile, TDesktopServices &Desktop, const QString &Url)
        : FView(std::make_unique<TEmbeddedWB>(nullptr, Profile, Desktop, TEmbeddedWB::TPageUse::SiteWindow))
    {
        FView->resize(400, 300);
        FView->show();
        FView->load(QUrl(Url));
    }

    TEmbeddedWB &View() { return *FView; }
    bool WaitForTitle(const QString &Title)
    {
        return QTest::qWaitFor([this, &Title] { return FView->title() == Title; }, LoadTimeout);
    }
    // Runs the question and waits for the page's answer: "granted" or "denied"; empty after the
    // time allowed.
    QString AskForNotifications()
    {
        if (!WaitForTitle(QStringLiteral("Chat")))
            return QString();
        FView->page()->runJavaScript(AskNotifications);
        if (!QTest::qWaitFor([this] { return FView->title().startsWith(QStringLiteral("asked ")); },
                             LoadTimeout))
            return QString();
        return FView->title().mid(6);
    }

    // The script's value as text; empty after the time allowed.
    QString Evaluate(const QString &Script)
    {
        const auto Answer = std::make_shared<std::optional<QString>>();
        FView->page()->runJavaScript(Script, [Answer](const QVariant &Value) { *Answer = Value.toString(); });
        if (!QTest::qWaitFor([&Answer] { return Answer->has_value(); }, LoadTimeout))
            return QString();
        return **Answer;
    }

private:
    std::unique_ptr<TEmbeddedWB> FView;
};

} // namespace

class TestPermissions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void origins_data();
    void origins();
    void parse_data();
    void parse();
    void fileRoundTrip();
    void answerHoldsInTheNextRun_data();
    void answerHoldsInTheNextRun();
    void forgetAsksAgain();
    void damagedFileAsksAgain_data();
    void damagedFileAsksAgain();
    void oddFilesAreKeptAside();

private:
    // A profile of its own engine storage on the test's data folder: only our file links two runs.
    std::unique_ptr<TWebProfile> NewProfile()
    {
        return std::make_unique<TWebProfile>(QStringLiteral("Permissions%1").arg(++FProfiles),
                                             FFolder->path());
    }
    QString FilePath() const { return QDir(FFolder->path()).filePath(PermissionFileName); }

    std::unique_ptr<QTemporaryDir> FFolder;
    std::unique_ptr<TTestServer> FServer;
    int FProfiles = 0;
    TTestDesktopServices FDesktop;
};

void TestPermissions::initTestCase()
{
    FDesktop.ResetBoxes();
}

void TestPermissions::init()
{
    FFolder = std::make_unique<QTemporaryDir>();
    QVERIFY(FFolder->isValid());
    FServer = std::make_unique<TTestServer>();
    FServer->Replies.insert("/", HttpReply("200 OK", ChatPage, "Content-Type: text/html\r\n"));
    FDesktop.TakeBoxes();
}

void TestPermissions::origins_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("origin");

    QTest::newRow("path, query and fragment go") << "https://mail.example.com/inbox?id=1#top"
                                                 << "https://mail.example.com";
    QTest::newRow("letter case folds") << "HTTPS://Mail.Example.COM/"
                                       << "https://mail.example.com";
    QTest::newRow("user name and password go") << "http://me:secret@example.com/"
                                               << "http://example.com";
    QTest::newRow("default port goes") << "http://example.com:80/"
                                       << "http://example.com";
    QTest::newRow("other port stays") << "https://example.com:8443/x"
                                      << "https://example.com:8443";
    QTest::newRow("IPv6 host") << "http://[::1]:8080/"
                               << "http://[::1]:8080";
    QTest::newRow("international name as ASCII") << "http://bücher.example/"
                                                 << "http://xn--bcher-kva.example";
    QTest::newRow("file page") << "file:///home/me/page.html"
                               << "";
    QTest::newRow("blank page") << "about:blank"
                                << "";
    QTest::newRow("data page") << "data:text/html,hi"
                               << "";
    QTest::newRow("no host") << "http:///path"
                             << "";
}

void TestPermissions::origins()
{
    QFETCH(QString, url);
    QFETCH(QString, origin);
    QCOMPARE(PermissionOrigin(QUrl(url)), origin);
}

void TestPermissions::parse_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<QStringList>("answers");

    QTest::newRow("empty file") << QByteArray() << true << QStringList();
    QTest::newRow("not JSON") << QByteArray("origins: everything") << true << QStringList();
    QTest::newRow("JSON array") << QByteArray("[1, 2]") << true << QStringList();
    QTest::newRow("origins as a list")
        << QByteArray(R"({"origins": [{"https://a.example": {"notifications": true}}]})") << true
        << QStringList();
    QTest::newRow("answers at the top")
        << QByteArray(R"({"https://a.example": {"notifications": true}})") << true << QStringList();
    QTest::newRow("nested too deep") << QByteArray(4000, '[') << true << QStringList();
    QByteArray Huge = R"({"origins": {"https://a.example": {"notifications": true}}, "pad": ")";
    Huge += QByteArray(MaxPermissionFileSize, 'x') + "\"}";
    QTest::newRow("too big") << Huge << true << QStringList();

    QTest::newRow("no answers") << QByteArray(R"({"origins": {}})") << false << QStringList();
    QTest::newRow("answers kept")
        << QByteArray(R"({"origins": {"https://a.example": {"notifications": true, "camera": false},
                                      "http://127.0.0.1:8080": {"geolocation": false}}})")
        << false
        << QStringList{QStringLiteral("http://127.0.0.1:8080|geolocation=0"),
                       QStringLiteral("https://a.example|camera=0"),
                       QStringLiteral("https://a.example|notifications=1")};
    // Only origins as this program writes them: anything else could stand for another site.
    QByteArray BadOrigins = R"({"origins": {)";
    for (const char *Origin : {"https://a.example/inbox", "https://a.example/", "HTTPS://A.example",
                               "https://me@a.example", "https://a.example:443", "ftp://a.example",
                               "javascript:alert(1)", "file:///etc", "", "https://", "https://a.example?x=1"})
        BadOrigins += '"' + QByteArray(Origin) + R"(": {"notifications": true}, )";
    BadOrigins += R"("https://b.example": {"notifications": true}}})";
    QTest::newRow("bad origins left out")
        << BadOrigins << false << QStringList{QStringLiteral("https://b.example|notifications=1")};
    QByteArray BadAnswers = R"({"origins": {"https://a.example": {"notifications": "yes", "camera": 1, )";
    BadAnswers += R"("microphone": null, "geolocation": [true], "screen": true, "__proto__": true}, )";
    BadAnswers += R"("https://b.example": "granted", "https://c.example": {"camera-microphone": true}}})";
    QTest::newRow("bad answers left out")
        << BadAnswers << false << QStringList{QStringLiteral("https://c.example|camera-microphone=1")};
    const QByteArray LongHost = "https://" + QByteArray(MaxPermissionOriginLength, 'a') + ".example";
    QTest::newRow("overlong origin left out")
        << QByteArray(R"({"origins": {")" + LongHost + R"(": {"notifications": true}}})") << false
        << QStringList();
}

void TestPermissions::parse()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, damaged);
    QFETCH(QStringList, answers);
    bool Damaged = !damaged;
    QCOMPARE(Flat(ParsePermissionFile(data, &Damaged)), answers);
    QCOMPARE(Damaged, damaged);
}

void TestPermissions::fileRoundTrip()
{
    TPermissionAnswers Answers;
    Answers[QStringLiteral("https://a.example")].insert(QStringLiteral("notifications"), true);
    Answers[QStringLiteral("https://a.example")].insert(QStringLiteral("geolocation"), false);
    Answers[QStringLiteral("http://[::1]:8080")].insert(QStringLiteral("camera"), true);
    bool Damaged = true;
    QCOMPARE(ParsePermissionFile(PermissionFileData(Answers), &Damaged), Answers);
    QVERIFY(!Damaged);

    // The store keeps what it was given on disk at once; a feature or origin that is not kept stays
    // out of the file.
    {
        TPermissionStore Store(FFolder->path());
        QVERIFY(Store.SetAnswer(QStringLiteral("https://a.example"), QStringLiteral("notifications"), true));
        QVERIFY(Store.SetAnswer(QStringLiteral("https://b.example"), QStringLiteral("camera"), false));
        QVERIFY(!Store.SetAnswer(QStringLiteral("https://a.example"), QStringLiteral("screen"), true));
        QVERIFY(!Store.SetAnswer(QStringLiteral("file:///"), QStringLiteral("notifications"), true));
        QCOMPARE(Store.Forget(QStringLiteral("https://b.example")), 1);
        QCOMPARE(Store.Forget(QStringLiteral("https://b.example")), 0);
    }
    const TPermissionStore Again(FFolder->path());
    QCOMPARE(Again.Answer(QStringLiteral("https://a.example"), QStringLiteral("notifications")), true);
    QCOMPARE(Again.Answer(QStringLiteral("https://b.example"), QStringLiteral("camera")), std::nullopt);
    QCOMPARE(Again.Answer(QStringLiteral("https://a.example"), QStringLiteral("screen")), std::nullopt);
    QVERIFY(Again.KeptAside().isEmpty());
    QCOMPARE(FileMode(FilePath()), 0600u);
}

void TestPermissions::answerHoldsInTheNextRun_data()
{
    QTest::addColumn<bool>("allow");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TestPermissions::answerHoldsInTheNextRun()
{
    QFETCH(bool, allow);
    const QString Expected = allow ? QStringLiteral("granted") : QStringLiteral("denied");
    {
        auto Profile = NewProfile();
        TPageUnderTest Page(*Profile, FDesktop, FServer->Url("/"));
        FDesktop.QueueAnswer(allow ? TMsgResult::Yes : TMsgResult::No);
        QCOMPARE(Page.AskForNotifications(), Expected);
        const QList<TBoxRecord> Boxes = FDesktop.TakeBoxes();
        QCOMPARE(Boxes.size(), 1);
        QCOMPARE(Boxes[0].Kind, TMsgKind::Confirm);
    }
    // The file is the user's alone, and says what was answered for the page's origin.
    QCOMPARE(FileMode(FilePath()), 0600u);
    const QJsonObject Origins =
        QJsonDocument::fromJson(ReadFile(FilePath())).object().value(u"origins").toObject();
    QCOMPARE(Origins.keys(), QStringList{FServer->Url("")});
    QCOMPARE(Origins.value(FServer->Url("")).toObject().value(u"notifications"), QJsonValue(allow));

    // The next run: no box, the same answer.
    auto Profile = NewProfile();
    TPageUnderTest Page(*Profile, FDesktop, FServer->Url("/"));
    QCOMPARE(Page.AskForNotifications(), Expected);
    QVERIFY(FDesktop.TakeBoxes().isEmpty());
}

void TestPermissions::forgetAsksAgain()
{
    // Two origins of one server: the same host by name and by address.
    const QString Other = FServer->Url("/").replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    auto Profile = NewProfile();
    auto Page = std::make_unique<TPageUnderTest>(*Profile, FDesktop, FServer->Url("/"));
    auto OtherPage = std::make_unique<TPageUnderTest>(*Profile, FDesktop, Other);
    FDesktop.QueueAnswer(TMsgResult::Yes);
    FDesktop.QueueAnswer(TMsgResult::Yes);
    QCOMPARE(Page->AskForNotifications(), QStringLiteral("granted"));
    QCOMPARE(OtherPage->AskForNotifications(), QStringLiteral("granted"));
    QCOMPARE(FDesktop.TakeBoxes().size(), 2);

    QStringList Status;
    QObject::connect(&Page->View(), &TEmbeddedWB::StatusMessage, &Page->View(),
                     [&Status](const QString &Text) { Status << Text; });
    QAction *Forget = Page->View().ForgetPermissionsAction();
    QCOMPARE(Forget->text(), QStringLiteral("Forget site permissions"));
    Forget->trigger();
    QCOMPARE(Status, QStringList{QStringLiteral("Permissions of %1 forgotten: the site will be asked again.")
                                     .arg(FServer->Url(""))});
    Forget->trigger();
    QCOMPARE(Status.value(1), QStringLiteral("No permissions of %1 were kept.").arg(FServer->Url("")));
    const QJsonObject Origins =
        QJsonDocument::fromJson(ReadFile(FilePath())).object().value(u"origins").toObject();
    QCOMPARE(Origins.keys(), QStringList{QUrl(Other).adjusted(QUrl::RemovePath).toString()});

    // The engine has forgotten too: the open page no longer may, and the other origin still may.
    QCOMPARE(Page->Evaluate(QStringLiteral("Notification.permission")), QStringLiteral("default"));
    QCOMPARE(OtherPage->Evaluate(QStringLiteral("Notification.permission")), QStringLiteral("granted"));

    // Asked again in this run, and the answer is kept anew.
    Page = std::make_unique<TPageUnderTest>(*Profile, FDesktop, FServer->Url("/"));
    FDesktop.QueueAnswer(TMsgResult::No);
    QCOMPARE(Page->AskForNotifications(), QStringLiteral("denied"));
    QCOMPARE(FDesktop.TakeBoxes().size(), 1);
    Page.reset();
    OtherPage.reset();
    Profile.reset();

    // The next run keeps the new answer, and the other origin's.
    Profile = NewProfile();
    Page = std::make_unique<TPageUnderTest>(*Profile, FDesktop, FServer->Url("/"));
    OtherPage = std::make_unique<TPageUnderTest>(*Profile, FDesktop, Other);
    QCOMPARE(Page->AskForNotifications(), QStringLiteral("denied"));
    QCOMPARE(OtherPage->AskForNotifications(), QStringLiteral("granted"));
    QVERIFY(FDesktop.TakeBoxes().isEmpty());
}

void TestPermissions::damagedFileAsksAgain_data()
{
    // %1 stands for the page's origin, as the program would write it.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("keptAside");

    QTest::newRow("not JSON") << QByteArray("{\"origins\": {\"%1\": {\"notifications\": tr") << true;
    QTest::newRow("wrong shape") << QByteArray(R"({"origins": [["%1", "notifications", true]]})") << true;
    QByteArray Huge = R"({"origins": {"%1": {"notifications": true}}, "pad": ")";
    Huge += QByteArray(MaxPermissionFileSize, ' ') + "\"}";
    QTest::newRow("huge") << Huge << true;
    QTest::newRow("origin with a path")
        << QByteArray(R"({"origins": {"%1/": {"notifications": true}}})") << false;
    QTest::newRow("origin in capitals")
        << QByteArray(R"({"origins": {"HTTP://127.0.0.1:%2": {"notifications": true}}})") << false;
    QTest::newRow("answer not a truth value")
        << QByteArray(R"({"origins": {"%1": {"notifications": "true"}}})") << false;
    QTest::newRow("binary") << QByteArray("\xEF\xBB\xBF") + QByteArray(1, '\0') + "\xFF{\"origins\":{}}"
                            << true;
}

void TestPermissions::damagedFileAsksAgain()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, keptAside);
    const QByteArray Origin = FServer->Url("").toUtf8();
    content.replace("%1", Origin).replace("%2", QByteArray::number(FServer->Server.serverPort()));
    QVERIFY(WriteFile(FilePath(), content));

    auto Profile = NewProfile();
    QCOMPARE(!Profile->Permissions().KeptAside().isEmpty(), keptAside);
    if (keptAside)
        QCOMPARE(ReadFile(Profile->Permissions().KeptAside()), content);
    TPageUnderTest Page(*Profile, FDesktop, FServer->Url("/"));
    FDesktop.QueueAnswer(TMsgResult::No);
    QCOMPARE(Page.AskForNotifications(), QStringLiteral("denied"));
    QCOMPARE(FDesktop.TakeBoxes().size(), 1);
    // The answer is kept in a sound file of the user's alone.
    bool Damaged = true;
    const TPermissionAnswers Kept = ParsePermissionFile(ReadFile(FilePath()), &Damaged);
    QVERIFY(!Damaged);
    QCOMPARE(Flat(Kept), QStringList{QString::fromUtf8(Origin) + QStringLiteral("|notifications=0")});
    QCOMPARE(FileMode(FilePath()), 0600u);
}

void TestPermissions::oddFilesAreKeptAside()
{
    // A pipe would hold the start up until someone writes to it; a folder cannot be read at all.
    const QString Path = FilePath();
    QCOMPARE(::mkfifo(QFile::encodeName(Path).constData(), 0600), 0);
    {
        QElapsedTimer Clock;
        Clock.start();
        TPermissionStore Store(FFolder->path());
        QVERIFY(Clock.elapsed() < 5000);
        QCOMPARE(Store.KeptAside(), Path + QStringLiteral(".unreadable"));
        QVERIFY(Store.SetAnswer(QStringLiteral("https://a.example"), QStringLiteral("notifications"), true));
    }
    QVERIFY(QFileInfo(Path).isFile());
    QVERIFY(QFile::remove(Path));
    QVERIFY(QDir().mkdir(Path));
    TPermissionStore Store(FFolder->path());
    QCOMPARE(Store.KeptAside(), Path + QStringLiteral(".unreadable-1"));
    QVERIFY(QFileInfo(Store.KeptAside()).isDir());
    QCOMPARE(Store.Answer(QStringLiteral("https://a.example"), QStringLiteral("notifications")),
             std::nullopt);
}

QTEST_MAIN(TestPermissions)

#include "tst_permissions.moc"
