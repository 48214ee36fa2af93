#pragma once

#include <QProcess>
#include <QString>

// The program as built in this build tree: the launcher, with the body beside it.
inline QString BuiltProgram()
{
    return qEnvironmentVariable("KESTRUNE_TEST_BINARY_DIR") + QStringLiteral("/sources/kestrune");
}

// Ends a program that a test started: asked to stop, then killed when it does not within 15 s.
inline void EndProgram(QProcess &Running)
{
    if (Running.state() == QProcess::NotRunning)
        return;
    Running.terminate();
    if (!Running.waitForFinished(15000)) {
        Running.kill();
        Running.waitForFinished(5000);
    }
}
