#include "core/SiteDomain.h"

#include <libpsl.h>

namespace {

bool IsHexDigits(QStringView Text)
{
    if (Text.isEmpty())
        return false;
    for (const QChar C : Text)
        if (!C.isDigit() && !(C >= u'a' && C <= u'f'))
            return false;
    return true;
}

// An IP address as a host: IPv6 (the only hosts with a colon) or IPv4, whose last part is a number
// (decimal, or hex after "0x"), which no top-level domain is.
bool IsAddressLiteral(const QString &Host)
{
    if (Host.contains(u':'))
        return true;
    const QStringView Last = QStringView(Host).mid(Host.lastIndexOf(u'.') + 1);
    if (Last.isEmpty())
        return false;
    if (Last.startsWith(u"0x"))
        return Last.size() == 2 || IsHexDigits(Last.mid(2));
    for (const QChar C : Last)
        if (!C.isDigit())
            return false;
    return true;
}

} // namespace

QString SiteKey(const QUrl &Address)
{
    if (!Address.isValid())
        return {};
    QString Host = Address.host(QUrl::EncodeUnicode).toLower();
    // "example.org." is the same name as "example.org".
    while (Host.endsWith(u'.'))
        Host.chop(1);
    if (Host.isEmpty() || IsAddressLiteral(Host) || !Host.contains(u'.'))
        return Host;
    // The list built into the library: no file to read, nothing kept between calls. A library
    // built without one leaves every host whole.
    const psl_ctx_t *List = psl_builtin();
    if (!List)
        return Host;
    const QByteArray Name = Host.toUtf8();
    const char *Registrable = psl_registrable_domain(List, Name.constData());
    return Registrable ? QString::fromUtf8(Registrable) : Host;
}

bool SameSite(const QUrl &A, const QUrl &B)
{
    const QString Key = SiteKey(A);
    return !Key.isEmpty() && Key == SiteKey(B);
}

QString OriginText(const QUrl &Address)
{
    if (!Address.isValid() || Address.scheme().isEmpty() || Address.host().isEmpty())
        return {};
    const QString Scheme = Address.scheme().toLower();
    const int Usual = Scheme == QLatin1String("https") ? 443 : Scheme == QLatin1String("http") ? 80 : -1;
    QUrl Origin;
    Origin.setScheme(Scheme);
    Origin.setHost(Address.host());
    if (Address.port() != Usual)
        Origin.setPort(Address.port());
    return Origin.toDisplayString();
}
