#include "core/SiteBook.h"
#include "core/SiteWatch.h"
#include "engine/EmbeddedWB.h"
#include "engine/WebSessions.h"
#include "mainwindow/Main.h"
#include "mainwindow/SessionKeeper.h"
#include "mainwindow/SiteDlg.h"
#include "mainwindow/SiteRunner.h"
#include "services/DataModuleUnit.h"
#include "services/Download.h"
#include "sitewindow/BrowserWin.h"
#include "support/MainFormFixture.h"
#include "support/TestDesktopServices.h"
#include "support/TestHttpServer.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QtTest>

// Each site in a session: two sites on one server that sets a login cookie, with the real engine,
// the sessions kept apart or shared as the sites say, across a restart; what happens to a session's
// data when its site goes; and the user agent the pages are given.

Q_DECLARE_METATYPE(TSiteSession)

namespace {

constexpr int LoadTimeout = 30000;

const TSiteSession Work = TSiteSession::Named(QStringLiteral("Work"));

} // namespace

class TestSessions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sitesSeeTheirSessionsLogins_data();
    void sitesSeeTheirSessionsLogins();
    void restartKeepsLoginsPrivateKeepsNone();
    void updateKeepsTheLoginsOfBefore();
    void removedSiteTakesItsDataWhenAsked_data();
    void removedSiteTakesItsDataWhenAsked();
    void forgetSiteData();
    void changedSessionCountsForNewWindows();
    void pagesAreToldABrowserThatSignsIn_data();
    void pagesAreToldABrowserThatSignsIn();

private:
    // Writes the sites (every one at the server's page, in a window of its own) and their sessions,
    // and makes the main window on sessions in the test's own folders.
    void Start(const QList<TSiteSession> &Sessions, const QStringList &Agents = {})
    {
        QList<TSiteSpec> Specs;
        QList<TSiteWatchEntry> Entries;
        for (int i = 0; i < Sessions.size(); ++i) {
            const QByteArray Title = "Site " + QByteArray::number(i);
            Specs.append({Title, FServer.Url("/inbox").toUtf8(), 1});
            TSiteWatchEntry Entry{Title, Specs.last().URL, {}};
            Entry.Watch.Session = Sessions[i];
            Entry.Watch.UserAgent = Agents.value(i);
            Entries.append(Entry);
        }
        WriteSites(FFolder->path(), Specs, true);
        QVERIFY(SaveSiteWatches(FFolder->path(), Entries));
        Restart();
    }
    void Restart()
    {
        FForm.reset();
        FSessions.reset();
        FSessions = std::make_unique<TWebSessions>(FFolder->path(), nullptr, FRules,
                                                   FRoot->filePath(QStringLiteral("data")),
                                                   FRoot->filePath(QStringLiteral("cache")));
        FForm = std::make_unique<TfMainForm>(FDesktop, *FSessions, FImages, FDownloads, FFolder->path(),
                                             QList<QByteArray>());
    }
    // A new window of the site in Row, once its page has said who is signed in.
    TfBrowserWin *Open(int Row)
    {
        FForm->lvSites->setCurrentItem(FForm->lvSites->topLevelItem(Row));
        FForm->tbRunClick();
        TfBrowserWin *Window = FForm->Runner().NewestWindow(FForm->SiteBook().Sites()[Row]);
        if (Window)
            (void)QTest::qWaitFor([Window] { return Title(Window).startsWith(QLatin1String("account: ")); },
                                  LoadTimeout);
        return Window;
    }
    static QString Title(const TfBrowserWin *Window) { return Window->WebBrowser()->page()->title(); }
    void SignIn(TfBrowserWin *Window, const QByteArray &Name)
    {
        Window->WebBrowser()->page()->load(QUrl(FServer.Url("/login?as=" + Name)));
        QTRY_COMPARE_WITH_TIMEOUT(Title(Window), QStringLiteral("signed in as ") + QString::fromLatin1(Name),
                                  LoadTimeout);
    }
    QString Folder(const TSiteSession &Session) const
    {
        return FSessions->SessionsFolder() + QLatin1Char('/') + SessionFolderName(Session);
    }
    // What is left of deleted sessions, in the data and cache folders.
    QStringList Trash() const
    {
        QStringList Left;
        for (const QString &Folder : {FSessions->SessionsFolder(), FSessions->CacheSessionsFolder()})
            Left += QDir(Folder)
                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                        .filter(QStringLiteral(".deleted-"));
        return Left;
    }
    QString Evaluate(TfBrowserWin *Window, const QString &Script)
    {
        QString Result;
        bool Done = false;
        Window->WebBrowser()->page()->runJavaScript(Script, [&](const QVariant &Value) {
            Result = Value.toString();
            Done = true;
        });
        (void)QTest::qWaitFor([&Done] { return Done; }, LoadTimeout);
        return Result;
    }

    TTestDesktopServices FDesktop;
    TdmMain FImages;
    TDownloads FDownloads;
    TAccountServer FServer;
    QList<TUserAgentRule> FRules = BuiltInUserAgentRules();
    std::unique_ptr<QTemporaryDir> FRoot;
    std::unique_ptr<QTemporaryDir> FFolder;
    std::unique_ptr<TWebSessions> FSessions;
    std::unique_ptr<TfMainForm> FForm;
};

void TestSessions::initTestCase()
{
    MarkUpdateCheckedNow();
}

void TestSessions::init()
{
    FDesktop.ResetBoxes();
    FDesktop.TrayAvailable = false;
    FRules = BuiltInUserAgentRules();
    FRoot = std::make_unique<QTemporaryDir>();
    FFolder = std::make_unique<QTemporaryDir>();
    QVERIFY(FRoot->isValid() && FFolder->isValid());
}

void TestSessions::cleanup()
{
    FForm.reset();
    FSessions.reset();
    FFolder.reset();
    FRoot.reset();
}

void TestSessions::sitesSeeTheirSessionsLogins_data()
{
    QTest::addColumn<TSiteSession>("First");
    QTest::addColumn<TSiteSession>("Second");
    QTest::addColumn<bool>("Shared");
    QTest::newRow("each its own") << TSiteSession::NewOwn() << TSiteSession::NewOwn() << false;
    QTest::newRow("one named session") << Work << Work << true;
    QTest::newRow("own and the shared one") << TSiteSession::NewOwn() << TSiteSession::Shared() << false;
    QTest::newRow("named and the shared one") << Work << TSiteSession::Shared() << false;
    QTest::newRow("both private") << TSiteSession::Private() << TSiteSession::Private() << false;
}

void TestSessions::sitesSeeTheirSessionsLogins()
{
    QFETCH(TSiteSession, First);
    QFETCH(TSiteSession, Second);
    QFETCH(bool, Shared);
    Start({First, Second});

    // Two accounts of one address, side by side.
    TfBrowserWin *A = Open(0);
    QVERIFY(A);
    SignIn(A, "alice");
    TfBrowserWin *B = Open(1);
    QVERIFY(B);
    QCOMPARE(Title(B), Shared ? QStringLiteral("account: alice") : QStringLiteral("account: none"));
    SignIn(B, "bob");
    TfBrowserWin *AgainA = Open(0);
    QVERIFY(AgainA && AgainA != A);
    QCOMPARE(Title(AgainA), Shared ? QStringLiteral("account: bob") : QStringLiteral("account: alice"));
    QCOMPARE(FForm->Runner().OpenBrowsers().size(), 3);
    QVERIFY(A->isVisible() && B->isVisible() && AgainA->isVisible());
    QCOMPARE(&AgainA->Profile() == &B->Profile(), Shared);
    QVERIFY(&AgainA->Profile() == &A->Profile());
}

void TestSessions::restartKeepsLoginsPrivateKeepsNone()
{
    const TSiteSession Own = TSiteSession::NewOwn();
    Start({Own, Work, TSiteSession::Private(), TSiteSession::Shared()});
    const QByteArray Names[] = {"alice", "bob", "carol", "dave"};
    for (int Row = 0; Row < 4; ++Row)
        SignIn(Open(Row), Names[Row]);

    // A private site's login goes with its last window, in the same run.
    FForm->Runner().CloseNewestWindow(FForm->SiteBook().Sites()[2]);
    QTRY_COMPARE(FSessions->ProfilesMade(), 3);
    QCOMPARE(Title(Open(2)), QStringLiteral("account: none"));

    Restart();
    const QString Expected[] = {QStringLiteral("account: alice"), QStringLiteral("account: bob"),
                                QStringLiteral("account: none"), QStringLiteral("account: dave")};
    for (int Row = 0; Row < 4; ++Row)
        QCOMPARE(Title(Open(Row)), Expected[Row]);

    // Each kept session in a folder of its own, only the user's to read; the private one has none.
    for (const TSiteSession &Session : {Own, Work}) {
        QVERIFY2(QDir(Folder(Session) + QStringLiteral("/WebEngine")).exists(), qPrintable(Folder(Session)));
        QCOMPARE(QFile(Folder(Session)).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                         QFileDevice::ExeGroup | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
    }
    QCOMPARE(QDir(FSessions->SessionsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
    QVERIFY(QDir(FRoot->filePath(QStringLiteral("data/WebEngine"))).exists());
}

void TestSessions::updateKeepsTheLoginsOfBefore()
{
    // The one profile of earlier versions, where they kept it, with a login in it.
    {
        TWebProfile Before(QStringLiteral("Kestrune"), FFolder->path());
        QWebEnginePage Page(Before.Engine());
        QSignalSpy Loaded(&Page, &QWebEnginePage::loadFinished);
        Page.load(QUrl(FServer.Url("/login?as=erin")));
        QTRY_COMPARE_WITH_TIMEOUT(Loaded.size(), 1, LoadTimeout);
    }
    // Their sites file has no sessions: the sites run in "Shared", on that very data.
    WriteSites(FFolder->path(), {{"Mail", FServer.Url("/inbox").toUtf8(), 1}}, true);
    TWebSessions Sessions(FFolder->path());
    auto Form = std::make_unique<TfMainForm>(FDesktop, Sessions, FImages, FDownloads, FFolder->path(),
                                             QList<QByteArray>());
    QVERIFY(Form->SiteBook().WatchOf(*Form->SiteBook().Sites()[0]).Session.IsShared());
    Form->lvSites->setCurrentItem(Form->lvSites->topLevelItem(0));
    Form->tbRunClick();
    TfBrowserWin *Window = Form->Runner().NewestWindow(Form->SiteBook().Sites()[0]);
    QVERIFY(Window);
    QTRY_COMPARE_WITH_TIMEOUT(Title(Window), QStringLiteral("account: erin"), LoadTimeout);
    // Nothing was written for it: the sessions file is what it was.
    QVERIFY(!QFile::exists(FFolder->filePath(SiteWatchFileName)));

    // A site added now runs in a session of its own; the dialog says what that means.
    FDesktop.RunDialogsOf<TfSiteDlg>([](TfSiteDlg &Dialog) {
        [&] {
            QCOMPARE(Dialog.cmbSession->currentText(), QStringLiteral("its own"));
            QCOMPARE(Dialog.lblSessionNote->text(),
                     QStringLiteral("Its logins, cookies and storage are its own: no other site sees them."));
            QVERIFY(Dialog.cmbSession->findText(QStringLiteral("\"Shared\"")) >= 0);
        }();
        Dialog.btnOkClick();
        return Dialog.result();
    });
    Form->AddSite("New", FServer.Url("/inbox").toUtf8());
    FDesktop.DialogRunner = nullptr;
    QCOMPARE(Form->SiteBook().WatchOf(*Form->SiteBook().Sites()[1]).Session.Kind, TSessionKind::Own);
    QCOMPARE(LoadSiteWatches(FFolder->path()).size(), 1);
}

void TestSessions::removedSiteTakesItsDataWhenAsked_data()
{
    QTest::addColumn<bool>("OtherSiteInIt");
    QTest::addColumn<bool>("Yes");
    QTest::addColumn<QString>("Question");
    QTest::addColumn<bool>("FolderLeft");
    const QString OwnQuestion =
        QStringLiteral("Delete the logins, cookies and other data that \"Site 0\" kept in its own session?");
    QTest::newRow("own, deleted") << false << true << OwnQuestion << false;
    QTest::newRow("own, kept") << false << false << OwnQuestion << true;
    QTest::newRow("named, still used") << true << true << QString() << true;
}

void TestSessions::removedSiteTakesItsDataWhenAsked()
{
    QFETCH(bool, OtherSiteInIt);
    QFETCH(bool, Yes);
    QFETCH(QString, Question);
    QFETCH(bool, FolderLeft);
    const TSiteSession Session = OtherSiteInIt ? Work : TSiteSession::NewOwn();
    Start({Session, OtherSiteInIt ? Work : TSiteSession::NewOwn()});
    SignIn(Open(0), "alice");
    QVERIFY(QDir(Folder(Session)).exists());
    QVERIFY(QDir(FSessions->CacheSessionsFolder() + QLatin1Char('/') + SessionFolderName(Session)).exists());

    FDesktop.TakeBoxes();
    FDesktop.QueueAnswer(TMsgResult::Yes); // the site goes
    if (!Question.isEmpty())
        FDesktop.QueueAnswer(Yes ? TMsgResult::Yes : TMsgResult::No);
    FForm->lvSites->setCurrentItem(FForm->lvSites->topLevelItem(0));
    FForm->tbRemoveClick();
    QCOMPARE(FForm->SiteBook().Count(), 1);
    QStringList Asked{QStringLiteral("Are You sure to remove site \"Site 0\"?")};
    if (!Question.isEmpty())
        Asked.append(Question);
    QCOMPARE(BoxTexts(FDesktop.TakeBoxes()), Asked);
    // The logins are out of reach at once.
    QCOMPARE(QDir(Folder(Session)).exists(), FolderLeft);
    // The engine still writes the cache's index as the profile's engine side shuts down, which
    // makes the folder again for a moment: that goes too.
    const QString CacheFolder =
        FSessions->CacheSessionsFolder() + QLatin1Char('/') + SessionFolderName(Session);
    QTRY_COMPARE_WITH_TIMEOUT(QDir(CacheFolder).exists(), FolderLeft, LoadTimeout);
    // Nor what the engine writes under the profile's name before it knows the profile's folders.
    const QString EngineDefault = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                                  QStringLiteral("/QtWebEngine/") + FSessions->PlaceOf(Session).StorageName;
    QCOMPARE(QDir(EngineDefault).exists(), FolderLeft);
    // Nothing comes back once the engine has let go of the profile, and nothing of it is left.
    QTRY_VERIFY_WITH_TIMEOUT(Trash().isEmpty(), LoadTimeout);
    QCOMPARE(QDir(Folder(Session)).exists(), FolderLeft);
    QCOMPARE(QDir(CacheFolder).exists(), FolderLeft);
}

void TestSessions::forgetSiteData()
{
    Start({TSiteSession::NewOwn(), Work, Work});
    SignIn(Open(0), "alice");
    SignIn(Open(1), "bob");
    QCOMPARE(FForm->miForgetData->text(), QStringLiteral("Forget site data..."));

    // The named session is forgotten for every site in it; their windows close first.
    FDesktop.TakeBoxes();
    FDesktop.QueueAnswer(TMsgResult::Yes);
    FForm->lvSites->setCurrentItem(FForm->lvSites->topLevelItem(1));
    FForm->miForgetData->trigger();
    const QStringList Said = BoxTexts(FDesktop.TakeBoxes());
    QCOMPARE(Said.join(QLatin1Char('|')),
             QStringLiteral("Forget the logins, cookies and other data of the session \"Work\"? "
                            "The sites \"Site 2\" use it too; the open windows of all of them "
                            "close."));
    QCOMPARE(FForm->Runner().OpenBrowsers().size(), 1);
    QVERIFY(!QDir(Folder(Work)).exists());
    QTRY_VERIFY_WITH_TIMEOUT(Trash().isEmpty(), LoadTimeout);
    QCOMPARE(Title(Open(2)), QStringLiteral("account: none"));
    // The site of its own session is not touched.
    QCOMPARE(Title(Open(0)), QStringLiteral("account: alice"));

    // Said no, nothing goes.
    FDesktop.QueueAnswer(TMsgResult::No);
    FForm->lvSites->setCurrentItem(FForm->lvSites->topLevelItem(0));
    FForm->miForgetData->trigger();
    QCOMPARE(FForm->Runner().OpenBrowsers().size(), 3);
    QCOMPARE(Title(Open(0)), QStringLiteral("account: alice"));
}

void TestSessions::changedSessionCountsForNewWindows()
{
    const TSiteSession Own = TSiteSession::NewOwn();
    Start({Own});
    TfBrowserWin *Before = Open(0);
    SignIn(Before, "alice");

    // The site moves to "Shared"; the session it leaves is asked about, and kept.
    FDesktop.RunDialogsOf<TfSiteDlg>([](TfSiteDlg &Dialog) {
        Dialog.cmbSession->setCurrentIndex(Dialog.cmbSession->findText(QStringLiteral("\"Shared\"")));
        Dialog.btnOkClick();
        return Dialog.result();
    });
    FDesktop.TakeBoxes();
    FDesktop.QueueAnswer(TMsgResult::No);
    FForm->lvSites->setCurrentItem(FForm->lvSites->topLevelItem(0));
    FForm->tbEditClick();
    FDesktop.DialogRunner = nullptr;
    QCOMPARE(BoxTexts(FDesktop.TakeBoxes()),
             QStringList{QStringLiteral(
                 "Delete the logins, cookies and other data that \"Site 0\" kept in its own session?")});
    QVERIFY(FForm->SiteBook().WatchOf(*FForm->SiteBook().Sites()[0]).Session.IsShared());
    QCOMPARE(LoadSiteWatches(FFolder->path()).value(0).Watch.Session, TSiteSession::Shared());
    QCOMPARE(FForm->sbStatusPanel1->text(),
             QStringLiteral("The open windows of \"Site 0\" keep their session until they close"));

    // The open window stays signed in; a new one runs in "Shared".
    Before->WebBrowser()->page()->load(QUrl(FServer.Url("/inbox")));
    QTRY_COMPARE_WITH_TIMEOUT(Title(Before), QStringLiteral("account: alice"), LoadTimeout);
    TfBrowserWin *After = Open(0);
    QVERIFY(After && &After->Profile() != &Before->Profile());
    QCOMPARE(Title(After), QStringLiteral("account: none"));
    QVERIFY(QDir(Folder(Own)).exists());
}

void TestSessions::pagesAreToldABrowserThatSignsIn_data()
{
    QTest::addColumn<QString>("SiteAgent");
    QTest::addColumn<QString>("Host");
    QTest::addColumn<QString>("Expected"); // empty: the engine's own without its token
    QTest::newRow("the program's choice") << QString() << QStringLiteral("127.0.0.1") << QString();
    QTest::newRow("the site's own") << QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) Custom/1.0")
                                    << QStringLiteral("127.0.0.1")
                                    << QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) Custom/1.0");
    QTest::newRow("a rule for the sign-in host")
        << QString() << QStringLiteral("signin.localhost")
        << QStringLiteral("Mozilla/5.0 (X11; Linux x86_64; rv:1.0) Rule/2.0");
    QTest::newRow("the site's own over the rule")
        << QStringLiteral("Mine/3.0") << QStringLiteral("signin.localhost") << QStringLiteral("Mine/3.0");
}

void TestSessions::pagesAreToldABrowserThatSignsIn()
{
    QFETCH(QString, SiteAgent);
    QFETCH(QString, Host);
    QFETCH(QString, Expected);
    FServer.RefuseEngine = true;
    FRules = {{QStringLiteral("signin.localhost"),
               QStringLiteral("Mozilla/5.0 (X11; Linux x86_64; rv:1.0) Rule/2.0")}};
    Start({TSiteSession::NewOwn()}, {SiteAgent});
    TfBrowserWin *Window = Open(0);
    QVERIFY(Window);
    QCOMPARE(Title(Window), QStringLiteral("account: none"));
    Window->WebBrowser()->page()->load(QUrl(FServer.Url("/signin", Host)));
    // Not refused: the page was not told of the engine.
    QTRY_COMPARE_WITH_TIMEOUT(Title(Window), QStringLiteral("account: none at /signin"), LoadTimeout);

    const QString Header = QString::fromLatin1(FServer.Agents.value("/signin"));
    const QString Script = Evaluate(Window, QStringLiteral("navigator.userAgent"));
    if (Expected.isEmpty()) {
        QVERIFY2(Header.contains(QLatin1String("Chrome/")) && !Header.contains(QLatin1String("QtWebEngine")),
                 qPrintable(Header));
        QCOMPARE(Script, Header);
    } else {
        QCOMPARE(Header, Expected);
        QCOMPARE(Script, Expected);
    }
    // What the page's own requests carry is what it was given.
    QCOMPARE(QString::fromLatin1(FServer.Agents.value("/inbox")),
             SiteAgent.isEmpty() ? QString::fromLatin1(FServer.Agents.value("/inbox")) : SiteAgent);
    QVERIFY(!FServer.Agents.value("/inbox").contains("QtWebEngine"));
}

QTEST_MAIN(TestSessions)
#include "tst_sessions.moc"
