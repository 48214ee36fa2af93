#pragma once

#include "core/DesktopBrowser.h"
#include "desktop/FreedesktopServices.h"
#include "services/ShellLinks.h"

#include <QDialog>
#include <QFileInfo>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

// A message box as the program asked for it.
struct TBoxRecord
{
    TMsgKind Kind;
    QString Text;
    TMsgButtons Buttons;
};

inline QStringList BoxTexts(const QList<TBoxRecord> &Boxes)
{
    QStringList Texts;
    for (const TBoxRecord &Box : Boxes)
        Texts.append(Box.Text);
    return Texts;
}

// The desktop of a test: the freedesktop services on the test's private folders and session bus,
// with a system tray that is there or not as the test says, a default browser that only records
// what it was given, and message boxes that are recorded and answered without being shown.
class TTestDesktopServices : public TFreedesktopServices
{
public:
    // Unset: whatever the test's display says.
    std::optional<bool> TrayAvailable = false;
    std::optional<bool> AsRoot = false;
    QList<QByteArray> Opened;
    // Hands addresses on to the real default browser too (a test's own URL handler catches them).
    bool PassToDesktop = false;

    bool IsSystemTrayAvailable() const override
    {
        return TrayAvailable ? *TrayAvailable : TFreedesktopServices::IsSystemTrayAvailable();
    }
    bool OpenInDefaultBrowser(const QByteArray &Address, bool Minimized = false) override
    {
        Opened.append(Address);
        return PassToDesktop ? TFreedesktopServices::OpenInDefaultBrowser(Address, Minimized)
                             : IsWebAddress(Address);
    }
    // Recorded as the desktop would get it.
    bool OpenSiteAddress(const QByteArray &Address, bool Minimized = false) override
    {
        const QUrl Url = SiteAddress(Address);
        Opened.append(Url.toEncoded());
        return PassToDesktop ? TFreedesktopServices::OpenSiteAddress(Address, Minimized) : Url.isValid();
    }
    // Recorded only: no file manager opens in a test.
    QStringList OpenedFolders;
    bool OpenFolder(const QString &Path) override
    {
        OpenedFolders.append(Path);
        return QFileInfo(Path).isDir();
    }
    bool RunningAsRoot() const override { return AsRoot ? *AsRoot : TFreedesktopServices::RunningAsRoot(); }
    // Unset: whatever the test's platform says.
    std::optional<bool> PositionsKnown;
    bool WindowPositionsKnown() const override
    {
        return PositionsKnown ? *PositionsKnown : TFreedesktopServices::WindowPositionsKnown();
    }
    // What was brought forward for a launch from outside, and with which token; then as the
    // platform does it.
    struct TBroughtForward
    {
        QPointer<QWidget> Window;
        QByteArray Token;
    };
    QList<TBroughtForward> Brought;
    void BringForward(QWidget *Window, const QByteArray &Token) override
    {
        Brought.append({Window, Token});
        TFreedesktopServices::BringForward(Window, Token);
    }
    QString ProgramAutostartFile()
    {
        return SpecialFolderPath(TSpecialFolder::Startup) + QLatin1Char('/') + ProgramAutostartName;
    }
    QList<QByteArray> TakeOpened() { return std::exchange(Opened, {}); }

    // Each box is recorded and answered with the next queued answer; without one, by the answerer,
    // and without that, with the box's default (Ok, or No for a question). RealBoxes shows them.
    bool RealBoxes = false;
    TMsgResult ShowMessage(QWidget *Parent, TMsgKind Kind, const QString &Text,
                           TMsgButtons Buttons = TMsgButtons::Ok) override
    {
        if (RealBoxes)
            return TFreedesktopServices::ShowMessage(Parent, Kind, Text, Buttons);
        const TBoxRecord Box{Kind, Text, Buttons};
        FBoxes.append(Box);
        if (!FAnswers.isEmpty())
            return FAnswers.takeFirst();
        // A copy: the answerer may set another one meanwhile.
        const auto Answerer = FAnswerer;
        return Answerer ? Answerer(Box) : DefaultAnswer(Buttons);
    }
    void QueueAnswer(TMsgResult Answer) { FAnswers.append(Answer); }
    // Answers the boxes that find no queued answer, once each is recorded. It may run the event
    // loop, as the user's box does while the user thinks.
    void SetAnswerer(std::function<TMsgResult(const TBoxRecord &Box)> Answerer)
    {
        FAnswerer = std::move(Answerer);
    }
    QList<TBoxRecord> TakeBoxes() { return std::exchange(FBoxes, {}); }
    // Forgets the boxes, the queued answers and the answerer, and shows no box: a test's fresh start.
    void ResetBoxes()
    {
        RealBoxes = false;
        FBoxes.clear();
        FAnswers.clear();
        FAnswerer = nullptr;
    }

    // Runs the modal dialogs in place of their loops when set; without it they run as they would.
    std::function<int(QDialog &Dialog)> DialogRunner;
    int RunDialog(QDialog &Dialog) override
    {
        return DialogRunner ? DialogRunner(Dialog) : TFreedesktopServices::RunDialog(Dialog);
    }
    // A runner for the dialogs of one class; other dialogs run as they would.
    template <class TDialog, class TRunner> void RunDialogsOf(TRunner Runner)
    {
        DialogRunner = [Runner = std::move(Runner)](QDialog &Dialog) {
            auto *Typed = qobject_cast<TDialog *>(&Dialog);
            return Typed ? Runner(*Typed) : Dialog.exec();
        };
    }

private:
    QList<TBoxRecord> FBoxes;
    QList<TMsgResult> FAnswers;
    std::function<TMsgResult(const TBoxRecord &Box)> FAnswerer;
};
