#include "engine/UserInput.h"

#include <QChildEvent>
#include <QEvent>
#include <QWebEngineNavigationRequest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

TUserInputClock::TUserInputClock(QWebEngineView *View) : QObject(View)
{
    WatchWidget(View);
    const QList<QWidget *> Children = View->findChildren<QWidget *>();
    for (QWidget *Child : Children)
        WatchWidget(Child);
    // The request is only looked at: whoever else hears of it decides on it.
    connect(View->page(), &QWebEnginePage::navigationRequested, this,
            [this](QWebEngineNavigationRequest &Request) {
                if (!FLastInput.isValid() || FLastInput.elapsed() > UserActionWindow)
                    return;
                if (FUserNavigations.size() >= MaxUserNavigations)
                    FUserNavigations.removeFirst();
                FUserNavigations.append({Request.url(), QElapsedTimer()});
                FUserNavigations.last().Since.start();
            });
}

TUserInputClock *TUserInputClock::Of(const QWebEngineView *View)
{
    return View ? View->findChild<TUserInputClock *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void TUserInputClock::Watch(QWebEngineView *View)
{
    if (View && View->page() && !Of(View))
        new TUserInputClock(View);
}

bool TUserInputClock::RecentInput(const QWebEngineView *View, int Milliseconds)
{
    const TUserInputClock *Clock = Of(View);
    return Clock && Clock->FLastInput.isValid() && Clock->FLastInput.elapsed() <= Milliseconds;
}

bool TUserInputClock::StartedByUser(QWebEngineView *View, const QUrl &Url)
{
    TUserInputClock *Clock = Of(View);
    if (!Clock)
        return false;
    if (RecentInput(View))
        return true;
    QList<TNavigation> &Navigations = Clock->FUserNavigations;
    Navigations.removeIf(
        [](const TNavigation &Navigation) { return Navigation.Since.elapsed() > ResponseWindow; });
    for (qsizetype i = 0; i < Navigations.size(); ++i) {
        if (Navigations[i].Url == Url) {
            Navigations.removeAt(i);
            return true;
        }
    }
    return false;
}

void TUserInputClock::WatchWidget(QObject *Widget)
{
    // Installing again moves the filter to the front: it is never there twice.
    Widget->installEventFilter(this);
}

bool TUserInputClock::eventFilter(QObject *Watched, QEvent *Event)
{
    switch (Event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::TouchBegin:
        FLastInput.start();
        break;
    case QEvent::ChildAdded:
        // The engine's widget comes once the page has a renderer, and again after a crash of it.
        if (QObject *Child = static_cast<QChildEvent *>(Event)->child(); Child && Child->isWidgetType())
            WatchWidget(Child);
        break;
    default:
        break;
    }
    return QObject::eventFilter(Watched, Event);
}
