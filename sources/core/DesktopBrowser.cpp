/*
 * Sorts address texts into those that may go to the default browser and those that may be stored
 * as a site; SiteAddress supplies the http form of a text without a scheme, and SiteAddressProblem
 * judges that form.
 */
#include "core/DesktopBrowser.h"

#include <QRegularExpression>
#include <QUrl>

bool IsWebAddress(const QByteArray &Address)
{
    // fromEncoded takes the bytes as an already encoded URL and adds no scheme, so "example.org"
    // has no host here and is refused.
    const QUrl Url = QUrl::fromEncoded(Address.trimmed(), QUrl::TolerantMode);
    const QString Scheme = Url.scheme().toLower();
    return Url.isValid() && !Url.host().isEmpty() &&
           (Scheme == QLatin1String("http") || Scheme == QLatin1String("https"));
}

QUrl SiteAddress(const QByteArray &Address)
{
    const QString Text = QString::fromUtf8(Address).trimmed();
    if (Text.isEmpty())
        return {};
    QUrl Url(Text, QUrl::TolerantMode);
    // "host:8080" reads as the scheme "host": a scheme is followed by something other than a port.
    static const QRegularExpression HostAndPort(QStringLiteral("^[^/:?#]+:[0-9]+([/?#].*)?$"));
    if (Url.scheme().isEmpty() || HostAndPort.match(Text).hasMatch())
        Url = QUrl(QStringLiteral("http://") + Text, QUrl::TolerantMode);
    return Url.isValid() ? Url : QUrl();
}

QString SiteAddressProblem(const QByteArray &Address)
{
    // Only the first 200 bytes are quoted, so a very long address cannot swell the message.
    const QString Shown = QString::fromUtf8(Address.left(200)).trimmed();
    const QUrl Url = SiteAddress(Address);
    if (!Url.isValid())
        return QStringLiteral("The address \"%1\" is not a web address.").arg(Shown);
    const QString Scheme = Url.scheme().toLower();
    if (Scheme != QLatin1String("http") && Scheme != QLatin1String("https"))
        return QStringLiteral("The address \"%1\" uses the scheme \"%2:\". Kestrune opens only web addresses "
                              "(http: and https:).")
            .arg(Shown, Scheme.left(40));
    return {};
}

bool IsBrowserAddress(const QByteArray &Address)
{
    if (IsWebAddress(Address))
        return true;
    const QUrl Url = QUrl::fromEncoded(Address.trimmed(), QUrl::TolerantMode);
    return Url.isValid() && Url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0 &&
           !Url.path().isEmpty();
}
