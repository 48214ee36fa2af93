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

namespace {

// Whole minutes from 0 (never) to a week; anything else keeps Default.
qint64 MinutesIn(const QSettings &Store, const QString &Key, qint64 Default)
{
    bool Ok = false;
    const int Minutes = Store.value(Key).toInt(&Ok);
    return Ok && Minutes >= 0 && Minutes <= MaxSleepMinutes ? Minutes * SleepMinute : Default;
}

} // namespace

void TProgramSettings::Read()
{
    QSettings Store(SettingsOrganization, SettingsApplication);
    const TSleepTimes Defaults;
    FSleepRules.SetTimes({MinutesIn(Store, SleepAfterKey, Defaults.FreezeAfter),
                          MinutesIn(Store, UnloadAfterKey, Defaults.UnloadAfter)});
    FQuiet.Restore(Store.value(QuietKey).toString());
    // Kept from now on as it changes; what was just read is in the store already.
    connect(&FQuiet, &TQuietHours::Changed, this, &TProgramSettings::StoreQuiet, Qt::UniqueConnection);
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

void TProgramSettings::WriteSleepTimes()
{
    QSettings Store(SettingsOrganization, SettingsApplication);
    Store.setValue(SleepAfterKey, SleepMinutesOf(FSleepRules.Times().FreezeAfter));
    Store.setValue(UnloadAfterKey, SleepMinutesOf(FSleepRules.Times().UnloadAfter));
    Store.sync();
    if (Store.status() != QSettings::NoError)
        FServices.ShowMessage(
            FOwner, TMsgKind::Error,
            QStringLiteral("The sleep times could not be saved in %1.").arg(Store.fileName()));
}

void TProgramSettings::StoreQuiet()
{
    QSettings Store(SettingsOrganization, SettingsApplication);
    Store.setValue(QuietKey, FQuiet.StoredText());
}
