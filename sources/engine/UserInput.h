#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QUrl>

class QWebEngineView;

// When the user last pressed a mouse button, a key or the screen in a web view, and which of the
// page's navigations followed such a press: what a page does right after a press (a download, say)
// is taken as the user's doing, anything else as the page's own. The engine draws and takes input
// in a widget it puts into the view, which is watched as well.
class TUserInputClock : public QObject
{
    Q_OBJECT

public:
    // How long after a press the page's action still counts as the user's.
    static constexpr int UserActionWindow = 1000;
    // How long the answer to a navigation the user started may take to turn out a download.
    static constexpr int ResponseWindow = 60000;
    // The user's navigations remembered per view; older ones are forgotten.
    static constexpr qsizetype MaxUserNavigations = 8;

    // Starts watching View and its page (once; a second call changes nothing). The clock goes with
    // the view.
    static void Watch(QWebEngineView *View);
    // Whether the user pressed a button or key in View, watched, within the last Milliseconds.
    static bool RecentInput(const QWebEngineView *View, int Milliseconds = UserActionWindow);
    // Whether a download of Url from View's page is the user's: right after a press, or the answer
    // to a navigation to Url that the page asked for right after one (a link to a slow server).
    // Such a navigation counts for one download.
    static bool StartedByUser(QWebEngineView *View, const QUrl &Url);

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    explicit TUserInputClock(QWebEngineView *View);
    void WatchWidget(QObject *Widget);
    static TUserInputClock *Of(const QWebEngineView *View);

    QElapsedTimer FLastInput; // invalid until the first press
    struct TNavigation
    {
        QUrl Url;
        QElapsedTimer Since;
    };
    QList<TNavigation> FUserNavigations; // oldest first
};
