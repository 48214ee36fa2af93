#pragma once

#include "core/images/ImageRepositoryUnit.h"

#include <QByteArray>
#include <QIcon>
#include <QString>

#include <functional>
#include <optional>

class QWidget;
class TDesktopServices;
class TDownloads;

// The site dialog's favourite-icon road: fetch the icon of the host in the URL field, preview it,
// save it under a title in the icon folder and add it to the site image list. Its boxes and the
// preview go through Services, the desktop's, which must outlive the road.

// Shows the preview (owned by Owner) and writes IconBytes unchanged to the chosen file. True with
// FileName set (with ".ico", without the folder) when saved; false when cancelled or when the file
// could not be written (reported here).
bool SaveDownloadedIcon(TDesktopServices &Services, QWidget *Owner, const QByteArray &IconBytes,
                        const QIcon &Icon, const QString &URL, const QString &SiteTitle,
                        const QString &IconFolder, QString &FileName);

struct TAddedIcon
{
    QString Name;
    QIcon Icon;
    int ImageIndex = -1;
};

// Gets the icon added, or nothing when the road ended early or was cancelled.
using TIconDoneEvent = std::function<void(const std::optional<TAddedIcon> &Added)>;

// The fetch goes through Downloads. URLText is the URL field as typed; the icon lands as the last
// image of SiteImages, which must outlive the fetch. Returns at once: the icon is fetched on a
// thread of its own while a box over Owner, modal to Owner's window only, says so and offers Cancel,
// which ends the transfer and saves nothing. The rest of the road (preview, save) follows when the
// reply is in. Every failure is reported here; OnDone is called once the road has ended, unless
// Owner went first.
void DownloadIcon(TDesktopServices &Services, TDownloads &Downloads, QWidget *Owner, const QString &URLText,
                  const QString &SiteTitle, const QString &IconFolder, TImageList &SiteImages,
                  TIconDoneEvent OnDone);

// Blanks and control characters removed from both ends, as the proposed title.
QString TrimmedTitle(const QString &Title);
