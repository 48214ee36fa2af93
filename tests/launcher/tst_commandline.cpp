/*
 * Tests the launcher's command line in two ways. ParseCommandLine is fed raw byte arguments, and
 * its chosen action and passed-on parameters are compared with table rows. The built program is
 * also started as a child process, to check that help and version requests print exactly what
 * CommandLineUsage and VersionText return, exit with status 0 and write nothing to standard error.
 * The process tests are skipped when BuiltProgram names no existing file. versionWhileRunning
 * starts one copy in an isolated home and runtime folder, waits for its hand-over socket, and then
 * checks that a second copy asked for --version still prints the version itself.
 */
#include "core/Settings.h"
#include "launcher/CommandLine.h"
#include "support/BuiltProgram.h"

#include <QProcess>
#include <QtTest>

using Args = QList<QByteArray>;
// Registering the action type lets it be a QTest data column read back by QFETCH.
Q_DECLARE_METATYPE(TCommandLineAction)

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void texts();
    void program_data();
    void program();
    void versionWhileRunning();
};

namespace {

// Copies exactly Text.size() bytes, so the result needs no closing zero and keeps any zero bytes
// inside; the library texts can then be compared byte for byte with process output.
QByteArray Bytes(std::string_view Text)
{
    return QByteArray(Text.data(), qsizetype(Text.size()));
}

} // namespace

void TestCommandLine::parse_data()
{
    QTest::addColumn<Args>("arguments");
    QTest::addColumn<TCommandLineAction>("action");
    QTest::addColumn<Args>("parameters");

    // Link is an opaque argument that is only checked to pass through unchanged; its uppercased
    // copy gives the row below a second, different argument.
    const QByteArray Link = "4b524c5000014107687474703a2f2f00";
    const auto Run = TCommandLineAction::Run;
    const auto Help = TCommandLineAction::ShowHelp;
    const auto Version = TCommandLineAction::ShowVersion;

    QTest::newRow("no arguments") << Args{} << Run << Args{};
    QTest::newRow("one link") << Args{Link} << Run << Args{Link};
    QTest::newRow("two links keep their order")
        << Args{Link, Link.toUpper()} << Run << Args{Link, Link.toUpper()};
    QTest::newRow("--help") << Args{"--help"} << Help << Args{};
    QTest::newRow("-h") << Args{"-h"} << Help << Args{};
    QTest::newRow("--version") << Args{"--version"} << Version << Args{};
    // Once any option is seen, Parameters comes back empty, even for links given before it; of two
    // options, the earlier one sets the action.
    QTest::newRow("option after a link still wins") << Args{Link, "--version"} << Version << Args{};
    QTest::newRow("first option decides") << Args{"--version", "--help"} << Version << Args{};
    // Everything else takes the open-link road, where it meets "Can't open link!".
    QTest::newRow("unknown long option") << Args{"--foo"} << Run << Args{"--foo"};
    // Only the exact spellings --help, -h and --version are options, so changed case, a single
    // dash, an attached value and -v all stay parameters.
    QTest::newRow("option spelt differently") << Args{"--HELP", "-help", "--version=1", "-v"} << Run
                                              << Args{"--HELP", "-help", "--version=1", "-v"};
    // The toolkit's own options and their values are not links.
    QTest::newRow("session manager restart")
        << Args{"-session", "10b7c2e4a1f6000170000000100000_1765"} << Run << Args{};
    // Toolkit options that take a value consume the next argument too, whether written with one
    // dash or two; --style=fusion carries its value inline and -reverse takes none, so only Link
    // remains.
    QTest::newRow("toolkit options around a link")
        << Args{"-platform", "offscreen", Link, "-reverse", "--style=fusion", "--display", ":1"} << Run
        << Args{Link};
    // A value-taking option at the very end is dropped without removing anything else.
    QTest::newRow("toolkit option without its value") << Args{Link, "-qwindowtitle"} << Run << Args{Link};
    QTest::newRow("debugger port") << Args{"-qmljsdebugger=port:1234", Link} << Run << Args{Link};
    QTest::newRow("file name") << Args{"/tmp/sites.dat"} << Run << Args{"/tmp/sites.dat"};
    // Parameters are compared as bytes, so an empty string and bytes that are not valid UTF-8 must
    // survive both std::string conversions unchanged.
    QTest::newRow("empty argument is kept") << Args{""} << Run << Args{""};
    QTest::newRow("non-UTF-8 bytes kept") << Args{"\xff\xfe"} << Run << Args{"\xff\xfe"};
}

void TestCommandLine::parse()
{
    QFETCH(Args, arguments);
    QFETCH(TCommandLineAction, action);
    QFETCH(Args, parameters);

    std::vector<std::string> Arguments;
    for (const QByteArray &Argument : arguments)
        Arguments.push_back(Argument.toStdString());
    const TCommandLine Line = ParseCommandLine(Arguments);
    QCOMPARE(Line.Action, action);
    Args Parameters;
    for (const std::string &Parameter : Line.Parameters)
        Parameters.append(QByteArray::fromStdString(Parameter));
    QCOMPARE(Parameters, parameters);
}

void TestCommandLine::texts()
{
    // The exact text includes the trailing newline, because the process test compares standard
    // output byte for byte with VersionText.
    QCOMPARE(Bytes(VersionText()), QByteArray("Kestrune 1.0.1.0\n"));
    const QByteArray Usage = Bytes(CommandLineUsage());
    QVERIFY(Usage.startsWith("Usage: kestrune"));
    QVERIFY(Usage.contains("--help") && Usage.contains("--version"));
    QVERIFY(Usage.endsWith('\n'));
}

// The built program answers without a display and before the instance guard: run it with no
// display at all and with a runtime folder of its own, so a running copy could not answer for it.
void TestCommandLine::program_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("status");

    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << Bytes(VersionText()) << 0;
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << Bytes(CommandLineUsage()) << 0;
    // The option wins over the earlier link in the real program too, so usage is printed and
    // nothing is handed over.
    QTest::newRow("-h after a link") << QStringList{QStringLiteral("4b524c50"), QStringLiteral("-h")}
                                     << Bytes(CommandLineUsage()) << 0;
}

void TestCommandLine::program()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, output);
    QFETCH(int, status);

    const QString Program = BuiltProgram();
    // Skipping rather than failing lets the suite pass when only the library is built.
    if (!QFileInfo::exists(Program))
        QSKIP("the program is not built");

    QTemporaryDir Runtime;
    QVERIFY(Runtime.isValid());
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    // If any of these stayed, the child could reach a display or platform plugin from the test's
    // own session, and the run would no longer show that the answers need none.
    Env.remove(QStringLiteral("DISPLAY"));
    Env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    Env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime.path());

    QProcess Process;
    Process.setProcessEnvironment(Env);
    Process.start(Program, arguments);
    // The 30 second limit turns a hang into a failure instead of blocking the suite.
    QVERIFY(Process.waitForFinished(30000));
    QCOMPARE(Process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(Process.exitCode(), status);
    QCOMPARE(Process.readAllStandardOutput(), output);
    // An empty standard error also shows that the toolkit printed no warning about the missing
    // display.
    QCOMPARE(Process.readAllStandardError(), QByteArray());
}

// With a first copy running in the same session, "--version" still answers itself instead of being
// handed over to that copy.
void TestCommandLine::versionWhileRunning()
{
    if (!QFileInfo::exists(BuiltProgram()))
        QSKIP("the program is not built");
    // Home is the root for every folder set below, so the running copy's settings, data, cache and
    // socket stay out of the user's own and vanish with the temporary folder.
    QTemporaryDir Home;
    QVERIFY(Home.isValid());
    const QString Runtime = Home.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(Runtime));
    // The XDG base directory rules expect a runtime folder that only its owner can read, write and
    // enter.
    QFile::setPermissions(Runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("HOME"), Home.path());
    Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime);
    Env.insert(QStringLiteral("XDG_DATA_HOME"), Home.filePath(QStringLiteral("data")));
    Env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home.filePath(QStringLiteral("config")));
    Env.insert(QStringLiteral("XDG_CACHE_HOME"), Home.filePath(QStringLiteral("cache")));
    // The offscreen platform lets the first copy start its GUI with no display.
    Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    {
        // A fresh profile would ask the product's server for a newer version two seconds after start.
        QSettings Store(Home.filePath(QStringLiteral("config/Brinmoor/Kestrune.conf")), QSettings::IniFormat);
        // The block ends before First starts, so the QSettings destructor has written the file
        // that the first copy reads.
        Store.setValue(LastUpdateCheckKey, EncodeLastUpdateCheck(QDateTime::currentDateTime()));
    }
    QProcess First;
    First.setProcessEnvironment(Env);
    First.start(BuiltProgram(), {});
    QVERIFY(First.waitForStarted(30000));
    // The first copy is ready to take hand-overs once its socket is in the runtime folder.
    bool Listening = false;
    // Polls up to 300 times with 100 ms waits, about 30 seconds in all, and stops early if the
    // first copy exits; waitForFinished serves as a pause that also notices that exit.
    for (int i = 0; i < 300 && !Listening && First.state() == QProcess::Running; ++i) {
        // QDir::System is needed because a socket is neither a file nor a folder to QDir.
        Listening = !QDir(Runtime).entryList({QStringLiteral("*.socket")}, QDir::System).isEmpty();
        if (!Listening)
            First.waitForFinished(100);
    }
    // Killing First before skipping keeps a copy from outliving the test.
    if (!Listening) {
        First.kill();
        First.waitForFinished(30000);
        QSKIP("the first copy opened no hand-over socket");
    }

    QProcess Second;
    Second.setProcessEnvironment(Env);
    Second.start(BuiltProgram(), {QStringLiteral("--version")});
    QVERIFY(Second.waitForFinished(30000));
    const QByteArray Output = Second.readAllStandardOutput();
    // First is stopped before the comparisons, because a failing QCOMPARE returns at once and
    // would leave it running.
    First.terminate();
    if (!First.waitForFinished(30000))
        First.kill();
    QCOMPARE(Second.exitCode(), 0);
    QCOMPARE(Output, Bytes(VersionText()));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
