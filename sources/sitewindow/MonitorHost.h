#pragma once

#include "monitor/SiteMonitor.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QWidget;
class TEmbeddedWB;
class TKestrunSite;
struct TSiteWatch;

// Runs a site's change monitor on the page of its window: the monitor's timer, the page's source
// or visible text when the monitor asks for a reading (with guards for a page that never answers),
// and reloads that wait while the user types into the page. It keeps the visible text of the last
// two readings, to show what changed.
class TMonitorHost : public QObject, private TSiteMonitorHost
{
    Q_OBJECT

public:
    // Window, Page, Site and Watch (what is compared: the page's source or its visible text) must
    // outlive the host; the page may go first only when the window is going too.
    TMonitorHost(QWidget &Window, TEmbeddedWB &Page, const TKestrunSite &Site, const TSiteWatch &Watch);
    ~TMonitorHost() override;
    TMonitorHost(const TMonitorHost &) = delete;
    TMonitorHost &operator=(const TMonitorHost &) = delete;

    TSiteMonitor &Monitor() { return *FMonitor; }
    // Starts the monitor and follows the page's navigation events.
    void Start();
    // The page's visible text at the reading before the last one and at the last one: before and
    // after a change the monitor has just reported.
    const QString &PreviousText() const { return FPreviousText; }
    const QString &CurrentText() const { return FCurrentText; }

signals:
    // The monitor saw the page change.
    void ChangeSeen();
    void Traced(const QString &Text);

private:
    // TSiteMonitorHost
    void StartTimer(int Milliseconds) override;
    void StopTimer() override;
    void RefreshPage() override;
    void RequestPageSource() override;
    void ContentChanged() override { emit ChangeSeen(); }
    void Trace(const QString &Text) override { emit Traced(Text); }

    QWidget &FWindow;
    TEmbeddedWB &FPage;
    const TSiteWatch &FWatch;
    QTimer FTimer;
    // A source request the engine never answers (its page's process died) must not stop the monitor.
    QTimer FSourceGuard;
    int FSourceRequest = 0;
    // The same for the question whether the user is typing into the page, before a reload.
    QTimer FEditingGuard;
    int FEditingRequest = 0;
    QString FPreviousText;
    QString FCurrentText;
    std::unique_ptr<TSiteMonitor> FMonitor;
};
