#include "engine/EngineApi.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEnginePermission>
#define KESTRUNE_PERMISSION_OBJECTS 1
#endif

#include <optional>

namespace {

#ifdef KESTRUNE_PERMISSION_OBJECTS

using TEngineFeature = QWebEnginePermission::PermissionType;

std::optional<TPageFeature> PageFeatureOf(TEngineFeature Feature)
{
    switch (Feature) {
    case TEngineFeature::Notifications:
        return TPageFeature::Notifications;
    case TEngineFeature::Geolocation:
        return TPageFeature::Geolocation;
    case TEngineFeature::MediaAudioCapture:
        return TPageFeature::Microphone;
    case TEngineFeature::MediaVideoCapture:
        return TPageFeature::Camera;
    case TEngineFeature::MediaAudioVideoCapture:
        return TPageFeature::CameraAndMicrophone;
    case TEngineFeature::MouseLock:
        return TPageFeature::MouseLock;
    case TEngineFeature::DesktopVideoCapture:
        return TPageFeature::Screen;
    case TEngineFeature::DesktopAudioVideoCapture:
        return TPageFeature::ScreenAndSound;
    case TEngineFeature::ClipboardReadWrite:
        return TPageFeature::Clipboard;
    case TEngineFeature::LocalFontsAccess:
        return TPageFeature::LocalFonts;
    case TEngineFeature::Unsupported:
        break;
    }
    return std::nullopt;
}

TEngineFeature EngineFeatureOf(TPageFeature Feature)
{
    switch (Feature) {
    case TPageFeature::Notifications:
        return TEngineFeature::Notifications;
    case TPageFeature::Geolocation:
        return TEngineFeature::Geolocation;
    case TPageFeature::Microphone:
        return TEngineFeature::MediaAudioCapture;
    case TPageFeature::Camera:
        return TEngineFeature::MediaVideoCapture;
    case TPageFeature::CameraAndMicrophone:
        return TEngineFeature::MediaAudioVideoCapture;
    case TPageFeature::MouseLock:
        return TEngineFeature::MouseLock;
    case TPageFeature::Screen:
        return TEngineFeature::DesktopVideoCapture;
    case TPageFeature::ScreenAndSound:
        return TEngineFeature::DesktopAudioVideoCapture;
    case TPageFeature::Clipboard:
        return TEngineFeature::ClipboardReadWrite;
    case TPageFeature::LocalFonts:
        return TEngineFeature::LocalFontsAccess;
    }
    return TEngineFeature::Unsupported;
}

#else

using TEngineFeature = QWebEnginePage::Feature;

std::optional<TPageFeature> PageFeatureOf(TEngineFeature Feature)
{
    switch (Feature) {
    case QWebEnginePage::Notifications:
        return TPageFeature::Notifications;
    case QWebEnginePage::Geolocation:
        return TPageFeature::Geolocation;
    case QWebEnginePage::MediaAudioCapture:
        return TPageFeature::Microphone;
    case QWebEnginePage::MediaVideoCapture:
        return TPageFeature::Camera;
    case QWebEnginePage::MediaAudioVideoCapture:
        return TPageFeature::CameraAndMicrophone;
    case QWebEnginePage::MouseLock:
        return TPageFeature::MouseLock;
    case QWebEnginePage::DesktopVideoCapture:
        return TPageFeature::Screen;
    case QWebEnginePage::DesktopAudioVideoCapture:
        return TPageFeature::ScreenAndSound;
    }
    return std::nullopt;
}

// This engine asks for neither clipboard nor fonts: its pages have them without asking.
std::optional<TEngineFeature> EngineFeatureOf(TPageFeature Feature)
{
    switch (Feature) {
    case TPageFeature::Notifications:
        return QWebEnginePage::Notifications;
    case TPageFeature::Geolocation:
        return QWebEnginePage::Geolocation;
    case TPageFeature::Microphone:
        return QWebEnginePage::MediaAudioCapture;
    case TPageFeature::Camera:
        return QWebEnginePage::MediaVideoCapture;
    case TPageFeature::CameraAndMicrophone:
        return QWebEnginePage::MediaAudioVideoCapture;
    case TPageFeature::MouseLock:
        return QWebEnginePage::MouseLock;
    case TPageFeature::Screen:
        return QWebEnginePage::DesktopVideoCapture;
    case TPageFeature::ScreenAndSound:
        return QWebEnginePage::DesktopAudioVideoCapture;
    case TPageFeature::Clipboard:
    case TPageFeature::LocalFonts:
        break;
    }
    return std::nullopt;
}

#endif

} // namespace

QList<TPageFeature> AllPageFeatures()
{
    return {TPageFeature::Notifications, TPageFeature::Geolocation,         TPageFeature::Microphone,
            TPageFeature::Camera,        TPageFeature::CameraAndMicrophone, TPageFeature::MouseLock,
            TPageFeature::Screen,        TPageFeature::ScreenAndSound,      TPageFeature::Clipboard,
            TPageFeature::LocalFonts};
}

QString PageFeatureText(TPageFeature Feature)
{
    switch (Feature) {
    case TPageFeature::Notifications:
        return QStringLiteral("show notifications");
    case TPageFeature::Geolocation:
        return QStringLiteral("know your location");
    case TPageFeature::Microphone:
        return QStringLiteral("use your microphone");
    case TPageFeature::Camera:
        return QStringLiteral("use your camera");
    case TPageFeature::CameraAndMicrophone:
        return QStringLiteral("use your camera and microphone");
    case TPageFeature::MouseLock:
        return QStringLiteral("take over the mouse pointer");
    case TPageFeature::Screen:
        return QStringLiteral("see your screen");
    case TPageFeature::ScreenAndSound:
        return QStringLiteral("see your screen and hear its sound");
    case TPageFeature::Clipboard:
        return QStringLiteral("read and change your clipboard");
    case TPageFeature::LocalFonts:
        return QStringLiteral("see the fonts of this computer");
    }
    return QStringLiteral("use a feature of this computer");
}

#ifdef KESTRUNE_PERMISSION_OBJECTS

void WatchPermissionRequests(QWebEnginePage *Page, QObject *Context,
                             std::function<void(const TPermissionRequest &)> OnRequest)
{
    QObject::connect(
        Page, &QWebEnginePage::permissionRequested, Context,
        [OnRequest = std::move(OnRequest)](QWebEnginePermission Permission) {
            const std::optional<TPageFeature> Feature = PageFeatureOf(Permission.permissionType());
            if (!Feature) {
                Permission.deny();
                return;
            }
            // The permission object knows when its page has gone: answering it then does nothing.
            OnRequest(TPermissionRequest(Permission.origin(), *Feature, [Permission](bool Granted) {
                if (!Permission.isValid())
                    return;
                if (Granted)
                    Permission.grant();
                else
                    Permission.deny();
            }));
        });
}

void ResetPermissions(QWebEnginePage *Page, const QUrl &Origin)
{
    // The engine keeps answers only for the features it calls persistent, and stops the process
    // when asked to forget one of the others.
    for (const TPageFeature Feature : AllPageFeatures()) {
        const TEngineFeature Engine = EngineFeatureOf(Feature);
        if (!QWebEnginePermission::isPersistent(Engine))
            continue;
        const QWebEnginePermission Kept = Page->profile()->queryPermission(Origin, Engine);
        if (Kept.isValid())
            Kept.reset();
    }
}

namespace {

void KeepAnswersForRunOnly(QWebEngineProfile *Profile)
{
    Profile->setPersistentPermissionsPolicy(QWebEngineProfile::PersistentPermissionsPolicy::StoreInMemory);
}

} // namespace

#else

void WatchPermissionRequests(QWebEnginePage *Page, QObject *Context,
                             std::function<void(const TPermissionRequest &)> OnRequest)
{
    QObject::connect(
        Page, &QWebEnginePage::featurePermissionRequested, Context,
        [Page, OnRequest = std::move(OnRequest)](const QUrl &Origin, QWebEnginePage::Feature Engine) {
            const std::optional<TPageFeature> Feature = PageFeatureOf(Engine);
            if (!Feature) {
                Page->setFeaturePermission(Origin, Engine, QWebEnginePage::PermissionDeniedByUser);
                return;
            }
            OnRequest(TPermissionRequest(
                Origin, *Feature,
                [Answerable = QPointer<QWebEnginePage>(Page), Origin, Engine](bool Granted) {
                    if (Answerable)
                        Answerable->setFeaturePermission(Origin, Engine,
                                                         Granted ? QWebEnginePage::PermissionGrantedByUser
                                                                 : QWebEnginePage::PermissionDeniedByUser);
                }));
        });
}

void ResetPermissions(QWebEnginePage *Page, const QUrl &Origin)
{
    for (const TPageFeature Feature : AllPageFeatures())
        if (const std::optional<TEngineFeature> Engine = EngineFeatureOf(Feature))
            Page->setFeaturePermission(Origin, *Engine, QWebEnginePage::PermissionUnknown);
}

namespace {

void KeepAnswersForRunOnly(QWebEngineProfile *)
{
    // This engine keeps answers for as long as the profile lives, never on disk.
}

} // namespace

#endif

std::unique_ptr<QWebEngineProfile> MakeDiskProfile(const QString &Name, const TProfileFolders &Folders)
{
    auto Profile = std::make_unique<QWebEngineProfile>(Name);
    Profile->setPersistentStoragePath(Folders.Storage);
    Profile->setCachePath(Folders.Cache);
    Profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    Profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    KeepAnswersForRunOnly(Profile.get());
    return Profile;
}

std::unique_ptr<QWebEngineProfile> MakePrivateProfile()
{
    auto Profile = std::make_unique<QWebEngineProfile>();
    Profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    KeepAnswersForRunOnly(Profile.get());
    return Profile;
}
