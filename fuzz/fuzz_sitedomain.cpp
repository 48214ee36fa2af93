// Two addresses of any text, one a line: whether they are of one site is the same both ways round,
// an address with a host is of its own site, and a site's key is lower-case ASCII, one of the
// address's own host name's endings. The origin shown has no path, query or user in it.
#include "core/SiteDomain.h"

#include <QUrl>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const QByteArray Input(reinterpret_cast<const char *>(Data), qsizetype(Size));
    const qsizetype Line = Input.indexOf('\n');
    const QUrl A(QString::fromUtf8(Input.left(Line < 0 ? Input.size() : Line)), QUrl::TolerantMode);
    const QUrl B(QString::fromUtf8(Line < 0 ? QByteArray() : Input.mid(Line + 1)), QUrl::TolerantMode);

    if (SameSite(A, B) != SameSite(B, A))
        std::abort();
    for (const QUrl &Address : {A, B}) {
        const QString Key = SiteKey(Address);
        if (SameSite(Address, Address) != !Key.isEmpty())
            std::abort();
        for (const QChar C : Key)
            if (C.unicode() > 0x7F || C.isUpper())
                std::abort();
        QString Host = Address.host(QUrl::EncodeUnicode).toLower();
        while (Host.endsWith(u'.'))
            Host.chop(1);
        if (!Key.isEmpty() && Host != Key && !Host.endsWith(u'.' + Key))
            std::abort();
        const QString Origin = OriginText(Address);
        if (Origin.isEmpty() !=
            (!Address.isValid() || Address.scheme().isEmpty() || Address.host().isEmpty()))
            std::abort();
        const qsizetype Scheme = Origin.indexOf(QLatin1String("://"));
        if (!Origin.isEmpty() && (Scheme < 0 || Origin.indexOf(u'/', Scheme + 3) >= 0 ||
                                  Origin.contains(u'?') || Origin.contains(u'#') || Origin.contains(u'@')))
            std::abort();
    }
    return 0;
}
