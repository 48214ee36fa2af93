#include "mainwindow/Main.h"

#include "core/UpdateCheck.h"
#include "desktop/DesktopServices.h"
#include "mainwindow/About.h"
#include "mainwindow/ProgramSettings.h"
#include "mainwindow/SetupDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>

void TfMainForm::ShowOptions()
{
    TfSetupDlg Dialog(this);
    Dialog.cbWinStartup->setChecked(FSettings->RunAtStartup);
    Dialog.cbRunMinimized->setChecked(FSettings->RunMinimized);
    const TSleepTimes OldTimes = FSettings->SleepRules().Times();
    Dialog.seSleepAfter->setValue(SleepMinutesOf(OldTimes.FreezeAfter));
    Dialog.seUnloadAfter->setValue(SleepMinutesOf(OldTimes.UnloadAfter));
    const bool OldRunAtStartup = FSettings->RunAtStartup;
    // The dialog's loop lets other events run: the program may have ended meanwhile.
    if (FServices.RunDialog(Dialog) != QDialog::Accepted || Closed())
        return;
    FSettings->RunAtStartup = Dialog.cbWinStartup->isChecked();
    FSettings->RunMinimized = Dialog.cbRunMinimized->isChecked();
    if (FSettings->RunAtStartup != OldRunAtStartup)
        FSettings->SetRunAtStartup(FSettings->RunAtStartup);
    FSettings->WriteRunMinimized();
    // Written only when the user changed them: the dialog shows whole minutes of what may be finer.
    if (Dialog.seSleepAfter->value() != SleepMinutesOf(OldTimes.FreezeAfter) ||
        Dialog.seUnloadAfter->value() != SleepMinutesOf(OldTimes.UnloadAfter)) {
        FSettings->SleepRules().SetTimes(
            {Dialog.seSleepAfter->value() * SleepMinute, Dialog.seUnloadAfter->value() * SleepMinute});
        FSettings->WriteSleepTimes();
    }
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
