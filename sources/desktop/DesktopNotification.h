#pragma once

#include "desktop/DesktopServices.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <utility>

class QDBusMessage;

// Desktop notifications through the session's org.freedesktop.Notifications service. Nothing
// waits for the service: a missing or slow one changes nothing for the program.
class TDesktopNotifier : public QObject
{
    Q_OBJECT

public:
    // Notifications whose click is still awaited; past this the oldest is forgotten.
    static constexpr int MaxAwaitingClick = 64;
    // A notification the service has not taken within this did not show.
    static constexpr int AnswerTimeout = 5000;

    explicit TDesktopNotifier(QObject *Parent = nullptr);

    // False when there is no session bus. Its OnClicked runs when the user clicks the notification
    // and OnDismissed when the user closes it, as long as the service has not closed it otherwise;
    // OnShown runs later, once, with whether the service took it.
    bool Send(TDesktopNotice Notice);
    // Whether the service's name has an owner on the session bus, or the bus can start one.
    bool ServiceRuns() const;

private slots:
    // The service's signals, read from the bare message: nothing in them is taken on trust.
    void ServiceActionInvoked(const QDBusMessage &Signal);
    void ServiceNotificationClosed(const QDBusMessage &Signal);
    void ServiceActivationToken(const QDBusMessage &Signal);

private:
    struct TAwaiting
    {
        uint Id = 0;
        std::function<void(const QByteArray &Token)> OnClicked;
        std::function<void()> OnDismissed;
        // The token the service gave just before the click it goes with.
        QByteArray Token;
    };
    enum class TMarkup
    {
        Unknown,
        Asking,
        Yes,
        No
    };
    void Notify(const TDesktopNotice &Message);
    void Await(uint Id, const TDesktopNotice &Message);
    TAwaiting *Awaiting(uint Id);

    // Whether the service reads the body as markup, asked once per run. Titles of sites and of
    // pages' notifications are plain text and must show as such.
    TMarkup FBodyMarkup = TMarkup::Unknown;
    QList<TDesktopNotice> FWaiting;
    bool FListening = false;
    // Oldest first.
    QList<TAwaiting> FAwaiting;
};

// Where a balloon of a tray icon shows now.
enum class TBalloonWay
{
    TrayBalloon,         // Qt's balloon beside the icon in an XEmbed tray
    DesktopNotification, // no tray; or a StatusNotifierItem host, which shows balloons as notifications
    Nowhere,             // the icon is not in the tray: the balloon has no visible effect
};
TBalloonWay BalloonWay(bool TrayAvailable, QSystemTrayIcon &Icon);

// Shows a balloon of Icon where it shows now: Qt's balloon beside the icon (true), or a desktop
// notification titled NotificationTitle whose click runs OnClicked, or nothing. OnShown, when given,
// learns which: shown by Qt's balloon, by the service once it has taken it, or not at all.
bool ShowTrayBalloon(TDesktopServices &Services, bool TrayAvailable, QSystemTrayIcon &Icon,
                     QSystemTrayIcon::MessageIcon Kind, const QString &Title, const QString &Text,
                     const QString &NotificationTitle, std::function<void()> OnClicked,
                     std::function<void(bool Shown)> OnShown = {});

// Report, made to run once: with the answer when one is given, or with false once the last copy
// goes without one (nobody took the notification it is about).
std::function<void(bool Shown)> ReportOnce(std::function<void(bool Shown)> Report);

// Whether Qt hands the icon and its menu to a StatusNotifierItem host over D-Bus, rather than to an
// XEmbed tray. Known from the moment the icon has its context menu.
bool TrayIconGoesOverDBus(QSystemTrayIcon &Icon);

// The text of a tray menu entry that shows Shown exactly, in a menu that goes over D-Bus or not;
// and back.
QString TrayMenuText(const QString &Shown, bool OverDBus);
QString TrayMenuShownText(const QString &Text, bool OverDBus);
