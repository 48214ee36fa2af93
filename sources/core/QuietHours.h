#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

// Do not disturb: while it is on, no site sends a notification or a change message. It lasts until
// the user turns it off, or until a time they picked. Made once for the program and handed to the
// site windows; tests make their own.
class TQuietHours : public QObject
{
    Q_OBJECT

public:
    explicit TQuietHours(QObject *Parent = nullptr);

    bool IsOn() const;
    // When it ends by itself; not valid while it lasts until turned off (or while it is off).
    QDateTime Until() const { return FUntil; }
    // Until: when it ends; not valid for until turned off. A time already past turns it off.
    void TurnOn(const QDateTime &Until = QDateTime());
    void TurnOff();

    // The stored form: empty when off, "on" until turned off, else the end as an ISO time in UTC.
    QString StoredText() const;
    // Anything else than the stored form, or an end already past, is off.
    void Restore(const QString &Stored);

    // The end of "for an hour" and of "until tomorrow" (8:00 the next morning), from Now.
    static QDateTime HourFrom(const QDateTime &Now);
    static QDateTime TomorrowMorningFrom(const QDateTime &Now);
    // The next time the clock shows Time after Now: today, or tomorrow when it has passed.
    static QDateTime NextTimeOfDay(const QDateTime &Now, QTime Time);

signals:
    // Turned on or off, by the user or because its time ended.
    void Changed();

private:
    void Set(bool On, const QDateTime &Until);
    void WatchEnd();

    bool FOn = false;
    QDateTime FUntil;
    QTimer FEnd;
};
