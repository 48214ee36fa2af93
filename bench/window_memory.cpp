// Memory after closing site windows: the PSS of Kestrune's whole process tree with 1 site window,
// with 10 more windows of 10 other sites, and a while after those 10 have been closed through the
// window manager, as a click on their close boxes would. Run on an X server with a window manager
// and wmctrl (bench/window_memory.sh). The tree's anonymous memory (heaps, stacks) is shown beside
// its PSS: PSS also counts a share of the libraries, which changes whenever another program on the
// machine maps the same ones (another Qt program starting or ending), and the anonymous part does not.
//
//   window_memory <kestrune binary> [--repeat N] [--settle-seconds N] [--cycles N] [--probe-trim]
//   window_memory <kestrune binary> --sleep [--repeat N] [--settle-seconds N] [--engine-alone <program>]
//
// --cycles N: opens and closes the 10 windows N times in each run, measuring after each closing:
// memory that grows from one cycle to the next is kept for good.
// --probe-trim: after the last measurement, has gdb call malloc_trim(0) in the main process and
// measures once more: what the C library still held for itself after the windows were closed.
//
// --sleep: sleeping windows instead. With "Sleep after minutes" and "Unload after minutes" at 1, the
// 10 windows are opened, 9 of them are put out of sight (hidden to their tray icons when a system
// tray takes icons, else minimised) and left until their pages are unloaded (their renderer
// processes gone). Measures the tree's PSS with 1 window, with all awake and with the 9 unloaded,
// the tree's CPU time over 15 idle seconds with 1 window and with the 9 unloaded, and the time to wake
// each unloaded site (a later start with its link, until its page has loaded again) against the
// time to open a site not yet open in that run. --engine-alone measures a program that only opens a
// plain web engine window per link (bareweb) with 1 window the same way, beside it.
//
// Each run starts the program anew in the same home (an earlier run made its profile, as an earlier
// use would have) with a link to site 1, then hands it links to sites 2..11. Pages come from a
// server of our own on 127.0.0.1, one host name a site.

#include "BenchArguments.h"
#include "KestruneHome.h"
#include "PageServer.h"
#include "ProcessTree.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <utility>

namespace {

constexpr int LoadLimit = 60000;
constexpr int OtherWindows = 10;

// The memory of the tree at one moment.
struct TSample
{
    double Pss = 0;     // MiB, the whole tree
    double Anon = 0;    // MiB, the whole tree's anonymous memory (its share of it)
    double MainPss = 0; // MiB, the main process
    QString ByKind;     // PSS by kind of process
    QString Main;       // the main process in detail
    int Processes = 0;  // in the tree
};

// The main process: its resident size, and its PSS split into anonymous (heaps, stacks), file-backed
// and shared memory.
QString MainDetail(qint64 Pid)
{
    QStringList Parts;
    for (const char *Field : {"Rss", "Pss_Anon", "Pss_File", "Pss_Shmem"})
        Parts << QStringLiteral("%1 %2")
                     .arg(QLatin1String(Field))
                     .arg(ProcessMemoryKb(Pid, Field) / 1024.0, 0, 'f', 1);
    return Parts.join(QStringLiteral(", ")) + QStringLiteral(" MiB");
}

TSample Sample(qint64 Root)
{
    return {
        TreePssMiB(Root), TreeMemoryMiB(Root, "Pss_Anon"), ProcessPssKb(Root) / 1024.0, TreeBreakdown(Root),
        MainDetail(Root), int(Tree(Root).size())};
}

void Pause(int Seconds)
{
    WaitUntil([] { return false; }, Seconds * 1000);
}

// The titles of the windows on the screen, as the window manager lists them.
QStringList WindowTitles()
{
    QProcess List;
    List.start(QStringLiteral("wmctrl"), {QStringLiteral("-l")});
    if (!List.waitForFinished(10000))
        return {};
    QStringList Titles;
    for (const QByteArray &Line : List.readAllStandardOutput().split('\n')) {
        // id, desktop, machine, title
        const QList<QByteArray> Fields = Line.simplified().split(' ');
        if (Fields.size() >= 4)
            Titles << QString::fromUtf8(Fields.mid(3).join(' '));
    }
    return Titles;
}

// Asks the window manager to close the window titled Title, as its close box would, and waits until
// it is gone; false when it stayed.
bool CloseWindow(const QString &Title)
{
    for (int Attempt = 0; Attempt < 3; ++Attempt) {
        QProcess::execute(QStringLiteral("wmctrl"), {QStringLiteral("-F"), QStringLiteral("-c"), Title});
        if (WaitUntil([&] { return !WindowTitles().contains(Title); }, 5000))
            return true;
    }
    return false;
}

// Ends a program as the session's end would, and for good when it does not end in time.
void Stop(QProcess &Process)
{
    if (Process.processId() <= 0)
        return;
    ::kill(pid_t(Process.processId()), SIGTERM);
    if (!WaitUntil([&] { return Process.state() == QProcess::NotRunning; }, 20000)) {
        Process.kill();
        Process.waitForFinished(5000);
    }
}

QString Title(int Site)
{
    return QStringLiteral("Kestrune: Site %1").arg(Site);
}

// Kestrune running in a home of the benchmark's: started with a link to a first site, then handed
// links to more by later starts.
class TKestruneRun
{
public:
    TKestruneRun(const QString &Program, const TKestruneHome &Home, TPageServer &Server)
        : FProgram(Program), FHome(Home), FServer(Server)
    {}
    ~TKestruneRun() { Stop(FRunning); }

    // The first start, with a link to Site: true once its page has loaded and its window shows.
    bool Start(int Site)
    {
        FServer.LoadedAt.remove(Site);
        Launch(FRunning, Site);
        return Loaded(Site) && Shown(Site);
    }
    qint64 Root() const { return FRunning.processId(); }

    // A later start with a link to Site, handed to the running copy: the milliseconds from the start
    // until the site's page has loaded, with its window shown; nothing when it did not.
    std::optional<qint64> HandOver(int Site)
    {
        QProcess Later;
        FServer.LoadedAt.remove(Site);
        const qint64 Start = FServer.Clock.elapsed();
        Launch(Later, Site);
        const bool Ok = Loaded(Site) && Shown(Site);
        WaitUntil([&] { return Later.state() == QProcess::NotRunning; }, 10000);
        if (Later.state() != QProcess::NotRunning)
            Later.kill();
        if (!Ok)
            return std::nullopt;
        return FServer.LoadedAt.value(Site) - Start;
    }

private:
    void Launch(QProcess &Process, int Site)
    {
        Process.setProcessEnvironment(FHome.Environment);
        Process.setProgram(FProgram);
        Process.setArguments({QString::fromLatin1(FHome.Links.value(Site))});
        Process.setStandardOutputFile(QProcess::nullDevice());
        Process.setStandardErrorFile(QProcess::nullDevice());
        Process.start();
    }
    bool Loaded(int Site)
    {
        return WaitUntil([&] { return FServer.LoadedAt.contains(Site); }, LoadLimit);
    }
    static bool Shown(int Site)
    {
        return WaitUntil([&] { return WindowTitles().contains(Title(Site)); }, 10000);
    }

    QString FProgram;
    const TKestruneHome &FHome;
    TPageServer &FServer;
    QProcess FRunning;
};

struct TRun
{
    std::optional<TSample> One, Eleven, Closed, Trimmed;
    QList<TSample> ClosedEach; // after each cycle of opening and closing the 10 windows
};

TRun MeasureOnce(const QString &Program, const TKestruneHome &Home, TPageServer &Server, int SettleSeconds,
                 int Cycles, bool ProbeTrim)
{
    TRun Result;
    Server.LoadedAt.clear();
    TKestruneRun Running(Program, Home, Server);
    bool Ok = Running.Start(1);
    const qint64 Root = Running.Root();
    if (Ok) {
        Pause(SettleSeconds);
        Result.One = Sample(Root);
    }
    for (int Cycle = 1; Ok && Cycle <= Cycles; ++Cycle) {
        for (int Site = 2; Ok && Site <= OtherWindows + 1; ++Site)
            Ok = Running.HandOver(Site).has_value();
        if (Ok && Cycle == 1) {
            Pause(SettleSeconds);
            Result.Eleven = Sample(Root);
        }
        for (int Site = 2; Ok && Site <= OtherWindows + 1; ++Site) {
            Ok = CloseWindow(Title(Site));
            if (!Ok)
                std::fprintf(stderr, "window_memory: the window \"%s\" did not close\n",
                             qPrintable(Title(Site)));
        }
        Ok = Ok && WindowTitles().contains(Title(1));
        if (Ok) {
            Pause(SettleSeconds);
            Result.ClosedEach << Sample(Root);
        }
    }
    if (Ok) {
        Result.Closed = Result.ClosedEach.last();
        if (ProbeTrim) {
            // What the C library still held: its free memory handed back from outside, through gdb.
            QProcess Gdb;
            Gdb.setProcessChannelMode(QProcess::MergedChannels);
            Gdb.start(QStringLiteral("gdb"),
                      {QStringLiteral("-p"), QString::number(Root), QStringLiteral("-batch"),
                       QStringLiteral("-ex"), QStringLiteral("call (int)malloc_trim(0)")});
            if (Gdb.waitForFinished(120000) && Gdb.exitCode() == 0) {
                Pause(1);
                Result.Trimmed = Sample(Root);
            } else {
                Gdb.kill();
                Gdb.waitForFinished(5000);
            }
        }
    }
    return Result;
}

// Sleeping windows.

constexpr int IdleSeconds = 15;
constexpr int SleepMinutes = 1;  // "Sleep after minutes"
constexpr int UnloadMinutes = 1; // "Unload after minutes"
constexpr int SleepingWindows = 9;
// The windows put out of sight: sites 3..11; site 1 and site 2 stay in view.
constexpr int FirstSleeper = OtherWindows + 2 - SleepingWindows;
// A page is unloaded at the first check after the two times, and a check comes every quarter of the
// shorter one: a minute more is plenty.
constexpr int UnloadLimitSeconds = (SleepMinutes + UnloadMinutes + 1) * 60;

// Whether a system tray takes icons on the X display: the owner of its selection
// (_NET_SYSTEM_TRAY_S<screen>), which Qt's tray icons look for.
bool TrayOnDisplay()
{
    int Screen = 0;
    xcb_connection_t *Connection = xcb_connect(nullptr, &Screen);
    bool Owned = false;
    if (!xcb_connection_has_error(Connection)) {
        const QByteArray Name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(Screen);
        xcb_intern_atom_reply_t *Atom = xcb_intern_atom_reply(
            Connection, xcb_intern_atom(Connection, 1, quint16(Name.size()), Name.constData()), nullptr);
        if (Atom && Atom->atom != XCB_NONE) {
            xcb_get_selection_owner_reply_t *Owner = xcb_get_selection_owner_reply(
                Connection, xcb_get_selection_owner(Connection, Atom->atom), nullptr);
            Owned = Owner && Owner->owner != XCB_NONE;
            std::free(Owner);
        }
        std::free(Atom);
    }
    xcb_disconnect(Connection);
    return Owned;
}

// Puts a window out of sight: a tray-icon site's window is closed through the window manager, which
// hides it to its tray icon; else the window manager minimises it. False when it stayed in view.
bool PutAway(const QString &Window, bool ToTray)
{
    if (ToTray)
        return CloseWindow(Window);
    return QProcess::execute(QStringLiteral("wmctrl"),
                             {QStringLiteral("-F"), QStringLiteral("-r"), Window, QStringLiteral("-b"),
                              QStringLiteral("add,hidden")}) == 0;
}

// The CPU time of the tree over IdleSeconds, in seconds, and by process.
std::pair<double, QString> IdleCpu(qint64 Root)
{
    const QHash<qint64, double> Before = TreeCpuSeconds(Root);
    Pause(IdleSeconds);
    const QHash<qint64, double> After = TreeCpuSeconds(Root);
    return {
        CpuSecondsBetween(Before, After),
        TreeBreakdown(
            Root, [&](qint64 Pid) { return After.value(Pid) - Before.value(Pid); }, QStringLiteral("s"), 2)};
}

// A step of a run that went wrong.
void Say(const QString &What)
{
    std::fprintf(stderr, "window_memory: %s\n", qPrintable(What));
}

struct TSleepRun
{
    std::optional<TSample> One, Awake, Sleeping;
    int RenderersAwake = 0, RenderersSleeping = 0;
    // ms from putting the windows away until their renderers had gone (or the wait for that ended)
    qint64 UnloadedAfter = 0;
    std::optional<double> IdleOne, IdleSleeping;
    QString IdleSleepingByKind;
    std::optional<double> WarmOpen;
    QList<double> Wakes;
};

// One run; Fresh is the site never opened in it. Stops at the first step that fails, saying why.
TSleepRun MeasureSleeping(const QString &Program, const TKestruneHome &Home, TPageServer &Server,
                          int SettleSeconds, bool ToTray, int Fresh)
{
    TSleepRun Result;
    Server.LoadedAt.clear();
    TKestruneRun Running(Program, Home, Server);
    if (!Running.Start(1))
        return Result;
    const qint64 Root = Running.Root();
    Pause(SettleSeconds);
    Result.One = Sample(Root);
    Result.IdleOne = IdleCpu(Root).first;
    for (int Site = 2; Site <= OtherWindows + 1; ++Site) {
        if (!Running.HandOver(Site))
            return Result;
    }
    Pause(SettleSeconds);
    Result.Awake = Sample(Root);
    Result.RenderersAwake = TreeRenderers(Root);

    QElapsedTimer Away;
    Away.start();
    for (int Site = FirstSleeper; Site <= OtherWindows + 1; ++Site) {
        if (!PutAway(Title(Site), ToTray)) {
            Say(QStringLiteral("the window \"%1\" did not go out of sight").arg(Title(Site)));
            return Result;
        }
    }
    // The renderers are looked for once a second: the walk through /proc is not free.
    QElapsedTimer Poll;
    Poll.start();
    const bool Unloaded = WaitUntil(
        [&] {
            if (Poll.elapsed() < 1000)
                return false;
            Poll.restart();
            return TreeRenderers(Root) <= Result.RenderersAwake - SleepingWindows;
        },
        UnloadLimitSeconds * 1000);
    Result.UnloadedAfter = Away.elapsed();
    if (!Unloaded) {
        Say(QStringLiteral("the renderers did not go within %1 s of putting %2 windows out of sight: %3 "
                           "of %4 left; by process: %5")
                .arg(UnloadLimitSeconds)
                .arg(SleepingWindows)
                .arg(TreeRenderers(Root))
                .arg(Result.RenderersAwake)
                .arg(TreeBreakdown(Root)));
        // What the windows out of sight hold even so; a frozen page would not load again when woken.
        Result.Sleeping = Sample(Root);
        Result.RenderersSleeping = TreeRenderers(Root);
        return Result;
    }
    // Sooner than the pages may sleep, the windows were closed rather than put away.
    if (Result.UnloadedAfter < (SleepMinutes + UnloadMinutes) * 60000) {
        Say(QStringLiteral(
                "the renderers went %1 s after the windows went out of sight, sooner than the pages "
                "may be unloaded: were the windows closed?")
                .arg(Result.UnloadedAfter / 1000));
        return Result;
    }
    Pause(SettleSeconds);
    Result.Sleeping = Sample(Root);
    Result.RenderersSleeping = TreeRenderers(Root);
    std::tie(Result.IdleSleeping, Result.IdleSleepingByKind) = IdleCpu(Root);

    // A site not yet open in this run, and then the unloaded ones, each woken by a later start.
    if (const std::optional<qint64> Took = Running.HandOver(Fresh))
        Result.WarmOpen = double(*Took);
    else
        return Result;
    for (int Site = FirstSleeper; Site <= OtherWindows + 1; ++Site) {
        const std::optional<qint64> Took = Running.HandOver(Site);
        if (!Took) {
            Say(QStringLiteral("the unloaded site %1 did not load again when woken").arg(Site));
            return Result;
        }
        Result.Wakes << double(*Took);
    }
    return Result;
}

// The program that only opens a plain engine window per link, with one window: the tree's PSS and
// its CPU time over IdleSeconds.
struct TEngineRun
{
    std::optional<TSample> One;
    std::optional<double> IdleOne;
};

TEngineRun MeasureEngineAlone(const QString &Program, const QProcessEnvironment &Environment,
                              TPageServer &Server, int Site, int SettleSeconds)
{
    TEngineRun Result;
    QProcess Running;
    Running.setProcessEnvironment(Environment);
    Running.setStandardOutputFile(QProcess::nullDevice());
    Running.setStandardErrorFile(QProcess::nullDevice());
    Server.LoadedAt.remove(Site);
    Running.start(Program, {QString::fromLatin1(Server.Url(Site))});
    if (WaitUntil([&] { return Server.LoadedAt.contains(Site); }, LoadLimit)) {
        Pause(SettleSeconds);
        Result.One = Sample(Running.processId());
        Result.IdleOne = IdleCpu(Running.processId()).first;
    }
    Stop(Running);
    return Result;
}

// Runs the program on site 1 of Home until its page has loaded, and ends it: a first run makes the
// profile's folders, as an earlier use of the program would have.
void FirstRun(const QString &Program, const QStringList &Arguments, const QProcessEnvironment &Environment,
              TPageServer &Server)
{
    QProcess First;
    First.setProcessEnvironment(Environment);
    First.setStandardOutputFile(QProcess::nullDevice());
    First.setStandardErrorFile(QProcess::nullDevice());
    Server.LoadedAt.remove(1);
    First.start(Program, Arguments);
    WaitUntil([&] { return Server.LoadedAt.contains(1); }, LoadLimit);
    Stop(First);
}

QString Figure(double Value, int Decimals)
{
    return Value >= 0 ? QString::number(Value, 'f', Decimals) : QStringLiteral("n/a");
}

int RunSleeping(const QString &Program, const QString &EngineAlone, TPageServer &Server,
                const QString &Folder, int Repeat, int SettleSeconds)
{
    // Wait a moment for a tray that starts beside us.
    const bool ToTray = WaitUntil(TrayOnDisplay, 5000);
    TKestruneHome Home;
    if (ToTray) {
        for (int Site = FirstSleeper; Site <= OtherWindows + 1; ++Site)
            Home.TrayIconSites << Site;
    }
    Home.Settings.insert(SleepAfterKey, SleepMinutes);
    Home.Settings.insert(UnloadAfterKey, UnloadMinutes);
    // Sites 1..11, and one more for each run that is opened only in that run.
    if (!Home.Make(
            Folder + QStringLiteral("/home"), OtherWindows + 1 + Repeat, [&](int i) { return Server.Url(i); },
            QSize(1400, 860)))
        return 1;
    std::printf("%d of %d windows put out of sight %s; sleep after %d min, unload after %d min more\n",
                SleepingWindows, OtherWindows + 1,
                ToTray ? "by hiding them to their tray icons" : "by minimising them (no system tray)",
                SleepMinutes, UnloadMinutes);
    std::fflush(stdout);
    FirstRun(Program, {QString::fromLatin1(Home.Links.value(1))}, Home.Environment, Server);

    struct
    {
        QList<double> One, Awake, Sleeping, MainOne, MainAwake, MainSleeping, Ratio, AnonOne, AnonAwake,
            AnonSleeping, AnonRatio, IdleOne, IdleSleeping, Wakes, Warm, WakeRatio, UnloadedAfter;
    } K;
    for (int i = 0; i < Repeat; ++i) {
        const TSleepRun Run =
            MeasureSleeping(Program, Home, Server, SettleSeconds, ToTray, OtherWindows + 2 + i);
        if (!Run.Sleeping || !Run.WarmOpen || Run.Wakes.size() != SleepingWindows) {
            std::printf("run %d: incomplete (a page did not load, a window did not open or go out of sight, "
                        "or the pages were not unloaded)\n",
                        i + 1);
            if (Run.Awake)
                std::printf("  %d windows awake: PSS %.1f MiB, %d renderers; by process: %s\n",
                            OtherWindows + 1, Run.Awake->Pss, Run.RenderersAwake,
                            qPrintable(Run.Awake->ByKind));
            if (Run.Sleeping)
                std::printf(
                    "  %d of them out of sight for %.0f s: PSS %.1f MiB, %d renderers; by process: %s\n",
                    SleepingWindows, Run.UnloadedAfter / 1000.0, Run.Sleeping->Pss, Run.RenderersSleeping,
                    qPrintable(Run.Sleeping->ByKind));
            std::fflush(stdout);
            continue;
        }
        K.One << Run.One->Pss;
        K.Awake << Run.Awake->Pss;
        K.Sleeping << Run.Sleeping->Pss;
        K.MainOne << Run.One->MainPss;
        K.MainAwake << Run.Awake->MainPss;
        K.MainSleeping << Run.Sleeping->MainPss;
        K.Ratio << Run.Sleeping->Pss / Run.One->Pss;
        K.AnonOne << Run.One->Anon;
        K.AnonAwake << Run.Awake->Anon;
        K.AnonSleeping << Run.Sleeping->Anon;
        K.AnonRatio << Run.Sleeping->Anon / Run.One->Anon;
        K.IdleOne << *Run.IdleOne;
        K.IdleSleeping << *Run.IdleSleeping;
        K.Wakes += Run.Wakes;
        K.Warm << *Run.WarmOpen;
        K.WakeRatio << Median(Run.Wakes) / *Run.WarmOpen;
        K.UnloadedAfter << Run.UnloadedAfter / 1000.0;
        std::printf("run %d: PSS 1 window %.1f MiB (main %.1f), %d windows awake %.1f MiB (main %.1f; %d "
                    "renderers), with %d unloaded %.1f MiB (main %.1f; %d renderers; unloaded %.0f s after "
                    "going out of sight); idle CPU over %d s: 1 window %.3f s, with %d unloaded %.3f s; warm "
                    "open %.0f ms, wakes %s ms\n",
                    i + 1, Run.One->Pss, Run.One->MainPss, OtherWindows + 1, Run.Awake->Pss,
                    Run.Awake->MainPss, Run.RenderersAwake, SleepingWindows, Run.Sleeping->Pss,
                    Run.Sleeping->MainPss, Run.RenderersSleeping, Run.UnloadedAfter / 1000.0, IdleSeconds,
                    *Run.IdleOne, SleepingWindows, *Run.IdleSleeping, *Run.WarmOpen, qPrintable([&] {
                        QStringList Each;
                        for (const double Wake : Run.Wakes)
                            Each << QString::number(Wake, 'f', 0);
                        return Each.join(u' ');
                    }()));
        std::printf("  by process, 1 window: %s\n", qPrintable(Run.One->ByKind));
        std::printf("  by process, %d windows awake: %s\n", OtherWindows + 1, qPrintable(Run.Awake->ByKind));
        std::printf("  by process, %d of them unloaded: %s\n", SleepingWindows,
                    qPrintable(Run.Sleeping->ByKind));
        std::printf("  main process: 1 window %s; %d windows awake %s; %d of them unloaded %s\n",
                    qPrintable(Run.One->Main), OtherWindows + 1, qPrintable(Run.Awake->Main), SleepingWindows,
                    qPrintable(Run.Sleeping->Main));
        std::printf(
            "  anonymous memory (PSS) of the tree: 1 window %.1f MiB, %d windows awake %.1f MiB, %d of "
            "them unloaded %.1f MiB\n",
            Run.One->Anon, OtherWindows + 1, Run.Awake->Anon, SleepingWindows, Run.Sleeping->Anon);
        std::printf("  idle CPU by process, %d unloaded: %s\n", SleepingWindows,
                    qPrintable(Run.IdleSleepingByKind));
        std::fflush(stdout);
    }

    std::optional<double> EnginePss, EngineIdle;
    if (!EngineAlone.isEmpty()) {
        const std::optional<QProcessEnvironment> Environment =
            HomeEnvironment(Folder + QStringLiteral("/engine-alone"));
        if (!Environment)
            return 1;
        FirstRun(EngineAlone, {QString::fromLatin1(Server.Url(1))}, *Environment, Server);
        QList<double> Pss, Idle;
        for (int i = 0; i < Repeat; ++i) {
            const TEngineRun Run = MeasureEngineAlone(EngineAlone, *Environment, Server, 1, SettleSeconds);
            if (!Run.One) {
                std::printf("%s run %d: incomplete (the page did not load)\n",
                            qPrintable(QFileInfo(EngineAlone).fileName()), i + 1);
                continue;
            }
            Pss << Run.One->Pss;
            Idle << *Run.IdleOne;
            std::printf(
                "%s run %d: PSS 1 window %.1f MiB (main %.1f); idle CPU over %d s %.3f s\n  by process: %s\n",
                qPrintable(QFileInfo(EngineAlone).fileName()), i + 1, Run.One->Pss, Run.One->MainPss,
                IdleSeconds, *Run.IdleOne, qPrintable(Run.One->ByKind));
            std::fflush(stdout);
        }
        if (!Pss.isEmpty()) {
            EnginePss = Median(Pss);
            EngineIdle = Median(Idle);
        }
    }

    if (K.One.isEmpty()) {
        std::printf("no complete run\n");
        return 1;
    }
    std::printf(
        "Kestrune, medians of %lld runs (settled %d s): PSS of the tree 1 window %.1f MiB (main %.1f), "
        "%d windows awake %.1f MiB (main %.1f), %d windows with %d unloaded %.1f MiB (main %.1f); "
        "with %d unloaded/1 window %.2f (target 1.3 at most); unloaded %.0f s after going out of "
        "sight\n",
        qlonglong(K.One.size()), SettleSeconds, Median(K.One), Median(K.MainOne), OtherWindows + 1,
        Median(K.Awake), Median(K.MainAwake), OtherWindows + 1, SleepingWindows, Median(K.Sleeping),
        Median(K.MainSleeping), SleepingWindows, Median(K.Ratio), Median(K.UnloadedAfter));
    // PSS counts a share of the libraries, which moves as other programs map them; this does not.
    std::printf(
        "Kestrune, medians: anonymous memory (PSS) of the tree 1 window %.1f MiB, %d windows awake %.1f "
        "MiB, %d windows with %d unloaded %.1f MiB; with %d unloaded/1 window %.2f\n",
        Median(K.AnonOne), OtherWindows + 1, Median(K.AnonAwake), OtherWindows + 1, SleepingWindows,
        Median(K.AnonSleeping), SleepingWindows, Median(K.AnonRatio));
    std::printf(
        "Kestrune idle CPU of the tree over %d s, medians: 1 window %.3f s, %d windows with %d unloaded "
        "%.3f s\n",
        IdleSeconds, Median(K.IdleOne), OtherWindows + 1, SleepingWindows, Median(K.IdleSleeping));
    std::printf(
        "Kestrune wake of an unloaded site median %.0f ms (%lld wakes), warm open of a new site median "
        "%.0f ms (%lld opens); wake/warm open %.2f (median of the runs' ratios; target 1.2 at most)\n",
        Median(K.Wakes), qlonglong(K.Wakes.size()), Median(K.Warm), qlonglong(K.Warm.size()),
        Median(K.WakeRatio));
    if (EnginePss) {
        const QString Name = QFileInfo(EngineAlone).fileName();
        std::printf(
            "%s, medians: PSS of the tree 1 window %.1f MiB, idle CPU over %d s %.3f s; Kestrune/%s: "
            "PSS 1 window %s, %d windows with %d unloaded %s; idle CPU 1 window %s, %d windows with %d "
            "unloaded %s\n",
            qPrintable(Name), *EnginePss, IdleSeconds, *EngineIdle, qPrintable(Name),
            qPrintable(Figure(Median(K.One) / *EnginePss, 2)), OtherWindows + 1, SleepingWindows,
            qPrintable(Figure(Median(K.Sleeping) / *EnginePss, 2)),
            qPrintable(Figure(*EngineIdle > 0 ? Median(K.IdleOne) / *EngineIdle : -1, 2)), OtherWindows + 1,
            SleepingWindows,
            qPrintable(Figure(*EngineIdle > 0 ? Median(K.IdleSleeping) / *EngineIdle : -1, 2)));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication App(argc, argv);
    QStringList Arguments = App.arguments().mid(1);
    const bool ProbeTrim = Arguments.removeAll(QStringLiteral("--probe-trim")) > 0;
    const bool Sleep = Arguments.removeAll(QStringLiteral("--sleep")) > 0;
    const QString EngineAlone = TakeOptionValue(Arguments, QStringLiteral("--engine-alone"));
    int Repeat = 3;
    int SettleSeconds = 10;
    int Cycles = 1;
    const QHash<QString, int *> Options{{QStringLiteral("--repeat"), &Repeat},
                                        {QStringLiteral("--settle-seconds"), &SettleSeconds},
                                        {QStringLiteral("--cycles"), &Cycles}};
    for (qsizetype i = 0; i + 1 < Arguments.size(); ++i) {
        if (int *Value = Options.value(Arguments[i])) {
            *Value = Arguments[i + 1].toInt();
            Arguments.remove(i, 2);
            --i;
        }
    }
    if (Arguments.isEmpty() || Repeat < 1 || Repeat > 50 || SettleSeconds < 0 || SettleSeconds > 600 ||
        Cycles < 1 || Cycles > 20 || (Sleep && (Cycles > 1 || ProbeTrim)) ||
        (!Sleep && !EngineAlone.isEmpty())) {
        std::fprintf(
            stderr,
            "usage: window_memory <kestrune> [--repeat N (1..50)] [--settle-seconds N (0..600)] "
            "[--cycles N (1..20)] [--probe-trim]\n"
            "       window_memory <kestrune> --sleep [--repeat N (1..50)] [--settle-seconds N (0..600)] "
            "[--engine-alone <program>]\n");
        return 2;
    }
    TPageServer Server;
    // Pages with some body to lay out, paint and keep: a picture drawn by a script and a screenful of text.
    Server.Filler = "<canvas id=c width=900 height=500></canvas><script>const g=document.getElementById('c')"
                    ".getContext('2d');for(let i=0;i<400;i++){g.fillStyle='hsl('+i+',70%,50%)';"
                    "g.fillRect((i*37)%860,(i*53)%460,40,40);}</script>";
    for (int i = 0; i < 200; ++i)
        Server.Filler += "<p>Paragraph " + QByteArray::number(i) +
                         " of the page: some words to lay out and paint, as on a real site.</p>";
    if (!Server.Listen())
        return 1;
    QTemporaryDir Folder;
    if (Sleep)
        return RunSleeping(Arguments[0], EngineAlone, Server, Folder.path(), Repeat, SettleSeconds);
    TKestruneHome Home;
    // Windows of the size people give a site on such a screen.
    if (!Home.Make(
            Folder.filePath(QStringLiteral("home")), OtherWindows + 1, [&](int i) { return Server.Url(i); },
            QSize(1400, 860)))
        return 1;

    FirstRun(Arguments[0], {QString::fromLatin1(Home.Links.value(1))}, Home.Environment, Server);

    // Per measure (PSS, anonymous memory): the tree with 1 window, with 11, after closing 10, their ratio,
    // and after malloc_trim(0) from gdb.
    struct TSeries
    {
        QList<double> One, Eleven, Closed, Ratio, Trimmed;
    } Pss, Anon;
    for (int i = 0; i < Repeat; ++i) {
        const TRun Run = MeasureOnce(Arguments[0], Home, Server, SettleSeconds, Cycles, ProbeTrim);
        if (!Run.One || !Run.Eleven || !Run.Closed) {
            std::printf("run %d: incomplete (a page did not load or a window did not open or close)\n",
                        i + 1);
            continue;
        }
        for (auto [Series, Value] : {std::pair{&Pss, &TSample::Pss}, std::pair{&Anon, &TSample::Anon}}) {
            Series->One << (*Run.One).*Value;
            Series->Eleven << (*Run.Eleven).*Value;
            Series->Closed << (*Run.Closed).*Value;
            Series->Ratio << (*Run.Closed).*Value / (*Run.One).*Value;
            if (Run.Trimmed)
                Series->Trimmed << (*Run.Trimmed).*Value;
        }
        std::printf(
            "run %d: PSS 1 window %.1f MiB (%d processes), %d windows %.1f MiB (%d), after closing %d "
            "%.1f MiB (%d); anonymous %.1f, %.1f, %.1f MiB\n",
            i + 1, Run.One->Pss, Run.One->Processes, OtherWindows + 1, Run.Eleven->Pss, Run.Eleven->Processes,
            OtherWindows, Run.Closed->Pss, Run.Closed->Processes, Run.One->Anon, Run.Eleven->Anon,
            Run.Closed->Anon);
        if (Run.ClosedEach.size() > 1) {
            QStringList Each;
            for (const TSample &Closed : Run.ClosedEach)
                Each << QStringLiteral("%1/%2").arg(Closed.Pss, 0, 'f', 1).arg(Closed.Anon, 0, 'f', 1);
            std::printf("  after each cycle's closing, PSS/anonymous MiB: %s\n", qPrintable(Each.join(u' ')));
        }
        std::printf("  by process, 1 window: %s\n", qPrintable(Run.One->ByKind));
        std::printf("  by process, %d windows: %s\n", OtherWindows + 1, qPrintable(Run.Eleven->ByKind));
        std::printf("  by process, after closing: %s\n", qPrintable(Run.Closed->ByKind));
        std::printf("  main process: 1 window %s; %d windows %s; after closing %s\n",
                    qPrintable(Run.One->Main), OtherWindows + 1, qPrintable(Run.Eleven->Main),
                    qPrintable(Run.Closed->Main));
        if (Run.Trimmed)
            std::printf(
                "  after malloc_trim(0) from gdb: PSS %.1f MiB, anonymous %.1f MiB; main process %s\n",
                Run.Trimmed->Pss, Run.Trimmed->Anon, qPrintable(Run.Trimmed->Main));
        std::fflush(stdout);
    }
    if (Pss.One.isEmpty()) {
        std::printf("no complete run\n");
        return 1;
    }
    for (auto [Name, Series] : {std::pair{"PSS", &Pss}, std::pair{"Anonymous memory (PSS)", &Anon}}) {
        std::printf(
            "%s of the process tree, medians of %lld runs (settled %d s): 1 window %.1f MiB, %d windows "
            "%.1f MiB, after closing %d of them %.1f MiB; after/1 window %.2f\n",
            Name, qlonglong(Series->One.size()), SettleSeconds, Median(Series->One), OtherWindows + 1,
            Median(Series->Eleven), OtherWindows, Median(Series->Closed), Median(Series->Ratio));
        if (!Series->Trimmed.isEmpty())
            std::printf("%s after malloc_trim(0) from gdb, median of %lld runs: %.1f MiB\n", Name,
                        qlonglong(Series->Trimmed.size()), Median(Series->Trimmed));
    }
    return 0;
}
