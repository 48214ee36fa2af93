#pragma once

#include "core/UserAgent.h"

#include <QList>
#include <QString>
#include <QWebEngineUrlRequestInterceptor>

class QWebEnginePage;

// The user agent a page's requests and scripts see: the site's own when it has one, else that of
// the rule for the page's host, else the profile's (UserAgentFor). The header goes with each request
// of the page; navigator.userAgent is set in every document before its scripts run.
class TPageAgent : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    // Installs the agent on Page (its child), replacing an earlier one.
    static void Apply(QWebEnginePage *Page, const QString &SiteAgent, const QList<TUserAgentRule> &Rules);

    void interceptRequest(QWebEngineUrlRequestInfo &Info) override;

private:
    TPageAgent(QWebEnginePage *Page, const QString &SiteAgent, const QList<TUserAgentRule> &Rules);

    QString FSiteAgent;
    QList<TUserAgentRule> FRules;
    QString FDefault;
};

// The script that sets navigator.userAgent in a document as UserAgentFor does for its host.
QString PageAgentScript(const QString &SiteAgent, const QList<TUserAgentRule> &Rules);
