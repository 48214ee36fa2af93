#pragma once

#include "desktop/DesktopServices.h"

#include <memory>

class TDesktopNotifier;
class TLauncherEntries;

// The desktop services of a freedesktop desktop (X11 or Wayland): Qt's tray, the session bus's
// notification service, xdg-open through QDesktopServices, the XDG folders, the launcher-entry API
// for counts on launchers.
class TFreedesktopServices : public TDesktopServices
{
public:
    TFreedesktopServices();
    ~TFreedesktopServices() override;

    bool IsSystemTrayAvailable() const override;
    bool OpenInDefaultBrowser(const QByteArray &Address, bool Minimized = false) override;
    bool OpenSiteAddress(const QByteArray &Address, bool Minimized = false) override;
    bool OpenFolder(const QString &Path) override;
    bool SendDesktopNotification(const QString &Title, const QString &Text, int Milliseconds,
                                 std::function<void()> OnClicked = {},
                                 std::function<void(bool Shown)> OnShown = {}) override;
    bool HasNotificationService() override;
    bool SendNotice(TDesktopNotice Notice) override;
    QString SpecialFolderPath(TSpecialFolder Folder, bool Create = false) override;
    bool IsProgramAutostartEntry(const QString &Program) override;
    bool SetProgramAutostartEntry(bool On, const QString &Program, QString *Error = nullptr) override;
    bool HasDockFavorites() override;
    bool IsDockFavorite(const QString &DesktopId) override;
    bool AddDockFavorite(const QString &DesktopId) override;
    bool RemoveDockFavorite(const QString &DesktopId) override;
    void SetLauncherCount(const QString &DesktopId, int Count) override;
    bool RunningAsRoot() const override;
    bool WindowPositionsKnown() const override;
    void BringForward(QWidget *Window, const QByteArray &Token) override;
    TMsgResult ShowMessage(QWidget *Parent, TMsgKind Kind, const QString &Text,
                           TMsgButtons Buttons = TMsgButtons::Ok) override;
    int RunDialog(QDialog &Dialog) override;

private:
    // The folder the XDG rules name; empty when there is none.
    static QString FolderPath(TSpecialFolder Folder);

    std::unique_ptr<TDesktopNotifier> FNotifier;
    std::unique_ptr<TLauncherEntries> FLauncherEntries;
};
