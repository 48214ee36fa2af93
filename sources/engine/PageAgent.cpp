#include "engine/PageAgent.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {

const QString ScriptName = QStringLiteral("kestrune-user-agent");

} // namespace

QString PageAgentScript(const QString &SiteAgent, const QList<TUserAgentRule> &Rules)
{
    QJsonArray Table;
    for (const TUserAgentRule &Rule : Rules)
        Table.append(QJsonArray{Rule.Host.toLower(), Rule.Agent});
    const QString Site = UsableUserAgent(SiteAgent) ? SiteAgent : QString();
    // Both go in as JSON: a user agent never becomes script.
    const QString Data =
        QString::fromUtf8(QJsonDocument(QJsonArray{Site, Table}).toJson(QJsonDocument::Compact));
    return QStringLiteral(R"((function () {
  var data = %1, agent = data[0], rules = data[1];
  var host = String(location.hostname).toLowerCase();
  for (var i = 0; !agent && i < rules.length; ++i)
    if (host === rules[i][0] || host.endsWith('.' + rules[i][0]))
      agent = rules[i][1];
  if (!agent)
    return;
  var define = function (name, value) {
    Object.defineProperty(Navigator.prototype, name, {get: function () { return value; }, configurable: true});
  };
  define('userAgent', agent);
  define('appVersion', agent.replace(/^Mozilla\//, ''));
  if (agent.indexOf('Chrome/') < 0)
    define('userAgentData', undefined);
})();)")
        .arg(Data);
}

TPageAgent::TPageAgent(QWebEnginePage *Page, const QString &SiteAgent, const QList<TUserAgentRule> &Rules)
    : QWebEngineUrlRequestInterceptor(Page), FSiteAgent(UsableUserAgent(SiteAgent) ? SiteAgent : QString()),
      FRules(Rules), FDefault(Page->profile()->httpUserAgent())
{}

void TPageAgent::Apply(QWebEnginePage *Page, const QString &SiteAgent, const QList<TUserAgentRule> &Rules)
{
    const QList<TPageAgent *> Earlier = Page->findChildren<TPageAgent *>(Qt::FindDirectChildrenOnly);
    Page->setUrlRequestInterceptor(nullptr);
    qDeleteAll(Earlier);
    QWebEngineScriptCollection &Scripts = Page->scripts();
    const QList<QWebEngineScript> Old = Scripts.find(ScriptName);
    for (const QWebEngineScript &Script : Old)
        Scripts.remove(Script);
    if (!UsableUserAgent(SiteAgent) && Rules.isEmpty())
        return;
    Page->setUrlRequestInterceptor(new TPageAgent(Page, SiteAgent, Rules));
    QWebEngineScript Script;
    Script.setName(ScriptName);
    Script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    Script.setWorldId(QWebEngineScript::MainWorld);
    Script.setRunsOnSubFrames(true);
    Script.setSourceCode(PageAgentScript(SiteAgent, Rules));
    Scripts.insert(Script);
}

void TPageAgent::interceptRequest(QWebEngineUrlRequestInfo &Info)
{
    // A document's own request counts by its address; what it loads, by the page it is for.
    const bool Document = Info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
                          Info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeSubFrame;
    const QString Host = (Document ? Info.requestUrl() : Info.firstPartyUrl()).host();
    const QString Agent = UserAgentFor(Host, FSiteAgent, FRules, FDefault);
    if (Agent != FDefault)
        Info.setHttpHeader(QByteArrayLiteral("User-Agent"), Agent.toLatin1());
}
