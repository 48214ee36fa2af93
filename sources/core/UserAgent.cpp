#include "core/UserAgent.h"

#include <QRegularExpression>

QString PageUserAgent(const QString &EngineAgent)
{
    static const QRegularExpression Token(QStringLiteral(" ?QtWebEngine/[^ ]*"));
    QString Agent = EngineAgent;
    Agent.remove(Token);
    return Agent.simplified();
}

QList<TUserAgentRule> BuiltInUserAgentRules()
{
    // Google's sign-in refuses embedded Chrome builds whatever they call themselves, and signs in a
    // Firefox on Linux.
    static const QString Firefox =
        QStringLiteral("Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0");
    return {{QStringLiteral("accounts.google.com"), Firefox}};
}

QString UserAgentFor(const QString &Host, const QString &SiteAgent, const QList<TUserAgentRule> &Rules,
                     const QString &Default)
{
    if (UsableUserAgent(SiteAgent))
        return SiteAgent;
    const QString Lower = Host.toLower();
    for (const TUserAgentRule &Rule : Rules) {
        if (Rule.Host.isEmpty())
            continue;
        if (Lower == Rule.Host || Lower.endsWith(QLatin1Char('.') + Rule.Host))
            return Rule.Agent;
    }
    return Default;
}

bool UsableUserAgent(const QString &Agent)
{
    if (Agent.trimmed().isEmpty() || Agent.size() > MaxUserAgent)
        return false;
    for (const QChar Char : Agent) {
        if (Char.unicode() < 0x20 || Char.unicode() > 0x7e)
            return false;
    }
    return true;
}
