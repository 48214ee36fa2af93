#pragma once

#include <QObject>
#include <QUrl>

class QWebEngineNavigationRequest;
class TEmbeddedWB;

// A site window keeps to its site: a link the user clicks there that leads to another site opens
// in the user's default browser instead, and the window stays on its page. What the page does by
// itself stays in the window (redirects, forms, scripts, sign-in pages on other hosts), and so do
// the window's own loads, reloads and history.
//
// "Another site" is another site than the window's own and than that of the page shown: a sign-in
// page of another site that a redirect or a form brought in keeps its own links in the window, as
// a sign-in needs; a link from it to a third site goes out.
class TOtherSiteLinks : public QObject
{
    Q_OBJECT

public:
    // Watches View's page for as long as View lives (the object is a child of View). Site: the
    // site's own address. Links go out through View's desktop services.
    TOtherSiteLinks(TEmbeddedWB *View, QUrl Site);

private:
    void NavigationRequested(QWebEngineNavigationRequest &Request);

    TEmbeddedWB *FView;
    const QUrl FSite;
    // The link under the mouse pointer, as the page last told it; empty over anything else.
    QUrl FHovered;
};
