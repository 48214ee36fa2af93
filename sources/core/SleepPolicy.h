#pragma once

#include <QByteArray>
#include <QObject>
#include <QtGlobal>

#include <functional>
#include <optional>

// When a site window's page sleeps. A page out of sight (its window hidden to the tray or
// minimised) is frozen after a while: its scripts and timers stop. After a further while, or
// sooner when the machine runs short of memory, it is unloaded: its web process goes and the
// window keeps its title, icon, count and place. Showing the window wakes it.

enum class TPageSleep
{
    Awake,
    Frozen,
    Unloaded,
};

// The times, in milliseconds; 0 is never.
struct TSleepTimes
{
    // Out of sight this long, a page is frozen.
    qint64 FreezeAfter = 15 * 60 * 1000;
    // Frozen this much longer, it is unloaded.
    qint64 UnloadAfter = 15 * 60 * 1000;

    friend bool operator==(const TSleepTimes &, const TSleepTimes &) = default;
};

// The store and the options keep the times in whole minutes, from 0 (never) to a week.
inline constexpr int MaxSleepMinutes = 7 * 24 * 60;
inline constexpr qint64 SleepMinute = 60 * 1000;
constexpr int SleepMinutesOf(qint64 Time)
{
    return int(Time / SleepMinute);
}

// What is known of a window and its page at one moment.
struct TSleepFacts
{
    bool OutOfSight = false;  // hidden to the tray or minimised
    qint64 AwayFor = 0;       // milliseconds since it went out of sight
    bool KeepRunning = false; // the site is to run in the background
    bool Watched = false;     // the change monitor reads its page
    bool Audible = false;     // it plays sound (or did a moment ago)
    bool TypedText = false;   // text typed into a field and not sent
    // The engine's own word: Awake when it knows the page must run on (it plays or records media,
    // it is loading, its developer tools are open); Frozen when it may not be unloaded (a form
    // being filled in, a page that asks before it goes).
    TPageSleep EngineAdvice = TPageSleep::Unloaded;
    bool MemoryShort = false; // the machine is short of memory
    TPageSleep Now = TPageSleep::Awake;
};

// The state the page is to be in. A page never goes back from Unloaded to Frozen, and an awake one
// is frozen before it is unloaded.
TPageSleep SleepStateFor(const TSleepFacts &Facts, const TSleepTimes &Times);

// The machine's memory as /proc/meminfo tells it, in KiB.
struct TMemoryInfo
{
    qint64 Total = 0;
    qint64 Available = 0;
};
// Nothing when the text has no usable MemTotal and MemAvailable lines.
std::optional<TMemoryInfo> ParseMemInfo(const QByteArray &Text);
// Less than a tenth of the memory, or less than 256 MiB, is available.
bool MemoryIsShort(const TMemoryInfo &Info);

// The sleep times the user chose and the machine's memory, for every site window. Made once for the
// program and handed to the windows; tests make their own, with their own times and memory.
class TSleepRules : public QObject
{
    Q_OBJECT

public:
    using TMemoryReader = std::function<std::optional<TMemoryInfo>()>;
    // Reader: the machine's memory; by default /proc/meminfo.
    explicit TSleepRules(QObject *Parent = nullptr, TMemoryReader Reader = TMemoryReader());

    const TSleepTimes &Times() const { return FTimes; }
    void SetTimes(const TSleepTimes &Times);
    // The machine is short of memory now; false when that cannot be known.
    bool MemoryShort() const;
    // How often a window out of sight looks at its page again, in milliseconds.
    int CheckInterval() const;

signals:
    void Changed();

private:
    TSleepTimes FTimes;
    TMemoryReader FReader;
};
