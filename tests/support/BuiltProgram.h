#pragma once

#include <QString>

// The program as built in this build tree: the launcher, with the body beside it.
inline QString BuiltProgram()
{
    return qEnvironmentVariable("KESTRUNE_TEST_BINARY_DIR") + QStringLiteral("/sources/kestrune");
}
