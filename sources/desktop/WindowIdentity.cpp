#include "desktop/WindowIdentity.h"

#include "desktop/WaylandWindows.h"
#include "launcher/ActivationToken.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStringDecoder>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

xcb_connection_t *X11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const auto *X11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return X11 ? X11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t *Connection, const char *Name)
{
    const xcb_intern_atom_cookie_t Cookie = xcb_intern_atom(Connection, 0, uint16_t(qstrlen(Name)), Name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> Reply(
        xcb_intern_atom_reply(Connection, Cookie, nullptr), &std::free);
    return Reply ? Reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

void SetText(xcb_connection_t *Connection, xcb_window_t Window, xcb_atom_t Property, xcb_atom_t Type,
             const QByteArray &Value)
{
    if (Property == XCB_ATOM_NONE || Type == XCB_ATOM_NONE)
        return;
    xcb_change_property(Connection, XCB_PROP_MODE_REPLACE, Window, Property, Type, 8, uint32_t(Value.size()),
                        Value.constData());
}

void Apply(xcb_connection_t *Connection, xcb_window_t Id, const QByteArray &WindowClass,
           const QByteArray &DesktopName)
{
    // WM_CLASS: instance and class, each ended by a NUL. A dock matches either against
    // StartupWMClass; both are the site's so that no part points back at the program.
    QByteArray Class = WindowClass;
    Class.append('\0');
    Class.append(WindowClass);
    Class.append('\0');
    SetText(Connection, Id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, Class);
    if (!DesktopName.isEmpty()) {
        const xcb_atom_t Utf8 = Atom(Connection, "UTF8_STRING");
        SetText(Connection, Id, Atom(Connection, "_GTK_APPLICATION_ID"), Utf8, DesktopName);
        SetText(Connection, Id, Atom(Connection, "_KDE_NET_WM_DESKTOP_FILE"), Utf8, DesktopName);
    }
    xcb_flush(Connection);
}

// Qt makes a window's X window anew when its surface changes (the web view asks for OpenGL), and
// the new one carries the program's class again: the identity goes on every X window the widget gets.
class TIdentityKeeper : public QObject
{
public:
    TIdentityKeeper(QWidget *Window, QByteArray WindowClass, QByteArray DesktopName)
        : QObject(Window), FClass(std::move(WindowClass)), FDesktopName(std::move(DesktopName))
    {
        Window->installEventFilter(this);
    }

    void Apply(QWidget *Window)
    {
        if (xcb_connection_t *Connection = X11Connection(); Connection && Window->internalWinId())
            ::Apply(Connection, xcb_window_t(Window->internalWinId()), FClass, FDesktopName);
    }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() == QEvent::WinIdChange)
            Apply(static_cast<QWidget *>(Watched));
        return QObject::eventFilter(Watched, Event);
    }

private:
    QByteArray FClass;
    QByteArray FDesktopName;
};

} // namespace

QByteArray WaylandAppId(const QByteArray &WindowClass, const QByteArray &DesktopName)
{
    if (DesktopName.isEmpty() || DesktopName.contains('\0'))
        return WindowClass;
    QStringDecoder Utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString Decoded = Utf8(DesktopName);
    return Utf8.hasError() ? WindowClass : DesktopName;
}

void SetWindowIdentity(QWidget *Window, const QByteArray &WindowClass, const QByteArray &DesktopName)
{
    if (!Window || WindowClass.isEmpty())
        return;
    if (OnWayland()) {
        SetWaylandAppId(Window, WaylandAppId(WindowClass, DesktopName));
        return;
    }
    if (!X11Connection())
        return;
    auto *Keeper = new TIdentityKeeper(Window, WindowClass, DesktopName);
    Window->winId();
    Keeper->Apply(Window);
}

QByteArray WindowClassOf(QWidget *Window)
{
    xcb_connection_t *Connection = X11Connection();
    if (!Window || !Connection)
        return QByteArray();
    const xcb_get_property_cookie_t Cookie = xcb_get_property(Connection, 0, xcb_window_t(Window->winId()),
                                                              XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> Reply(
        xcb_get_property_reply(Connection, Cookie, nullptr), &std::free);
    if (!Reply)
        return QByteArray();
    return QByteArray(static_cast<const char *>(xcb_get_property_value(Reply.get())),
                      xcb_get_property_value_length(Reply.get()));
}

namespace {

xcb_window_t RootOf(xcb_connection_t *Connection)
{
    const xcb_setup_t *Setup = xcb_get_setup(Connection);
    const xcb_screen_iterator_t Screens = xcb_setup_roots_iterator(Setup);
    return Screens.rem > 0 ? Screens.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

void SendToRoot(xcb_connection_t *Connection, xcb_window_t Root, const xcb_client_message_event_t &Message,
                uint32_t Mask)
{
    xcb_send_event(Connection, 0, Root, Mask, reinterpret_cast<const char *>(&Message));
}

// Ends the startup sequence Id ("remove: ID=..."): the launcher's busy cursor and its place in the
// task list go. The text goes to the root window 20 bytes a message, the first of the kind BEGIN,
// from a window of the sender's.
void EndStartupSequence(xcb_connection_t *Connection, xcb_window_t Root, const QByteArray &Id)
{
    const xcb_atom_t Begin = Atom(Connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t More = Atom(Connection, "_NET_STARTUP_INFO");
    if (Begin == XCB_ATOM_NONE || More == XCB_ATOM_NONE)
        return;
    const xcb_window_t Sender = xcb_generate_id(Connection);
    xcb_create_window(Connection, XCB_COPY_FROM_PARENT, Sender, Root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // The text and its closing NUL; the id holds no space, quote or backslash, so it needs no quoting.
    QByteArray Text = "remove: ID=" + Id;
    Text.append('\0');
    for (qsizetype Offset = 0; Offset < Text.size(); Offset += 20) {
        xcb_client_message_event_t Message = {};
        Message.response_type = XCB_CLIENT_MESSAGE;
        Message.format = 8;
        Message.window = Sender;
        Message.type = Offset == 0 ? Begin : More;
        const QByteArray Piece = Text.mid(Offset, 20);
        std::memcpy(Message.data.data8, Piece.constData(), size_t(Piece.size()));
        SendToRoot(Connection, Root, Message, XCB_EVENT_MASK_PROPERTY_CHANGE);
    }
    xcb_destroy_window(Connection, Sender);
}

} // namespace

void EndLaunchOnX11(QWidget *Window, const QByteArray &StartupId)
{
    xcb_connection_t *Connection = X11Connection();
    if (!Connection ||
        !ActivationTokenUsable(std::string_view(StartupId.constData(), size_t(StartupId.size()))))
        return;
    const xcb_window_t Root = RootOf(Connection);
    if (Root == XCB_WINDOW_NONE)
        return;
    if (Window && Window->window()->internalWinId()) {
        // Asked as an application (source 1) at the time of the user's launch: a window manager that
        // keeps windows from stealing the focus weighs that time, not the last input Qt saw.
        const std::optional<std::uint32_t> Time =
            StartupIdTime(std::string_view(StartupId.constData(), size_t(StartupId.size())));
        xcb_client_message_event_t Message = {};
        Message.response_type = XCB_CLIENT_MESSAGE;
        Message.format = 32;
        Message.window = xcb_window_t(Window->window()->internalWinId());
        Message.type = Atom(Connection, "_NET_ACTIVE_WINDOW");
        Message.data.data32[0] = 1;
        Message.data.data32[1] = Time.value_or(XCB_CURRENT_TIME);
        if (Message.type != XCB_ATOM_NONE)
            SendToRoot(Connection, Root, Message,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    }
    EndStartupSequence(Connection, Root, StartupId);
    xcb_flush(Connection);
}
