/*
 * These tests check how a first copy hands over links. The copy that takes the lock in its runtime
 * folder listens on a local socket, and a later start sends its parameters there as records and
 * ends. TSession gives each test its own home, runtime folder and environment. TPeer starts the
 * handover_peer helper in a session and learns what it did only from its log: "first" or "later"
 * tells whether it took the lock, "own" marks parameters it opened itself, and hex begin and end
 * lines frame each handled parameter. Some tests write hand-made records or raw bytes to the
 * socket directly, and the folder tests call InstancePaths in this process after SetEnv, which
 * cleanup undoes.
 */
#include "instance/InstanceGuard.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using TParameters = QList<QByteArray>;

namespace {

// Every peer, TSession::Paths and the folder tests use this name. The socket file name expected in
// runtimeFolder is built from it.
constexpr const char *GuardName = "{B730922C-2110-4F3C-9E24-C5613B177BA3}";
// Far above any real run; only a broken build waits this long.
constexpr int Patience = 30000;

// Builds a bare header of HandOverHeaderSize bytes, with the count at offset 0 and the text length
// at offset 4, both 32-bit little-endian, and the rest zero. Only malformed records use it, so its
// fields may disagree with what follows.
QByteArray Header(quint32 Count, quint32 Length)
{
    QByteArray B(HandOverHeaderSize, '\0');
    qToLittleEndian<quint32>(Count, B.data());
    qToLittleEndian<quint32>(Length, B.data() + 4);
    return B;
}

// An instance's lock and socket as Qt names files.
struct TQtPaths
{
    QString Folder;
    QString LockFile;
    QString Socket;
};

// QFile::decodeName undoes the encodeName used to pass the runtime folder in, so the paths compare
// with the QString paths the tests build.
TQtPaths QtPaths(const TInstancePaths &Paths)
{
    return {QFile::decodeName(Paths.Folder.c_str()), QFile::decodeName(Paths.LockFile.c_str()),
            QFile::decodeName(Paths.Socket.c_str())};
}

QByteArray Encoded(const THandOverRecord &Record)
{
    return QByteArray::fromStdString(EncodeHandOverRecord(Record));
}

QString ProgramPath(const QString &Relative)
{
    return QString::fromLocal8Bit(qgetenv("KESTRUNE_TEST_BINARY_DIR")) + u'/' + Relative;
}

// A user session of its own: home, runtime folder (0700) and the other XDG folders.
class TSession
{
public:
    // The runtime folder is made 0700 because runtimeFolder shows that a folder open to others is
    // not used.
    TSession() : FHome(QDir::tempPath() + QStringLiteral("/kh-XXXXXX"))
    {
        Runtime = FHome.path() + QStringLiteral("/run");
        QDir().mkpath(Runtime);
        QFile::setPermissions(Runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(FHome.path() + QStringLiteral("/tmp"));
        Env = QProcessEnvironment::systemEnvironment();
        Env.insert(QStringLiteral("HOME"), FHome.path());
        Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime);
        Env.insert(QStringLiteral("XDG_DATA_HOME"), FHome.path() + QStringLiteral("/data"));
        Env.insert(QStringLiteral("XDG_CONFIG_HOME"), FHome.path() + QStringLiteral("/config"));
        Env.insert(QStringLiteral("XDG_CACHE_HOME"), FHome.path() + QStringLiteral("/cache"));
        Env.insert(QStringLiteral("TMPDIR"), FHome.path() + QStringLiteral("/tmp"));
    }
    QString Path(const QString &Name) const { return FHome.path() + u'/' + Name; }
    // These are the paths a peer in this session uses, worked out from the runtime folder. A test
    // can therefore reach the socket or check the files without starting a peer of its own.
    TQtPaths Paths() const
    {
        return QtPaths(InstancePathsIn(QFile::encodeName(Runtime).toStdString(), GuardName));
    }

    QString Runtime;
    QProcessEnvironment Env;

private:
    // The folder is removed with everything in it when the session ends. Each test declares its
    // session before its peers, so the peers' destructors stop their processes first.
    QTemporaryDir FHome;
};

// One start of the peer program; its log lines tell what it did.
class TPeer
{
public:
    TPeer(const TSession &Session, const QString &Label, const TParameters &Parameters,
          const QStringList &Options = {})
        : FLog(Session.Path(Label + QStringLiteral(".log")))
    {
        QStringList Arguments{QStringLiteral("--log"), FLog};
        Arguments << Options << QStringLiteral("--");
        for (const QByteArray &P : Parameters)
            Arguments << QString::fromUtf8(P);
        FProcess.setProcessEnvironment(Session.Env);
        FProcess.setProgram(ProgramPath(QStringLiteral("tests/handover_peer")));
        FProcess.setArguments(Arguments);
        FProcess.start();
        FProcess.waitForStarted();
    }
    // Closing standard input asks the peer to end, as Quit relies on. A peer still running after 5
    // s is killed.
    ~TPeer()
    {
        if (FProcess.state() == QProcess::NotRunning)
            return;
        FProcess.closeWriteChannel();
        if (!FProcess.waitForFinished(5000))
            FProcess.kill();
        FProcess.waitForFinished(5000);
    }

    // The whole file is read on every call, and a missing file gives no lines. The piece after the
    // last line break is dropped, and it is empty once the peer has finished writing a line.
    TParameters Log() const
    {
        QFile F(FLog);
        if (!F.open(QIODevice::ReadOnly))
            return {};
        TParameters Lines = F.readAll().split('\n');
        Lines.removeLast();
        return Lines;
    }
    // It polls the log every 10 ms until the line appears or Patience ends. Once the process has
    // ended its log cannot grow, so one last read decides without waiting out the rest.
    bool WaitFor(const QByteArray &Line)
    {
        QDeadlineTimer Deadline(Patience);
        while (!Log().contains(Line)) {
            if (Deadline.hasExpired() || FProcess.state() == QProcess::NotRunning)
                return Log().contains(Line);
            QTest::qWait(10);
        }
        return true;
    }
    // True when the process ended by itself with status 0.
    bool Finished()
    {
        if (FProcess.state() != QProcess::NotRunning && !FProcess.waitForFinished(Patience))
            return false;
        return FProcess.exitStatus() == QProcess::NormalExit && FProcess.exitCode() == 0;
    }
    bool Running() const { return FProcess.state() == QProcess::Running; }
    // Closing standard input is the peer's signal to quit, and Finished then requires exit status
    // 0.
    bool Quit()
    {
        FProcess.closeWriteChannel();
        return Finished();
    }
    void CloseInput() { FProcess.closeWriteChannel(); }
    // The process is killed with no chance to clean up, which staleLockAfterKill uses to leave the
    // lock and socket behind.
    void Kill()
    {
        FProcess.kill();
        FProcess.waitForFinished(Patience);
    }
    // Both channels are read together, so a test can require that the peer printed nothing at all.
    QByteArray Output() { return FProcess.readAllStandardOutput() + FProcess.readAllStandardError(); }

private:
    QString FLog;
    QProcess FProcess;
};

// Parameters are logged in hex so that any bytes fit on one line: "" gives "begin " and "x\ny"
// gives "begin 780a79".
QByteArray Begin(const QByteArray &P)
{
    return "begin " + P.toHex();
}

// Each begin line is followed by its own end line, so a handler that starts before the previous
// one has returned breaks the comparison.
TParameters Handled(const TParameters &Parameters)
{
    TParameters Lines;
    for (const QByteArray &P : Parameters)
        Lines << Begin(P) << "end " + P.toHex();
    return Lines;
}

} // namespace

// cleanup runs after every test function and restores what SetEnv changed.
class TestHandOverProcesses : public QObject
{
    Q_OBJECT

private slots:
    void noParameterEndsSilently();
    void handsOver_data();
    void handsOver();
    void laterStartWhileFirstIsStarting();
    void laterStartWhileFirstIsQuitting();
    void searchGivesUpAfterElevenPauses();
    void staleLockAfterKill();
    void cleanEndLeavesNothing();
    void anotherSessionIsFirstCopy();
    void senderLeavingAfterItsRecord();
    void badClientDoesNotBlock_data();
    void badClientDoesNotBlock();
    void runtimeFolder_data();
    void runtimeFolder();
    void fallbackFolderNotOurs();
    void guardInOneProcess();

private:
    void SetEnv(const char *Name, const QByteArray &Value);
    // Holds pairs of a name and its earlier value, in the order set. A null value means the
    // variable was not set.
    QList<std::pair<QByteArray, QByteArray>> FSavedEnv;

private slots:
    void cleanup();
};

// A start without links tells the first copy with one empty link, and ends.
void TestHandOverProcesses::noParameterEndsSilently()
{
    TSession S;
    TPeer First(S, QStringLiteral("first"), {});
    QVERIFY(First.WaitFor("listening"));

    TPeer Later(S, QStringLiteral("later"), {});
    QVERIFY(Later.Finished());
    // The log has only "later": the peer found the lock taken and sent its one empty link to the
    // first copy.
    QCOMPARE(Later.Log(), TParameters{"later"});
    QCOMPARE(Later.Output(), QByteArray());
    QVERIFY(First.Running());
    // The empty link arrives as one empty parameter, logged as "begin " and then "end ".
    QCOMPARE(First.Log(), TParameters({"first", "listening"}) + Handled({""}));
}

void TestHandOverProcesses::handsOver_data()
{
    QTest::addColumn<TParameters>("parameters");
    QTest::addColumn<int>("handlerDelay");

    QTest::newRow("one parameter") << TParameters{"abc"} << 0;
    QTest::newRow("two parameters in order") << TParameters{"b", "a"} << 0;
    QTest::newRow("an empty parameter among others") << TParameters{"a", "", "b"} << 0;
    QTest::newRow("a lone parameter keeps its line break") << TParameters{"x\ny"} << 0;
    // The later copy must wait for the handler, as it would for a message box.
    QTest::newRow("handler busy in a nested event loop") << TParameters{"a", "b"} << 300;
    const QByteArray Big(100 * 1024, 'x');
    QTest::newRow("a command line larger than one record")
        << TParameters{Big + 'a', Big + 'b', Big + 'c'} << 0;
}

void TestHandOverProcesses::handsOver()
{
    QFETCH(TParameters, parameters);
    QFETCH(int, handlerDelay);

    TSession S;
    // The row's delay reaches the first copy's handler through --handler-delay, and a delay of 0
    // adds none.
    TPeer First(S, QStringLiteral("first"), {},
                {QStringLiteral("--handler-delay"), QString::number(handlerDelay)});
    QVERIFY(First.WaitFor("listening"));

    TPeer Later(S, QStringLiteral("later"), parameters);
    QVERIFY(Later.Finished());
    QCOMPARE(Later.Log(), TParameters{"later"});
    // Read the moment the later copy ended: every handler had returned before.
    QCOMPARE(First.Log(), TParameters({"first", "listening"}) + Handled(parameters));
    QVERIFY(First.Running());
}

void TestHandOverProcesses::laterStartWhileFirstIsStarting()
{
    TSession S;
    // With a 2500 ms listen delay, the first copy holds the lock but is not yet listening. The
    // check below makes sure the later start falls inside that gap.
    TPeer First(S, QStringLiteral("first"), {}, {QStringLiteral("--listen-delay"), QStringLiteral("2500")});
    QVERIFY(First.WaitFor("first"));
    QVERIFY(!First.Log().contains("listening"));

    TPeer Later(S, QStringLiteral("later"), {"abc"});
    // The later copy keeps searching until the socket appears, then hands over "abc" instead of
    // opening it itself.
    QVERIFY(Later.Finished());
    QCOMPARE(Later.Log(), TParameters{"later"});
    QCOMPARE(First.Log(), TParameters({"first", "listening"}) + Handled({"abc"}));
}

// A link that comes while the first copy is on its way out is refused, not dropped: the later
// start waits until the lock is free and opens the link as the first copy itself.
void TestHandOverProcesses::laterStartWhileFirstIsQuitting()
{
    TSession S;
    // The 1500 ms quit delay keeps the first copy between its quitting line and its end, which is
    // when the rest of the record below arrives.
    TPeer First(S, QStringLiteral("first"), {}, {QStringLiteral("--quit-delay"), QStringLiteral("1500")});
    QVERIFY(First.WaitFor("listening"));
    // Taken in before the quit began, whole after it: refused as well.
    const QByteArray Record = Encoded({1, "pending"});
    QLocalSocket Pending;
    Pending.connectToServer(S.Paths().Socket);
    QVERIFY(Pending.waitForConnected(Patience));
    // Only the header goes first. The 500 ms pause lets the first copy take the connection in
    // before its input is closed.
    Pending.write(Record.left(HandOverHeaderSize));
    QVERIFY(Pending.waitForBytesWritten(Patience));
    QTest::qWait(500);
    First.CloseInput();
    QVERIFY(First.WaitFor("quitting"));
    Pending.write(Record.mid(HandOverHeaderSize));
    QVERIFY(Pending.waitForReadyRead(Patience));
    // The answer is the single refusal byte, not a silent close.
    QCOMPARE(Pending.readAll(), QByteArray(1, HandOverRefusal));

    TPeer Later(S, QStringLiteral("later"), {"abc"});
    QVERIFY(Later.WaitFor("listening"));
    // "first" and "own" show that the later start took the freed lock and opened "abc" itself.
    QCOMPARE(Later.Log(), (TParameters{"first", "own " + QByteArray("abc").toHex(), "listening"}));
    QVERIFY(First.Finished());
    QCOMPARE(First.Log(), (TParameters{"first", "listening", "quitting"}));
}

// A first copy that holds the lock but never takes the link: 11 searches, each followed by a
// pause, and the later start gives up.
void TestHandOverProcesses::searchGivesUpAfterElevenPauses()
{
    TSession S;
    // A 60 s listen delay keeps the lock held and the socket path free, so the server below can
    // listen there instead.
    TPeer First(S, QStringLiteral("first"), {}, {QStringLiteral("--listen-delay"), QStringLiteral("60000")});
    QVERIFY(First.WaitFor("first"));
    // Stands in for the first copy's socket: refuses every record and counts the searches.
    QLocalServer Refuser;
    QVERIFY(Refuser.listen(S.Paths().Socket));
    int Searches = 0;
    QList<QLocalSocket *> Open;
    // Each new connection counts as one search. Whatever it sends is read and answered with the
    // refusal byte.
    connect(&Refuser, &QLocalServer::newConnection, &Refuser, [&] {
        while (QLocalSocket *Socket = Refuser.nextPendingConnection()) {
            ++Searches;
            Open.append(Socket);
            connect(Socket, &QLocalSocket::readyRead, Socket, [Socket] {
                Socket->readAll();
                Socket->write(&HandOverRefusal, 1);
                Socket->flush();
            });
        }
    });
    QElapsedTimer Clock;
    Clock.start();
    TPeer Later(S, QStringLiteral("later"), {"abc"});
    QTRY_VERIFY_WITH_TIMEOUT(!Later.Running(), 3 * Patience);
    QVERIFY(Later.Finished());
    QCOMPARE(Later.Log(), TParameters{"later"});
    // One first search plus RetryCount retries.
    QCOMPARE(Searches, RetryCount + 1);
    // The last search is followed by its pause too (a lower bound only).
    QVERIFY2(Clock.elapsed() >= (RetryCount + 1) * RetryInterval - 100,
             qPrintable(QString::number(Clock.elapsed())));
}

void TestHandOverProcesses::staleLockAfterKill()
{
    TSession S;
    {
        TPeer Crashed(S, QStringLiteral("crashed"), {});
        QVERIFY(Crashed.WaitFor("listening"));
        Crashed.Kill();
    }
    // What a crash leaves behind.
    QVERIFY(QFile::exists(S.Paths().LockFile));
    QVERIFY(QFile::exists(S.Paths().Socket));

    // The next start takes over the stale lock and socket: it becomes the first copy, opens "abc"
    // itself and listens.
    TPeer Next(S, QStringLiteral("next"), {"abc"});
    QVERIFY(Next.WaitFor("listening"));
    QCOMPARE(Next.Log(), (TParameters{"first", "own " + QByteArray("abc").toHex(), "listening"}));

    TPeer Later(S, QStringLiteral("later"), {"x"});
    QVERIFY(Later.Finished());
    // The first three lines are the start-up lines checked above.
    QCOMPARE(Next.Log().mid(3), Handled({"x"}));
}

void TestHandOverProcesses::cleanEndLeavesNothing()
{
    TSession S;
    {
        TPeer First(S, QStringLiteral("first"), {});
        QVERIFY(First.WaitFor("listening"));
        // Quit requires exit status 0, and the clean end must remove both files.
        QVERIFY(First.Quit());
    }
    QVERIFY(!QFile::exists(S.Paths().LockFile));
    QVERIFY(!QFile::exists(S.Paths().Socket));

    TPeer Again(S, QStringLiteral("again"), {});
    QVERIFY(Again.WaitFor("listening"));
}

void TestHandOverProcesses::anotherSessionIsFirstCopy()
{
    TSession Mine;
    TSession Other;
    // Each session has its own runtime folder, and so its own lock and socket.
    TPeer First(Mine, QStringLiteral("first"), {});
    QVERIFY(First.WaitFor("listening"));

    TPeer Second(Other, QStringLiteral("second"), {"abc"});
    QVERIFY(Second.WaitFor("listening"));
    QCOMPARE(Second.Log(), (TParameters{"first", "own " + QByteArray("abc").toHex(), "listening"}));
    QCOMPARE(First.Log(), (TParameters{"first", "listening"}));
}

void TestHandOverProcesses::senderLeavingAfterItsRecord()
{
    TSession S;
    TPeer First(S, QStringLiteral("first"), {});
    QVERIFY(First.WaitFor("listening"));

    // A later copy stopped while it waits: what it sent whole still arrives.
    QLocalSocket Sender;
    Sender.connectToServer(S.Paths().Socket);
    QVERIFY(Sender.waitForConnected(Patience));
    // Count 2 with the text "a\r\nb\r\n" carries the two parameters a and b, each ended by a CR LF
    // pair.
    Sender.write(Encoded({2, "a\r\nb\r\n"}));
    // The sender leaves without waiting for an answer, and the first copy must still handle both
    // parameters.
    Sender.disconnectFromServer();
    QVERIFY(First.WaitFor("end " + QByteArray("b").toHex()));
    QCOMPARE(First.Log(), TParameters({"first", "listening"}) + Handled({"a", "b"}));
}

void TestHandOverProcesses::badClientDoesNotBlock_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("length over the cap") << Header(1, quint32(MaxHandOverTextSize) + 2);
    // The count is zero while the text is otherwise whole; its 4 bytes of length include the
    // closing zero.
    QTest::newRow("zero count") << Header(0, 4) + QByteArray("abc\0", 4);
    // The header promises 5 bytes of text, but the fifth byte, where the closing zero belongs, is
    // an x, and 1 MiB more follows.
    QTest::newRow("text without its closing zero, and a flood after it")
        << Header(1, 5) + QByteArray(1024 * 1024, 'x');
    QTest::newRow("not a record") << QByteArray("GET / HTTP/1.1\r\n\r\n");
    // The header promises 10 bytes, but only 3 arrive, and then the client stays silent.
    QTest::newRow("slow: header, then nothing") << Header(1, 10) + "abc";
    QTest::newRow("silent: connects, sends nothing") << QByteArray();
}

void TestHandOverProcesses::badClientDoesNotBlock()
{
    QFETCH(QByteArray, bytes);

    TSession S;
    TPeer First(S, QStringLiteral("first"), {});
    QVERIFY(First.WaitFor("listening"));

    QLocalSocket Bad;
    Bad.connectToServer(S.Paths().Socket);
    QVERIFY(Bad.waitForConnected(Patience));
    Bad.write(bytes);
    Bad.flush();

    // The later start must be handled while the bad connection is still open, so a stuck or
    // malformed client cannot hold up the socket.
    TPeer Later(S, QStringLiteral("later"), {"abc"});
    QVERIFY(Later.Finished());
    QCOMPARE(First.Log(), TParameters({"first", "listening"}) + Handled({"abc"}));

    // The bad connection is dropped, never answered, and nothing of it reaches the handler.
    QTRY_COMPARE_WITH_TIMEOUT(Bad.state(), QLocalSocket::UnconnectedState, Patience);
    QCOMPARE(Bad.readAll(), QByteArray());
    // Four lines: first, listening, and the begin and end of "abc".
    QCOMPARE(First.Log().size(), 4);
    QVERIFY(First.Running());
}

void TestHandOverProcesses::SetEnv(const char *Name, const QByteArray &Value)
{
    FSavedEnv.append({Name, qEnvironmentVariableIsSet(Name) ? qgetenv(Name) : QByteArray()});
    // A null Value unsets the variable, as runtimeFolder does for "unset" and
    // fallbackFolderNotOurs does for the runtime folder.
    if (Value.isNull())
        qunsetenv(Name);
    else
        qputenv(Name, Value);
}

void TestHandOverProcesses::cleanup()
{
    // Entries are taken from the end, so a name set twice gets back the value it had before its
    // first change.
    while (!FSavedEnv.isEmpty()) {
        const auto [Name, Value] = FSavedEnv.takeLast();
        if (Value.isNull())
            qunsetenv(Name.constData());
        else
            qputenv(Name.constData(), Value);
    }
}

void TestHandOverProcesses::runtimeFolder_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("used");

    // A runtime folder is used only when it is private, exists, has an absolute path, belongs to
    // this user, is not a link and is short enough for the socket. Otherwise the folder under the
    // cache is used.
    QTest::newRow("private runtime folder is used") << QStringLiteral("private") << true;
    QTest::newRow("runtime folder open to others") << QStringLiteral("open") << false;
    QTest::newRow("runtime folder is a link to a private one") << QStringLiteral("link") << false;
    QTest::newRow("runtime folder owned by another user") << QStringLiteral("foreign") << false;
    // Named the same by every copy, however the session spells the folder.
    QTest::newRow("runtime folder spelt with extra slashes") << QStringLiteral("unclean") << true;
    QTest::newRow("runtime folder missing") << QStringLiteral("missing") << false;
    QTest::newRow("relative runtime folder") << QStringLiteral("relative") << false;
    QTest::newRow("runtime folder too deep for a socket") << QStringLiteral("deep") << false;
    QTest::newRow("no runtime folder set") << QStringLiteral("unset") << false;
}

void TestHandOverProcesses::runtimeFolder()
{
    QFETCH(QString, setup);
    QFETCH(bool, used);

    QTemporaryDir Dir(QDir::tempPath() + QStringLiteral("/kf-XXXXXX"));
    // The cache folder does not exist yet, as on a fresh account.
    const QString Cache = Dir.filePath(QStringLiteral("home/.cache"));
    SetEnv("XDG_CACHE_HOME", QFile::encodeName(Cache));

    QString Runtime = Dir.filePath(QStringLiteral("run"));
    QDir().mkpath(Runtime);
    ::chmod(QFile::encodeName(Runtime).constData(), 0700);
    if (setup == QStringLiteral("open")) {
        ::chmod(QFile::encodeName(Runtime).constData(), 0755);
    } else if (setup == QStringLiteral("link")) {
        const QString Link = Dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(Runtime, Link));
        Runtime = Link;
    } else if (setup == QStringLiteral("foreign")) {
        // Giving the folder to another owner needs root, so this row is skipped for other users.
        if (::geteuid() != 0)
            QSKIP("only root can give a folder away");
        QCOMPARE(::chown(QFile::encodeName(Runtime).constData(), 4242, 4242), 0);
    } else if (setup == QStringLiteral("missing")) {
        Runtime = Dir.filePath(QStringLiteral("gone"));
    } else if (setup == QStringLiteral("relative")) {
        Runtime = QStringLiteral("run");
    } else if (setup == QStringLiteral("deep")) {
        // A 100-letter folder name makes the socket path longer than a local socket address can
        // hold.
        Runtime = Dir.filePath(QString(100, u'd'));
        QDir().mkpath(Runtime);
        ::chmod(QFile::encodeName(Runtime).constData(), 0700);
    }
    QString Spelt = Runtime;
    if (setup == QStringLiteral("unclean"))
        Spelt = Dir.path() + QStringLiteral("//./run/");
    SetEnv("XDG_RUNTIME_DIR", setup == QStringLiteral("unset") ? QByteArray() : QFile::encodeName(Spelt));

    const TQtPaths Paths = QtPaths(InstancePaths(GuardName));
    const QString Fallback = Cache + QStringLiteral("/kestrune");
    QCOMPARE(Paths.Folder, used ? Runtime : Fallback);
    // The socket name is kestrune-, then the guard name lower-cased and without braces, then
    // .socket.
    QCOMPARE(Paths.Socket,
             Paths.Folder + QStringLiteral("/kestrune-b730922c-2110-4f3c-9e24-c5613b177ba3.socket"));
    struct stat Info;
    // lstat does not follow links, so the mode is the folder's own, and it must be 0700 whether
    // the folder was given or created.
    QCOMPARE(::lstat(QFile::encodeName(Paths.Folder).constData(), &Info), 0);
    QCOMPARE(Info.st_mode & 0777, 0700u);
}

void TestHandOverProcesses::fallbackFolderNotOurs()
{
    QTemporaryDir Dir(QDir::tempPath() + QStringLiteral("/kf-XXXXXX"));
    SetEnv("XDG_CACHE_HOME", QFile::encodeName(Dir.path()));
    SetEnv("XDG_RUNTIME_DIR", QByteArray());
    const QString Fallback = Dir.filePath(QStringLiteral("kestrune"));

    // Ours but open to others (an old umask): made private and used.
    QDir().mkpath(Fallback);
    ::chmod(QFile::encodeName(Fallback).constData(), 0777);
    QCOMPARE(QtPaths(InstancePaths(GuardName)).Folder, Fallback);
    // 0x0077 covers the group and other permission flags, and none of them may remain.
    QCOMPARE(QFileInfo(Fallback).permissions() & 0x0077, QFileDevice::Permissions());

    // A link put in its place: refused.
    QVERIFY(QDir(Fallback).removeRecursively());
    const QString Elsewhere = Dir.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(Elsewhere);
    QVERIFY(QFile::link(Elsewhere, Fallback));
    // The planted link makes InstancePaths throw, and the message starts with the fallback path
    // and an opening parenthesis.
    try {
        InstancePaths(GuardName);
        QFAIL("a planted folder was accepted");
    } catch (const std::runtime_error &Error) {
        QVERIFY2(QByteArray(Error.what())
                     .startsWith("Error creating shared memory " + QFile::encodeName(Fallback) + " ("),
                 Error.what());
    }
}

void TestHandOverProcesses::guardInOneProcess()
{
    QTemporaryDir Dir(QDir::tempPath() + QStringLiteral("/kg-XXXXXX"));
    ::chmod(QFile::encodeName(Dir.path()).constData(), 0700);
    SetEnv("XDG_RUNTIME_DIR", QFile::encodeName(Dir.path()));
    const std::string Name = "{5E1F0000-0000-4000-8000-000000000001}";

    auto Guard = std::make_unique<TInstanceGuard>(Name);
    // The first call takes the lock and finds no other copy.
    QVERIFY(!Guard->AlreadyRunning({}));
    // The lock names this process.
    qint64 Holder = 0;
    QString Host, Application;
    QVERIFY(QLockFile(QtPaths(Guard->Paths()).LockFile).getLockInfo(&Holder, &Host, &Application));
    QCOMPARE(Holder, QCoreApplication::applicationPid());
    try {
        // A second call on the same guard throws instead of answering.
        Guard->AlreadyRunning({});
        QFAIL("a second call was accepted");
    } catch (const EAssertionFailed &Error) {
        QCOMPARE(Error.Message(), QByteArray("Do not call AlreadyRunning more than once!"));
    }

    // Another guard of the same name finds the lock taken, and may not listen.
    TInstanceGuard Other(Name);
    QVERIFY(Other.AlreadyRunning({}));
    QObject Scratch;
    // A guard that did not take the lock cannot listen.
    QVERIFY(!Other.Listen(&Scratch, [](const QByteArray &) {}));

    auto Window = std::make_unique<QObject>();
    QVERIFY(Guard->Listen(Window.get(), [](const QByteArray &) {}));
    // A second Listen on the same guard is refused.
    QVERIFY(!Guard->Listen(Window.get(), [](const QByteArray &) {}));
    const TQtPaths Paths = QtPaths(Guard->Paths());
    QVERIFY(QFileInfo(Paths.Socket).exists());
    QCOMPARE(QFileInfo(Paths.Socket).permissions() & 0x0077, QFileDevice::Permissions());
    // Both carry the sticky bit that keeps a runtime folder's clean-up away.
    for (const QString &File : {Paths.Socket, Paths.LockFile}) {
        struct stat Info;
        QCOMPARE(::stat(QFile::encodeName(File).constData(), &Info), 0);
        QVERIFY2(Info.st_mode & S_ISVTX, qPrintable(File));
    }

    // The socket goes with the main window, the lock with the guard.
    Window.reset();
    QVERIFY(!QFileInfo::exists(Paths.Socket));
    QVERIFY(QFileInfo::exists(Paths.LockFile));
    Guard.reset();
    QVERIFY(!QFileInfo::exists(Paths.LockFile));
}

QTEST_GUILESS_MAIN(TestHandOverProcesses)
#include "tst_handover_processes.moc"
