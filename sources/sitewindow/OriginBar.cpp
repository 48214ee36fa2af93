/*
 * Shows the bar only while the window's page has a web address of a site other than the window's
 * own, and refills it from the page's address each time that address changes. The site's own
 * address is fixed at construction, and the bar's button navigates back to it.
 */
#include "sitewindow/OriginBar.h"

#include "core/DesktopBrowser.h"
#include "core/SiteDomain.h"
#include "engine/EmbeddedWB.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QWebEnginePage>

namespace {

constexpr int LongestTitleShown = 40;

QString ShortTitle(const QString &Title)
{
    // A title longer than 40 characters keeps 39 and gains an ellipsis, so a 50-character title
    // shows as 40.
    return Title.size() <= LongestTitleShown ? Title : Title.left(LongestTitleShown - 1) + QChar(0x2026);
}

} // namespace

// FSite is derived from FSiteUrl in the initializer list. This works because FSiteUrl is declared
// before FSite and so is set first.
TOriginBar::TOriginBar(QWidget *Parent, TEmbeddedWB *View, QByteArray SiteUrl, const QString &SiteTitle)
    : QWidget(Parent), FView(View), FSiteUrl(std::move(SiteUrl)), FSite(SiteAddress(FSiteUrl))
{
    setObjectName(QStringLiteral("OriginBar"));
    auto *Layout = new QHBoxLayout(this);
    Layout->setContentsMargins(6, 1, 4, 1);
    Layout->setSpacing(6);
    FlblSecurity = new QLabel(this);
    FlblSecurity->setObjectName(QStringLiteral("lblSecurity"));
    Layout->addWidget(FlblSecurity);
    FlblOrigin = new QLabel(this);
    FlblOrigin->setObjectName(QStringLiteral("lblOrigin"));
    FlblOrigin->setTextFormat(Qt::PlainText);
    FlblOrigin->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Layout->addWidget(FlblOrigin, 1);
    FbtnBack = new QToolButton(this);
    FbtnBack->setObjectName(QStringLiteral("btnBackToSite"));
    FbtnBack->setText(QStringLiteral("Back to %1").arg(ShortTitle(SiteTitle)));
    FbtnBack->setToolTip(QStringLiteral("Open %1 again").arg(FSite.toDisplayString()));
    FbtnBack->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    FbtnBack->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FbtnBack->setAutoRaise(true);
    Layout->addWidget(FbtnBack);
    connect(FbtnBack, &QToolButton::clicked, this, [this] { FView->Navigate(FSiteUrl); });

    hide();
    connect(FView->page(), &QWebEnginePage::urlChanged, this, &TOriginBar::PageAddressChanged);
    // The page may already show another site's address before the bar exists, so the current
    // address is checked once after connecting.
    PageAddressChanged(FView->url());
}

void TOriginBar::PageAddressChanged(const QUrl &Page)
{
    if (!IsWebAddress(Page.toEncoded()) || SameSite(Page, FSite)) {
        hide();
        return;
    }
    FlblOrigin->setText(OriginText(Page));
    if (Page.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        const QIcon Lock = QIcon::fromTheme(QStringLiteral("channel-secure-symbolic"),
                                            QIcon::fromTheme(QStringLiteral("security-high")));
        // With neither themed icon available, the state is written as text instead.
        if (Lock.isNull())
            FlblSecurity->setText(QStringLiteral("Secure"));
        else
            FlblSecurity->setPixmap(Lock.pixmap(style()->pixelMetric(QStyle::PM_SmallIconSize)));
        // Set in both branches, so the state is announced whether the label holds a picture or
        // text. setText and setPixmap each replace the other's content.
        FlblSecurity->setAccessibleName(QStringLiteral("Secure"));
        FlblSecurity->setToolTip(QStringLiteral("The connection to this site is encrypted (https)."));
    } else {
        FlblSecurity->setText(QStringLiteral("Not secure"));
        FlblSecurity->setAccessibleName(FlblSecurity->text());
        FlblSecurity->setToolTip(QStringLiteral("The connection to this site is not encrypted."));
    }
    show();
}
