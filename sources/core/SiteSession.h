#pragma once

#include <QString>

// The browser session a site runs in: its cookies, storage, cache, logins and the answers given to
// its pages' permission requests. A site has one of its own (named by a random id, so that no title
// ever becomes a path), shares a named one with other sites, or runs private (nothing kept once its
// last window closes). The named session "Shared" is the one every site ran in before sessions
// existed: it keeps that data where it always was.
enum class TSessionKind
{
    Named,
    Own,
    Private,
};

inline const QString SharedSessionName = QStringLiteral("Shared");
// The longest session name, in characters.
inline constexpr qsizetype MaxSessionName = 64;

struct TSiteSession
{
    TSessionKind Kind = TSessionKind::Named;
    QString Name = SharedSessionName; // Named only
    QString Id;                       // Own only: 32 lowercase hexadecimal digits

    static TSiteSession Shared() { return {}; }
    static TSiteSession NewOwn();
    static TSiteSession Named(const QString &Name)
    {
        return {TSessionKind::Named, CleanName(Name), QString()};
    }
    static TSiteSession Private() { return {TSessionKind::Private, QString(), QString()}; }

    bool IsShared() const { return Kind == TSessionKind::Named && Name == SharedSessionName; }
    // Sites with equal keys share one session; a private session is the site's alone, whatever
    // its key says.
    QString Key() const;

    // A name as the user typed it: blanks at the ends dropped, runs of blanks made one.
    static QString CleanName(const QString &Name);
    // A cleaned name of 1 to MaxSessionName characters without control characters, and neither
    // "own" nor "private".
    static bool UsableName(const QString &Name);
    static bool UsableId(const QString &Id);

    friend bool operator==(const TSiteSession &, const TSiteSession &) = default;
};

// The folder of a session's files under the sessions folder: "site-<id>" for a site's own,
// "named-<letters>-<hash>" for a named one (the letters are the name's ASCII letters and digits,
// for the reader; the hash of the whole name tells names apart). Empty for "Shared", which keeps its
// files where they always were, and for a private session, which keeps none.
QString SessionFolderName(const TSiteSession &Session);

// The words the site list and the export file use for a session: "own", "private", or the name.
QString SessionWord(const TSiteSession &Session);
// Whether Word is "own", "private" or a usable name.
bool IsSessionWord(const QString &Word);
// The session a word of the export file stands for; "own" gets a new id. False for a word that is
// no usable name.
bool SessionFromWord(const QString &Word, TSiteSession &Session);
