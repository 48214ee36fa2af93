/*
 * Connects a TSiteMonitor to a site window's page. The monitor asks the host for timers, reloads
 * and readings, and the host answers by calling the monitor back. Each asynchronous question to
 * the page carries a request number and a single-shot guard timer. An answer counts only while
 * both are current, so a stale or late answer is dropped, and a guard's timeout stands in for an
 * answer that never comes.
 */
#include "sitewindow/MonitorHost.h"

#include "core/SiteWatch.h"
#include "engine/EmbeddedWB.h"

#include <QWidget>

#include <utility>

namespace {

constexpr int SourceTimeout = 15000;
constexpr int EditingTimeout = 5000;

} // namespace

TMonitorHost::TMonitorHost(QWidget &Window, TEmbeddedWB &Page, const TKestrunSite &Site,
                           const TSiteWatch &Watch)
    : FWindow(Window), FPage(Page), FWatch(Watch)
{
    FTimer.setSingleShot(false);
    connect(&FTimer, &QTimer::timeout, this, [this] { FMonitor->TimerFired(); });
    FSourceGuard.setSingleShot(true);
    FSourceGuard.setInterval(SourceTimeout);
    // A reading slower than this is reported to the monitor as failed, with an empty reading. Its
    // late answer then finds the guard stopped and is dropped.
    connect(&FSourceGuard, &QTimer::timeout, this,
            [this] { FMonitor->PageSourceReady(false, QByteArray()); });
    FEditingGuard.setSingleShot(true);
    FEditingGuard.setInterval(EditingTimeout);
    // No answer: the page's process is gone or hangs, and only a reload brings the page back.
    connect(&FEditingGuard, &QTimer::timeout, this, [this] { FPage.Refresh(); });
    // Made last: the timers' lambdas reach FMonitor only when a timer fires, which is after
    // construction.
    FMonitor = std::make_unique<TSiteMonitor>(Site, static_cast<TSiteMonitorHost &>(*this));
}

TMonitorHost::~TMonitorHost()
{
    FTimer.stop();
}

void TMonitorHost::Start()
{
    FMonitor->Start();
    FPage.SetOnBeforeNavigate2([this] { FMonitor->BeforeNavigate(); });
    FPage.SetOnNavigateComplete2([this] { FMonitor->NavigateComplete(); });
    FPage.SetOnDocumentComplete([this] { FMonitor->DocumentComplete(); });
}

void TMonitorHost::StartTimer(int Milliseconds)
{
    FTimer.start(Milliseconds);
}

void TMonitorHost::StopTimer()
{
    FTimer.stop();
}

void TMonitorHost::RefreshPage()
{
    // An inactive window is reloaded at once. Only the active one is asked whether the focus takes
    // text.
    if (!FWindow.isActiveWindow()) {
        FPage.Refresh();
        return;
    }
    // The user may be typing into the page: a reload now would lose the text.
    const int Request = ++FEditingRequest;
    FEditingGuard.start();
    FPage.AskFocusTakesText([this, Request](bool Editing) {
        // A newer question, or the guard's expiry (which has already reloaded the page), makes
        // this answer obsolete.
        if (Request != FEditingRequest || !FEditingGuard.isActive())
            return;
        FEditingGuard.stop();
        if (Editing)
            FMonitor->RefreshPostponed();
        else
            FPage.Refresh();
    });
}

void TMonitorHost::RequestPageSource()
{
    const int Request = ++FSourceRequest;
    FSourceGuard.start();
    const auto Current = [this, Request] { return Request == FSourceRequest && FSourceGuard.isActive(); };
    // The reading the monitor compares, and the visible text kept to show what changed.
    const auto Ready = [this, Current](bool Ok, const QByteArray &Reading, const QByteArray &Visible) {
        if (!Current())
            return;
        FSourceGuard.stop();
        if (Ok) {
            FPreviousText = std::exchange(FCurrentText, QString::fromUtf8(Visible));
        }
        FMonitor->PageSourceReady(Ok, Reading);
    };
    const bool Text = FWatch.Compare == TCompareMode::VisibleText;
    FPage.GetVisibleText(
        Text ? FWatch.Selector : QString(), [this, Current, Ready, Text](bool Ok, const QByteArray &Visible) {
            if (!Current())
                return;
            // Without the visible-text mode, the reading is the document source. The whole page's
            // visible text (empty selector) is still fetched first to show what changed. If that
            // fetch failed, empty text is kept.
            if (Text) {
                Ready(Ok, Visible, Visible);
                return;
            }
            FPage.GetDocumentSource(
                [Ready, Visible = Ok ? Visible : QByteArray()](bool SourceOk, const QByteArray &Source) {
                    Ready(SourceOk, Source, Visible);
                });
        });
}
