#pragma once

#include <QByteArray>
#include <QIcon>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUrl>

class TDownloads;
class TKestrunSite;
class TSiteBook;
class TdmMain;
struct TPageIconFile;

// The site icons: the pictures of the icon folder, kept in the program's image list of site icons
// where picture i is named Names()[i], and the icon a site without one of its own is given from its
// page (fetched once per site and run, saved into the icon folder under the site's title, never
// over a file that is there).
class TSiteIcons : public QObject
{
    Q_OBJECT

public:
    // Images, Downloads and Book must outlive the icons; ProgramFolder ends with '/'.
    TSiteIcons(TdmMain &Images, TDownloads &Downloads, TSiteBook &Book, const QString &ProgramFolder,
               QObject *Parent = nullptr);

    // At start: the icon folder into the image list, which starts empty with it.
    void Load();
    // The icon folder, with a trailing '/'.
    QString Folder() const;
    const QStringList &Names() const { return FNames; }
    // Position of the site's icon name in Names(), ignoring letter case; -1 when absent.
    int IndexOf(const TKestrunSite &Site) const;
    // Picture Index of the list; a null icon for -1.
    QIcon Image(int Index) const;
    // The site dialog added a picture to the list under Name.
    void Added(const QString &Name);
    // An icon file placed into the folder under Name: its picture joins the list unless the name
    // is there already. Its position.
    int Place(const QString &Name, const QIcon &Picture);

    // A page of Site at PageUrl declared its icon at Url: a site without an icon file gets it,
    // fetched from the page's own origin or the public internet, never from this machine or the
    // local network.
    void PageIconFound(TKestrunSite *Site, const QUrl &PageUrl, const QUrl &Url);
    // The program is ending: no icon is taken from now on.
    void Stop() { FStopped = true; }

signals:
    // Site has its page's icon now, Picture, and is noted as changed in the book; it is to be
    // saved and shown.
    void PageIconTaken(TKestrunSite *Site, const QIcon &Picture);
    // The icon fetched for a site's page was taken as its icon or refused.
    void PageIconSettled(TKestrunSite *Site, bool Taken);

private:
    void Fetch(TKestrunSite *Site, const QByteArray &Key, const QUrl &Url);
    // The fetched bytes: checked and decoded on a worker thread, then read here.
    void Fetched(TKestrunSite *Site, const QByteArray &Data);
    void Read(TKestrunSite *Site, const TPageIconFile &Icon);
    // False when nothing was saved.
    bool PlacePageIcon(TKestrunSite *Site, const TPageIconFile &Icon);

    TdmMain &FImages;
    TDownloads &FDownloads;
    TSiteBook &FBook;
    QString FProgramFolder;
    QStringList FNames;
    bool FStopped = false;
    // Sites whose page icon was fetched in this run: once is enough, whatever came of it.
    QSet<QByteArray> FFetched;
};
