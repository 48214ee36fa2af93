#pragma once

// The parts of the web engine's interface that differ between the Qt versions the program builds
// with (Debian 12's Qt 6.4, Debian 13's Qt 6.8): the rest of the program sees only what is here, the
// same on each, and no other file asks which Qt it has.
//  - Permissions: Qt 6.8 hands each request over as an object of its own, and may keep answers
//    itself; Qt 6.4 names a feature and takes the answer for an origin.
//  - The profile: Qt 6.8 keeps permission answers on disk unless told otherwise.

#include <QList>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class QObject;
class QWebEnginePage;
class QWebEngineProfile;

enum class TPageFeature
{
    Notifications,
    Geolocation,
    Microphone,
    Camera,
    CameraAndMicrophone,
    MouseLock,
    Screen,
    ScreenAndSound,
    // Reading the clipboard, and the list of this computer's fonts (asked by pages since Qt 6.8)
    Clipboard,
    LocalFonts,
};

// Every feature a page may ask for, for forgetting the answers of an origin.
QList<TPageFeature> AllPageFeatures();

// Where a profile keeps its data and cache on disk.
struct TProfileFolders
{
    QString Storage;
    QString Cache;
};

// The program's persistent profile Name, with its cookies kept and a disk cache. The program keeps
// the permission answers it wants kept (its own file, which the user can clear): the engine keeps
// answers for this run only, as Qt 6.4's always did, and asks the program afresh in the next.
std::unique_ptr<QWebEngineProfile> MakeDiskProfile(const QString &Name, const TProfileFolders &Folders);
// A profile that keeps nothing on the disk: cookies, storage and cache go with it.
std::unique_ptr<QWebEngineProfile> MakePrivateProfile();

// What the question says a site wants: "show notifications", "use your camera", ...
QString PageFeatureText(TPageFeature Feature);

// One request of a page. Answer it once, at once or later; an answer after its page has gone does
// nothing.
class TPermissionRequest
{
public:
    TPermissionRequest(QUrl Origin, TPageFeature Feature, std::function<void(bool Granted)> Answer)
        : FOrigin(std::move(Origin)), FFeature(Feature), FAnswer(std::move(Answer))
    {}
    const QUrl &Origin() const { return FOrigin; }
    TPageFeature Feature() const { return FFeature; }
    void Answer(bool Granted) const { FAnswer(Granted); }

private:
    QUrl FOrigin;
    TPageFeature FFeature;
    std::function<void(bool)> FAnswer;
};

// Hands each permission request of Page to OnRequest while Context lives. Requests for what this
// program does not know are refused.
void WatchPermissionRequests(QWebEnginePage *Page, QObject *Context,
                             std::function<void(const TPermissionRequest &)> OnRequest);

// Makes the engine ask again for every feature of Origin (the user forgot the answers).
void ResetPermissions(QWebEnginePage *Page, const QUrl &Origin);
