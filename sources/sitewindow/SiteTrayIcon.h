#pragma once

#include <QIcon>
#include <QObject>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;
class TDesktopServices;
class TKestrunSite;

// The tray icon of one site window: the site's picture with the count of unread items, its menu
// ("Show" and "Close window") and the balloons it shows. The count also goes to the dock's entry of
// the site, and leaves it with the icon.
class TSiteTrayIcon : public QObject
{
    Q_OBJECT

public:
    // Learns whether a balloon or notification showed.
    using TShownReport = std::function<void(bool Shown)>;

    // Window: the site window the menu belongs to; Site (may be null) and Services must outlive
    // the icon. Hidden at first.
    TSiteTrayIcon(QWidget &Window, const TKestrunSite *Site, const QIcon &Picture,
                  TDesktopServices &Services);
    ~TSiteTrayIcon() override;
    TSiteTrayIcon(const TSiteTrayIcon &) = delete;
    TSiteTrayIcon &operator=(const TSiteTrayIcon &) = delete;

    QSystemTrayIcon *Icon() const { return FIcon.get(); }
    QMenu *Menu() const { return FMenu.get(); }
    QAction *ShowAction() const { return FShow; }
    QAction *CloseAction() const { return FClose; }

    void SetVisible(bool Visible);
    bool IsVisible() const;
    // A new picture of the site; the count stays on it.
    void SetPicture(const QIcon &Picture);
    // The page's title: the icon's tooltip is the window's caption, "Show" names the title, and a
    // count of unread items at its start goes on the picture and the dock.
    void TitleChanged(const QString &Title, const QString &Caption);
    void ShowUnreadCount(int Count);
    int UnreadCount() const { return FUnreadCount; }

    // On the icon, which is visible: a balloon in an XEmbed tray, otherwise a desktop
    // notification titled NotificationTitle. Change: the balloon tells of a change the monitor saw.
    void ShowBalloon(const QString &Title, const QString &Text, const QString &NotificationTitle, bool Change,
                     TShownReport Shown);

signals:
    // A click on the icon.
    void Clicked();
    void ShowChosen();
    void CloseChosen();
    // A click on the last balloon shown; Change as it was shown with.
    void BalloonClicked(bool Change);
    void BalloonShown(const QString &Title, const QString &Text);

private:
    const TKestrunSite *FSite;
    TDesktopServices &FServices;
    QIcon FPicture;
    int FUnreadCount = 0;
    bool FChangeBalloon = false; // the last balloon told of a change
    std::unique_ptr<QMenu> FMenu;
    QAction *FShow = nullptr;
    QAction *FClose = nullptr;
    std::unique_ptr<QSystemTrayIcon> FIcon;
};
