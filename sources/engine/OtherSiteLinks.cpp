#include "engine/OtherSiteLinks.h"

#include "core/DesktopBrowser.h"
#include "core/SiteDomain.h"
#include "desktop/DesktopServices.h"
#include "engine/EmbeddedWB.h"
#include "engine/UserInput.h"

#include <QWebEngineNavigationRequest>
#include <QWebEnginePage>

TOtherSiteLinks::TOtherSiteLinks(TEmbeddedWB *View, QUrl Site)
    : QObject(View), FView(View), FSite(std::move(Site))
{
    connect(View->page(), &QWebEnginePage::linkHovered, this,
            [this](const QString &Url) { FHovered = QUrl(Url); });
    connect(View->page(), &QWebEnginePage::navigationRequested, this, &TOtherSiteLinks::NavigationRequested);
}

void TOtherSiteLinks::NavigationRequested(QWebEngineNavigationRequest &Request)
{
    if (Request.navigationType() != QWebEngineNavigationRequest::LinkClickedNavigation ||
        !Request.isMainFrame())
        return;
    const QUrl Target = Request.url();
    if (!IsWebAddress(Target.toEncoded()) || SameSite(Target, FSite) || SameSite(Target, FView->url()))
        return;
    // The engine names a script's navigation a link as well (a button's "location = ..."): only a
    // link the user just pressed, and the one under the pointer, is the user's link.
    if (!TUserInputClock::RecentInput(FView) || Target != FHovered)
        return;
    Request.reject();
    FView->Services().OpenInDefaultBrowser(Target.toEncoded());
}
