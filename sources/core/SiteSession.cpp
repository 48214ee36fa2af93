#include "core/SiteSession.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

TSiteSession TSiteSession::NewOwn()
{
    quint32 Words[4];
    QRandomGenerator::system()->fillRange(Words);
    QString Id;
    for (const quint32 Word : Words)
        Id += QStringLiteral("%1").arg(Word, 8, 16, QLatin1Char('0'));
    return {TSessionKind::Own, QString(), Id};
}

QString TSiteSession::Key() const
{
    switch (Kind) {
    case TSessionKind::Own:
        return QStringLiteral("own:") + Id;
    case TSessionKind::Private:
        return QStringLiteral("private:");
    case TSessionKind::Named:
        break;
    }
    return QStringLiteral("named:") + Name;
}

QString TSiteSession::CleanName(const QString &Name)
{
    return Name.simplified();
}

bool TSiteSession::UsableName(const QString &Name)
{
    if (Name.isEmpty() || Name.size() > MaxSessionName || Name != CleanName(Name))
        return false;
    // The export file's words for the other kinds.
    if (Name == QLatin1String("own") || Name == QLatin1String("private"))
        return false;
    for (const QChar Char : Name) {
        if (Char.category() == QChar::Other_Control || Char.category() == QChar::Other_Format ||
            Char.isSurrogate() || Char.category() == QChar::Other_NotAssigned)
            return false;
    }
    return true;
}

bool TSiteSession::UsableId(const QString &Id)
{
    if (Id.size() != 32)
        return false;
    for (const QChar Char : Id) {
        if (!((Char >= QLatin1Char('0') && Char <= QLatin1Char('9')) ||
              (Char >= QLatin1Char('a') && Char <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

QString SessionFolderName(const TSiteSession &Session)
{
    switch (Session.Kind) {
    case TSessionKind::Own:
        return TSiteSession::UsableId(Session.Id) ? QStringLiteral("site-") + Session.Id : QString();
    case TSessionKind::Private:
        return QString();
    case TSessionKind::Named:
        break;
    }
    if (Session.IsShared() || !TSiteSession::UsableName(Session.Name))
        return QString();
    QString Letters;
    for (const QChar Char : Session.Name) {
        const char Ascii = Char.toLatin1();
        if ((Ascii >= 'a' && Ascii <= 'z') || (Ascii >= '0' && Ascii <= '9'))
            Letters += QLatin1Char(Ascii);
        else if (Ascii >= 'A' && Ascii <= 'Z')
            Letters += QLatin1Char(char(Ascii - 'A' + 'a'));
        if (Letters.size() == 24)
            break;
    }
    const QByteArray Hash =
        QCryptographicHash::hash(Session.Name.toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
    return QStringLiteral("named-%1-%2").arg(Letters, QString::fromLatin1(Hash));
}

QString SessionWord(const TSiteSession &Session)
{
    switch (Session.Kind) {
    case TSessionKind::Own:
        return QStringLiteral("own");
    case TSessionKind::Private:
        return QStringLiteral("private");
    case TSessionKind::Named:
        break;
    }
    return Session.Name;
}

bool IsSessionWord(const QString &Word)
{
    return Word == QLatin1String("own") || Word == QLatin1String("private") || TSiteSession::UsableName(Word);
}

bool SessionFromWord(const QString &Word, TSiteSession &Session)
{
    if (Word == QLatin1String("own")) {
        Session = TSiteSession::NewOwn();
        return true;
    }
    if (Word == QLatin1String("private")) {
        Session = TSiteSession::Private();
        return true;
    }
    if (!TSiteSession::UsableName(Word))
        return false;
    Session = TSiteSession::Named(Word);
    return true;
}
