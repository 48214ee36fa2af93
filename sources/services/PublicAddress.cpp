/*
 * Classifies hosts for fetching what a page names. IsPublicAddress rejects special-purpose IPv4
 * and IPv6 addresses. PageResourceSource decides from the URLs alone whether a resource is
 * allowed, refused or needs its host resolved, and AllPublic judges the addresses such a
 * resolution returns. No lookup happens here; a Resolve verdict leaves that to the caller.
 */
#include "services/PublicAddress.h"

#include <utility>

namespace {

bool IsWebScheme(const QString &Scheme)
{
    return Scheme == QLatin1String("http") || Scheme == QLatin1String("https");
}

bool SameOrigin(const QUrl &A, const QUrl &B)
{
    const int DefaultPort = A.scheme() == QLatin1String("https") ? 443 : 80;
    return A.scheme() == B.scheme() && A.host().compare(B.host(), Qt::CaseInsensitive) == 0 &&
           A.port(DefaultPort) == B.port(DefaultPort);
}

// The suffixes are matched on the lowercased name, and any name without a dot counts as local,
// such as a bare "intranet".
bool IsLocalName(const QString &Host)
{
    const QString Name = Host.toLower();
    return Name == QLatin1String("localhost") || Name.endsWith(QLatin1String(".localhost")) ||
           Name.endsWith(QLatin1String(".local")) || Name.endsWith(QLatin1String(".internal")) ||
           Name.endsWith(QLatin1String(".lan")) || Name.endsWith(QLatin1String(".home.arpa")) ||
           !Name.contains(QLatin1Char('.'));
}

} // namespace

bool IsPublicAddress(const QHostAddress &Given)
{
    QHostAddress Address = Given;
    bool IsV4 = false;
    // An IPv4-mapped IPv6 address reports IsV4, so it is judged by the IPv4 rules below.
    const quint32 Mapped = Given.toIPv4Address(&IsV4);
    if (IsV4)
        Address = QHostAddress(Mapped);
    if (Address.isNull() || Address.isLoopback() || Address.isMulticast() || Address.isLinkLocal() ||
        Address.isSiteLocal() || Address.isUniqueLocalUnicast() || Address.isBroadcast() ||
        Address == QHostAddress(QHostAddress::AnyIPv4) || Address == QHostAddress(QHostAddress::AnyIPv6))
        return false;
    if (Address.protocol() == QAbstractSocket::IPv4Protocol) {
        static constexpr std::pair<quint32, int> NotPublic[] = {
            {0x00000000, 8},  {0x0A000000, 8},  {0x64400000, 10}, {0x7F000000, 8},  {0xA9FE0000, 16},
            {0xAC100000, 12}, {0xC0000000, 24}, {0xC0000200, 24}, {0xC0A80000, 16}, {0xC6120000, 15},
            {0xC6336400, 24}, {0xCB007100, 24}, {0xE0000000, 3},
        };
        const quint32 Value = Address.toIPv4Address();
        for (const auto &[Network, Bits] : NotPublic) {
            // Bits 12 gives ~0 << 20 = 0xFFF00000, and Bits 3 gives 0xE0000000. Each entry has at
            // least 3 bits, so the shift stays below 32.
            const quint32 Mask = ~quint32(0) << (32 - Bits);
            if ((Value & Mask) == Network)
                return false;
        }
        return true;
    }
    // IPv6: only global unicast (2000::/3) counts, less the documentation prefix and the NAT64,
    // 6to4 and Teredo forms that carry an address of any kind.
    const Q_IPV6ADDR Bytes = Address.toIPv6Address();
    // Keeps only addresses whose top three bits are 001: a first byte 0x20 to 0x3F passes, 0xFE
    // fails.
    if ((Bytes[0] & 0xE0) != 0x20)
        return false;
    const bool Documentation = Bytes[0] == 0x20 && Bytes[1] == 0x01 && Bytes[2] == 0x0D && Bytes[3] == 0xB8;
    const bool Teredo = Bytes[0] == 0x20 && Bytes[1] == 0x01 && Bytes[2] == 0x00 && Bytes[3] == 0x00;
    const bool SixToFour = Bytes[0] == 0x20 && Bytes[1] == 0x02;
    return !Documentation && !Teredo && !SixToFour;
}

TFetchSource PageResourceSource(const QUrl &Resource, const QUrl &Page)
{
    if (!Resource.isValid() || !IsWebScheme(Resource.scheme()) || Resource.host().isEmpty())
        return TFetchSource::Refused;
    // The same origin as a valid web page is allowed whatever its address, even a local one.
    if (Page.isValid() && IsWebScheme(Page.scheme()) && SameOrigin(Resource, Page))
        return TFetchSource::Allowed;
    // An IP literal is judged directly, with no resolution needed.
    const QHostAddress Literal(Resource.host());
    if (!Literal.isNull())
        return IsPublicAddress(Literal) ? TFetchSource::Allowed : TFetchSource::Refused;
    if (IsLocalName(Resource.host()))
        return TFetchSource::Refused;
    return TFetchSource::Resolve;
}

// An empty list is refused, so a lookup that returned nothing never allows the fetch.
bool AllPublic(const QList<QHostAddress> &Addresses)
{
    if (Addresses.isEmpty())
        return false;
    for (const QHostAddress &Address : Addresses) {
        if (!IsPublicAddress(Address))
            return false;
    }
    return true;
}
