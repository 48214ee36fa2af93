#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The desktop's word that a start came from the user: the activation token a launcher gives the
// program it starts (XDG_ACTIVATION_TOKEN on Wayland, DESKTOP_STARTUP_ID on X11). A later start hands
// it to the first copy with its links, so that the window it brings forward may take the focus.
// Plain C++: the launcher reads it without Qt.

// The bytes a token may hold: 1 to MaxActivationTokenSize printable ASCII characters other than
// space, '"' and '\' (what both protocols and the X11 startup message carry without quoting).
inline constexpr std::size_t MaxActivationTokenSize = 256;
bool ActivationTokenUsable(std::string_view Token);

// The token from the environment: Wayland's when it is set and usable, else X11's; empty when
// neither is. The names are given (getenv's results) so that tests need no environment.
std::string ActivationTokenOf(const char *WaylandToken, const char *StartupId);
// The same, read from this process's environment.
std::string LaunchActivationToken();

// A link travels as the hex text of its record; the record may be followed by this tag and the
// token, which a first copy that knows no tokens never reads (it reads the link's fields only).
inline constexpr std::string_view LinkTokenTag = "TOKN";

// What a later start hands over: its parameters, each link among them carrying Token; a start
// without parameters hands over one empty text (the first copy then shows itself where it has no
// tray icon to be found by).
std::vector<std::string> HandOverParameters(const std::vector<std::string> &Parameters,
                                            std::string_view Token);

// The X server time at which an X11 startup id was made ("..._TIME1234"), which a window manager
// weighs against the focused window's last input; none when the id carries no time.
std::optional<std::uint32_t> StartupIdTime(std::string_view StartupId);
