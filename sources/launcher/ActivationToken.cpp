/*
 * Decides which activation token a start passes on and attaches it to link parameters. The token
 * is the Wayland variable's, else the X11 one's, if it passes ActivationTokenUsable.
 * HandOverParameters appends the hex of LinkTokenTag and of the token to each parameter that
 * IsLinkParameter accepts. StartupIdTime separately reads the X server time out of an X11 startup
 * id.
 */
#include "launcher/ActivationToken.h"

#include <cstdlib>

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

bool IsHex(char C)
{
    return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F');
}

// A link parameter is the hex text of a record that starts with "KRLP"; nothing else gets a token.
bool IsLinkParameter(std::string_view Parameter)
{
    constexpr std::string_view Magic = "4B524C50";
    // An odd length cannot be whole hex bytes, and a parameter no longer than the prefix carries
    // no record after it.
    if (Parameter.size() % 2 != 0 || Parameter.size() <= Magic.size())
        return false;
    for (std::size_t i = 0; i < Parameter.size(); ++i) {
        const char C = Parameter[i];
        if (!IsHex(C))
            return false;
        // Clearing bit 0x20 folds a lowercase hex letter onto its uppercase form in Magic; digits
        // change under that mask, so they are also compared as they stand.
        if (i < Magic.size() && (C & ~0x20) != Magic[i] && C != Magic[i])
            return false;
    }
    return true;
}

// Writes two uppercase hex digits per byte, high nibble first: byte 0x0A gives "0A".
void AppendHex(std::string &Text, std::string_view Bytes)
{
    for (const char C : Bytes) {
        const auto Byte = static_cast<unsigned char>(C);
        Text += HexDigits[Byte >> 4];
        Text += HexDigits[Byte & 15];
    }
}

} // namespace

bool ActivationTokenUsable(std::string_view Token)
{
    if (Token.empty() || Token.size() > MaxActivationTokenSize)
        return false;
    for (const char C : Token) {
        if (C <= ' ' || C > '~' || C == '"' || C == '\\')
            return false;
    }
    return true;
}

std::string ActivationTokenOf(const char *WaylandToken, const char *StartupId)
{
    for (const char *Candidate : {WaylandToken, StartupId}) {
        if (Candidate && ActivationTokenUsable(Candidate))
            return Candidate;
    }
    return {};
}

std::string LaunchActivationToken()
{
    return ActivationTokenOf(std::getenv("XDG_ACTIVATION_TOKEN"), std::getenv("DESKTOP_STARTUP_ID"));
}

std::vector<std::string> HandOverParameters(const std::vector<std::string> &Parameters,
                                            std::string_view Token)
{
    if (Parameters.empty())
        return {std::string()};
    std::vector<std::string> Result = Parameters;
    // An unusable token leaves every parameter unchanged.
    if (!ActivationTokenUsable(Token))
        return Result;
    for (std::string &Parameter : Result) {
        if (!IsLinkParameter(Parameter))
            continue;
        AppendHex(Parameter, LinkTokenTag);
        AppendHex(Parameter, Token);
    }
    return Result;
}

std::optional<std::uint32_t> StartupIdTime(std::string_view StartupId)
{
    const std::size_t At = StartupId.rfind("_TIME");
    if (At == std::string_view::npos)
        return std::nullopt;
    const std::string_view Digits = StartupId.substr(At + 5);
    // At most ten digits are read and the sum runs in 64 bits, so 9999999999 cannot overflow
    // before the 32-bit check; "x_TIME1234" gives 1234, and "x_TIME0" gives none.
    if (Digits.empty() || Digits.size() > 10)
        return std::nullopt;
    std::uint64_t Value = 0;
    for (const char C : Digits) {
        if (C < '0' || C > '9')
            return std::nullopt;
        Value = Value * 10 + std::uint64_t(C - '0');
    }
    if (Value == 0 || Value > 0xFFFFFFFFu)
        return std::nullopt;
    return std::uint32_t(Value);
}
