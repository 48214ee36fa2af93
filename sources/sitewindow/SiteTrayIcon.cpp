#include "sitewindow/SiteTrayIcon.h"

#include "core/KestruneClasses.h"
#include "core/RunTexts.h"
#include "core/SiteIdentity.h"
#include "desktop/DesktopNotification.h"
#include "desktop/DesktopServices.h"
#include "desktop/TrayIdentity.h"
#include "services/CountBadge.h"
#include "services/ShellLinks.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

TSiteTrayIcon::TSiteTrayIcon(QWidget &Window, const TKestrunSite *Site, const QIcon &Picture,
                             TDesktopServices &Services)
    : FSite(Site), FServices(Services), FPicture(Picture), FMenu(std::make_unique<QMenu>(&Window))
{
    FShow = FMenu->addAction(QStringLiteral("Show"));
    FMenu->setDefaultAction(FShow);
    FMenu->addSeparator();
    FClose = FMenu->addAction(QStringLiteral("Close window"));
    connect(FShow, &QAction::triggered, this, &TSiteTrayIcon::ShowChosen);
    connect(FClose, &QAction::triggered, this, &TSiteTrayIcon::CloseChosen);

    FIcon = std::make_unique<QSystemTrayIcon>(FPicture);
    FIcon->setToolTip(QApplication::applicationDisplayName());
    FIcon->setContextMenu(FMenu.get());
    // A bar tells this site's tray item from Kestrune's own by these; the id stays across runs.
    if (FSite)
        SetTrayIconIdentity(*FIcon, QString::fromUtf8(SiteWindowClass(FSite->Title())),
                            QString::fromUtf8(FSite->Title()));
    connect(FIcon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason Reason) {
        if (Reason == QSystemTrayIcon::Trigger || Reason == QSystemTrayIcon::DoubleClick)
            emit Clicked();
    });
    connect(FIcon.get(), &QSystemTrayIcon::messageClicked, this, [this] {
        // Over D-Bus, Qt reports this for a click on any notification at all; balloons there are
        // notifications of our own, which report their clicks themselves.
        if (!TrayIconGoesOverDBus(*FIcon))
            emit BalloonClicked(FChangeBalloon);
    });
}

TSiteTrayIcon::~TSiteTrayIcon()
{
    // No count stays on the dock for a window that is gone.
    ShowUnreadCount(0);
}

void TSiteTrayIcon::SetVisible(bool Visible)
{
    FIcon->setVisible(Visible);
}

bool TSiteTrayIcon::IsVisible() const
{
    return FIcon->isVisible();
}

void TSiteTrayIcon::SetPicture(const QIcon &Picture)
{
    FPicture = Picture;
    FIcon->setIcon(IconWithCount(FPicture, FUnreadCount));
}

void TSiteTrayIcon::TitleChanged(const QString &Title, const QString &Caption)
{
    FIcon->setToolTip(Caption);
    ShowUnreadCount(UnreadCountOf(Title));
    // Shown exactly: an '&' or '_' of a title is no access key.
    FShow->setText(TrayMenuText(QStringLiteral("Show ") + Title, TrayIconGoesOverDBus(*FIcon)));
}

void TSiteTrayIcon::ShowUnreadCount(int Count)
{
    if (Count == FUnreadCount)
        return;
    FUnreadCount = Count;
    FIcon->setIcon(IconWithCount(FPicture, Count));
    if (FSite) {
        if (const QString Id = SiteDesktopId(FSite->Title()); !Id.isEmpty())
            FServices.SetLauncherCount(Id, Count);
    }
}

void TSiteTrayIcon::ShowBalloon(const QString &Title, const QString &Text, const QString &NotificationTitle,
                                bool Change, TShownReport Shown)
{
    if (ShowTrayBalloon(
            FServices, FServices.IsSystemTrayAvailable(), *FIcon, QSystemTrayIcon::Information, Title, Text,
            NotificationTitle,
            [Icon = QPointer(this), Change] {
                if (Icon)
                    emit Icon->BalloonClicked(Change);
            },
            std::move(Shown))) {
        FChangeBalloon = Change;
        emit BalloonShown(Title, Text);
    }
}
