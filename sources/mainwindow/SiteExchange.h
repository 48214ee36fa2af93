#pragma once

#include "core/KestruneClasses.h"
#include "desktop/MessageBoxes.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class TSiteBook;
class TSiteIcons;

// The site list to and from a JSON file of the user's choosing: every site with its monitor
// settings and its icon file, and back into the book beside the sites it already has. Owned by the
// main window, whose child it is.
class TSiteExchange : public QObject
{
    Q_OBJECT

public:
    // How a run went, said to the user (the window's boxes).
    using TReport = std::function<void(TMsgKind Kind, const QString &Text)>;

    // Book: the sites; Icons: the site icons, to which imported icons are added. Both must outlive
    // the exchange.
    TSiteExchange(TSiteBook &Book, TSiteIcons &Icons, TReport Report, QObject *Parent = nullptr);

    // Write the list to Path, or append the sites of Path that the list lacks. A file that is
    // damaged in any part changes nothing. Each says how it went through the report.
    bool ExportSites(const QString &Path);
    bool ImportSites(const QString &Path);
    // The bytes of the site's icon file when its icon is a file of the icon folder; empty otherwise.
    QByteArray SiteIconFileData(const TKestrunSite &Site) const;

signals:
    // An import added these sites to the book, in its order, with their icons in the image list:
    // heard before the import's report, so that they are shown and saved by then.
    void SitesImported(const QList<TKestrunSite *> &Sites);

private:
    TSiteBook &FBook;
    TSiteIcons &FIcons;
    TReport FReport;
};
