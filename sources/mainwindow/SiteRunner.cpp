#include "mainwindow/SiteRunner.h"
#include "core/DesktopBrowser.h"
#include "core/KestruneClasses.h"
#include "core/Rendering.h"
#include "core/SiteBook.h"
#include "desktop/DesktopServices.h"
#include "desktop/WaylandWindows.h"
#include "engine/EmbeddedWB.h"
#include "engine/WebSessions.h"
#include "launcher/StepTimes.h"
#include "mainwindow/SiteIcons.h"
#include "sitewindow/BrowserWin.h"

#include <QDateTime>
#include <QWebEnginePage>

#include <utility>

TSiteRunner::TSiteRunner(QWidget &Owner, TDesktopServices &Services, TWebSessions &Sessions, TSiteBook &Book,
                         TSiteIcons &Icons, TSleepRules &Rules, TQuietHours &Quiet)
    : QObject(&Owner), FOwner(Owner), FServices(Services), FSessions(Sessions), FBook(Book), FIcons(Icons),
      FRules(Rules), FQuiet(Quiet)
{
    connect(&FBook, &TSiteBook::SiteRemoving, this, &TSiteRunner::ForgetSite);
}

TSiteRunner::~TSiteRunner()
{
    // Nobody is told any more: the windows that are left go without a word.
    const QList<TOpenBrowser> Left = std::exchange(FOpenBrowsers, {});
    for (const TOpenBrowser &Record : Left)
        delete Record.Window.data();
}

void TSiteRunner::OpenLink(const QByteArray &Parameter, TWindowFor When)
{
    if (Parameter.isEmpty() || FStopped)
        return;
    TLinkParameter Link;
    if (!DecodeLinkParameter(Parameter, Link)) {
        FServices.ShowMessage(&FOwner, TMsgKind::Plain,
                              QStringLiteral("Can't open link! Please recreate link from Kestrune."));
        return;
    }
    const TLinkedSite Linked = FindLinkedSite(FBook.Sites(), Link);
    if (Linked.Ambiguous) {
        FServices.ShowMessage(&FOwner, TMsgKind::Plain,
                              QStringLiteral("Can't open link! Please recreate link from Kestrune."));
        return;
    }
    if (TKestrunSite *Site = Linked.Site) {
        if (Linked.URLChanged) {
            FServices.ShowMessage(
                &FOwner, TMsgKind::Information,
                QStringLiteral("The \"") + QString::fromUtf8(Link.Title) +
                    QStringLiteral(
                        "\" url has been chaged from link creation time!. Please update the link."));
        }
        // The box may have let other events run; the site may be gone, or the program ending.
        if (FStopped || !FBook.Contains(Site))
            return;
        // Making the window is work, not an answer: the later start need not wait for it. A
        // site that cannot open in a window still says so before the answer.
        if (When == TWindowFor::AfterAnswer && OpensInOwnWindow(*Site)) {
            QMetaObject::invokeMethod(
                this,
                [this, Site, Minimized = Link.OpenMinimized, Token = Link.ActivationToken] {
                    if (!FStopped && FBook.Contains(Site))
                        RunFromOutside(Site, Minimized, Token);
                },
                Qt::QueuedConnection);
            return;
        }
        RunFromOutside(Site, Link.OpenMinimized, Link.ActivationToken);
        return;
    }
    // A link is a text anybody can write: only a web address is offered to open or to keep.
    if (const QString Problem = SiteAddressProblem(Link.URL); !Problem.isEmpty()) {
        FServices.ShowMessage(&FOwner, TMsgKind::Error, Problem);
        return;
    }
    const TMsgResult Answer = FServices.ShowMessage(
        &FOwner, TMsgKind::Error,
        QStringLiteral("You are trying to open a missed link!\nTo recreate site click Yes. Select No to "
                       "open link in default browser."),
        TMsgButtons::YesNoOrClose);
    if (FStopped)
        return;
    if (Answer == TMsgResult::Yes)
        emit RecreateAsked(Link.Title, Link.URL);
    else if (Answer == TMsgResult::No)
        OpenInSystemBrowser(Link.URL, Link.OpenMinimized);
}

void TSiteRunner::RunFromOutside(TKestrunSite *Site, bool Minimized, const QByteArray &Token)
{
    // A launcher, a dock or a later start means the site's app: its open window comes forward, as a
    // desktop brings a running program's window forward. Only Run opens a further one.
    if (TfBrowserWin *Open = OpensInOwnWindow(*Site) ? NewestWindow(Site) : nullptr) {
        if (Minimized)
            FServices.BringForward(nullptr, Token);
        else
            Open->BringForward(Token);
        return;
    }
    RunSite(Site, Minimized, Token);
}

bool TSiteRunner::PrepareForLink(const QByteArray &Parameter)
{
    TLinkParameter Link;
    const TKestrunSite *Site =
        DecodeLinkParameter(Parameter, Link) ? FindLinkedSite(FBook.Sites(), Link).Site : nullptr;
    if (!Site || !OpensInOwnWindow(*Site))
        return false;
    FSessions.PreparePageNow(FBook.WatchOf(*Site).Session, Site);
    return true;
}

bool TSiteRunner::SiteAddressUsable(const TKestrunSite &Site)
{
    // A list written before addresses were checked, or by hand, may still hold any text.
    const QString Problem = SiteAddressProblem(Site.URL());
    if (Problem.isEmpty())
        return true;
    FServices.ShowMessage(
        &FOwner, TMsgKind::Error,
        QStringLiteral("The site \"%1\" cannot be opened.\r\n").arg(QString::fromUtf8(Site.Title())) +
            Problem);
    return false;
}

void TSiteRunner::RunSite(TKestrunSite *Site, bool Minimized, const QByteArray &Token)
{
    if (!Site || !SiteAddressUsable(*Site)) {
        FServices.BringForward(nullptr, Token);
        return;
    }
    QPointer<TfBrowserWin> Opened;
    if (Site->BrowserChoice() != 1) {
        OpenInSystemBrowser(Site->URL(), Minimized);
    } else if (!SiteWindowsCanRun()) {
        ReportSiteWindowsBlocked(Site);
    } else {
        // The file of the picture the site's row shows: icon names match without letter case.
        const int Image = FIcons.IndexOf(*Site);
        const QString IconFile =
            FIcons.Folder() +
            (Image >= 0 ? FIcons.Names().value(Image) : QString::fromUtf8(Site->IconName())) +
            QStringLiteral(".ico");
        NoteStep("window-asked");
        emit WindowOpening(Site);
        const TSiteWatch Watch = FBook.WatchOf(*Site);
        auto *Window =
            new TfBrowserWin(&FOwner, IconFile, Site, FServices, FSessions.Profile(Watch.Session, Site));
        NoteStep("window-made");
        Bind(Window);
        Window->SetWatch(Watch);
        Window->SetBackground(&FRules, &FQuiet);
        Window->ShowBrowserWindow();
        NoteStep("window-shown");
        if (Minimized)
            Window->MinimizeOrHide();
        else
            Opened = Window;
    }
    // To the top of the window order; this neither moves nor shows the main window.
    if (FOwner.isVisible())
        FOwner.raise();
    // Site windows are top-level windows of their own here, not windows owned by the list that
    // always stay above it: raising the list alone would bury the window just opened.
    if (Opened && Opened->isVisible() && Token.isEmpty())
        ActivateWindow(Opened);
    else if (!Token.isEmpty())
        FServices.BringForward(Opened && Opened->isVisible() ? Opened.data() : nullptr, Token);
}

void TSiteRunner::Bind(TfBrowserWin *Window)
{
    connect(Window, &TfBrowserWin::BrowserOpened, this, [this, Window] { Opened(Window); });
    connect(Window, &TfBrowserWin::BrowserClosed, this, [this, Window] { Closed(Window); });
    connect(Window, &TfBrowserWin::TitleChanged, this, [this, Window](const QString &Title) {
        emit BrowserTitleChanged(Window->Site(), Window, Title);
    });
    connect(Window, &TfBrowserWin::ContentChanged, this,
            [this, Window] { emit SiteContentChanged(Window->Site(), Window); });
    connect(Window, &TfBrowserWin::ChangeNoted, this, [this, Window] { ChangeNoted(Window); });
    connect(Window, &TfBrowserWin::ChangesAsked, this,
            [this, Window] { emit ChangesAsked(Window->Site(), Window); });
    connect(Window, &TfBrowserWin::ZoomChanged, this, [this, Window] {
        KeepFromWindow(Window, [Window](TSiteWatch &Watch) { Watch.Zoom = Window->Watch().Zoom; });
    });
    connect(Window, &TfBrowserWin::MuteChanged, this, [this, Window] {
        KeepFromWindow(Window, [Window](TSiteWatch &Watch) { Watch.Muted = Window->Watch().Muted; });
    });
    connect(Window, &TfBrowserWin::SleepChanged, this, [this, Window] { emit BrowserSleepChanged(Window); });
    // Kept at once: a lost display or a crash keeps the window's last placement.
    connect(Window, &TfBrowserWin::PlacementChanged, this, &TSiteRunner::PlacementChanged);
    connect(Window, &TfBrowserWin::PageIconFound, this, [this, Window](const QUrl &Url) {
        FIcons.PageIconFound(Window->Site(), Window->WebBrowser()->page()->url(), Url);
    });
    connect(
        Window, &TfBrowserWin::WebNotificationArrived, this,
        [this, Window](const QString &Title, const QString &Text, const TfBrowserWin::TShownReport &Shown) {
            emit WebNotificationArrived(Window->Site(), Window, Title, Text, Shown);
        });
}

bool TSiteRunner::OpensInOwnWindow(const TKestrunSite &Site) const
{
    return Site.BrowserChoice() == 1 && SiteWindowsCanRun();
}

bool TSiteRunner::SiteWindowsCanRun() const
{
    // The engine ends the whole process when it cannot start its sandbox as root.
    return !FServices.RunningAsRoot() || EngineSandboxOffHere();
}

void TSiteRunner::ReportSiteWindowsBlocked(const TKestrunSite *Site)
{
    if (std::exchange(FRootReported, true)) {
        emit StatusNote(QStringLiteral("Site windows cannot open as root"));
        return;
    }
    FServices.ShowMessage(
        &FOwner, TMsgKind::Error,
        QStringLiteral("Kestrune cannot open the site \"%1\" in a window of its own: it runs as root "
                       "(the superuser), and its web engine does not start there.\r\n"
                       "Start Kestrune as your own user instead. Sites set to open in the default "
                       "browser still open.")
            .arg(QString::fromUtf8(Site->Title())));
}

void TSiteRunner::OpenInSystemBrowser(const QByteArray &URL, bool Minimized)
{
    // The user's own address, as the user gave it; only web addresses reach the desktop.
    FServices.OpenSiteAddress(URL, Minimized);
}

void TSiteRunner::Opened(TfBrowserWin *Window)
{
    FOpenBrowsers.append({Window->Site(), Window});
    emit BrowserOpened(Window->Site(), Window);
}

void TSiteRunner::Closed(TfBrowserWin *Window)
{
    for (qsizetype i = FOpenBrowsers.size() - 1; i >= 0; --i) {
        if (FOpenBrowsers[i].Window == Window) {
            // The window is on its own way out: only its record goes here.
            const TOpenBrowser Record = FOpenBrowsers.takeAt(i);
            emit BrowserClosed(Record.Site, Window);
            return;
        }
    }
}

void TSiteRunner::KeepFromWindow(TfBrowserWin *Window, const std::function<void(TSiteWatch &)> &Take)
{
    TKestrunSite *Site = Window->Site();
    if (!Site || !FBook.Contains(Site))
        return;
    TSiteWatch Watch = FBook.WatchOf(*Site);
    Take(Watch);
    FBook.SetWatch(*Site, Watch);
    FBook.SaveWatches();
}

void TSiteRunner::ChangeNoted(TfBrowserWin *Window)
{
    TKestrunSite *Site = Window->Site();
    if (!Site || !FBook.Contains(Site))
        return;
    TSiteWatch Watch = FBook.WatchOf(*Site);
    Watch.NoteChange(QDateTime::currentDateTime().toUTC(), Window->PreviousText(), Window->CurrentText());
    FBook.SetWatch(*Site, Watch);
    FBook.SaveWatches();
    emit SiteChangeNoted(Site, Window);
}

bool TSiteRunner::AnyBrowserOpen() const
{
    for (const TOpenBrowser &Record : FOpenBrowsers) {
        if (Record.Site && Record.Site->IsOpen())
            return true;
    }
    return false;
}

bool TSiteRunner::HasWindow(const TKestrunSite *Site) const
{
    for (const TOpenBrowser &Record : FOpenBrowsers) {
        if (Site && Record.Site == Site)
            return true;
    }
    return false;
}

TfBrowserWin *TSiteRunner::NewestWindow(const TKestrunSite *Site) const
{
    for (qsizetype i = FOpenBrowsers.size() - 1; i >= 0; --i) {
        if (Site && FOpenBrowsers[i].Site == Site && FOpenBrowsers[i].Window)
            return FOpenBrowsers[i].Window;
    }
    return nullptr;
}

void TSiteRunner::CloseNewestWindow(const TKestrunSite *Site)
{
    for (qsizetype i = FOpenBrowsers.size() - 1; i >= 0; --i) {
        if (Site && FOpenBrowsers[i].Site == Site) {
            DropAt(i);
            return;
        }
    }
}

void TSiteRunner::DropAll()
{
    while (!FOpenBrowsers.isEmpty())
        DropAt(FOpenBrowsers.size() - 1);
}

void TSiteRunner::DropAt(qsizetype Index)
{
    if (Index < 0 || Index >= FOpenBrowsers.size())
        return;
    const TOpenBrowser Record = FOpenBrowsers.takeAt(Index);
    emit BrowserClosed(Record.Site, Record.Window);
    // Destroyed directly: the window's own close handling (placement, open flag) does not run.
    delete Record.Window.data();
}

void TSiteRunner::ForgetSite(TKestrunSite *Site)
{
    // Every window of the site goes, not only the newest: none may outlive the record it shows.
    for (qsizetype i = FOpenBrowsers.size() - 1; i >= 0; --i) {
        if (i < FOpenBrowsers.size() && FOpenBrowsers[i].Site == Site)
            DropAt(i);
    }
    FSessions.EndPrivate(Site);
}

void TSiteRunner::CloseWindowsOn(const TWebProfile *Profile)
{
    for (qsizetype i = FOpenBrowsers.size() - 1; i >= 0; --i) {
        if (i < FOpenBrowsers.size() && Profile && FOpenBrowsers[i].Window &&
            &FOpenBrowsers[i].Window->Profile() == Profile)
            DropAt(i);
    }
}

void TSiteRunner::StorePlacements()
{
    for (const TOpenBrowser &Record : std::as_const(FOpenBrowsers)) {
        if (Record.Window)
            Record.Window->StorePlacement();
    }
}

void TSiteRunner::SendWatch(TKestrunSite *Site)
{
    for (const TOpenBrowser &Record : std::as_const(FOpenBrowsers)) {
        if (Record.Window && Record.Site == Site)
            Record.Window->SetWatch(FBook.WatchOf(*Site));
    }
}

void TSiteRunner::ShowSiteIcon(const TKestrunSite *Site, const QIcon &Picture)
{
    for (const TOpenBrowser &Record : std::as_const(FOpenBrowsers)) {
        if (Record.Window && Record.Site == Site)
            Record.Window->SetSiteIcon(Picture);
    }
}

void TSiteRunner::KeepStartWindows()
{
    // Site windows opened by the program's own link parameters came before the main window: once
    // the desktop has put that one on screen, they go back on top.
    for (const TOpenBrowser &Record : std::as_const(FOpenBrowsers)) {
        if (Record.Window && Record.Window->isVisible() && !Record.Window->isMinimized())
            FStartWindows.append(Record.Window.data());
    }
}

void TSiteRunner::RaiseStartWindows()
{
    const QList<QPointer<QWidget>> Windows = std::exchange(FStartWindows, {});
    QWidget *Last = nullptr;
    for (const QPointer<QWidget> &Window : Windows) {
        if (Window && Window->isVisible() && !Window->isMinimized()) {
            Window->raise();
            Last = Window;
        }
    }
    if (Last)
        ActivateWindow(Last);
}
