#include "mainwindow/MainTray.h"
#include "core/KestruneClasses.h"
#include "core/RunTexts.h"
#include "core/SiteBook.h"
#include "desktop/DesktopNotification.h"
#include "desktop/DesktopServices.h"
#include "mainwindow/SiteIcons.h"
#include "mainwindow/SiteRunner.h"
#include "sitewindow/BrowserWin.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QMenu>
#include <QSystemTrayIcon>

QString MenuCaption(const QByteArray &Title, bool OverDBus)
{
    return TrayMenuText(QString::fromUtf8(Title), OverDBus);
}

QByteArray MenuCaptionText(const QString &Caption, bool OverDBus)
{
    return TrayMenuShownText(Caption, OverDBus).toUtf8();
}

TMainTray::TMainTray(QWidget &Owner, TDesktopServices &Services, TSiteBook &Book, TSiteIcons &Icons,
                     TSiteRunner &Runner)
    : QObject(&Owner), FServices(Services), FBook(Book), FIcons(Icons), FRunner(Runner)
{
    FTrayIcon = new QSystemTrayIcon(this);
    FTrayIcon->setToolTip(QStringLiteral("Kestrune"));
    FTrayIcon->setIcon(QApplication::windowIcon());
    CreateMenu(Owner);

    connect(&FBook, &TSiteBook::SiteAdded, this, &TMainTray::SiteAdded);
    connect(&FBook, &TSiteBook::SiteChanged, this, &TMainTray::SiteChanged);
    connect(&FBook, &TSiteBook::SiteMoved, this, &TMainTray::OrderSiteEntries);
    connect(&FBook, &TSiteBook::SiteRemoving, this, &TMainTray::ForgetSite);
    connect(&FRunner, &TSiteRunner::BrowserOpened, this, &TMainTray::BrowserOpened);
    connect(&FRunner, &TSiteRunner::BrowserClosed, this,
            [this](TKestrunSite *, TfBrowserWin *Window) { BrowserClosed(Window); });
    connect(&FRunner, &TSiteRunner::BrowserTitleChanged, this, &TMainTray::BrowserTitleChanged);
    connect(&FRunner, &TSiteRunner::BrowserSleepChanged, this, [this](TfBrowserWin *Window) {
        for (const TWindowEntry &Record : std::as_const(FWindowEntries))
            if (Record.Window == Window)
                ShowWindowEntry(Record);
    });
    connect(&FRunner, &TSiteRunner::SiteChangeNoted, this, [this](TKestrunSite *Site) { SiteChanged(Site); });
    connect(&FRunner, &TSiteRunner::SiteContentChanged, this, &TMainTray::SiteContentChanged);
    connect(&FRunner, &TSiteRunner::WebNotificationArrived, this, &TMainTray::SiteWebNotification);
    connect(&FRunner, &TSiteRunner::ChangesAsked, this,
            [this](TKestrunSite *Site, TfBrowserWin *Window) { BalloonClicked(Window, Site); });

    connect(FTrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason Reason) {
        if (Reason == QSystemTrayIcon::Trigger || Reason == QSystemTrayIcon::DoubleClick)
            emit ShowMainAsked();
    });
    connect(FTrayIcon, &QSystemTrayIcon::messageClicked, this, [this] {
        // Over D-Bus, Qt reports this for a click on any notification at all; balloons there are
        // notifications of our own, which report their clicks themselves.
        if (TrayMenuOverDBus())
            return;
        BalloonClicked(FBalloonWindow, FBalloonSite);
    });
}

void TMainTray::CreateMenu(QWidget &Owner)
{
    FMenu = new QMenu(&Owner);
    FMenu->setObjectName(QStringLiteral("pmTray"));
    const auto AddEntry = [this](const QString &Name, const QString &Caption) {
        QAction *Entry = FMenu->addAction(Caption);
        Entry->setObjectName(Name);
        return Entry;
    };
    const auto AddSeparator = [this](const QString &Name) {
        QAction *Separator = FMenu->addSeparator();
        Separator->setObjectName(Name);
        return Separator;
    };
    // Site entries go between the two delimiters, open windows after the second.
    FShowMainApp = AddEntry(QStringLiteral("miShowMainApp"), QStringLiteral("Show Kestrune"));
    FMenu->setDefaultAction(FShowMainApp);
    FSitesDelimiter = AddSeparator(QStringLiteral("miTraySitesDelimiter"));
    FOpenedSitesDelimiter = AddSeparator(QStringLiteral("miTrayOpenedSitesDelimiter"));
    FQuitDelimiter = AddSeparator(QStringLiteral("N4"));
    FQuit = AddEntry(QStringLiteral("miTrayQuit"), QStringLiteral("Quit"));
    FTrayIcon->setContextMenu(FMenu);
    connect(FShowMainApp, &QAction::triggered, this, &TMainTray::ShowMainAsked);
    connect(FQuit, &QAction::triggered, this, &TMainTray::QuitAsked);
}

bool TMainTray::TrayAvailable() const
{
    return FServices.IsSystemTrayAvailable();
}

bool TMainTray::TrayMenuOverDBus() const
{
    return TrayIconGoesOverDBus(*FTrayIcon);
}

void TMainTray::AddMenu(QMenu *Menu)
{
    // Below the open windows' section, which ends at the delimiter before it.
    FMenu->insertMenu(FQuit, Menu);
    FMenu->insertSeparator(FQuit);
}

void TMainTray::SetVisible(bool Visible)
{
    FTrayIcon->setVisible(Visible);
}

QAction *TMainTray::CreateSiteEntry(TKestrunSite &Site)
{
    auto *Entry = new QAction(TraySiteCaption(Site), FMenu);
    Entry->setIcon(FIcons.Image(FIcons.IndexOf(Site)));
    connect(Entry, &QAction::triggered, this, [this, Entry] { TraySiteClick(Entry); });
    delete FSiteEntries.value(&Site).data();
    FSiteEntries.insert(&Site, Entry);
    return Entry;
}

void TMainTray::FillSiteEntries()
{
    QList<QAction *> Entries;
    Entries.reserve(FBook.Count());
    for (int i = 0; i < FBook.Count(); ++i)
        Entries.append(CreateSiteEntry(*FBook.At(i)));
    // The site entries follow miTraySitesDelimiter, in the book's order.
    FMenu->insertActions(FOpenedSitesDelimiter, Entries);
}

void TMainTray::SiteAdded(TKestrunSite *Site)
{
    FMenu->insertAction(FOpenedSitesDelimiter, CreateSiteEntry(*Site));
}

void TMainTray::SiteChanged(TKestrunSite *Site)
{
    if (QAction *Entry = SiteEntry(Site)) {
        Entry->setText(TraySiteCaption(*Site));
        Entry->setIcon(FIcons.Image(FIcons.IndexOf(*Site)));
    }
}

void TMainTray::ShowSiteIcon(const TKestrunSite *Site)
{
    const QIcon Shown = FIcons.Image(FIcons.IndexOf(*Site));
    if (QAction *Entry = SiteEntry(Site))
        Entry->setIcon(Shown);
    for (const TWindowEntry &Record : std::as_const(FWindowEntries)) {
        if (Record.Window && Record.Entry && Record.Window->Site() == Site)
            Record.Entry->setIcon(Shown);
    }
}

void TMainTray::OrderSiteEntries()
{
    for (int i = 0; i < FBook.Count(); ++i) {
        if (QAction *Entry = SiteEntry(FBook.At(i))) {
            FMenu->removeAction(Entry);
            FMenu->insertAction(FOpenedSitesDelimiter, Entry);
        }
    }
}

void TMainTray::ForgetSite(TKestrunSite *Site)
{
    delete FSiteEntries.take(Site).data();
    if (FBalloonSite == Site)
        FBalloonSite = nullptr;
}

QAction *TMainTray::SiteEntry(const TKestrunSite *Site) const
{
    return FSiteEntries.value(Site);
}

QString TMainTray::TraySiteCaption(const TKestrunSite &Site) const
{
    return ChangedEntryCaption(MenuCaption(Site.Title(), TrayMenuOverDBus()), FBook.WatchOf(Site).LastChanged,
                               QDateTime::currentDateTime());
}

void TMainTray::TraySiteClick(QAction *Item)
{
    if (!Item)
        return;
    // The entry's own site: two sites whose titles match must each open from their own entry.
    for (int i = 0; i < FBook.Count(); ++i) {
        if (SiteEntry(FBook.At(i)) == Item) {
            FRunner.RunSite(FBook.At(i), false);
            return;
        }
    }
    if (TKestrunSite *Site = FBook.FindByTitle(MenuCaptionText(Item->text(), TrayMenuOverDBus())))
        FRunner.RunSite(Site, false);
}

void TMainTray::BrowserOpened(TKestrunSite *Site, TfBrowserWin *Window)
{
    auto *Item = new QAction(MenuCaption(Site->Title(), TrayMenuOverDBus()), FMenu);
    Item->setIcon(FIcons.Image(FIcons.IndexOf(*Site)));
    connect(Item, &QAction::triggered, this, [this, Item] { TrayOpenWindowClick(Item); });
    FWindowEntries.append({Window, Item, std::nullopt});
    // Newest first: directly below the delimiter of the open-window section.
    const QList<QAction *> Entries = FMenu->actions();
    FMenu->insertAction(Entries.value(Entries.indexOf(FOpenedSitesDelimiter) + 1), Item);
}

void TMainTray::BrowserClosed(TfBrowserWin *Window)
{
    for (qsizetype i = FWindowEntries.size() - 1; i >= 0; --i) {
        // Entries of windows gone without a word go too.
        if (FWindowEntries[i].Window == Window || !FWindowEntries[i].Window)
            delete FWindowEntries.takeAt(i).Entry.data();
    }
}

QAction *TMainTray::OpenWindowEntry(const TfBrowserWin *Window) const
{
    for (const TWindowEntry &Record : FWindowEntries) {
        if (Record.Window == Window)
            return Record.Entry;
    }
    return nullptr;
}

void TMainTray::BrowserTitleChanged(TKestrunSite *, TfBrowserWin *Window, const QString &Title)
{
    for (TWindowEntry &Record : FWindowEntries) {
        if (Record.Window == Window) {
            Record.Title = Title;
            ShowWindowEntry(Record);
        }
    }
}

void TMainTray::ShowWindowEntry(const TWindowEntry &Record)
{
    if (!Record.Entry || !Record.Window || !Record.Window->Site())
        return;
    QByteArray Text = Record.Window->Site()->Title();
    if (Record.Title)
        Text += " (" + ShortenTitle(*Record.Title, 30).toUtf8() + ")";
    if (Record.Window->Sleeping())
        Text += " - sleeping";
    Record.Entry->setText(MenuCaption(Text, TrayMenuOverDBus()));
}

void TMainTray::TrayOpenWindowClick(QAction *Item)
{
    // Each entry shows its own window, whatever the titles of the open windows are.
    for (const TWindowEntry &Record : std::as_const(FWindowEntries)) {
        if (Record.Entry == Item) {
            // Also when another window covers it: the user asked for this one.
            if (Record.Window)
                Record.Window->ShowAndActivate();
            return;
        }
    }
}

void TMainTray::SiteContentChanged(TKestrunSite *Site, TfBrowserWin *Window)
{
    if (!Site)
        return;
    const QString Title = ChangeBalloonTitle(Site->Title());
    ShowBalloon(Window, Title, ChangeBalloonText(Site->Title()), Title, Site, {});
}

void TMainTray::SiteWebNotification(TKestrunSite *Site, TfBrowserWin *Window, const QString &Title,
                                    const QString &Text, const TShownReport &Shown)
{
    ShowBalloon(Window, Title, Text, SiteNotificationTitle(Site ? Site->Title() : QByteArray(), Title),
                nullptr, Shown);
}

void TMainTray::BalloonClicked(TfBrowserWin *Window, TKestrunSite *ChangedSite)
{
    // A change balloon shows what changed, once there is something to show.
    if (ChangedSite && FBook.Contains(ChangedSite) && !FBook.WatchOf(*ChangedSite).History.isEmpty())
        emit ChangesAsked(ChangedSite);
    else if (Window)
        Window->ShowAndActivate();
}

void TMainTray::ShowBalloon(TfBrowserWin *Window, const QString &Title, const QString &Text,
                            const QString &NotificationTitle, TKestrunSite *ChangedSite, TShownReport Shown)
{
    if (ShowTrayBalloon(
            FServices, TrayAvailable(), *FTrayIcon, QSystemTrayIcon::NoIcon, Title, Text, NotificationTitle,
            [Self = QPointer(this), Window = QPointer(Window), ChangedSite] {
                if (Self)
                    Self->BalloonClicked(Window, ChangedSite);
            },
            std::move(Shown))) {
        // A click on Qt's balloon is reported by the icon, for the window of its last balloon.
        FBalloonWindow = Window;
        FBalloonSite = ChangedSite;
        emit BalloonShown(Title, Text);
    }
}
