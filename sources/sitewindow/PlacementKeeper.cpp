#include "sitewindow/PlacementKeeper.h"

#include "core/KestruneClasses.h"
#include "core/WindowPlacement.h"
#include "desktop/DesktopServices.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

bool OnSomeScreen(const QRect &Bounds)
{
    const QList<QScreen *> Screens = QGuiApplication::screens();
    for (const QScreen *Screen : Screens)
        if (Screen->availableVirtualGeometry().intersects(Bounds))
            return true;
    return Screens.isEmpty();
}

// A window without stored bounds: a good part of the screen's free area, centred on it.
QRect FirstPlacement(const QScreen *Screen, const QSize &Fallback)
{
    if (!Screen)
        return QRect(QPoint(), Fallback);
    const QRect Area = Screen->availableGeometry();
    // Room is left for the window's frame on a small screen.
    const QSize Size(std::min(std::max(Area.width() * 2 / 3, 800), Area.width() * 9 / 10),
                     std::min(std::max(Area.height() * 3 / 4, 600), Area.height() * 9 / 10));
    QRect Placement(QPoint(), Size);
    Placement.moveCenter(Area.center());
    return Placement;
}

} // namespace

TPlacementKeeper::TPlacementKeeper(QWidget &Window, TKestrunSite *Site, TDesktopServices &Services)
    : FWindow(Window), FSite(Site), FServices(Services)
{
    // Stored once the window has settled; a minimised, hidden or full-screen window is passing
    // through and stores nothing.
    FSettle.setSingleShot(true);
    FSettle.setInterval(SettleTime);
    connect(&FSettle, &QTimer::timeout, this, [this] {
        if (!FWindow.isVisible() || FWindow.isMinimized() || FWindow.isFullScreen())
            return;
        if (Store())
            emit Changed();
    });
}

void TPlacementKeeper::PlaceFromRecord()
{
    if (!FSite)
        return;
    // The bounds also stand behind a maximised window: un-maximising it gives them back.
    const TWindowRect &Rect = FSite->WindowRect();
    const qint64 Width = qint64(Rect.Right) - Rect.Left;
    const qint64 Height = qint64(Rect.Bottom) - Rect.Top;
    if (Width > 0 && Height > 0 && Width <= QWIDGETSIZE_MAX && Height <= QWIDGETSIZE_MAX) {
        const QRect Bounds(Rect.Left, Rect.Top, int(Width), int(Height));
        FWindow.resize(Bounds.size());
        // Off every screen, the window would be out of reach: the desktop places it instead.
        if (OnSomeScreen(Bounds))
            FWindow.move(Bounds.topLeft());
    } else {
        // Nothing stored (a site opened for the first time) or nothing that can be a window.
        const QRect First = FirstPlacement(QGuiApplication::primaryScreen(), FWindow.size());
        FWindow.resize(First.size());
        FWindow.move(First.topLeft());
    }
    if (FSite->WindowState() == 2)
        FWindow.setWindowState(Qt::WindowMaximized);
}

void TPlacementKeeper::WindowShown()
{
    if (FShown)
        return;
    FShown = true;
    // A desktop that honours the maximised state shows the window so by the time it has settled.
    QTimer::singleShot(SettleTime, this, [this] {
        if (FWindow.isMaximized())
            FMaximizeHonoured = true;
    });
}

void TPlacementKeeper::MayHaveChanged()
{
    if (FShown)
        FSettle.start();
}

void TPlacementKeeper::StateChanged()
{
    if (FWindow.isMaximized() && FWindow.isVisible())
        FMaximizeHonoured = true;
    MayHaveChanged();
}

bool TPlacementKeeper::Store()
{
    if (!FSite)
        return false;
    const Qt::WindowStates State = FWindow.windowState();
    if (State & Qt::WindowMaximized)
        FMaximizeHonoured = true;
    const TPlacement Stored{FSite->WindowState(), FSite->WindowRect()};
    const TWindowNow Now{FWindow.pos(), FWindow.size(), bool(State & Qt::WindowMaximized),
                         bool(State & Qt::WindowMinimized), bool(State & Qt::WindowFullScreen)};
    const TPlacement Placement =
        PlacementToStore(Stored, Now, FServices.WindowPositionsKnown(), FMaximizeHonoured);
    if (Placement == Stored)
        return false;
    FSite->SetWindowState(Placement.State);
    FSite->SetWindowRect(Placement.Rect);
    return true;
}
