#pragma once

#include <QByteArray>
#include <QUrl>
#include <QWidget>

class QLabel;
class QToolButton;
class TEmbeddedWB;

// The thin bar above a site window's page that shows while the page is one of another site (a
// sign-in page a redirect or a form took the window to): where the page comes from, whether the
// connection is encrypted, and a button that takes the window back to the site's own address. It
// hides as soon as the page is of the site again.
class TOriginBar : public QWidget
{
    Q_OBJECT

public:
    // View: the window's page, which must outlive the bar. SiteUrl: the site's address as its record
    // has it; SiteTitle names the site on the button.
    TOriginBar(QWidget *Parent, TEmbeddedWB *View, QByteArray SiteUrl, const QString &SiteTitle);

    QLabel *lblOrigin() const { return FlblOrigin; }
    QLabel *lblSecurity() const { return FlblSecurity; }
    QToolButton *btnBackToSite() const { return FbtnBack; }

private:
    void PageAddressChanged(const QUrl &Page);

    TEmbeddedWB *FView;
    const QByteArray FSiteUrl;
    const QUrl FSite;
    QLabel *FlblSecurity = nullptr;
    QLabel *FlblOrigin = nullptr;
    QToolButton *FbtnBack = nullptr;
};
