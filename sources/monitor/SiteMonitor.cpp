/*
 * Drives a change check through three handler sets. Start installs WatchFirstLoad when the site
 * monitors changes, otherwise WatchUserNavigation, which waits for a navigation the user starts.
 * Handle counts navigation events until a DocumentComplete shows the pass has finished, then arms
 * the settle timer. TakeBaseline or CheckTimer then asks the host for the page source, and
 * PageSourceReady stores or compares its CRC32 and arms the interval timer. That timer's
 * DoRefreshPage reloads under WatchRefresh, and the cycle repeats. While a source request is
 * pending, events are queued in FDeferred and replayed in order afterwards.
 */
#include "monitor/SiteMonitor.h"

#include "core/CRC32unit.h"
#include "core/KestruneClasses.h"

#include <algorithm>
#include <utility>

TSiteMonitor::TSiteMonitor(const TKestrunSite &Site, TSiteMonitorHost &Host) : FSite(Site), FHost(Host) {}

// The values are read when a timer is armed, so a timer that is already running keeps its old
// interval.
void TSiteMonitor::SetTimingForTests(int SettleMilliseconds, const std::array<int, 3> &IntervalMilliseconds)
{
    FSettle = SettleMilliseconds;
    FIntervals = IntervalMilliseconds;
}

int TSiteMonitor::IntervalFor(int Index) const
{
    // The index is clamped at both ends: with the default table, -1 gives 60000 and 5 gives
    // 300000.
    return FIntervals[std::clamp(Index, 0, int(FIntervals.size()) - 1)];
}

void TSiteMonitor::Install(THandlerSet Set)
{
    FSet = Set;
    // Only the set that waits for the user keeps the counters, so a newly installed load pass
    // always counts from zero.
    if (Set != THandlerSet::WatchUserNavigation) {
        FExpectedCount = 0;
        FNavigateCount = 0;
        FDocumentCount = 0;
    }
}

void TSiteMonitor::ArmTimer(TTimerHandler Handler, int Milliseconds)
{
    FTimerHandler = Handler;
    FTimerInterval = Milliseconds;
    FTimerActive = true;
    FHost.StartTimer(Milliseconds);
}

void TSiteMonitor::Stop()
{
    FTimerActive = false;
    FHost.StopTimer();
}

void TSiteMonitor::ArmInterval()
{
    ArmTimer(TTimerHandler::RefreshPage, IntervalFor(FSite.MonitorInterval()));
}

void TSiteMonitor::Start()
{
    FExpectedCount = 0;
    FNavigateCount = 0;
    FDocumentCount = 0;
    if (FSite.MonitorChanges()) {
        Install(THandlerSet::WatchFirstLoad);
        FWatching = true;
    } else {
        Install(THandlerSet::WatchUserNavigation);
    }
}

void TSiteMonitor::BeforeNavigate()
{
    Handle(TEvent::Before);
}

void TSiteMonitor::NavigateComplete()
{
    Handle(TEvent::Navigate);
}

void TSiteMonitor::DocumentComplete()
{
    Handle(TEvent::Document);
}

void TSiteMonitor::Handle(TEvent Event)
{
    // Replayed later by PageSourceReady. Events past the 4096th are dropped.
    if (FPending != TPending::None) {
        // Bounded: the engine answers a source request within moments.
        if (FDeferred.size() < 4096)
            FDeferred.append(Event);
        return;
    }
    if (FSet == THandlerSet::WatchUserNavigation) {
        if (Event == TEvent::Before)
            UserNavigation();
        return;
    }
    if (!FWatching)
        return;
    // WatchRefresh shares this path with WatchFirstLoad and differs only in the trace word and the
    // timer it arms.
    const QString Word =
        FSet == THandlerSet::WatchFirstLoad ? QStringLiteral("First: ") : QStringLiteral("Second: ");
    switch (Event) {
    case TEvent::Before:
        ++FExpectedCount;
        FHost.Trace(QStringLiteral("BeforeNavigarte ") + Word + QString::number(FExpectedCount));
        break;
    case TEvent::Navigate:
        ++FNavigateCount;
        FHost.Trace(QStringLiteral("NavigateComplete ") + Word + QString::number(FNavigateCount));
        break;
    case TEvent::Document:
        // Each DocumentComplete cancels a running timer, so a pass that goes on loading pushes the
        // settle wait back.
        Stop();
        ++FDocumentCount;
        FHost.Trace(QStringLiteral("DocumentComplete ") + Word + QString::number(FDocumentCount));
        // Start leaves the expected count at 0, so a plain load goes Before to 1, Navigate to 1,
        // Document to 1, and 1 >= 1 arms the settle timer. A second Before, such as a frame's,
        // raises the expected count to 2, and the first Document then waits.
        if (FNavigateCount >= FExpectedCount && FDocumentCount >= FExpectedCount) {
            FWatching = false;
            ArmTimer(FSet == THandlerSet::WatchFirstLoad ? TTimerHandler::TakeBaseline
                                                         : TTimerHandler::CheckTimer,
                     FSettle);
        }
        break;
    }
}

void TSiteMonitor::UserNavigation()
{
    if (!FSite.MonitorChanges())
        return;
    FHost.Trace(QStringLiteral("User start own navigation"));
    Install(THandlerSet::WatchFirstLoad);
    // Counts the Before that brought the monitor here, since that event is not passed to the
    // counting switch.
    FExpectedCount = 1;
    FNavigateCount = 0;
    FDocumentCount = 0;
    FWatching = true;
}

void TSiteMonitor::TimerFired()
{
    if (!FTimerActive)
        return;
    switch (FTimerHandler) {
    case TTimerHandler::TakeBaseline:
        TakeBaseline();
        break;
    case TTimerHandler::RefreshPage:
        DoRefreshPage();
        break;
    case TTimerHandler::CheckTimer:
        CheckTimer();
        break;
    case TTimerHandler::None:
        Stop();
        break;
    }
}

void TSiteMonitor::TakeBaseline()
{
    Stop();
    // While the source is pending, events are deferred, and they are replayed under this set.
    Install(THandlerSet::WatchUserNavigation);
    FHost.Trace(QStringLiteral("Timer Zero"));
    FPending = TPending::Baseline;
    FHost.RequestPageSource();
}

void TSiteMonitor::DoRefreshPage()
{
    Stop();
    FHost.Trace(QStringLiteral("Refreshing..."));
    Install(THandlerSet::WatchRefresh);
    FWatching = true;
    FHost.RefreshPage();
}

void TSiteMonitor::RefreshPostponed()
{
    // Ignored unless a reload pass is being watched, so a late or repeated call leaves other
    // states alone.
    if (FSet != THandlerSet::WatchRefresh || !FWatching)
        return;
    FHost.Trace(QStringLiteral("Refresh postponed"));
    Install(THandlerSet::WatchUserNavigation);
    FWatching = false;
    ArmInterval();
}

void TSiteMonitor::CheckTimer()
{
    Stop();
    Install(THandlerSet::WatchUserNavigation);
    FHost.Trace(QStringLiteral("Check timer"));
    FPending = TPending::Check;
    FHost.RequestPageSource();
}

void TSiteMonitor::PageSourceReady(bool Ok, const QByteArray &Text)
{
    const TPending Pending = FPending;
    if (Pending == TPending::None)
        return;
    FPending = TPending::None;
    // An empty or failed reading gives 0.
    const quint32 Checksum = Ok && !Text.isEmpty() ? CRC32(Text) : 0;
    if (!Ok) {
        // Nothing was read: neither a change nor a new baseline. A failed first reading of a page
        // leaves it without one.
        if (Pending == TPending::Baseline)
            FHaveBaseline = false;
        FHost.Trace(QStringLiteral("No page source"));
    } else if (Pending == TPending::Baseline || !FHaveBaseline) {
        FStoredChecksum = Checksum;
        FHaveBaseline = true;
        FHost.Trace(QStringLiteral("First CRC=") + QString::number(FStoredChecksum));
    } else {
        FHost.Trace(QString::number(FStoredChecksum) + QStringLiteral(" <-> ") + QString::number(Checksum));
        const bool Changed = Checksum != FStoredChecksum;
        FStoredChecksum = Checksum;
        if (Changed)
            FHost.ContentChanged();
    }
    // Every answer, failed or not, arms the next interval.
    ArmInterval();

    // The queue is emptied before the replay, so the replayed events run against a fresh list.
    const QList<TEvent> Deferred = std::exchange(FDeferred, {});
    for (const TEvent Event : Deferred)
        Handle(Event);
}
