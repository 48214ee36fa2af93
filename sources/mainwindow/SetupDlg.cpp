#include "mainwindow/SetupDlg.h"

#include "core/SleepPolicy.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

TfSetupDlg::TfSetupDlg(QWidget *Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("fSetupDlg"));
    setWindowTitle(QStringLiteral("Setup"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);

    auto *Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(8, 8, 8, 8);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    tsGeneral = new QWidget(PageControl1);
    tsGeneral->setObjectName(QStringLiteral("tsGeneral"));
    auto *Page = new QVBoxLayout(tsGeneral);
    cbWinStartup = new QCheckBox(QStringLiteral("Start Kestrune when I log in"), tsGeneral);
    cbWinStartup->setObjectName(QStringLiteral("cbWinStartup"));
    cbRunMinimized = new QCheckBox(QStringLiteral("Minimize on startup"), tsGeneral);
    cbRunMinimized->setObjectName(QStringLiteral("cbRunMinimized"));
    Page->addWidget(cbWinStartup);
    Page->addWidget(cbRunMinimized);

    auto *Background = new QGroupBox(QStringLiteral("Sites in the background"), tsGeneral);
    auto *Times = new QFormLayout(Background);
    const auto MinutesBox = [Background](const QString &Name) {
        auto *Box = new QSpinBox(Background);
        Box->setObjectName(Name);
        Box->setRange(0, MaxSleepMinutes);
        Box->setSuffix(QStringLiteral(" min"));
        Box->setSpecialValueText(QStringLiteral("never"));
        return Box;
    };
    seSleepAfter = MinutesBox(QStringLiteral("seSleepAfter"));
    seUnloadAfter = MinutesBox(QStringLiteral("seUnloadAfter"));
    Times->addRow(QStringLiteral("Sleep when hidden or minimized for:"), seSleepAfter);
    Times->addRow(QStringLiteral("Unload when asleep for another:"), seUnloadAfter);
    lblSleepNote =
        new QLabel(QStringLiteral("A sleeping site runs no scripts; an unloaded one gives its memory "
                                  "back (sooner when memory runs short) and loads again when you "
                                  "show it. Sites set to keep running in the background, sites "
                                  "watched for changes, sites playing sound and pages with text you "
                                  "typed stay awake."),
                   Background);
    lblSleepNote->setWordWrap(true);
    Times->addRow(lblSleepNote);
    Page->addWidget(Background);
    Page->addStretch();
    PageControl1->addTab(tsGeneral, QStringLiteral("General"));
    Layout->addWidget(PageControl1, 1);

    auto *Buttons = new QHBoxLayout;
    Buttons->addStretch();
    btnOk = new QPushButton(QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    // Escape rejects the dialog: the Cancel button's role.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    Buttons->addWidget(btnOk);
    Buttons->addWidget(btnCancel);
    Layout->addLayout(Buttons);

    setFixedSize(QSize(412, 264).expandedTo(sizeHint()));
}
