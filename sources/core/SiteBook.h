#pragma once

#include "core/KestruneClasses.h"
#include "core/SiteWatch.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

// The user's sites and what is kept beside each record (the monitor's settings, the zoom): read
// from and written to the data folder ("sites.dat" and "sites-watch.json", always together). Every
// change goes through here and is announced, so that each part of the program that shows or runs a
// site follows it and cleans up after itself when the site goes.
class TSiteBook : public QObject
{
    Q_OBJECT

public:
    // What the user is to be told after a load or a save.
    struct TNote
    {
        bool Error = false; // an error, or only information
        QString Text;
    };

    // Folder: the data folder, with a trailing '/'.
    explicit TSiteBook(const QString &Folder, QObject *Parent = nullptr);
    ~TSiteBook() override;

    const QString &Folder() const { return FFolder; }

    // Reads both files. A sites file that cannot be read completely is moved aside before anything
    // writes over it; while it cannot be, no save writes there. A damaged monitor file is moved aside.
    QList<TNote> Load();
    // Writes both files now. False when the sites file could not be written (said in Notes).
    bool Save(QList<TNote> &Notes);
    // Writes the monitor's settings alone (a change seen, a zoom): false when they could not be.
    bool SaveWatches() const;

    const TKestrunCollection &Sites() const { return FSites; }
    int Count() const { return FSites.Count(); }
    TKestrunSite *At(int Index) const { return FSites[Index]; }
    int IndexOf(const TKestrunSite *Site) const { return FSites.IndexOf(Site); }
    // Whether Site is still one of the book's: a box may have let it go meanwhile.
    bool Contains(const TKestrunSite *Site) const { return Site && FSites.IndexOf(Site) >= 0; }
    // The first site titled Title, ignoring the case of ASCII letters; null when there is none.
    TKestrunSite *FindByTitle(const QByteArray &Title) const;

    // Takes Site (with its monitor settings) at the end; announced, not saved.
    TKestrunSite &Add(std::unique_ptr<TKestrunSite> Site, const TSiteWatch &Watch = {});
    // Site's record was changed in place (through the pointer): announced, not saved.
    void NoteChanged(TKestrunSite &Site);
    // Moves the site at From to To; announced, not saved. False for an index out of range.
    bool Move(int From, int To);
    // Announces that Site goes (everybody lets go of it), then frees it and its settings; not saved.
    void Remove(TKestrunSite *Site);

    // What the monitor compares for a site, the changes it saw, and the page's zoom.
    TSiteWatch WatchOf(const TKestrunSite &Site) const { return FWatches.value(&Site); }
    void SetWatch(const TKestrunSite &Site, const TSiteWatch &Watch);

signals:
    void SiteAdded(TKestrunSite *Site);
    void SiteChanged(TKestrunSite *Site);
    void SiteMoved(int From, int To);
    // Site is about to be freed: it is still in the book while this is heard.
    void SiteRemoving(TKestrunSite *Site);

private:
    bool KeepUnusableFileAside(QList<TNote> &Notes);

    QString FFolder;
    TKestrunCollection FSites;
    // The monitor's settings of the sites that have any beyond the defaults.
    QHash<const TKestrunSite *, TSiteWatch> FWatches;
    bool FUnusableFile = false; // sites.dat could not be read: keep it before writing over it
    bool FSaveBlocked = false;  // ... and it could not be kept aside
};
