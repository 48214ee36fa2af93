#pragma once

#include <QString>

class QWidget;

// The program's message boxes: their kinds, buttons and answers, and the box itself. Windows show
// them through their desktop services (TDesktopServices::ShowMessage), which tests replace to
// answer the boxes and read their texts; ShowMessageBox is for the start, before those exist.

enum class TMsgKind
{
    Error,       // caption "Error"
    Information, // caption "Information"
    Confirm,     // caption "Confirm"
    Plain,       // caption "Kestrune"
};

enum class TMsgButtons
{
    Ok,
    YesNo,
    YesNoCancel,
    // Yes and No; Escape or the close box answer Cancel, which is no answer at all.
    YesNoOrClose
};

enum class TMsgResult
{
    Ok,
    Yes,
    No,
    Cancel
};

// Shows a modal box and returns the button pressed. Closing the box with Escape or its close button
// answers Cancel where the box has it, No for Yes/No boxes, and Ok otherwise.
TMsgResult ShowMessageBox(QWidget *Parent, TMsgKind Kind, const QString &Text,
                          TMsgButtons Buttons = TMsgButtons::Ok);

// The answer of a box closed without a button: Ok, No for a Yes/No question, Cancel otherwise.
TMsgResult DefaultAnswer(TMsgButtons Buttons);

QString MessageCaption(TMsgKind Kind);
