#include "desktop/DesktopNotification.h"

#include "KestruneVersion.h"
#include "desktop/DesktopServices.h"

#include "launcher/ActivationToken.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QImage>
#include <QMenu>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QVariantMap>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString AppId = QStringLiteral(KESTRUNE_APP_ID);
// The action a click on the notification itself invokes.
const QString DefaultAction = QStringLiteral("default");

template <typename T> bool Holds(const QVariant &Value)
{
    return Value.metaType() == QMetaType::fromType<T>();
}

// The picture of a notification, as the "image-data" hint carries it: width, height, bytes a row,
// alpha, bits a sample, samples a pixel and the RGBA bytes.
struct TNotificationImage
{
    QImage Image;
};

QDBusArgument &operator<<(QDBusArgument &Argument, const TNotificationImage &Picture)
{
    const QImage Image = Picture.Image.convertToFormat(QImage::Format_RGBA8888);
    Argument.beginStructure();
    Argument << qint32(Image.width()) << qint32(Image.height()) << qint32(Image.bytesPerLine()) << true
             << qint32(8) << qint32(4)
             << QByteArray(reinterpret_cast<const char *>(Image.constBits()), Image.sizeInBytes());
    Argument.endStructure();
    return Argument;
}

// Never read: the program only sends pictures.
const QDBusArgument &operator>>(const QDBusArgument &Argument, TNotificationImage &)
{
    return Argument;
}

// The largest side of a picture sent: the service shows it small, and the bus carries every byte.
constexpr int MaxImageSide = 64;

} // namespace

Q_DECLARE_METATYPE(TNotificationImage)

TDesktopNotifier::TDesktopNotifier(QObject *Parent) : QObject(Parent)
{
    qDBusRegisterMetaType<TNotificationImage>();
}

bool TDesktopNotifier::ServiceRuns() const
{
    const QDBusConnection Bus = QDBusConnection::sessionBus();
    const QDBusConnectionInterface *Names = Bus.isConnected() ? Bus.interface() : nullptr;
    if (!Names)
        return false;
    if (Names->isServiceRegistered(Service).value())
        return true;
    // A daemon the bus starts at the first notification (dunst, notification-daemon) counts.
    return Names->activatableServiceNames().value().contains(Service);
}

void TDesktopNotifier::Notify(const TDesktopNotice &Message)
{
    QDBusMessage Call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    QVariantMap Hints;
    Hints.insert(QStringLiteral("desktop-entry"),
                 Message.DesktopEntry.isEmpty() ? AppId : Message.DesktopEntry);
    if (!Message.Image.isNull()) {
        QImage Picture = Message.Image;
        if (Picture.width() > MaxImageSide || Picture.height() > MaxImageSide)
            Picture =
                Picture.scaled(MaxImageSide, MaxImageSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        Hints.insert(QStringLiteral("image-data"), QVariant::fromValue(TNotificationImage{Picture}));
    }
    const QString Body = FBodyMarkup == TMarkup::Yes ? Message.Text.toHtmlEscaped() : Message.Text;
    QStringList Actions;
    if (Message.OnClicked)
        Actions << DefaultAction << QStringLiteral("Show");
    Call << QStringLiteral("Kestrune") << 0u << AppId << Message.Title << Body << Actions << Hints
         << qint32(Message.Milliseconds);
    // Nobody waits for the answer: a service that is missing or slow changes nothing here.
    const QDBusPendingCall Pending = QDBusConnection::sessionBus().asyncCall(Call, AnswerTimeout);
    if (!Message.OnClicked && !Message.OnDismissed && !Message.OnShown)
        return;
    // The answer names the notification that a click will name; without one nothing showed.
    auto *Watcher = new QDBusPendingCallWatcher(Pending, this);
    TDesktopNotice Kept = Message;
    Kept.Image = QImage();
    connect(Watcher, &QDBusPendingCallWatcher::finished, this,
            [this, Kept = std::move(Kept)](QDBusPendingCallWatcher *Done) {
                Done->deleteLater();
                const QDBusMessage Reply = Done->reply();
                const bool Taken = Reply.type() == QDBusMessage::ReplyMessage &&
                                   Reply.arguments().size() == 1 &&
                                   Holds<uint>(Reply.arguments().constFirst());
                if (Taken && (Kept.OnClicked || Kept.OnDismissed))
                    Await(Reply.arguments().constFirst().toUInt(), Kept);
                if (Kept.OnShown)
                    Kept.OnShown(Taken);
            });
}

void TDesktopNotifier::Await(uint Id, const TDesktopNotice &Message)
{
    // A service may hand out an id again once its notification has gone.
    FAwaiting.removeIf([Id](const TAwaiting &Known) { return Known.Id == Id; });
    if (FAwaiting.size() >= MaxAwaitingClick)
        FAwaiting.removeFirst();
    FAwaiting.append({Id, Message.OnClicked, Message.OnDismissed, QByteArray()});
}

TDesktopNotifier::TAwaiting *TDesktopNotifier::Awaiting(uint Id)
{
    for (TAwaiting &Known : FAwaiting) {
        if (Known.Id == Id)
            return &Known;
    }
    return nullptr;
}

void TDesktopNotifier::ServiceActivationToken(const QDBusMessage &Signal)
{
    const QList<QVariant> Arguments = Signal.arguments();
    if (Arguments.size() != 2 || !Holds<uint>(Arguments[0]) || !Holds<QString>(Arguments[1]))
        return;
    const QByteArray Token = Arguments[1].toString().toUtf8();
    TAwaiting *Known = Awaiting(Arguments[0].toUInt());
    if (Known && ActivationTokenUsable(std::string_view(Token.constData(), size_t(Token.size()))))
        Known->Token = Token;
}

void TDesktopNotifier::ServiceActionInvoked(const QDBusMessage &Signal)
{
    const QList<QVariant> Arguments = Signal.arguments();
    if (Arguments.size() != 2 || !Holds<uint>(Arguments[0]) || !Holds<QString>(Arguments[1]) ||
        Arguments[1].toString() != DefaultAction)
        return;
    const TAwaiting *Known = Awaiting(Arguments[0].toUInt());
    if (!Known || !Known->OnClicked)
        return;
    // The handler may send a notification of its own meanwhile.
    const std::function<void(const QByteArray &)> Run = Known->OnClicked;
    const QByteArray Token = Known->Token;
    Run(Token);
}

void TDesktopNotifier::ServiceNotificationClosed(const QDBusMessage &Signal)
{
    const QList<QVariant> Arguments = Signal.arguments();
    if (Arguments.isEmpty() || !Holds<uint>(Arguments[0]))
        return;
    const uint Id = Arguments[0].toUInt();
    // Reason 2: the user closed it.
    constexpr uint Dismissed = 2;
    std::function<void()> OnDismissed;
    if (const TAwaiting *Known = Awaiting(Id);
        Known && Arguments.size() >= 2 && Holds<uint>(Arguments[1]) && Arguments[1].toUInt() == Dismissed)
        OnDismissed = Known->OnDismissed;
    FAwaiting.removeIf([Id](const TAwaiting &Known) { return Known.Id == Id; });
    if (OnDismissed)
        OnDismissed();
}

bool TDesktopNotifier::Send(TDesktopNotice Notice)
{
    QDBusConnection Bus = QDBusConnection::sessionBus();
    if (!Bus.isConnected()) {
        if (Notice.OnShown)
            QMetaObject::invokeMethod(
                this, [OnShown = std::move(Notice.OnShown)] { OnShown(false); }, Qt::QueuedConnection);
        return false;
    }
    if ((Notice.OnClicked || Notice.OnDismissed) && !FListening) {
        // Before the first notification goes out, so that no click on it can come first. Only the
        // owner of the service's name is heard.
        FListening = Bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                                 SLOT(ServiceActionInvoked(QDBusMessage))) &&
                     Bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                                 SLOT(ServiceNotificationClosed(QDBusMessage))) &&
                     Bus.connect(Service, Path, Interface, QStringLiteral("ActivationToken"), this,
                                 SLOT(ServiceActivationToken(QDBusMessage)));
    }
    FWaiting.append(std::move(Notice));
    if (FBodyMarkup == TMarkup::Asking)
        return true;
    if (FBodyMarkup != TMarkup::Unknown) {
        for (const TDesktopNotice &Message : std::exchange(FWaiting, {}))
            Notify(Message);
        return true;
    }
    FBodyMarkup = TMarkup::Asking;
    const QDBusMessage Ask =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("GetCapabilities"));
    auto *Watcher = new QDBusPendingCallWatcher(Bus.asyncCall(Ask, 5000), this);
    connect(Watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *Done) {
        const QDBusPendingReply<QStringList> Reply = *Done;
        const bool Answered = !Reply.isError();
        FBodyMarkup =
            Answered && Reply.value().contains(QStringLiteral("body-markup")) ? TMarkup::Yes : TMarkup::No;
        for (const TDesktopNotice &Message : std::exchange(FWaiting, {}))
            Notify(Message);
        // Without an answer these went out plain; the next message asks again.
        if (!Answered)
            FBodyMarkup = TMarkup::Unknown;
        Done->deleteLater();
    });
    return true;
}

bool TrayIconGoesOverDBus(QSystemTrayIcon &Icon)
{
    // Qt gives a popup menu a platform menu on this desktop only when a tray icon hands it to a
    // StatusNotifierItem host (Qt's QDBusPlatformMenu); an XEmbed tray pops the QMenu up itself.
    QMenu *Menu = Icon.contextMenu();
    return Menu && Menu->platformMenu();
}

TBalloonWay BalloonWay(bool TrayAvailable, QSystemTrayIcon &Icon)
{
    if (!TrayAvailable)
        return TBalloonWay::DesktopNotification;
    if (!Icon.isVisible())
        return TBalloonWay::Nowhere;
    // A host shows Qt's balloon as a notification too, but one that cannot be clicked, that shows
    // markup in a title as markup, and whose clicks Qt reports for every notification on the bus.
    return TrayIconGoesOverDBus(Icon) ? TBalloonWay::DesktopNotification : TBalloonWay::TrayBalloon;
}

bool ShowTrayBalloon(TDesktopServices &Services, bool TrayAvailable, QSystemTrayIcon &Icon,
                     QSystemTrayIcon::MessageIcon Kind, const QString &Title, const QString &Text,
                     const QString &NotificationTitle, std::function<void()> OnClicked,
                     std::function<void(bool Shown)> OnShown)
{
    const std::function<void(bool Shown)> Report = std::move(OnShown);
    switch (BalloonWay(TrayAvailable, Icon)) {
    case TBalloonWay::TrayBalloon:
        // Qt tells nothing of its balloon: beside an icon in the tray, it shows.
        Icon.showMessage(Title, Text, Kind, 3000);
        if (Report)
            Report(true);
        return true;
    case TBalloonWay::DesktopNotification:
        Services.SendDesktopNotification(NotificationTitle, Text, 3000, std::move(OnClicked), Report);
        break;
    case TBalloonWay::Nowhere:
        if (Report)
            Report(false);
        break;
    }
    return false;
}

std::function<void(bool Shown)> ReportOnce(std::function<void(bool Shown)> Report)
{
    struct TOnce
    {
        std::function<void(bool Shown)> Report;
        ~TOnce()
        {
            if (Report)
                Report(false);
        }
    };
    auto Once = std::make_shared<TOnce>();
    Once->Report = std::move(Report);
    return [Once](bool Shown) {
        if (const std::function<void(bool)> Report = std::exchange(Once->Report, {}))
            Report(Shown);
    };
}

QString TrayMenuText(const QString &Shown, bool OverDBus)
{
    QString Text = Shown;
    if (!OverDBus)
        return Text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // Qt hands the text over with its first '&' turned into '_' and all else as it is; the host
    // shows "__" as '_' and takes a single '_' for the access-key mark. The first '&', doubled,
    // becomes "_&": an '&' that is the access key.
    Text.replace(QLatin1Char('_'), QStringLiteral("__"));
    if (const qsizetype First = Text.indexOf(QLatin1Char('&')); First >= 0)
        Text.insert(First, QLatin1Char('&'));
    return Text;
}

QString TrayMenuShownText(const QString &Text, bool OverDBus)
{
    QString Shown = Text;
    if (!OverDBus)
        return Shown.replace(QStringLiteral("&&"), QStringLiteral("&"));
    if (const qsizetype First = Shown.indexOf(QStringLiteral("&&")); First >= 0)
        Shown.remove(First, 1);
    return Shown.replace(QStringLiteral("__"), QStringLiteral("_"));
}
