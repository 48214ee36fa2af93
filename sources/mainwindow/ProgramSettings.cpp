#include "mainwindow/ProgramSettings.h"

#include "core/Settings.h"
#include "desktop/DesktopServices.h"
#include "desktop/MessageBoxes.h"
#include "mainwindow/VersionCheck.h"

#include <QDateTime>
#include <QSettings>
#include <QWidget>

TProgramSettings::TProgramSettings(TDesktopServices &Services, TVersionCheck &VersionCheck,
                                   std::function<QString()> ProgramFile, QWidget *Owner)
    : QObject(Owner), FServices(Services), FVersionCheck(VersionCheck), FProgramFile(std::move(ProgramFile)),
      FOwner(Owner)
{}

void TProgramSettings::Read()
{
    QSettings Store(SettingsOrganization, SettingsApplication);
    bool Minimized = RunMinimized;
    QDateTime Last = DaysToDateTime(FVersionCheck.LastCheck).value_or(DateTimeOrigin());
    switch (ReadStoredSettings(Store, Minimized, Last)) {
    case TSettingsRead::NotOpened:
        return;
    case TSettingsRead::Read:
        RunMinimized = Minimized;
        FVersionCheck.LastCheck = DateTimeToDays(Last);
        return;
    case TSettingsRead::WrongType:
        ApplyDefaults();
        return;
    }
}

void TProgramSettings::ApplyDefaults()
{
    RunMinimized = true;
    FVersionCheck.LastCheck = DateTimeToDays(QDateTime::currentDateTime()) - 8;
}

bool TProgramSettings::IsRunAtStartup() const
{
    return FServices.IsProgramAutostartEntry(FProgramFile());
}

void TProgramSettings::SetRunAtStartup(bool On)
{
    QString Error;
    if (!FServices.SetProgramAutostartEntry(On, FProgramFile(), &Error))
        FServices.ShowMessage(FOwner, TMsgKind::Error, Error);
}

void TProgramSettings::WriteRunMinimized()
{
    QSettings Store(SettingsOrganization, SettingsApplication);
    QString Error;
    if (!WriteStoredRunMinimized(Store, RunMinimized, &Error))
        FServices.ShowMessage(FOwner, TMsgKind::Error, Error);
}
