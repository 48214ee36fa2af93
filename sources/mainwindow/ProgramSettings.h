#pragma once

#include "core/QuietHours.h"
#include "core/SleepPolicy.h"

#include <QObject>
#include <QString>

#include <functional>

class QWidget;
class TDesktopServices;
class TVersionCheck;

// The program's own settings: whether it starts minimised, when site windows out of sight sleep and
// do-not-disturb (kept in the settings store, with the update check's last date), and whether it
// starts with the desktop session (the autostart entry).
// Owned by the main window, whose child it is; its boxes belong to the window.
class TProgramSettings : public QObject
{
    Q_OBJECT

public:
    // Services: the desktop's; VersionCheck: takes the last check's date read from the store.
    // ProgramFile names the program that the autostart entry starts. Both must outlive the settings.
    TProgramSettings(TDesktopServices &Services, TVersionCheck &VersionCheck,
                     std::function<QString()> ProgramFile, QWidget *Owner);

    bool RunMinimized = false;
    bool RunAtStartup = false;

    // Reads the store: a store that cannot be opened changes nothing, one of the wrong type gives
    // the defaults.
    void Read();
    void ApplyDefaults();
    bool IsRunAtStartup() const;
    // Writes or removes the autostart entry; a failure is shown in a box.
    void SetRunAtStartup(bool On);
    // Writes RunMinimized into the store; a failure is shown in a box.
    void WriteRunMinimized();

    // When pages out of sight sleep: read with the rest, written by WriteSleepTimes.
    TSleepRules &SleepRules() { return FSleepRules; }
    void WriteSleepTimes();
    // Do-not-disturb: read with the rest, and kept in the store whenever it changes.
    TQuietHours &Quiet() { return FQuiet; }

private:
    void StoreQuiet();

    TDesktopServices &FServices;
    TVersionCheck &FVersionCheck;
    std::function<QString()> FProgramFile;
    QWidget *FOwner;
    TSleepRules FSleepRules;
    TQuietHours FQuiet;
};
