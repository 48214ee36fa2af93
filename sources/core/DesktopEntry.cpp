/*
 * Builds and parses the text of desktop entry files. On the way out, QuoteExecArgument quotes each
 * program argument, BuildExecLine joins them, and EscapeDesktopString applies the string escaping
 * to every value; on the way back, ReadDesktopEntryGroup unescapes the values and SplitExecLine
 * takes the quoting of an Exec value apart.
 */
#include "core/DesktopEntry.h"

#include <QString>

namespace {

QByteArray ValidUtf8(const QByteArray &Value)
{
    // A round trip through QString turns invalid UTF-8 sequences into U+FFFD.
    return QString::fromUtf8(Value).toUtf8();
}

} // namespace

QByteArray EscapeDesktopString(const QByteArray &Value)
{
    const QByteArray Text = ValidUtf8(Value);
    QByteArray Result;
    Result.reserve(Text.size() + 8);
    for (qsizetype I = 0; I < Text.size(); ++I) {
        const char C = Text.at(I);
        switch (C) {
        case '\\':
            Result += "\\\\";
            break;
        case '\n':
            Result += "\\n";
            break;
        case '\t':
            Result += "\\t";
            break;
        case '\r':
            Result += "\\r";
            break;
        case ' ':
            // Only a blank at the very start becomes \s: " a b" is written "\sa b".
            Result += I == 0 ? QByteArray("\\s") : QByteArray(" ");
            break;
        default:
            // Other control bytes and DEL are dropped without trace; bytes from 0x80 up are UTF-8
            // and pass unchanged.
            if (quint8(C) < 0x20 || C == 0x7F)
                break;
            Result += C;
        }
    }
    return Result;
}

QByteArray UnescapeDesktopString(const QByteArray &Value)
{
    QByteArray Result;
    Result.reserve(Value.size());
    for (qsizetype I = 0; I < Value.size(); ++I) {
        const char C = Value.at(I);
        // A backslash as the very last byte has nothing to escape and is kept as it is.
        if (C != '\\' || I + 1 >= Value.size()) {
            Result += C;
            continue;
        }
        const char Next = Value.at(++I);
        switch (Next) {
        case 's':
            Result += ' ';
            break;
        case 'n':
            Result += '\n';
            break;
        case 't':
            Result += '\t';
            break;
        case 'r':
            Result += '\r';
            break;
        case '\\':
            Result += '\\';
            break;
        default:
            // An unknown escape keeps both characters: "\x" stays "\x".
            Result += '\\';
            Result += Next;
        }
    }
    return Result;
}

QByteArray QuoteExecArgument(const QByteArray &Argument)
{
    QByteArray Result("\"");
    for (const char C : Argument) {
        // Inside double quotes these four would end the quote or be expanded; for example a"b
        // becomes "a\"b".
        if (C == '"' || C == '`' || C == '$' || C == '\\')
            Result += '\\';
        // A '%' becomes "%%", which SplitExecLine turns back into a single '%'.
        if (C == '%')
            Result += '%';
        Result += C;
    }
    Result += '"';
    return Result;
}

QByteArray BuildExecLine(const QByteArray &Program, const QByteArrayList &Arguments)
{
    QByteArray Line = QuoteExecArgument(Program);
    for (const QByteArray &Argument : Arguments) {
        Line += ' ';
        Line += QuoteExecArgument(Argument);
    }
    return Line;
}

std::optional<QByteArrayList> SplitExecLine(const QByteArray &Exec)
{
    // Field codes are expanded before the quoting is read, as launchers do.
    QByteArray Line;
    for (qsizetype I = 0; I < Exec.size(); ++I) {
        if (Exec.at(I) != '%') {
            Line += Exec.at(I);
            continue;
        }
        if (I + 1 < Exec.size() && Exec.at(I + 1) == '%') {
            Line += '%';
            ++I;
            continue;
        }
        // Any other field code, such as %f or %u, or a '%' as the last byte makes the whole line
        // unreadable.
        return std::nullopt;
    }

    QByteArrayList Arguments;
    QByteArray Current;
    bool InArgument = false;
    for (qsizetype I = 0; I < Line.size(); ++I) {
        const char C = Line.at(I);
        // Blanks outside quotes end an argument; a run of them yields no empty argument, but a
        // quoted "" does.
        if (C == ' ' || C == '\t' || C == '\n') {
            if (InArgument)
                Arguments += Current;
            Current.clear();
            InArgument = false;
            continue;
        }
        // A quote may start inside an argument and text may follow it: a"b c"d gives the single
        // argument "ab cd".
        InArgument = true;
        if (C != '"') {
            Current += C;
            continue;
        }
        bool Closed = false;
        for (++I; I < Line.size(); ++I) {
            const char Q = Line.at(I);
            if (Q == '"') {
                Closed = true;
                break;
            }
            // Only the four escapes QuoteExecArgument writes are undone; any other backslash is
            // kept literally.
            if (Q == '\\' && I + 1 < Line.size()) {
                const char E = Line.at(I + 1);
                if (E == '"' || E == '`' || E == '$' || E == '\\') {
                    Current += E;
                    ++I;
                    continue;
                }
            }
            Current += Q;
        }
        // An open quote rejects the whole line rather than guessing where it ends.
        if (!Closed)
            return std::nullopt;
    }
    if (InArgument)
        Arguments += Current;
    return Arguments;
}

QByteArray BuildDesktopEntry(const TDesktopEntry &Entry)
{
    QByteArray Text("[Desktop Entry]\n"
                    "Type=Application\n"
                    "Version=1.0\n");
    Text += "Name=" + EscapeDesktopString(Entry.Name) + '\n';
    if (!Entry.Comment.isEmpty())
        Text += "Comment=" + EscapeDesktopString(Entry.Comment) + '\n';
    // The Exec value is quoted first and string-escaped after, so one backslash in a path is
    // written as four.
    Text += "Exec=" + EscapeDesktopString(BuildExecLine(Entry.Program, Entry.Arguments)) + '\n';
    if (!Entry.WorkingDirectory.isEmpty())
        Text += "Path=" + EscapeDesktopString(Entry.WorkingDirectory) + '\n';
    if (!Entry.Icon.isEmpty())
        Text += "Icon=" + EscapeDesktopString(Entry.Icon) + '\n';
    Text += "Terminal=false\n";
    if (Entry.Hidden)
        Text += "NoDisplay=true\n";
    if (!Entry.StartupWMClass.isEmpty())
        Text += "StartupWMClass=" + EscapeDesktopString(Entry.StartupWMClass) + '\n';
    // A site's launch hands over to the running copy, which brings the site's window forward with
    // the launch's token and ends the launch: launchers give a token only to entries that say so.
    if (Entry.SiteMark)
        Text += "StartupNotify=true\n" + QByteArray(SiteMarkKey) + "=true\n";
    return Text;
}

QMap<QByteArray, QByteArray> ReadDesktopEntryGroup(const QByteArray &Text)
{
    QMap<QByteArray, QByteArray> Keys;
    bool InGroup = false;
    // Lines are split on LF and a trailing CR is removed, so CRLF files read the same.
    for (QByteArray Line : Text.split('\n')) {
        if (Line.endsWith('\r'))
            Line.chop(1);
        if (Line.isEmpty() || Line.startsWith('#'))
            continue;
        if (Line.startsWith('[')) {
            // Only a line exactly "[Desktop Entry]" opens the group; any other header, even that
            // one with trailing blanks, closes it.
            InGroup = Line == "[Desktop Entry]";
            continue;
        }
        const qsizetype Equals = Line.indexOf('=');
        // Lines outside the group, or with no key before the '=', are skipped.
        if (!InGroup || Equals <= 0)
            continue;
        const QByteArray Key = Line.left(Equals).trimmed();
        if (!Keys.contains(Key))
            Keys.insert(Key, UnescapeDesktopString(Line.mid(Equals + 1).trimmed()));
    }
    return Keys;
}
