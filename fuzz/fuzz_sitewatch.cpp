// Reads arbitrary bytes as the monitor's settings file beside sites.dat. What was read, written and
// read again is the same (entries with nothing but defaults are not written); a session never names a
// folder outside the sessions folder.
#include "core/SiteWatch.h"
#include "core/UserAgent.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const QByteArray Bytes(reinterpret_cast<const char *>(Data), qsizetype(Size));
    bool Damaged = false;
    const QList<TSiteWatchEntry> Entries = ParseSiteWatchFile(Bytes, &Damaged);
    if (Damaged && !Entries.isEmpty())
        std::abort();
    QList<TSiteWatchEntry> Kept;
    for (const TSiteWatchEntry &Entry : Entries) {
        if (Entry.Watch.Selector.size() > MaxSelectorLength)
            std::abort();
        // A session read from the file never names a path outside the sessions folder, and a user
        // agent read from it can go into a request's header.
        const QString Folder = SessionFolderName(Entry.Watch.Session);
        if (Folder.contains(QLatin1Char('/')) || Folder.startsWith(QLatin1Char('.')) ||
            (!Entry.Watch.UserAgent.isEmpty() && !UsableUserAgent(Entry.Watch.UserAgent)))
            std::abort();
        if (!Entry.Watch.IsDefault())
            Kept.append(Entry);
    }
    // Times keep whole seconds in the file.
    for (TSiteWatchEntry &Entry : Kept) {
        if (Entry.Watch.LastChanged.isValid())
            Entry.Watch.LastChanged =
                QDateTime::fromString(Entry.Watch.LastChanged.toString(Qt::ISODate), Qt::ISODate);
    }
    const QList<TSiteWatchEntry> Again = ParseSiteWatchFile(SiteWatchFileData(Kept));
    if (SiteWatchFileData(Again) != SiteWatchFileData(Kept))
        std::abort();
    return 0;
}
