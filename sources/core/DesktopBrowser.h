#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// Whether Address is an http or https address with a host: the only kind the program hands to the
// user's default web browser. It never asks the desktop to open a file, a script or a command on
// behalf of a text it received.
bool IsWebAddress(const QByteArray &Address);

// A site's URL as the desktop is to open it: taken as it is when it names a scheme ("https:",
// "mailto:", ...), with "http://" before it when it does not ("www.example.org", "host:8080/x").
// Invalid for an empty or unusable text.
QUrl SiteAddress(const QByteArray &Address);

// Why Address cannot be a site's address, or an empty text when it can. A site is a web page: its
// address is http or https (or written without a scheme, which means http). Anything else (a file,
// data: or javascript: text, another program's scheme) is refused by name, wherever an address
// comes from: the site dialog, an imported list, a link handed over.
QString SiteAddressProblem(const QByteArray &Address);

// Whether the user's default browser may be handed Address: a web address, or a mailto: link that
// the desktop gives to the mail program.
bool IsBrowserAddress(const QByteArray &Address);
