/*
 * Tests the desktop integration on freedesktop systems: special folder paths from the XDG
 * variables and user-dirs.dirs, launcher files written by TShellLink, recognising a site launcher
 * by its mark key, starting a launcher through gio, and the program's autostart entry. The runner
 * gives the test its own HOME and XDG folders, and initTestCase makes sure of that before anything
 * is written. ARGV_RECORDER names a helper program that, as launcherRunsProgram reads it, writes
 * the arguments it got, each ended by a NUL, to the file named in KESTRUNE_ARGV_FILE. FDir holds
 * scratch files shared by the tests, and each test removes what would disturb a later one.
 */
#include "core/DesktopEntry.h"
#include "services/ShellLinks.h"
#include "support/TestDesktopServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// An unreadable or missing file reads as empty instead of failing here.
QByteArray ReadAll(const QString &Path)
{
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

QString Env(const char *Name)
{
    return QString::fromLocal8Bit(qgetenv(Name));
}

// Keeps setuid, setgid and sticky bits as well as the permission bits, so a comparison with 0700
// also catches stray special bits; -1 when stat fails.
int Mode(const QString &Path)
{
    struct stat Status;
    return ::stat(QFile::encodeName(Path).constData(), &Status) == 0 ? int(Status.st_mode & 07777) : -1;
}

// True only when the whole buffer was written.
bool WriteFile(const QString &Path, const QByteArray &Bytes)
{
    QFile File(Path);
    return File.open(QIODevice::WriteOnly) && File.write(Bytes) == Bytes.size();
}

} // namespace

class TestShellLinks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void specialFolders();
    void desktopFolder_data();
    void desktopFolder();
    void saveReplacesOneFile();
    void saveRefusesAMissingTarget();
    void siteMark_data();
    void siteMark();
    void siteMarkOfNoRegularFile();
    void launcherRunsProgram_data();
    void launcherRunsProgram();
    void programAutostartEntry();

private:
    // The desktop services under test; they work on the folders named by HOME and the XDG
    // variables.
    TTestDesktopServices FDesktop;
    // Scratch folder for the tests, deleted with the test object.
    QTemporaryDir FDir;
};

void TestShellLinks::initTestCase()
{
    QVERIFY(FDir.isValid());
    // The test runner gives every test private folders; never work on a real user's.
    QVERIFY(Env("XDG_CONFIG_HOME").startsWith(Env("HOME")));
    // Launchers are written with this helper as their target, so it must exist and be executable.
    QVERIFY(QFileInfo(QStringLiteral(ARGV_RECORDER)).isExecutable());
}

void TestShellLinks::specialFolders()
{
    QCOMPARE(FDesktop.SpecialFolderPath(TSpecialFolder::StartMenu),
             Env("XDG_DATA_HOME") + QStringLiteral("/applications"));
    QCOMPARE(FDesktop.SpecialFolderPath(TSpecialFolder::AppData), Env("XDG_CONFIG_HOME"));
    QCOMPARE(FDesktop.SpecialFolderPath(TSpecialFolder::Startup),
             Env("XDG_CONFIG_HOME") + QStringLiteral("/autostart"));
    // With no user-dirs.dirs the desktop folder is HOME/Desktop. QtTest runs slots in declaration
    // order, so this runs before desktopFolder, which also deletes the file it writes.
    QVERIFY(!QFileInfo::exists(Env("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs")));
    QCOMPARE(FDesktop.SpecialFolderPath(TSpecialFolder::Desktop), Env("HOME") + QStringLiteral("/Desktop"));
}

void TestShellLinks::desktopFolder_data()
{
    QTest::addColumn<QByteArray>("userDirs"); // "@HOME@" stands for the home folder
    QTest::addColumn<QString>("folder");      // below the home folder; empty: none
    QTest::addColumn<bool>("made");           // made on request when missing

    // $HOME in a quoted value stands for the home folder; for the rows below the expected folder
    // is HOME followed by the shown name.
    QTest::newRow("named below home")
        << QByteArray("XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n") << QStringLiteral("Schreibtisch") << true;
    QTest::newRow("named by its full path, blanks around the equals sign")
        << QByteArray("XDG_DESKTOP_DIR = \"@HOME@/Full path\"\n") << QStringLiteral("Full path") << true;
    // Commented lines and other keys are skipped, and backslash-escaped quotes become plain quotes
    // in the name.
    QTest::newRow("escaped quote, other keys and comments")
        << QByteArray("# XDG_DESKTOP_DIR=\"$HOME/commented\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                      "XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\"\"\n")
        << QStringLiteral("My \"Desk\"") << true;
    QTest::newRow("the last line counts")
        << QByteArray("XDG_DESKTOP_DIR=\"$HOME/first\"\nXDG_DESKTOP_DIR=\"$HOME/second\"\n")
        << QStringLiteral("second") << true;
    QTest::newRow("no desktop line: the default folder")
        << QByteArray("XDG_MUSIC_DIR=\"$HOME/Music\"\n") << QStringLiteral("Desktop") << true;
    // A value must be quoted and start with $HOME/ or an absolute path; otherwise the default
    // folder is used.
    QTest::newRow("relative path is no path: the default folder")
        << QByteArray("XDG_DESKTOP_DIR=\"Desktop2\"\n") << QStringLiteral("Desktop") << true;
    QTest::newRow("unquoted value is no path: the default folder")
        << QByteArray("XDG_DESKTOP_DIR=$HOME/Desktop2\n") << QStringLiteral("Desktop") << true;
    // A value naming the home folder itself means the user has no desktop: an empty path, and
    // nothing is made.
    QTest::newRow("the home folder: the user has none")
        << QByteArray("XDG_DESKTOP_DIR=\"$HOME/\"\n") << QString() << false;
}

void TestShellLinks::desktopFolder()
{
    QFETCH(QByteArray, userDirs);
    QFETCH(QString, folder);
    QFETCH(bool, made);

    const QString Home = Env("HOME");
    const QString UserDirs = Env("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs");
    QVERIFY(QDir().mkpath(Env("XDG_CONFIG_HOME")));
    // The @HOME@ marker is swapped in place for the home path in the local file-name encoding,
    // giving an absolute path.
    QVERIFY(WriteFile(UserDirs, userDirs.replace("@HOME@", QFile::encodeName(Home))));
    const QString Expected = folder.isEmpty() ? QString() : Home + QLatin1Char('/') + folder;
    // The folder must not exist yet, so the second call below proves that it is made.
    if (!Expected.isEmpty())
        QVERIFY(!QFileInfo::exists(Expected));

    // Without the request to make it, the path comes back although the folder is missing.
    QCOMPARE(FDesktop.SpecialFolderPath(TSpecialFolder::Desktop), Expected);
    QCOMPARE(FDesktop.SpecialFolderPath(TSpecialFolder::Desktop, true), made ? Expected : QString());
    if (made) {
        QVERIFY(QFileInfo(Expected).isDir());
        // A made desktop folder is for its owner alone.
        QCOMPARE(Mode(Expected), 0700);
        // Removed so the next row starts with no folder.
        QVERIFY(QDir(Expected).removeRecursively());
    } else if (!Expected.isEmpty()) {
        QVERIFY(!QFileInfo::exists(Expected));
    }
    // Removed so later tests see no user-dirs.dirs.
    QVERIFY(QFile::remove(UserDirs));
}

void TestShellLinks::saveReplacesOneFile()
{
    const QString Folder = FDir.filePath(QStringLiteral("replace"));
    QVERIFY(QDir().mkpath(Folder));
    TShellLink Link(QStringLiteral(ARGV_RECORDER));
    Link.SetDescription("first");
    Link.SetArguments({"4b524c50"});
    Link.SetIconPath(QStringLiteral("/nowhere/Icons/web.ico"));
    // Saved once without the suffix and once with it; both name the same file, which the second
    // save replaces.
    QVERIFY(Link.Save(Folder + QStringLiteral("/My site"), true));
    Link.SetDescription("second");
    QVERIFY(Link.Save(Folder + QStringLiteral("/My site.desktop"), true));

    QCOMPARE(QDir(Folder).entryList(QDir::Files), QStringList{QStringLiteral("My site.desktop")});
    const QString File = Folder + QStringLiteral("/My site.desktop");
    const QMap<QByteArray, QByteArray> Keys = ReadDesktopEntryGroup(ReadAll(File));
    // The Name key comes from the file name without its suffix.
    QCOMPARE(Keys.value("Name"), QByteArray("My site"));
    QCOMPARE(Keys.value("Comment"), QByteArray("second"));
    QCOMPARE(Keys.value("Icon"), QByteArray("/nowhere/Icons/web.ico"));
    // The Exec line must split back into exactly the target followed by the arguments.
    QCOMPARE(SplitExecLine(Keys.value("Exec")), std::optional<QByteArrayList>({ARGV_RECORDER, "4b524c50"}));
    // No mark is written until SetSiteMark(true).
    QVERIFY(!Keys.contains(SiteMarkKey));
    // It may hold a site's title and address: for the owner alone, executable for the desktop.
    QCOMPARE(Mode(File), 0700);

    // Rewriting a file that others could read leaves it the owner's alone as well.
    QVERIFY(QFile::setPermissions(File, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                            QFile::ReadOther | QFile::ExeOther));
    Link.SetSiteMark(true);
    Link.SetWindowClass("kestrune-My_site-0123abcd");
    QVERIFY(Link.Save(File, true));
    QCOMPARE(Mode(File), 0700);
    QVERIFY(IsSiteShellLink(File));
    // The window class set on the link is written as StartupWMClass.
    QCOMPARE(ReadShellLinkKeys(File).value("StartupWMClass"), QByteArray("kestrune-My_site-0123abcd"));
}

void TestShellLinks::siteMark_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("ours");

    const QByteArray Entry = "[Desktop Entry]\nType=Application\nName=Mail\nExec=kestrune\n";
    // Only a mark with the value true, inside the [Desktop Entry] group, makes a launcher a
    // site's; a file grown by 64 KiB of comment is refused even with the mark.
    QTest::newRow("marked") << Entry + "X-Kestrune-Site=true\n" << true;
    QTest::newRow("the user's own entry") << Entry << false;
    QTest::newRow("mark switched off") << Entry + "X-Kestrune-Site=false\n" << false;
    QTest::newRow("mark in another group") << Entry + "[Desktop Action x]\nX-Kestrune-Site=true\n" << false;
    QTest::newRow("larger than any launcher")
        << Entry + "X-Kestrune-Site=true\n" + "#" + QByteArray(64 * 1024, 'x') + "\n"
        << false;
}

void TestShellLinks::siteMark()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, ours);

    // One file name for every row, removed after each.
    const QString File = FDir.filePath(QStringLiteral("kestrune-Mail.desktop"));
    QVERIFY(WriteFile(File, content));
    QCOMPARE(IsSiteShellLink(File), ours);
    QVERIFY(QFile::remove(File));
}

void TestShellLinks::siteMarkOfNoRegularFile()
{
    const QString Fifo = FDir.filePath(QStringLiteral("fifo.desktop"));
    // The FIFO is made with mode 0600; both calls below must return at once with no result.
    QCOMPARE(::mkfifo(QFile::encodeName(Fifo).constData(), 0600), 0);
    // Opened for reading, a FIFO without a writer would hold the program forever.
    QVERIFY(!IsSiteShellLink(Fifo));
    QVERIFY(ReadShellLinkKeys(Fifo).isEmpty());
    QVERIFY(QFile::remove(Fifo));
    const QString Folder = FDir.filePath(QStringLiteral("folder.desktop"));
    QVERIFY(QDir().mkpath(Folder));
    // A folder, a missing file and an empty path are refused as well.
    QVERIFY(!IsSiteShellLink(Folder));
    QVERIFY(!IsSiteShellLink(FDir.filePath(QStringLiteral("missing.desktop"))));
    QVERIFY(!IsSiteShellLink(QString()));
}

void TestShellLinks::saveRefusesAMissingTarget()
{
    const QString Folder = FDir.filePath(QStringLiteral("refuse"));
    QVERIFY(QDir().mkpath(Folder));
    const QString NotAProgram = FDir.filePath(QStringLiteral("plain.txt"));
    // An empty file that is not executable, so it is no program.
    QFile(NotAProgram).open(QIODevice::WriteOnly);
    for (const QString &Target : {FDir.filePath(QStringLiteral("missing")), NotAProgram}) {
        TShellLink Link(Target);
        // A missing target and a non-program are both refused with an error text.
        QVERIFY(!Link.Save(Folder + QStringLiteral("/x"), true));
        QVERIFY(!Link.LastError().isEmpty());
    }
    // A refused save leaves nothing behind.
    QVERIFY(QDir(Folder).isEmpty());
    // Save does not make missing parent folders.
    QVERIFY(
        !TShellLink(QStringLiteral(ARGV_RECORDER)).Save(Folder + QStringLiteral("/no/such/folder/x"), true));
}

void TestShellLinks::launcherRunsProgram_data()
{
    QTest::addColumn<QString>("programFolder");
    QTest::addColumn<QByteArrayList>("arguments");

    // Each row sets the program's folder name and the arguments, which must reach the program
    // unchanged through the Exec line's quoting: blanks, quotes, backslashes, backticks, dollars,
    // percent signs, a command separator, an empty argument and non-ASCII text.
    QTest::newRow("link parameter") << QStringLiteral("plain")
                                    << QByteArrayList{"4b524c5000014107687474703a2f2f00"};
    QTest::newRow("program path with blanks, quotes, backslash, backtick and dollar")
        << QStringLiteral("my apps \"x\" a\\b `c` $HOME") << QByteArrayList{"4b524c5001"};
    QTest::newRow("arguments that a shell would take apart")
        << QStringLiteral("plain")
        << QByteArrayList{"a b", "q\"x", "50%", "$HOME", "`id`", "back\\slash", "x; touch pwned", ""};
    QTest::newRow("non-ASCII") << QStringLiteral("\u00e9t\u00e9") << QByteArrayList{"K\xc3\xb6ln"};
}

void TestShellLinks::launcherRunsProgram()
{
    QFETCH(QString, programFolder);
    QFETCH(QByteArrayList, arguments);

    // gio starts the launcher the way a desktop does; without it the test is skipped.
    const QString Gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (Gio.isEmpty())
        QSKIP("gio is not installed (libglib2.0-bin)");

    QTemporaryDir Work;
    QVERIFY(Work.isValid());
    const QString Folder = Work.filePath(programFolder);
    QVERIFY(QDir().mkpath(Folder));
    const QString Program = Folder + QStringLiteral("/kestrune");
    // The recorder is copied into the odd folder so the program path itself needs quoting, and is
    // made executable for its owner.
    QVERIFY(QFile::copy(QStringLiteral(ARGV_RECORDER), Program));
    QVERIFY(QFile::setPermissions(Program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    TShellLink Link(Program);
    Link.SetDescription("Click here to open it");
    Link.SetArguments(arguments);
    const QString Entry = Work.filePath(QStringLiteral("launch.desktop"));
    QVERIFY(Link.Save(Entry, true));

    const QString Record = Work.filePath(QStringLiteral("argv"));
    QProcess Launch;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    // The copied recorder writes what it received to this file.
    Environment.insert(QStringLiteral("KESTRUNE_ARGV_FILE"), Record);
    Launch.setProcessEnvironment(Environment);
    Launch.start(Gio, {QStringLiteral("launch"), Entry});
    // Waits up to 30 seconds; a nonzero exit shows gio's error output.
    QVERIFY(Launch.waitForFinished(30000));
    QVERIFY2(Launch.exitCode() == 0, Launch.readAllStandardError().constData());
    // gio returns once the program is started; it writes its record at once.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(Record), 20000);

    // Each argument ends with a NUL, so splitting leaves one empty item at the end; with it
    // removed, the rest must equal the arguments, an empty argument included.
    QByteArrayList Received = ReadAll(Record).split('\0');
    QCOMPARE(Received.takeLast(), QByteArray());
    QCOMPARE(Received, arguments);
    // The command after the semicolon must not have run.
    QVERIFY(!QFileInfo::exists(Work.filePath(QStringLiteral("plain/pwned"))));
}

void TestShellLinks::programAutostartEntry()
{
    const QString Program = QStringLiteral(ARGV_RECORDER);
    const QString File = FDesktop.ProgramAutostartFile();
    // The autostart entry has a fixed name under XDG_CONFIG_HOME/autostart.
    QCOMPARE(File, Env("XDG_CONFIG_HOME") + QStringLiteral("/autostart/io.github.brinmoor.Kestrune.desktop"));
    // Switching off with no entry present succeeds and makes no file.
    QVERIFY(FDesktop.SetProgramAutostartEntry(false, Program));
    QVERIFY(!QFileInfo::exists(File));
    QVERIFY(!FDesktop.IsProgramAutostartEntry(Program));

    QVERIFY(FDesktop.SetProgramAutostartEntry(true, Program));
    QVERIFY(FDesktop.IsProgramAutostartEntry(Program));
    // Only the ASCII letters are folded when the paths are compared.
    QVERIFY(FDesktop.IsProgramAutostartEntry(Program.toUpper()));
    // The whole path must match, not just its start.
    QVERIFY(!FDesktop.IsProgramAutostartEntry(Program + QStringLiteral("x")));
    // The entry's Exec holds the program path alone, in the local file-name encoding.
    QCOMPARE(SplitExecLine(ReadDesktopEntryGroup(ReadAll(File)).value("Exec")),
             std::optional<QByteArrayList>({QFile::encodeName(Program)}));

    const QString Validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // Checked only where desktop-file-validate is installed; its complaints, written to standard
    // output, show on failure.
    if (!Validator.isEmpty()) {
        QProcess Validate;
        Validate.start(Validator, {File});
        QVERIFY(Validate.waitForFinished(30000));
        QVERIFY2(Validate.exitCode() == 0, Validate.readAllStandardOutput().constData());
    }

    // A desktop's settings switch an entry off in place.
    QFile Entry(File);
    QVERIFY(Entry.open(QIODevice::Append));
    Entry.write("Hidden=true\n");
    Entry.close();
    // The file still exists, but with Hidden=true it no longer counts as the program's entry.
    QVERIFY(!FDesktop.IsProgramAutostartEntry(Program));

    // Switching off deletes the entry even when it was hidden.
    QVERIFY(FDesktop.SetProgramAutostartEntry(false, Program));
    QVERIFY(!QFileInfo::exists(File));
}

QTEST_GUILESS_MAIN(TestShellLinks)
#include "tst_shelllinks.moc"
