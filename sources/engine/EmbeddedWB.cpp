#include "engine/EmbeddedWB.h"

#include "core/RunTexts.h"
#include "desktop/DesktopServices.h"
#include "engine/EngineApi.h"
#include "engine/PageAgent.h"
#include "engine/UserInput.h"
#include "engine/WebProfile.h"
#include "launcher/StepTimes.h"
#include "services/MemoryRelease.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QPointer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNavigationRequest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineSettings>

#include <optional>

namespace {

// Whether the engine shows Scheme itself; any other scheme it would hand to the desktop.
bool IsEngineScheme(const QString &Scheme)
{
    static const QStringList Own{
        QStringLiteral("http"),         QStringLiteral("https"),       QStringLiteral("ws"),
        QStringLiteral("wss"),          QStringLiteral("data"),        QStringLiteral("blob"),
        QStringLiteral("about"),        QStringLiteral("javascript"),  QStringLiteral("file"),
        QStringLiteral("filesystem"),   QStringLiteral("view-source"), QStringLiteral("chrome"),
        QStringLiteral("chrome-error"), QStringLiteral("devtools"),    QStringLiteral("qrc")};
    return Own.contains(Scheme.toLower());
}

} // namespace

TNewWindowRoute RouteNewWindow(QWebEngineNewWindowRequest::DestinationType Destination, const QUrl &Requested,
                               const QUrl &Current)
{
    // A script's window with its own size, or one it fills itself, belongs to the page that opened it;
    // so does the engine's own view of the page source.
    if (Destination == QWebEngineNewWindowRequest::InNewDialog || Requested.isEmpty() ||
        Requested.scheme() == QLatin1String("about") || Requested.scheme() == QLatin1String("view-source"))
        return TNewWindowRoute::Popup;
    const QString Scheme = Requested.scheme().toLower();
    if (Scheme != QLatin1String("http") && Scheme != QLatin1String("https"))
        return TNewWindowRoute::Ignore;
    if (Requested.host().compare(Current.host(), Qt::CaseInsensitive) == 0)
        return TNewWindowRoute::Popup;
    return TNewWindowRoute::SystemBrowser;
}

TEmbeddedWB::TEmbeddedWB(QWidget *Parent, TWebProfile &Profile, TDesktopServices &Services, TPageUse Use)
    : QWebEngineView(Parent), FProfile(Profile), FServices(Services), FPageTaken(Use == TPageUse::SiteWindow)
{
    FProfile.ViewMade();
    auto *Page = FPageTaken ? FProfile.TakePage(this) : new QWebEnginePage(FProfile.Engine(), this);
    setPage(Page);
    TPageAgent::Apply(Page, QString(), FProfile.AgentRules());
    // Downloads right after the user's press in the view are the user's; the others are asked about.
    TUserInputClock::Watch(this);

    // What the site window asks of the engine: images, video and sound load; scripts and plug-ins run.
    QWebEngineSettings *Settings = Page->settings();
    Settings->setAttribute(QWebEngineSettings::AutoLoadImages, true);
    Settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    Settings->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    Settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    // As in a browser, a page opens a window (or hands a link to the system browser) only for a
    // click or key of the user, one window each.
    Settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    Settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    // No page reads this computer's files, not even a file page another file.
    Settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    Settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);

    connect(Page, &QWebEnginePage::titleChanged, this, [this](const QString &Title) {
        if (FOnTitleChange)
            FOnTitleChange(PageTitleOf(Title, url()));
    });
    // The engine reports no status texts of its own but hovered links: the load is shown as well,
    // so that a slow page does not sit as a blank window.
    connect(Page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &Info) {
        if (Info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
            FLoadingAddress = Info.url().toDisplayString(QUrl::RemoveUserInfo);
            ShowStatus(OpeningPageStatus(FLoadingAddress, -1));
        }
    });
    connect(Page, &QWebEnginePage::loadProgress, this, [this](int Percent) {
        if (FOutstanding > 0)
            ShowStatus(OpeningPageStatus(FLoadingAddress, Percent));
    });
    connect(Page, &QWebEnginePage::linkHovered, this, [this](const QString &Url) {
        if (FOnStatusTextChange)
            FOnStatusTextChange(Url);
    });
    connect(Page, &QWebEnginePage::loadStarted, this, &TEmbeddedWB::LoadStarted);
    connect(Page, &QWebEnginePage::loadFinished, this, &TEmbeddedWB::LoadFinished);
    connect(Page, &QWebEnginePage::newWindowRequested, this, &TEmbeddedWB::NewWindowRequested);
    WatchPermissionRequests(Page, this,
                            [this](const TPermissionRequest &Request) { PermissionRequested(Request); });
    connect(Page, &QWebEnginePage::navigationRequested, this, [](QWebEngineNavigationRequest &Request) {
        // The engine hands schemes it does not know to the desktop: other programs are not the
        // page's to start. Mail links still reach the mail program.
        if (!IsEngineScheme(Request.url().scheme()) &&
            Request.url().scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) != 0)
            Request.reject();
    });

    auto AddKey = [this](QKeySequence Key, QWebEnginePage::WebAction Action) {
        auto *Shortcut = new QAction(this);
        Shortcut->setShortcut(Key);
        Shortcut->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(Shortcut, &QAction::triggered, this, [this, Action] { page()->triggerAction(Action); });
        addAction(Shortcut);
    };
    AddKey(QKeySequence(Qt::ALT | Qt::Key_Left), QWebEnginePage::Back);
    AddKey(QKeySequence(Qt::ALT | Qt::Key_Right), QWebEnginePage::Forward);
    AddKey(QKeySequence(Qt::Key_F5), QWebEnginePage::Reload);
    AddKey(QKeySequence(Qt::CTRL | Qt::Key_R), QWebEnginePage::Reload);

    FForgetPermissions = new QAction(QStringLiteral("Forget site permissions"), this);
    connect(FForgetPermissions, &QAction::triggered, this, &TEmbeddedWB::ForgetPermissions);
}

TEmbeddedWB::~TEmbeddedWB()
{
    // The engine may answer pending requests while its page goes: nobody must hear of it.
    *FAlive = false;
    delete page();
    if (FPageTaken)
        FProfile.PageClosed();
    FProfile.MemoryRelease().PageGone();
    FProfile.ViewGone();
}

void TEmbeddedWB::SetSiteUserAgent(const QString &Agent)
{
    FSiteAgent = Agent;
    TPageAgent::Apply(page(), Agent, FProfile.AgentRules());
}

TEmbeddedWB *TEmbeddedWB::ForPage(const QWebEnginePage *Page)
{
    return Page ? qobject_cast<TEmbeddedWB *>(QWebEngineView::forPage(Page)) : nullptr;
}

void TEmbeddedWB::Navigate(const QByteArray &Url)
{
    const QString Text = QString::fromUtf8(Url).trimmed();
    QUrl Address(Text, QUrl::TolerantMode);
    if (Address.scheme().isEmpty())
        Address = QUrl::fromUserInput(Text);
    load(Address);
}

void TEmbeddedWB::Refresh()
{
    page()->triggerAction(QWebEnginePage::Reload);
}

void TEmbeddedWB::GetDocumentSource(TSourceReady Done)
{
    std::weak_ptr<bool> Alive = FAlive;
    page()->toHtml([Alive, Done = std::move(Done)](const QString &Html) {
        const auto Flag = Alive.lock();
        if (!Flag || !*Flag)
            return;
        Done(true, Html.toUtf8());
    });
}

void TEmbeddedWB::GetVisibleText(const QString &Selector, TSourceReady Done)
{
    static const QString Script = QStringLiteral(R"js(
(function (selector) {
  function docs(doc, all) {
    all.push(doc);
    var frames = doc.querySelectorAll('iframe, frame');
    for (var i = 0; i < frames.length; ++i) {
      try { if (frames[i].contentDocument) docs(frames[i].contentDocument, all); } catch (x) {}
    }
    return all;
  }
  var all = docs(document, []);
  var parts = [];
  for (var i = 0; i < all.length; ++i) {
    var doc = all[i];
    if (selector) {
      var found = null;
      try { found = doc.querySelector(selector); } catch (x) { return ''; }
      if (found) { parts.push(found.innerText || found.textContent || ''); break; }
    } else if (doc.body) {
      parts.push(doc.body.innerText || '');
    }
  }
  return parts.join('\n').split('\n').map(function (line) { return line.replace(/\s+/g, ' ').trim(); })
      .filter(function (line) { return line.length > 0; }).join('\n');
})(%1))js");
    // The selector goes in as a JSON string: never as script of its own.
    const QString Literal =
        QString::fromUtf8(QJsonDocument(QJsonArray{Selector}).toJson(QJsonDocument::Compact))
            .mid(1)
            .chopped(1);
    std::weak_ptr<bool> Alive = FAlive;
    page()->runJavaScript(Script.arg(Literal), QWebEngineScript::ApplicationWorld,
                          [Alive, Done = std::move(Done)](const QVariant &Answer) {
                              const auto Flag = Alive.lock();
                              if (!Flag || !*Flag)
                                  return;
                              Done(Answer.typeId() == QMetaType::QString, Answer.toString().toUtf8());
                          });
}

void TEmbeddedWB::AskYesOrNo(const QString &Script, std::function<void(bool)> Done)
{
    std::weak_ptr<bool> Alive = FAlive;
    page()->runJavaScript(Script, QWebEngineScript::ApplicationWorld,
                          [Alive, Done = std::move(Done)](const QVariant &Answer) {
                              const auto Flag = Alive.lock();
                              if (!Flag || !*Flag)
                                  return;
                              Done(Answer.toBool());
                          });
}

void TEmbeddedWB::AskFocusTakesText(std::function<void(bool Editing)> Done)
{
    static const QString Script = QStringLiteral(R"js(
(function () {
  var plain = ['button', 'submit', 'reset', 'checkbox', 'radio', 'image', 'file', 'range', 'color', 'hidden'];
  function takesText(doc) {
    var e = doc.activeElement;
    while (e && e.shadowRoot && e.shadowRoot.activeElement) e = e.shadowRoot.activeElement;
    if (!e) return false;
    if (e.tagName === 'IFRAME' || e.tagName === 'FRAME') {
      try { return takesText(e.contentDocument); } catch (x) { return true; }
    }
    if (e.isContentEditable || e.tagName === 'TEXTAREA' || e.tagName === 'SELECT') return true;
    if (e.tagName === 'INPUT') return plain.indexOf((e.type || 'text').toLowerCase()) < 0;
    return false;
  }
  return takesText(document);
})())js");
    AskYesOrNo(Script, std::move(Done));
}

void TEmbeddedWB::AskTypedText(std::function<void(bool Typed)> Done)
{
    static const QString Script = QStringLiteral(R"js(
(function () {
  var plain = ['button', 'submit', 'reset', 'checkbox', 'radio', 'image', 'file', 'range', 'color', 'hidden'];
  function typed(doc, depth) {
    var fields = doc.querySelectorAll('input, textarea');
    for (var i = 0; i < fields.length; i++) {
      var f = fields[i];
      if (f.tagName === 'INPUT' && plain.indexOf((f.type || 'text').toLowerCase()) >= 0) continue;
      if (f.value !== f.defaultValue) return true;
    }
    var e = doc.activeElement;
    if (e && e.isContentEditable && (e.innerText || '').trim() !== '') return true;
    if (depth < 4) {
      var frames = doc.querySelectorAll('iframe, frame');
      for (var j = 0; j < frames.length; j++) {
        try { if (frames[j].contentDocument && typed(frames[j].contentDocument, depth + 1)) return true; }
        catch (x) { }
      }
    }
    return false;
  }
  return typed(document, 0);
})())js");
    AskYesOrNo(Script, std::move(Done));
}

void TEmbeddedWB::Raise(const TNotifyEvent &Event)
{
    if (Event)
        Event();
}

void TEmbeddedWB::LoadStarted()
{
    NoteStep("load-started");
    ++FOutstanding;
    Raise(FOnBeforeNavigate2);
}

void TEmbeddedWB::ShowStatus(const QString &Text)
{
    if (FOnStatusTextChange)
        FOnStatusTextChange(Text);
}

void TEmbeddedWB::LoadFinished()
{
    NoteStep("load-finished");
    // The next window's page is made once this one has drawn, not while it loads.
    if (FPageTaken)
        FProfile.PrepareNextPage();
    if (FOutstanding > 0)
        ShowStatus(DoneStatus);
    // Failed loads (a refused connection, an error page) finish their navigations too.
    const int Finished = std::exchange(FOutstanding, 0);
    QPointer<TEmbeddedWB> Self(this);
    for (int i = 0; i < Finished && Self; ++i)
        Raise(FOnNavigateComplete2);
    for (int i = 0; i < Finished && Self; ++i)
        Raise(FOnDocumentComplete);
}

void TEmbeddedWB::NewWindowRequested(QWebEngineNewWindowRequest &Request)
{
    switch (RouteNewWindow(Request.destination(), Request.requestedUrl(), url())) {
    case TNewWindowRoute::Popup:
        emit PopupRequested(Request);
        break;
    case TNewWindowRoute::SystemBrowser:
        emit SystemBrowserRequested(Request.requestedUrl().toEncoded());
        break;
    case TNewWindowRoute::Ignore:
        break;
    }
}

void TEmbeddedWB::PermissionRequested(const TPermissionRequest &Request)
{
    if (const std::optional<bool> Known = FProfile.PermissionAnswer(Request.Origin(), Request.Feature())) {
        Request.Answer(*Known);
        return;
    }
    // Asked outside the engine's own call, which must not wait for the user. The profile outlives
    // the box; this control may not, and an answer for a page that went does nothing.
    QMetaObject::invokeMethod(
        this,
        [this, Profile = &FProfile, Request] {
            std::optional<bool> Granted = Profile->PermissionAnswer(Request.Origin(), Request.Feature());
            if (!Granted) {
                const QString Text = QStringLiteral("The site %1 wants to %2. Allow it?")
                                         .arg(Request.Origin().adjusted(QUrl::RemovePath).toDisplayString(),
                                              PageFeatureText(Request.Feature()));
                Granted = FServices.ShowMessage(window(), TMsgKind::Confirm, Text, TMsgButtons::YesNo) ==
                          TMsgResult::Yes;
                Profile->SetPermissionAnswer(Request.Origin(), Request.Feature(), *Granted);
            }
            Request.Answer(*Granted);
        },
        Qt::QueuedConnection);
}

void TEmbeddedWB::ForgetPermissions()
{
    const QUrl Page = url();
    const QUrl Origin =
        Page.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    const int Forgotten = FProfile.ForgetPermissions(Page);
    // The engine remembers answers for as long as the profile lives: it must ask us again too.
    ResetPermissions(page(), Origin);
    emit StatusMessage(Forgotten > 0
                           ? QStringLiteral("Permissions of %1 forgotten: the site will be asked again.")
                                 .arg(Origin.toDisplayString())
                           : QStringLiteral("No permissions of %1 were kept.").arg(Origin.toDisplayString()));
}

void TEmbeddedWB::contextMenuEvent(QContextMenuEvent *Event)
{
    QMenu *Menu = createStandardContextMenu();
    Menu->addSeparator();
    Menu->addAction(FForgetPermissions);
    if (!FExtraActions.isEmpty()) {
        Menu->addSeparator();
        Menu->addActions(FExtraActions);
    }
    Menu->setAttribute(Qt::WA_DeleteOnClose);
    Menu->popup(Event->globalPos());
}
