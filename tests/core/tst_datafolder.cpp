/*
 * Tests how the program picks its data folder. ChooseProgramFolder keeps data beside the program
 * only when a regular file named sites.dat sits there, and otherwise takes the user's folder.
 * ProgramFolderOf, with XDG_DATA_HOME pointed at a temporary home, must create the user's folder
 * with no group or other permissions and agree with UserDataFolder.
 */
#include "core/DataFolder.h"

#include <QtTest>

class TestDataFolder : public QObject
{
    Q_OBJECT

private slots:
    void choose_data();
    void choose();
    void createdForTheUserOnly();
};

void TestDataFolder::choose_data()
{
    QTest::addColumn<QStringList>("Beside"); // what the program's folder holds; "x/" is a folder
    QTest::addColumn<bool>("KeepsBeside");

    QTest::newRow("unpacked copy with its sites keeps them beside itself")
        << QStringList{QStringLiteral("sites.dat"), QStringLiteral("Icons/")} << true;
    QTest::newRow("sites.dat alone is enough") << QStringList{QStringLiteral("sites.dat")} << true;
    QTest::newRow("fresh build folder uses the user's folder") << QStringList() << false;
    QTest::newRow("an icon folder alone is no site file") << QStringList{QStringLiteral("Icons/")} << false;
    QTest::newRow("a folder named sites.dat is no site file")
        << QStringList{QStringLiteral("sites.dat/")} << false;
}

void TestDataFolder::choose()
{
    QFETCH(QStringList, Beside);
    QFETCH(bool, KeepsBeside);

    QTemporaryDir Program;
    for (const QString &Entry : Beside) {
        // A trailing slash marks a folder to create; any other entry becomes an empty file, since
        // only its existence and kind matter to the choice.
        if (Entry.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir(Program.path()).mkpath(Entry));
        } else {
            QFile File(Program.filePath(Entry));
            QVERIFY(File.open(QIODevice::WriteOnly));
        }
    }
    const QString User = QStringLiteral("/home/u/.local/share/Kestrune");
    const QString Chosen = ChooseProgramFolder(Program.path(), User);
    // Both answers end in exactly one slash, whichever folder is chosen.
    QCOMPARE(Chosen, KeepsBeside ? Program.path() + QLatin1Char('/') : User + QLatin1Char('/'));
    // The same answer whether or not the folder is given with its trailing delimiter.
    QCOMPARE(ChooseProgramFolder(Program.path() + QLatin1Char('/'), User + QLatin1Char('/')), Chosen);
}

void TestDataFolder::createdForTheUserOnly()
{
    QTemporaryDir Home;
    QTemporaryDir Program;
    // Pointing XDG_DATA_HOME at a fresh temporary folder keeps the real user's data untouched; the
    // empty Program folder has no sites.dat, so the user's folder is chosen and created.
    qputenv("XDG_DATA_HOME", Home.path().toUtf8());
    const QString Folder = ProgramFolderOf(Program.path());
    QCOMPARE(Folder, Home.path() + QStringLiteral("/Kestrune/"));
    QCOMPARE(UserDataFolder(), Folder);
    const QFileInfo Info(Folder);
    QVERIFY(Info.isDir());
    // Owner bits are masked away, so only group and other bits remain, and every one of them must
    // be clear.
    QCOMPARE(Info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                   QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther),
             QFileDevice::Permissions());
    // A second start finds it as it is.
    QCOMPARE(ProgramFolderOf(Program.path()), Folder);
}

QTEST_GUILESS_MAIN(TestDataFolder)
#include "tst_datafolder.moc"
