#include "platform/UserInput.h"

#include <QChildEvent>
#include <QEvent>
#include <QWidget>

TUserInputClock::TUserInputClock(QWidget *View) : QObject(View)
{
    WatchWidget(View);
    const QList<QWidget *> Children = View->findChildren<QWidget *>();
    for (QWidget *Child : Children)
        WatchWidget(Child);
}

void TUserInputClock::Watch(QWidget *View)
{
    if (View && !View->findChild<TUserInputClock *>(QString(), Qt::FindDirectChildrenOnly))
        new TUserInputClock(View);
}

bool TUserInputClock::RecentInput(const QWidget *View, int Milliseconds)
{
    const auto *Clock =
        View ? View->findChild<TUserInputClock *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    return Clock && Clock->FLastInput.isValid() && Clock->FLastInput.elapsed() <= Milliseconds;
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
