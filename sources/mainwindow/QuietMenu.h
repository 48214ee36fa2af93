#pragma once

#include <QObject>

class QAction;
class QMenu;
class QWidget;
class TDesktopServices;
class TQuietHours;

// The "Do not disturb" menu, in the main window's menu and the tray's: turns it on until turned off,
// for an hour, until tomorrow morning or until a time the user picks, and off again. Its title says
// whether it is on and until when.
class TQuietMenu : public QObject
{
    Q_OBJECT

public:
    // Owner: the parent of the menu and of the time dialog. Quiet and Services must outlive the
    // menu.
    TQuietMenu(QWidget &Owner, TQuietHours &Quiet, TDesktopServices &Services);

    QMenu *Menu() const { return FMenu; }
    QAction *TurnOffAction() const { return FOff; }
    QAction *UntilTurnedOffAction() const { return FUntilOff; }
    QAction *HourAction() const { return FHour; }
    QAction *TomorrowAction() const { return FTomorrow; }
    QAction *UntilTimeAction() const { return FUntilTime; }

private:
    void Update();
    void AskTime();

    QWidget &FOwner;
    TQuietHours &FQuiet;
    TDesktopServices &FServices;
    QMenu *FMenu;
    QAction *FOff;
    QAction *FUntilOff;
    QAction *FHour;
    QAction *FTomorrow;
    QAction *FUntilTime;
};
