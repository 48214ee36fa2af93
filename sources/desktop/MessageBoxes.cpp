/*
 * Maps the program's message kinds and button sets onto a QMessageBox, and its answers back onto
 * TMsgResult. ShowMessageBox picks the icon, caption and standard buttons, decides what Escape
 * does, and runs the box modally. DefaultAnswer covers any exec result that is none of the buttons
 * shown.
 */
#include "desktop/MessageBoxes.h"

#include <QAbstractButton>
#include <QMessageBox>

TMsgResult DefaultAnswer(TMsgButtons Buttons)
{
    switch (Buttons) {
    case TMsgButtons::Ok:
        return TMsgResult::Ok;
    case TMsgButtons::YesNo:
        return TMsgResult::No;
    case TMsgButtons::YesNoCancel:
    case TMsgButtons::YesNoOrClose:
        // A box closed without a button gives Cancel for both Cancel sets, including YesNoOrClose,
        // whose Cancel is hidden.
        return TMsgResult::Cancel;
    }
    return TMsgResult::Ok;
}

QString MessageCaption(TMsgKind Kind)
{
    switch (Kind) {
    case TMsgKind::Error:
        return QStringLiteral("Error");
    case TMsgKind::Information:
        return QStringLiteral("Information");
    case TMsgKind::Confirm:
        return QStringLiteral("Confirm");
    case TMsgKind::Plain:
        break;
    }
    // Plain gets the program's own name as its caption.
    return QStringLiteral("Kestrune");
}

TMsgResult ShowMessageBox(QWidget *Parent, TMsgKind Kind, const QString &Text, TMsgButtons Buttons)
{
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    switch (Kind) {
    case TMsgKind::Error:
        Icon = QMessageBox::Critical;
        break;
    case TMsgKind::Information:
        Icon = QMessageBox::Information;
        break;
    case TMsgKind::Confirm:
        Icon = QMessageBox::Question;
        break;
    case TMsgKind::Plain:
        break;
    }
    QMessageBox::StandardButtons Standard = QMessageBox::Ok;
    // Both Cancel sets get a real Cancel button; for YesNoOrClose it is hidden below but still
    // answers Escape and the close box.
    if (Buttons == TMsgButtons::YesNo)
        Standard = QMessageBox::Yes | QMessageBox::No;
    else if (Buttons == TMsgButtons::YesNoCancel || Buttons == TMsgButtons::YesNoOrClose)
        Standard = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;

    QMessageBox Box(Icon, MessageCaption(Kind), Text, Standard, Parent);
    if (Buttons == TMsgButtons::YesNo)
        Box.setEscapeButton(QMessageBox::No);
    if (Buttons == TMsgButtons::YesNoOrClose) {
        // Closing such a box is no answer: a Cancel that is not shown takes Escape and the close box.
        Box.button(QMessageBox::Cancel)->hide();
        Box.setEscapeButton(QMessageBox::Cancel);
    }
    // exec returns the standard button that was pressed; any other value goes to DefaultAnswer.
    switch (Box.exec()) {
    case QMessageBox::Yes:
        return TMsgResult::Yes;
    case QMessageBox::No:
        return TMsgResult::No;
    case QMessageBox::Cancel:
        return TMsgResult::Cancel;
    default:
        return DefaultAnswer(Buttons);
    }
}
