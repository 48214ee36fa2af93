#pragma once

#include <QElapsedTimer>
#include <QObject>

class QWidget;

// When the user last pressed a mouse button, a key or the screen in a view: what a page does right
// after such a press (a download, say) is taken as the user's doing, anything else as the page's own.
// The engine draws and takes input in a widget it puts into the view, which is watched as well.
class TUserInputClock : public QObject
{
    Q_OBJECT

public:
    // How long after a press the page's action still counts as the user's.
    static constexpr int UserActionWindow = 1000;

    // Starts watching View (once; a second call changes nothing). The clock goes with the view.
    static void Watch(QWidget *View);
    // Whether the user pressed a button or key in View, watched, within the last Milliseconds.
    static bool RecentInput(const QWidget *View, int Milliseconds = UserActionWindow);

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    explicit TUserInputClock(QWidget *View);
    void WatchWidget(QObject *Widget);

    QElapsedTimer FLastInput; // invalid until the first press
};
