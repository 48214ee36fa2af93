#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QtTest>

// The desktop's StatusNotifierWatcher: a host is there, and every item that registers is told.
// It lives in a thread of its own, since Qt asks it for the host while the test's thread waits.
// It has to be on the bus before the first tray icon is made: Qt looks for it once per run.
class TStatusNotifierWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)

public:
    bool IsStatusNotifierHostRegistered() const { return true; }
    int ProtocolVersion() const { return 0; }
    QStringList RegisteredStatusNotifierItems() const { return {}; }

public slots:
    void RegisterStatusNotifierItem(const QString &Service, const QDBusMessage &Message)
    {
        // An item may name itself by its path; then the bus name is the caller's.
        emit ItemRegistered(Service.startsWith(QLatin1Char('/')) ? Message.service() : Service);
    }
    void RegisterStatusNotifierHost(const QString &Service) { Q_UNUSED(Service); }

signals:
    void ItemRegistered(const QString &Service);
};

// The stand-in watcher as a desktop's tray host offers it: on a thread and a bus connection of its
// own (the test's thread waits for Qt's calls to the items). Start it before the first tray icon: Qt
// looks for the watcher once per run. OnItem hears each item that registers, on Context's thread.
class TTestTrayHost
{
public:
    ~TTestTrayHost() { Stop(); }

    bool Start(const QString &BusAddress, QObject *Context,
               std::function<void(const QString &Service)> OnItem)
    {
        FThread.start();
        FWatcher = new TStatusNotifierWatcher;
        FWatcher->moveToThread(&FThread);
        QObject::connect(FWatcher, &TStatusNotifierWatcher::ItemRegistered, Context, std::move(OnItem));
        QDBusConnection Watcher = QDBusConnection::connectToBus(BusAddress, QStringLiteral("watcher"));
        return Watcher.registerObject(QStringLiteral("/StatusNotifierWatcher"), FWatcher,
                                      QDBusConnection::ExportAllSlots |
                                          QDBusConnection::ExportAllProperties) &&
               Watcher.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }

    void Stop()
    {
        if (FWatcher) {
            QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
            QMetaObject::invokeMethod(FWatcher, &QObject::deleteLater);
            FWatcher = nullptr;
        }
        FThread.quit();
        FThread.wait(10000);
    }

private:
    QThread FThread;
    TStatusNotifierWatcher *FWatcher = nullptr;
};

// Qt answers in this very thread: every call to the program's own items goes out without waiting.
// An empty message when no answer came within Timeout.
inline QDBusMessage CallWithoutBlocking(const QDBusMessage &Call, int Timeout = 10000)
{
    QDBusPendingCallWatcher Watcher(QDBusConnection::sessionBus().asyncCall(Call, Timeout));
    if (!QTest::qWaitFor([&Watcher] { return Watcher.isFinished(); }, Timeout + 1000))
        return QDBusMessage();
    return Watcher.reply();
}
