#include "sitewindow/SleepKeeper.h"

#include "engine/EmbeddedWB.h"
#include "engine/WebProfile.h"
#include "services/MemoryRelease.h"

#include <QEvent>
#include <QWebEnginePage>
#include <QWidget>

namespace {

TPageSleep SleepOf(QWebEnginePage::LifecycleState State)
{
    switch (State) {
    case QWebEnginePage::LifecycleState::Active:
        return TPageSleep::Awake;
    case QWebEnginePage::LifecycleState::Frozen:
        return TPageSleep::Frozen;
    case QWebEnginePage::LifecycleState::Discarded:
        return TPageSleep::Unloaded;
    }
    return TPageSleep::Awake;
}

QWebEnginePage::LifecycleState LifecycleOf(TPageSleep State)
{
    switch (State) {
    case TPageSleep::Awake:
        return QWebEnginePage::LifecycleState::Active;
    case TPageSleep::Frozen:
        return QWebEnginePage::LifecycleState::Frozen;
    case TPageSleep::Unloaded:
        return QWebEnginePage::LifecycleState::Discarded;
    }
    return QWebEnginePage::LifecycleState::Active;
}

} // namespace

TSleepKeeper::TSleepKeeper(QWidget &Window, TEmbeddedWB &Page) : QObject(&Page), FWindow(Window), FPage(Page)
{
    FCheck.setSingleShot(true);
    connect(&FCheck, &QTimer::timeout, this, &TSleepKeeper::CheckNow);
    FWindow.installEventFilter(this);
    // The engine changes its mind as the page plays sound or stops, or finishes loading.
    connect(FPage.page(), &QWebEnginePage::recommendedStateChanged, this, [this] {
        if (FAway)
            Schedule();
    });
    connect(FPage.page(), &QWebEnginePage::loadFinished, this, [this] {
        if (std::exchange(FWaking, false))
            emit WakingChanged(false);
    });
}

void TSleepKeeper::SetRules(TSleepRules *Rules)
{
    if (FRules)
        disconnect(FRules, nullptr, this, nullptr);
    FRules = Rules;
    if (FRules)
        connect(FRules, &TSleepRules::Changed, this, &TSleepKeeper::Schedule);
    Schedule();
}

void TSleepKeeper::SetKeepRunning(bool KeepRunning)
{
    FKeepRunning = KeepRunning;
    Schedule();
}

void TSleepKeeper::SetWatched(bool Watched)
{
    FWatched = Watched;
    Schedule();
}

bool TSleepKeeper::OutOfSight() const
{
    return FShownOnce && (!FWindow.isVisible() || FWindow.isMinimized());
}

bool TSleepKeeper::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == &FWindow) {
        switch (Event->type()) {
        case QEvent::Show:
            FShownOnce = true;
            SightChanged();
            break;
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            SightChanged();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(Watched, Event);
}

void TSleepKeeper::SightChanged()
{
    const bool Away = OutOfSight();
    if (Away == FAway)
        return;
    FAway = Away;
    if (FAway)
        FAwaySince.start();
    else
        Wake();
    Schedule();
}

void TSleepKeeper::Schedule()
{
    if (!FAway || !FRules || FRules->Times().FreezeAfter <= 0) {
        FCheck.stop();
        return;
    }
    FCheck.start(FRules->CheckInterval());
}

void TSleepKeeper::CheckNow()
{
    if (!FAway || !FRules || FAsking)
        return;
    if (FState != TPageSleep::Awake) {
        // Nothing is typed into a page out of sight.
        Decide(false);
        return;
    }
    FAsking = true;
    FPage.AskTypedText([this](bool Typed) {
        FAsking = false;
        Decide(Typed);
    });
}

void TSleepKeeper::Decide(bool TypedText)
{
    if (!FAway || !FRules)
        return;
    TSleepFacts Facts;
    Facts.OutOfSight = true;
    Facts.AwayFor = FAwaySince.elapsed();
    Facts.KeepRunning = FKeepRunning;
    Facts.Watched = FWatched;
    Facts.Audible = FPage.page()->recentlyAudible();
    Facts.TypedText = TypedText;
    Facts.EngineAdvice = SleepOf(FPage.page()->recommendedState());
    Facts.Now = FState;
    // Memory is read only when it could make a difference.
    Facts.MemoryShort = FState == TPageSleep::Frozen && FRules->MemoryShort();
    Apply(SleepStateFor(Facts, FRules->Times()));
    Schedule();
}

void TSleepKeeper::Apply(TPageSleep State)
{
    if (State == FState)
        return;
    QWebEnginePage *Page = FPage.page();
    // A minimised window's page still counts as in view for the engine, which freezes only pages
    // out of view.
    if (State != TPageSleep::Awake && Page->isVisible())
        Page->setVisible(false);
    Page->setLifecycleState(LifecycleOf(State));
    FState = SleepOf(Page->lifecycleState());
    // What the unloaded page and its drawing held in this process goes back, as for a closed one.
    if (FState == TPageSleep::Unloaded)
        FPage.Profile().MemoryRelease().PageGone();
    emit StateChanged(FState);
}

void TSleepKeeper::Wake()
{
    FCheck.stop();
    QWebEnginePage *Page = FPage.page();
    if (!Page->isVisible() && FWindow.isVisible())
        Page->setVisible(true);
    if (FState == TPageSleep::Awake)
        return;
    const bool WasUnloaded = FState == TPageSleep::Unloaded;
    Page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    FState = TPageSleep::Awake;
    if (WasUnloaded) {
        FWaking = true;
        emit WakingChanged(true);
    }
    emit StateChanged(FState);
}
