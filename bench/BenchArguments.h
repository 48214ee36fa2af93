#pragma once

#include <QString>
#include <QStringList>

// The value after Name in Arguments, taken out with it; Default when Name is not there with a value.
inline QString TakeOptionValue(QStringList &Arguments, const QString &Name,
                               const QString &Default = QString())
{
    const qsizetype At = Arguments.indexOf(Name);
    if (At < 0 || At + 1 >= Arguments.size())
        return Default;
    const QString Value = Arguments[At + 1];
    Arguments.remove(At, 2);
    return Value;
}
