#include "core/SiteSession.h"
#include "core/UserAgent.h"

#include <QSet>
#include <QtTest>

// Which folder a session's files go to, which names a session may have, and what user agent a page
// is given.

Q_DECLARE_METATYPE(TSiteSession)

class TestSiteSession : public QObject
{
    Q_OBJECT

private slots:
    void folders_data();
    void folders();
    void namesApart();
    void names_data();
    void names();
    void pageAgent();
    void agentFor_data();
    void agentFor();
};

void TestSiteSession::folders_data()
{
    QTest::addColumn<TSiteSession>("Session");
    QTest::addColumn<QString>("Folder");
    const QString Id = QStringLiteral("0123456789abcdef0123456789abcdef");
    QTest::newRow("own") << TSiteSession{TSessionKind::Own, QString(), Id} << QStringLiteral("site-") + Id;
    QTest::newRow("own, id no id") << TSiteSession{TSessionKind::Own, QString(), QStringLiteral("../x")}
                                   << QString();
    QTest::newRow("shared keeps the old place") << TSiteSession::Shared() << QString();
    QTest::newRow("private keeps nothing") << TSiteSession::Private() << QString();
    QTest::newRow("named") << TSiteSession::Named(QStringLiteral("Work")) << QStringLiteral("named-work-");
    QTest::newRow("a path as name") << TSiteSession::Named(QStringLiteral("../../.ssh/Mail"))
                                    << QStringLiteral("named-sshmail-");
    QTest::newRow("no letters") << TSiteSession::Named(QStringLiteral("\u00e9\u00e9 / .."))
                                << QStringLiteral("named--");
    QTest::newRow("long name cut") << TSiteSession::Named(QString(60, QLatin1Char('A')))
                                   << QStringLiteral("named-") + QString(24, QLatin1Char('a')) +
                                          QLatin1Char('-');
}

void TestSiteSession::folders()
{
    QFETCH(TSiteSession, Session);
    QFETCH(QString, Folder);
    const QString Made = SessionFolderName(Session);
    if (Folder.isEmpty() || !Folder.endsWith(QLatin1Char('-'))) {
        QCOMPARE(Made, Folder);
        return;
    }
    // The name's letters for the reader, and 12 hex digits of its hash.
    QVERIFY2(Made.startsWith(Folder) && Made.size() == Folder.size() + 12, qPrintable(Made));
    for (const QChar Char : Made)
        QVERIFY2(Char.isLower() || Char.isDigit() || Char == QLatin1Char('-'), qPrintable(Made));
}

void TestSiteSession::namesApart()
{
    // Names that differ in case, blanks the letters leave out or letters beyond ASCII still get
    // folders of their own.
    const QStringList Names{QStringLiteral("Work"),  QStringLiteral("work"),  QStringLiteral("W ork"),
                            QStringLiteral("Wörk"),  QStringLiteral("Work!"), QStringLiteral("Shared2"),
                            QStringLiteral("shared")};
    QSet<QString> Folders;
    for (const QString &Name : Names)
        Folders.insert(SessionFolderName(TSiteSession::Named(Name)));
    QCOMPARE(Folders.size(), Names.size());
    // Two sites' own sessions never meet.
    QVERIFY(TSiteSession::NewOwn().Id != TSiteSession::NewOwn().Id);
    QVERIFY(TSiteSession::UsableId(TSiteSession::NewOwn().Id));
}

void TestSiteSession::names_data()
{
    QTest::addColumn<QString>("Typed");
    QTest::addColumn<bool>("Usable");
    QTest::newRow("plain") << QStringLiteral("Work") << true;
    QTest::newRow("blanks are made one") << QStringLiteral("  Work   mail ") << true;
    QTest::newRow("empty") << QStringLiteral("   ") << false;
    QTest::newRow("the longest") << QString(MaxSessionName, QLatin1Char('x')) << true;
    QTest::newRow("too long") << QString(MaxSessionName + 1, QLatin1Char('x')) << false;
    QTest::newRow("a word of the export file") << QStringLiteral("own") << false;
    QTest::newRow("the other word") << QStringLiteral("private") << false;
    QTest::newRow("control character") << QStringLiteral("a\u0001b") << false;
    QTest::newRow("direction mark") << QStringLiteral("a\u202eb") << false;
}

void TestSiteSession::names()
{
    QFETCH(QString, Typed);
    QFETCH(bool, Usable);
    QCOMPARE(TSiteSession::UsableName(TSiteSession::CleanName(Typed)), Usable);
    // In the export file a usable name is a named session; "own" and "private" are the other kinds.
    TSiteSession Read;
    const bool Known = SessionFromWord(TSiteSession::CleanName(Typed), Read);
    QCOMPARE(Known && Read.Kind == TSessionKind::Named, Usable);
}

void TestSiteSession::pageAgent()
{
    const QString Engine =
        QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                       "QtWebEngine/6.4.2 Chrome/102.0.5005.177 Safari/537.36");
    QCOMPARE(PageUserAgent(Engine),
             QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                            "Chrome/102.0.5005.177 Safari/537.36"));
    // One without the token stays as it is.
    QCOMPARE(PageUserAgent(PageUserAgent(Engine)), PageUserAgent(Engine));
    for (const TUserAgentRule &Rule : BuiltInUserAgentRules()) {
        QVERIFY(UsableUserAgent(Rule.Agent));
        QVERIFY(!Rule.Agent.contains(QLatin1String("QtWebEngine")));
    }
}

void TestSiteSession::agentFor_data()
{
    QTest::addColumn<QString>("Host");
    QTest::addColumn<QString>("SiteAgent");
    QTest::addColumn<QString>("Expected");
    QTest::newRow("no rule") << QStringLiteral("mail.example") << QString() << QStringLiteral("default");
    QTest::newRow("the rule's host") << QStringLiteral("signin.example") << QString()
                                     << QStringLiteral("rule");
    QTest::newRow("in letters of another case")
        << QStringLiteral("SignIn.Example") << QString() << QStringLiteral("rule");
    QTest::newRow("a host under it") << QStringLiteral("a.signin.example") << QString()
                                     << QStringLiteral("rule");
    QTest::newRow("a name that only ends alike")
        << QStringLiteral("evilsignin.example") << QString() << QStringLiteral("default");
    QTest::newRow("the site's own wins")
        << QStringLiteral("signin.example") << QStringLiteral("mine") << QStringLiteral("mine");
    QTest::newRow("a site agent that cannot be sent")
        << QStringLiteral("signin.example") << QStringLiteral("a\r\nb") << QStringLiteral("rule");
}

void TestSiteSession::agentFor()
{
    QFETCH(QString, Host);
    QFETCH(QString, SiteAgent);
    QFETCH(QString, Expected);
    const QList<TUserAgentRule> Rules{{QString(), QStringLiteral("empty host")},
                                      {QStringLiteral("signin.example"), QStringLiteral("rule")}};
    QCOMPARE(UserAgentFor(Host, SiteAgent, Rules, QStringLiteral("default")), Expected);
}

QTEST_GUILESS_MAIN(TestSiteSession)
#include "tst_sitesession.moc"
