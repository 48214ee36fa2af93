#include "mainwindow/QuietMenu.h"

#include "core/QuietHours.h"
#include "desktop/DesktopServices.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QTimeEdit>
#include <QVBoxLayout>

TQuietMenu::TQuietMenu(QWidget &Owner, TQuietHours &Quiet, TDesktopServices &Services)
    : QObject(&Owner), FOwner(Owner), FQuiet(Quiet), FServices(Services), FMenu(new QMenu(&Owner))
{
    FMenu->setObjectName(QStringLiteral("pmDoNotDisturb"));
    FOff = FMenu->addAction(QStringLiteral("Turn off"));
    FMenu->addSeparator();
    FUntilOff = FMenu->addAction(QStringLiteral("Until I turn it off"));
    FHour = FMenu->addAction(QStringLiteral("For one hour"));
    FTomorrow = FMenu->addAction(QStringLiteral("Until tomorrow morning"));
    FUntilTime = FMenu->addAction(QStringLiteral("Until a time..."));
    connect(FOff, &QAction::triggered, &FQuiet, &TQuietHours::TurnOff);
    connect(FUntilOff, &QAction::triggered, this, [this] { FQuiet.TurnOn(); });
    connect(FHour, &QAction::triggered, this,
            [this] { FQuiet.TurnOn(TQuietHours::HourFrom(QDateTime::currentDateTime())); });
    connect(FTomorrow, &QAction::triggered, this,
            [this] { FQuiet.TurnOn(TQuietHours::TomorrowMorningFrom(QDateTime::currentDateTime())); });
    connect(FUntilTime, &QAction::triggered, this, &TQuietMenu::AskTime);
    connect(&FQuiet, &TQuietHours::Changed, this, &TQuietMenu::Update);
    Update();
}

void TQuietMenu::Update()
{
    QString Title = QStringLiteral("Do not disturb");
    if (FQuiet.IsOn()) {
        const QDateTime Until = FQuiet.Until().toLocalTime();
        if (!Until.isValid())
            Title += QStringLiteral(": on");
        else if (Until.date() == QDate::currentDate())
            Title += QStringLiteral(": on until %1").arg(Until.toString(QStringLiteral("HH:mm")));
        else
            Title += QStringLiteral(": on until %1 %2")
                         .arg(QLocale().toString(Until.date(), QLocale::ShortFormat),
                              Until.toString(QStringLiteral("HH:mm")));
    }
    FMenu->setTitle(Title);
    FOff->setEnabled(FQuiet.IsOn());
}

void TQuietMenu::AskTime()
{
    QDialog Dialog(&FOwner);
    Dialog.setObjectName(QStringLiteral("fQuietUntil"));
    Dialog.setWindowTitle(QStringLiteral("Do not disturb"));
    auto *Layout = new QVBoxLayout(&Dialog);
    Layout->addWidget(new QLabel(QStringLiteral("No site sends a notification until:"), &Dialog));
    auto *Time = new QTimeEdit(QTime::currentTime().addSecs(60 * 60), &Dialog);
    Time->setObjectName(QStringLiteral("edQuietUntil"));
    Layout->addWidget(Time);
    auto *Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &Dialog);
    connect(Buttons, &QDialogButtonBox::accepted, &Dialog, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, &Dialog, &QDialog::reject);
    Layout->addWidget(Buttons);
    if (FServices.RunDialog(Dialog) != QDialog::Accepted)
        return;
    FQuiet.TurnOn(TQuietHours::NextTimeOfDay(QDateTime::currentDateTime(), Time->time()));
}
