#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QSpinBox;
class QPushButton;
class QTabWidget;
class QWidget;

// The options dialog: two start-up settings and when sites out of sight sleep, filled and read back
// by the main window.
class TfSetupDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TfSetupDlg(QWidget *Parent = nullptr);

    QTabWidget *PageControl1 = nullptr;
    QWidget *tsGeneral = nullptr;
    QCheckBox *cbWinStartup = nullptr;
    QCheckBox *cbRunMinimized = nullptr;
    // Minutes; 0 is never.
    QSpinBox *seSleepAfter = nullptr;
    QSpinBox *seUnloadAfter = nullptr;
    QLabel *lblSleepNote = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
};
