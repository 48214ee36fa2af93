#pragma once

#include "core/SleepPolicy.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;
class TEmbeddedWB;

// Puts a site window's page to sleep while the window is out of sight (hidden to its tray icon or
// minimised) as the sleep rules say, and wakes it when the window shows again: a page that was
// unloaded loads again at its address. Watches the window's own show, hide and state events.
class TSleepKeeper : public QObject
{
    Q_OBJECT

public:
    // Window and Page: the site window and its page, which own the keeper's lifetime.
    TSleepKeeper(QWidget &Window, TEmbeddedWB &Page);

    // The rules to follow; without any (null), the page never sleeps. Rules must outlive the keeper
    // or be destroyed before it is asked again (it is watched).
    void SetRules(TSleepRules *Rules);
    // Whether the site is to run in the background, and whether the monitor reads its page.
    void SetKeepRunning(bool KeepRunning);
    void SetWatched(bool Watched);

    TPageSleep State() const { return FState; }
    // A page that was unloaded is loading again now that its window shows.
    bool Waking() const { return FWaking; }

    // Looks at the page now rather than at the next check (tests, a change of the rules).
    void CheckNow();

signals:
    // The page was frozen, unloaded or woken.
    void StateChanged(TPageSleep State);
    // A page that was unloaded starts loading again (true), and has loaded (false).
    void WakingChanged(bool Waking);

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    bool OutOfSight() const;
    void SightChanged();
    void Schedule();
    void Decide(bool TypedText);
    void Apply(TPageSleep State);
    void Wake();

    QWidget &FWindow;
    TEmbeddedWB &FPage;
    QPointer<TSleepRules> FRules;
    bool FKeepRunning = false;
    bool FWatched = false;
    bool FShownOnce = false;
    bool FAway = false;
    bool FAsking = false;
    bool FWaking = false;
    TPageSleep FState = TPageSleep::Awake;
    QElapsedTimer FAwaySince;
    QTimer FCheck;
};
