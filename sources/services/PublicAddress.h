#pragma once

#include <QHostAddress>
#include <QList>
#include <QUrl>

// Where the program may fetch what a page names (its declared icon): from the page's own origin,
// or from a host on the public internet. The machine itself and the local network are not a
// page's to reach through the program.

// Whether Address is a public unicast address: not loopback, private, link-local, shared
// (100.64/10), unique-local, multicast, unspecified or documentation/reserved space; an IPv4
// address inside IPv6 is judged as the IPv4 address it carries.
bool IsPublicAddress(const QHostAddress &Address);

enum class TFetchSource
{
    Allowed, // same origin as the page, or a public address written as such
    Refused, // another scheme, a local host name, or an address that is not public
    Resolve, // a host name: allowed only when every address it resolves to is public
};

TFetchSource PageResourceSource(const QUrl &Resource, const QUrl &Page);

// The verdict on a resolved host name's addresses: allowed only when there are some and every one
// is public.
bool AllPublic(const QList<QHostAddress> &Addresses);
