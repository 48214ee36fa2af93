/*
 * Publishes counts on launchers over the session bus. SetCount keeps FCounts up to date, registers
 * or unregisters this object at the launcher's checksum path, and sends Update from that path.
 * Query reads FCounts back for the path it was asked on. FCounts holds only counts above zero, and
 * a path stays registered while any launcher in it maps there. The streaming operators and the
 * meta types registered in the constructor let QtDBus send Query's answer as a(sa{sv}).
 */
#include "desktop/LauncherEntries.h"

#include "core/CRC32unit.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>

#include <algorithm>

namespace {

const QString PathPrefix = QStringLiteral("/com/canonical/unity/launcherentry/");
const QString DesktopSuffix = QStringLiteral(".desktop");
// A file name's limit on Linux file systems.
constexpr qsizetype MaxDesktopIdBytes = 255;

bool IsControl(QChar C)
{
    const char16_t U = C.unicode();
    // Refuses the C0 controls, DEL and the C1 range.
    return U < 0x20 || (U >= 0x7f && U <= 0x9f);
}

} // namespace

const QString TLauncherEntries::Interface = QStringLiteral("com.canonical.Unity.LauncherEntry");

QDBusArgument &operator<<(QDBusArgument &Argument, const TLauncherEntryState &Entry)
{
    Argument.beginStructure();
    Argument << Entry.AppUri << Entry.Properties;
    Argument.endStructure();
    return Argument;
}

const QDBusArgument &operator>>(const QDBusArgument &Argument, TLauncherEntryState &Entry)
{
    Argument.beginStructure();
    Argument >> Entry.AppUri >> Entry.Properties;
    Argument.endStructure();
    return Argument;
}

TLauncherEntries::TLauncherEntries(QObject *Parent) : QObject(Parent)
{
    qDBusRegisterMetaType<TLauncherEntryState>();
    qDBusRegisterMetaType<QList<TLauncherEntryState>>();
}

TLauncherEntries::~TLauncherEntries()
{
    if (FCounts.isEmpty() || !QCoreApplication::instance())
        return;
    // The keys are copied first, because SetCount removes entries from FCounts during the loop.
    const QList<QString> Shown = FCounts.keys();
    for (const QString &DesktopId : Shown)
        SetCount(DesktopId, 0);
}

bool TLauncherEntries::IsDesktopId(const QString &DesktopId)
{
    if (DesktopId.size() <= DesktopSuffix.size() || !DesktopId.endsWith(DesktopSuffix) ||
        !DesktopId.isValidUtf16() || DesktopId.contains(QLatin1Char('/')) ||
        std::any_of(DesktopId.cbegin(), DesktopId.cend(), IsControl))
        return false;
    // The length is measured in UTF-8 bytes, and only after the cheaper checks pass; "x.desktop"
    // passes, but ".desktop" alone fails the size check.
    return DesktopId.toUtf8().size() <= MaxDesktopIdBytes;
}

QString TLauncherEntries::AppUri(const QString &DesktopId)
{
    return QStringLiteral("application://") + DesktopId;
}

QString TLauncherEntries::ObjectPath(const QString &DesktopId)
{
    // The checksum is written in decimal, so the path holds only characters that object paths
    // allow; different ids can share a path.
    return PathPrefix + QString::number(CRC32(AppUri(DesktopId).toUtf8()));
}

QVariantMap TLauncherEntries::Properties(qint64 Count)
{
    // Docks read the count as a 64-bit integer; GNOME's ignores any other type.
    return {{QStringLiteral("count"), QVariant::fromValue<qint64>(Count)},
            {QStringLiteral("count-visible"), Count > 0}};
}

void TLauncherEntries::SetCount(const QString &DesktopId, int Count)
{
    // A negative count shows as none, and a call that would change nothing sends nothing.
    const qint64 Shown = qMax(Count, 0);
    if (!IsDesktopId(DesktopId) || this->Count(DesktopId) == Shown)
        return;
    QDBusConnection Bus = QDBusConnection::sessionBus();
    if (!Bus.isConnected())
        return;
    const QString Path = ObjectPath(DesktopId);
    if (Shown > 0) {
        FCounts.insert(DesktopId, Shown);
        // Our own object may stand there already for another URI of the same checksum.
        if (!Bus.objectRegisteredAt(Path))
            Bus.registerObject(Path, this, QDBusConnection::ExportScriptableSlots);
    } else {
        FCounts.remove(DesktopId);
        // The path is freed only when no remaining launcher maps to it, because one object serves
        // every launcher that shares a path.
        const QList<QString> Others = FCounts.keys();
        if (std::none_of(Others.cbegin(), Others.cend(),
                         [&Path](const QString &Other) { return ObjectPath(Other) == Path; }))
            Bus.unregisterObject(Path);
    }
    // Update goes out even when the count drops to zero, with count-visible false, so docks drop
    // the badge.
    QDBusMessage Update = QDBusMessage::createSignal(Path, Interface, QStringLiteral("Update"));
    Update << AppUri(DesktopId) << Properties(Shown);
    Bus.send(Update);
}

QList<TLauncherEntryState> TLauncherEntries::Query() const
{
    // A direct call lists every launcher; a call over the bus lists only those whose path matches
    // the one it was asked on.
    const bool FromBus = calledFromDBus();
    const QString Path = FromBus ? message().path() : QString();
    QList<TLauncherEntryState> Entries;
    for (auto Entry = FCounts.cbegin(); Entry != FCounts.cend(); ++Entry) {
        if (!FromBus || ObjectPath(Entry.key()) == Path)
            Entries.append({AppUri(Entry.key()), Properties(Entry.value())});
    }
    return Entries;
}
