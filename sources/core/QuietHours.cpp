#include "core/QuietHours.h"

#include <algorithm>

namespace {

const QString OnWord = QStringLiteral("on");
// The end is looked at again at least this often: a timer cannot wait for weeks, and the clock
// may jump (a suspended machine wakes).
constexpr int LongestWait = 60 * 1000;

} // namespace

TQuietHours::TQuietHours(QObject *Parent) : QObject(Parent)
{
    FEnd.setSingleShot(true);
    connect(&FEnd, &QTimer::timeout, this, &TQuietHours::WatchEnd);
}

bool TQuietHours::IsOn() const
{
    return FOn && (!FUntil.isValid() || QDateTime::currentDateTimeUtc() < FUntil);
}

void TQuietHours::TurnOn(const QDateTime &Until)
{
    if (Until.isValid() && Until <= QDateTime::currentDateTimeUtc())
        Set(false, QDateTime());
    else
        Set(true, Until.isValid() ? Until.toUTC() : QDateTime());
}

void TQuietHours::TurnOff()
{
    Set(false, QDateTime());
}

void TQuietHours::Set(bool On, const QDateTime &Until)
{
    const bool Changing = On != FOn || Until != FUntil;
    FOn = On;
    FUntil = Until;
    FEnd.stop();
    if (FOn && FUntil.isValid())
        WatchEnd();
    if (Changing)
        emit Changed();
}

void TQuietHours::WatchEnd()
{
    if (!FOn || !FUntil.isValid())
        return;
    const qint64 Left = QDateTime::currentDateTimeUtc().msecsTo(FUntil);
    if (Left <= 0) {
        FOn = false;
        FUntil = QDateTime();
        emit Changed();
        return;
    }
    FEnd.start(int(std::min<qint64>(Left, LongestWait)));
}

QString TQuietHours::StoredText() const
{
    if (!IsOn())
        return QString();
    return FUntil.isValid() ? FUntil.toString(Qt::ISODate) : OnWord;
}

void TQuietHours::Restore(const QString &Stored)
{
    if (Stored == OnWord) {
        TurnOn();
        return;
    }
    // Only a full date and time with its zone: a time without one would move with the machine's.
    const QDateTime Until = QDateTime::fromString(Stored, Qt::ISODate);
    if (Stored.size() <= 64 && Until.isValid() && Until.timeSpec() != Qt::LocalTime)
        TurnOn(Until);
    else
        TurnOff();
}

QDateTime TQuietHours::HourFrom(const QDateTime &Now)
{
    return Now.addSecs(60 * 60);
}

QDateTime TQuietHours::TomorrowMorningFrom(const QDateTime &Now)
{
    const QDateTime Local = Now.toLocalTime();
    return QDateTime(Local.date().addDays(1), QTime(8, 0));
}

QDateTime TQuietHours::NextTimeOfDay(const QDateTime &Now, QTime Time)
{
    const QDateTime Local = Now.toLocalTime();
    QDateTime Next(Local.date(), Time);
    if (Next <= Local)
        Next = QDateTime(Local.date().addDays(1), Time);
    return Next;
}
