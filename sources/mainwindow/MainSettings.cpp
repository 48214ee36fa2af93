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
    constexpr qint64 Minute = 60 * 1000;
    const TSleepTimes OldTimes = FSettings->SleepRules().Times();
    Dialog.seSleepAfter->setValue(int(OldTimes.FreezeAfter / Minute));
    Dialog.seUnloadAfter->setValue(int(OldTimes.UnloadAfter / Minute));
    const bool OldRunAtStartup = FSettings->RunAtStartup;
    // The dialog's loop lets other events run: the program may have ended meanwhile.
    if (FServices.RunDialog(Dialog) != QDialog::Accepted || Closed())
        return;
    FSettings->RunAtStartup = Dialog.cbWinStartup->isChecked();
    FSettings->RunMinimized = Dialog.cbRunMinimized->isChecked();
    if (FSettings->RunAtStartup != OldRunAtStartup)
        FSettings->SetRunAtStartup(FSettings->RunAtStartup);
    FSettings->WriteRunMinimized();
    const TSleepTimes Times{Dialog.seSleepAfter->value() * Minute, Dialog.seUnloadAfter->value() * Minute};
    // Times a test set to less than a minute stay until the user changes them.
    if (Dialog.seSleepAfter->value() != int(OldTimes.FreezeAfter / Minute) ||
        Dialog.seUnloadAfter->value() != int(OldTimes.UnloadAfter / Minute)) {
        FSettings->SleepRules().SetTimes(Times);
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
