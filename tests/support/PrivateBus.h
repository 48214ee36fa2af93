#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryFile>

// Starts a D-Bus session bus of the test's own and makes it the session bus of the process: call it
// before anything asks for the session bus. Returns its address, or an empty text when dbus-daemon
// is missing or gave no address within 20 s. The bus starts no services of the machine's on demand
// (a notification daemon that happens to be installed would answer in place of the test's own).
inline QString StartPrivateSessionBus(QProcess &Bus)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        return QString();
    QTemporaryFile Config(QDir::tempPath() + QStringLiteral("/kestrune-bus-XXXXXX.conf"));
    if (!Config.open() ||
        Config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig>\n"
                     "  <type>session</type>\n"
                     "  <keep_umask/>\n"
                     "  <listen>unix:tmpdir=/tmp</listen>\n"
                     "  <auth>EXTERNAL</auth>\n"
                     "  <policy context=\"default\">\n"
                     "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                     "    <allow eavesdrop=\"true\"/>\n"
                     "    <allow own=\"*\"/>\n"
                     "  </policy>\n"
                     "</busconfig>\n") < 0 ||
        !Config.flush())
        return QString();
    Bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--config-file=") + Config.fileName(), QStringLiteral("--nofork"),
               QStringLiteral("--print-address=1")});
    if (!Bus.waitForStarted(10000))
        return QString();
    QDeadlineTimer Deadline(20000);
    QByteArray Line;
    while (!Line.contains('\n') && !Deadline.hasExpired() && Bus.state() == QProcess::Running) {
        Bus.waitForReadyRead(200);
        Line += Bus.readAllStandardOutput();
    }
    if (!Line.contains('\n'))
        return QString();
    qputenv("DBUS_SESSION_BUS_ADDRESS", Line.trimmed());
    return QString::fromLatin1(Line.trimmed());
}

inline void StopPrivateSessionBus(QProcess &Bus)
{
    if (Bus.state() == QProcess::Running) {
        Bus.terminate();
        if (!Bus.waitForFinished(5000))
            Bus.kill();
    }
}
