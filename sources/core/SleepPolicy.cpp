#include "core/SleepPolicy.h"

#include <QFile>
#include <QList>

#include <algorithm>

TPageSleep SleepStateFor(const TSleepFacts &Facts, const TSleepTimes &Times)
{
    if (!Facts.OutOfSight)
        return TPageSleep::Awake;
    // Out of sight, an unloaded page stays so until it is shown: waking it would load it for nobody.
    if (Facts.Now == TPageSleep::Unloaded)
        return TPageSleep::Unloaded;
    if (Facts.KeepRunning || Facts.Watched || Facts.Audible || Facts.TypedText ||
        Facts.EngineAdvice == TPageSleep::Awake || Times.FreezeAfter <= 0 ||
        Facts.AwayFor < Times.FreezeAfter)
        return TPageSleep::Awake;
    if (Facts.Now == TPageSleep::Awake)
        return TPageSleep::Frozen;
    const bool UnloadDue = Times.UnloadAfter > 0 &&
                           (Facts.MemoryShort || Facts.AwayFor - Times.FreezeAfter >= Times.UnloadAfter);
    return UnloadDue && Facts.EngineAdvice == TPageSleep::Unloaded ? TPageSleep::Unloaded
                                                                   : TPageSleep::Frozen;
}

std::optional<TMemoryInfo> ParseMemInfo(const QByteArray &Text)
{
    // "MemTotal:       24516584 kB"
    std::optional<qint64> Total;
    std::optional<qint64> Available;
    for (const QByteArray &Line : Text.split('\n')) {
        const qsizetype Colon = Line.indexOf(':');
        if (Colon <= 0)
            continue;
        const QByteArray Name = Line.left(Colon);
        if (Name != "MemTotal" && Name != "MemAvailable")
            continue;
        const QList<QByteArray> Words = Line.mid(Colon + 1).simplified().split(' ');
        if (Words.size() != 2 || Words[1] != "kB")
            continue;
        bool Ok = false;
        const qint64 Value = Words[0].toLongLong(&Ok);
        // More than an exbibyte is no machine's.
        if (!Ok || Value < 0 || Value > (qint64(1) << 50))
            continue;
        (Name == "MemTotal" ? Total : Available) = Value;
    }
    if (!Total || !Available || *Total == 0 || *Available > *Total)
        return std::nullopt;
    return TMemoryInfo{*Total, *Available};
}

bool MemoryIsShort(const TMemoryInfo &Info)
{
    constexpr qint64 LeastAvailable = 256 * 1024;
    return Info.Available < LeastAvailable || Info.Available < Info.Total / 10;
}

TSleepRules::TSleepRules(QObject *Parent, TMemoryReader Reader) : QObject(Parent), FReader(std::move(Reader))
{
    if (!FReader) {
        FReader = []() -> std::optional<TMemoryInfo> {
            QFile File(QStringLiteral("/proc/meminfo"));
            if (!File.open(QIODevice::ReadOnly))
                return std::nullopt;
            return ParseMemInfo(File.read(64 * 1024));
        };
    }
}

void TSleepRules::SetTimes(const TSleepTimes &Times)
{
    if (Times == FTimes)
        return;
    FTimes = Times;
    emit Changed();
}

bool TSleepRules::MemoryShort() const
{
    const std::optional<TMemoryInfo> Info = FReader();
    return Info && MemoryIsShort(*Info);
}

int TSleepRules::CheckInterval() const
{
    // Often enough to be on time within a quarter of the shortest time, and to see memory running
    // short within half a minute; never busy.
    constexpr qint64 Least = 50;
    constexpr qint64 Most = 30 * 1000;
    qint64 Shortest = Most * 4;
    for (const qint64 Time : {FTimes.FreezeAfter, FTimes.UnloadAfter})
        if (Time > 0)
            Shortest = std::min(Shortest, Time);
    return int(std::clamp(Shortest / 4, Least, Most));
}
