#pragma once

#include <QString>
#include <QUrl>

// A site as the user means it: the pages under one registrable domain, the part of a host name that
// one holder registers ("example.org" for "mail.example.org", "example.co.uk" for
// "www.example.co.uk"), as the public suffix list tells it (libpsl's built-in copy of the list).

// The key that names Address's site: its registrable domain, in lower case and ASCII (punycode)
// form. A host without one stands for itself, whole: an IP address, a single-label name
// ("localhost"), a public suffix itself. Empty for an address without a host (about:, data:,
// file:) or an invalid one.
QString SiteKey(const QUrl &Address);

// Whether A and B are pages of the same site. Scheme, port, user and path do not count; an address
// without a host belongs to no site, not even its own.
bool SameSite(const QUrl &A, const QUrl &B);

// Where a page comes from, as the user reads it: scheme://host, with :port when it is not the
// scheme's usual one. Empty for an address without a scheme or a host.
QString OriginText(const QUrl &Address);
