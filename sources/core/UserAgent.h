#pragma once

#include <QList>
#include <QString>

// What pages are told the browser is. The engine names itself in its user agent
// ("... QtWebEngine/6.4.2 Chrome/102...") and some sign-in pages refuse browsers that do: pages get
// the engine's user agent without that token, which is the Chrome the engine really is. A few
// sign-in pages refuse any embedded Chrome; a small table of rules gives their hosts another user
// agent. A site may set its own, which then counts for every page of its windows.

// The engine's user agent without its own product token.
QString PageUserAgent(const QString &EngineAgent);

struct TUserAgentRule
{
    // The host, and every host under it.
    QString Host;
    QString Agent;
};

// The built-in rules (listed in the README).
QList<TUserAgentRule> BuiltInUserAgentRules();

// The user agent for a page on Host: the site's own when it has one, else the first rule's whose
// host is Host or a domain above it, else Default.
QString UserAgentFor(const QString &Host, const QString &SiteAgent, const QList<TUserAgentRule> &Rules,
                     const QString &Default);

inline constexpr qsizetype MaxUserAgent = 512;
// A user agent that can go into a request's header: printable ASCII, at most MaxUserAgent
// characters, not blank.
bool UsableUserAgent(const QString &Agent);
