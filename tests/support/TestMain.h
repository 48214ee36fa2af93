#pragma once

#include "support/PrivateBus.h"
#include "support/PrivateSession.h"

#include <QGuiApplication>
#include <QProcess>
#include <QString>

#include <functional>

// What a test's own desktop has: the address of its private D-Bus session bus and the name of its
// private X server, each empty when it was not asked for or could not be started.
struct TPrivateDesktop
{
    QString BusAddress;
    QString Display;
};

enum TPrivateDesktopPart
{
    PrivateBus = 1,
    PrivateXServer = 2
};

// A test's main() with a desktop of its own: starts the parts named (a session bus before anything
// asks for one; an X server, made the display of the process when it started), makes the application
// object (QApplication or QGuiApplication), runs Run, and stops what it started once the application object
// is gone. Returns Run's result.
template <class TApplication>
int RunOnPrivateDesktop(int argc, char **argv, int Parts,
                        const std::function<int(const TPrivateDesktop &)> &Run)
{
    TPrivateDesktop Desktop;
    QProcess Bus;
    QProcess XServer;
    if (Parts & PrivateBus)
        Desktop.BusAddress = StartPrivateSessionBus(Bus);
    if (Parts & PrivateXServer) {
        Desktop.Display = StartPrivateXServer(XServer);
        if (!Desktop.Display.isEmpty()) {
            qputenv("DISPLAY", Desktop.Display.toLatin1());
            qputenv("QT_QPA_PLATFORM", "xcb");
        }
    }
    int Result = 0;
    {
        TApplication App(argc, argv);
        Result = Run(Desktop);
    }
    StopPrivateXServer(XServer);
    StopPrivateSessionBus(Bus);
    return Result;
}
