#include "mainwindow/Main.h"

#include "core/DesktopBrowser.h"
#include "core/Settings.h"
#include "desktop/DesktopServices.h"
#include "mainwindow/About.h"
#include "mainwindow/SetupDlg.h"
#include "mainwindow/VersionCheck.h"
#include "services/ShellLinks.h"

#include <QCheckBox>
#include <QLabel>
#include <QSettings>

void TfMainForm::ReadSettings()
{
    QSettings Store(SettingsOrganization, SettingsApplication);
    bool Minimized = RunMinimized;
    QDateTime Last = DaysToDateTime(FVersionCheck->LastCheck).value_or(DateTimeOrigin());
    switch (ReadStoredSettings(Store, Minimized, Last)) {
    case TSettingsRead::NotOpened:
        return;
    case TSettingsRead::Read:
        RunMinimized = Minimized;
        FVersionCheck->LastCheck = DateTimeToDays(Last);
        return;
    case TSettingsRead::WrongType:
        ApplySettingsDefaults();
        return;
    }
}

void TfMainForm::ApplySettingsDefaults()
{
    RunMinimized = true;
    FVersionCheck->LastCheck = DateTimeToDays(QDateTime::currentDateTime()) - 8;
}

bool TfMainForm::IsRunAtStartup()
{
    return FServices.IsProgramAutostartEntry(ExecutableFile());
}

void TfMainForm::SetRunAtStartup(bool On)
{
    QString Error;
    if (!FServices.SetProgramAutostartEntry(On, ExecutableFile(), &Error))
        FServices.ShowMessage(this, TMsgKind::Error, Error);
}

void TfMainForm::WriteRunMinimized()
{
    QSettings Store(SettingsOrganization, SettingsApplication);
    QString Error;
    if (!WriteStoredRunMinimized(Store, RunMinimized, &Error))
        FServices.ShowMessage(this, TMsgKind::Error, Error);
}

void TfMainForm::ShowOptions()
{
    TfSetupDlg Dialog(this);
    Dialog.cbWinStartup->setChecked(RunAtStartup);
    Dialog.cbRunMinimized->setChecked(RunMinimized);
    const bool OldRunAtStartup = RunAtStartup;
    // The dialog's loop lets other events run: the program may have ended meanwhile.
    if (FServices.RunDialog(Dialog) != QDialog::Accepted || Closed())
        return;
    RunAtStartup = Dialog.cbWinStartup->isChecked();
    RunMinimized = Dialog.cbRunMinimized->isChecked();
    if (RunAtStartup != OldRunAtStartup)
        SetRunAtStartup(RunAtStartup);
    WriteRunMinimized();
}

void TfMainForm::miOptionsClick()
{
    ShowOptions();
}

void TfMainForm::miAboutClick()
{
    TfAboutDlg Dialog(FServices, this);
    Dialog.lbVersion->setText(QString::fromLatin1(VersionText(true)));
    FServices.RunDialog(Dialog);
}

void TfMainForm::miKestrunewebsiteClick()
{
    FServices.OpenInDefaultBrowser(KestruneHomePage());
}
