#pragma once

#include <QObject>
#include <QTimer>

class QWidget;
class TDesktopServices;
class TKestrunSite;

// Keeps a site window's placement in its site record: the window opens where the record says (or
// on a good part of the screen the first time), and where the user moves, sizes, maximises or
// restores it is stored once the window has settled, so that a lost display or a crash does not
// lose it.
class TPlacementKeeper : public QObject
{
    Q_OBJECT

public:
    static constexpr int SettleTime = 1000;

    // Window, Site (may be null: nothing is kept) and Services must outlive the keeper.
    TPlacementKeeper(QWidget &Window, TKestrunSite *Site, TDesktopServices &Services);

    // Sizes and places the window from the record, before it first shows.
    void PlaceFromRecord();
    // The window showed for the first time: from now on its moves are the user's.
    void WindowShown();
    // The window moved or was resized.
    void MayHaveChanged();
    // The window was maximised, restored, minimised or made full screen.
    void StateChanged();
    // The window's state and bounds into the site record, as its close does (also for a window
    // that is still open when the program ends). True when the record changed.
    bool Store();

signals:
    // The window settled somewhere else, and the record has its new placement.
    void Changed();

private:
    QWidget &FWindow;
    TKestrunSite *FSite;
    TDesktopServices &FServices;
    QTimer FSettle;
    bool FShown = false;
    // The desktop has shown the window maximised since it opened (a tiling one may never do).
    bool FMaximizeHonoured = false;
};
