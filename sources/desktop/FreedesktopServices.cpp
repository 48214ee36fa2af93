/*
 * Serves a freedesktop session by handing each call to Qt, to the XDG folder rules, or to two
 * owned helpers: a notifier for notices and a launcher-entries object for counts on launchers.
 * FolderPath names the folders and SpecialFolderPath makes one on request; the autostart calls
 * find the Startup folder through it before reading or writing an entry. Dock favourites are read
 * afresh on each call and written back as a whole list, so each Add or Remove reads, changes and
 * writes the desktop's setting. Raising a window takes a different path on Wayland than on X11.
 */
#include "desktop/FreedesktopServices.h"

#include "core/DesktopBrowser.h"
#include "desktop/DesktopNotification.h"
#include "desktop/DockFavorites.h"
#include "desktop/LauncherEntries.h"
#include "desktop/WaylandWindows.h"
#include "desktop/WindowIdentity.h"
#include "services/ShellLinks.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QUrl>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Strips every trailing slash but keeps a lone "/", so "/home/u//" becomes "/home/u" and "/" stays
// "/"; later comparisons of paths rely on this single form.
QString WithoutTrailingSlash(QString Path)
{
    while (Path.size() > 1 && Path.endsWith(QLatin1Char('/')))
        Path.chop(1);
    return Path;
}

// Makes Path and the folders above it that are missing, each new one for the user alone.
bool MakeUserFolder(const QString &Path)
{
    // Walks upward from Path and collects each folder that does not exist, outermost first because
    // of prepend; it stops at an existing folder or where QFileInfo::path returns the same string.
    // Example: with only /home/u present, /home/u/a/b gives [/home/u/a, /home/u/a/b].
    QStringList Missing;
    QString Walk = Path;
    while (!Walk.isEmpty() && !QFileInfo(Walk).exists()) {
        Missing.prepend(Walk);
        const QString Up = QFileInfo(Walk).path();
        if (Up == Walk)
            break;
        Walk = Up;
    }
    for (const QString &Folder : std::as_const(Missing)) {
        // A failed mkdir still counts as success when the folder exists by now, for instance if
        // another process made it in between; the umask can narrow mode 0700 but never widen it.
        if (::mkdir(QFile::encodeName(Folder).constData(), 0700) != 0 && !QFileInfo(Folder).isDir())
            return false;
    }
    // Also covers a Path that already exists as a file: nothing was missing, so nothing was made,
    // and this answers false.
    return QFileInfo(Path).isDir();
}

// The desktop folder that the user's XDG user-dirs file names (XDG_DESKTOP_DIR), read as
// xdg-user-dirs reads it: "$HOME/..." or an absolute path in double quotes, the last line counts.
// Nothing when the file names none; empty when it names the home folder, which is how
// xdg-user-dirs records a folder the user has done without.
std::optional<QString> UserDirsDesktopFolder(const QString &ConfigHome, const QString &Home)
{
    // With no config folder there is no file to read, so the caller falls back to its default.
    if (ConfigHome.isEmpty())
        return std::nullopt;
    const QString Path = ConfigHome + QStringLiteral("/user-dirs.dirs");
    if (!QFileInfo(Path).isFile())
        return std::nullopt;
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The file is a dozen short lines; more than this is not one.
    const QByteArray Text = File.read(64 * 1024);
    const QByteArray Key = "XDG_DESKTOP_DIR";
    std::optional<QString> Folder;
    // Each line is checked on its own, and a later match overwrites Folder, so the last valid
    // XDG_DESKTOP_DIR line wins; a line that fails any check below is skipped and does not end the
    // search.
    for (const QByteArray &RawLine : Text.split('\n')) {
        const QByteArray Line = RawLine.trimmed();
        if (!Line.startsWith(Key))
            continue;
        QByteArray Rest = Line.mid(Key.size()).trimmed();
        if (!Rest.startsWith('='))
            continue;
        Rest = Rest.mid(1).trimmed();
        if (!Rest.startsWith('"'))
            continue;
        Rest = Rest.mid(1);
        // Only two forms are taken: a value that starts with "$HOME" (these five bytes are cut off
        // here) or an absolute path; a relative path is skipped.
        const bool InHome = Rest.startsWith("$HOME");
        if (InHome)
            Rest = Rest.mid(5);
        else if (!Rest.startsWith('/'))
            continue;
        QByteArray Value;
        for (qsizetype I = 0; I < Rest.size() && Rest.at(I) != '"'; ++I) {
            if (Rest.at(I) == '\\' && I + 1 < Rest.size())
                ++I;
            Value += Rest.at(I);
        }
        // A path cannot hold a NUL byte, so a line whose value has one is skipped.
        if (Value.contains('\0'))
            continue;
        const QString Named = QFile::decodeName(Value);
        // Joined to Home and cleaned: "$HOME/Desktop/" with Home /home/u becomes /home/u/Desktop,
        // in the same form as the home path it is compared with below.
        Folder = WithoutTrailingSlash(QDir::cleanPath(InHome ? Home + QLatin1Char('/') + Named : Named));
    }
    // A value that cleans to the home folder means the user has no desktop folder; it comes back
    // as an empty string, not nullopt, so the caller does not fall back to ~/Desktop.
    if (Folder && *Folder == WithoutTrailingSlash(QDir::cleanPath(Home)))
        return QString();
    return Folder;
}

} // namespace

// Both helpers are made here and live as long as the object, so the other methods use them without
// checking for null.
TFreedesktopServices::TFreedesktopServices()
    : FNotifier(std::make_unique<TDesktopNotifier>()), FLauncherEntries(std::make_unique<TLauncherEntries>())
{}

TFreedesktopServices::~TFreedesktopServices() = default;

bool TFreedesktopServices::IsSystemTrayAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TFreedesktopServices::OpenSiteAddress(const QByteArray &Address, bool Minimized)
{
    Q_UNUSED(Minimized);
    // An address is opened only when SiteAddressProblem reports nothing for it; Minimized has no
    // effect on this platform.
    if (!SiteAddressProblem(Address).isEmpty())
        return false;
    return QDesktopServices::openUrl(SiteAddress(Address));
}

bool TFreedesktopServices::OpenFolder(const QString &Path)
{
    // Only an existing folder goes to QDesktopServices, as a file URL; a file or a missing path
    // answers false and nothing is opened.
    return QFileInfo(Path).isDir() && QDesktopServices::openUrl(QUrl::fromLocalFile(Path));
}

bool TFreedesktopServices::OpenInDefaultBrowser(const QByteArray &Address, bool Minimized)
{
    Q_UNUSED(Minimized);
    if (!IsBrowserAddress(Address))
        return false;
    // Only addresses that IsBrowserAddress accepts get here; they are trimmed and parsed in
    // tolerant mode, so stray spaces or unescaped characters do not make them fail.
    return QDesktopServices::openUrl(QUrl::fromEncoded(Address.trimmed(), QUrl::TolerantMode));
}

bool TFreedesktopServices::SendDesktopNotification(const QString &Title, const QString &Text,
                                                   int Milliseconds, std::function<void()> OnClicked,
                                                   std::function<void(bool Shown)> OnShown)
{
    TDesktopNotice Notice;
    Notice.Title = Title;
    Notice.Text = Text;
    Notice.Milliseconds = Milliseconds;
    // The notifier's click callback takes a byte array, which is ignored here; the caller's
    // callback without arguments is wrapped to fit and stays unset when none was given.
    if (OnClicked)
        Notice.OnClicked = [OnClicked = std::move(OnClicked)](const QByteArray &) { OnClicked(); };
    Notice.OnShown = std::move(OnShown);
    return FNotifier->Send(std::move(Notice));
}

bool TFreedesktopServices::HasNotificationService()
{
    return FNotifier->ServiceRuns();
}

bool TFreedesktopServices::SendNotice(TDesktopNotice Notice)
{
    return FNotifier->Send(std::move(Notice));
}

QString TFreedesktopServices::SpecialFolderPath(TSpecialFolder Folder, bool Create)
{
    const QString Path = FolderPath(Folder);
    // An empty path from FolderPath is returned as it is; with Create, a missing folder and its
    // missing parents are made, and a failure gives an empty path, never one that does not exist.
    if (!Create || Path.isEmpty() || QFileInfo(Path).isDir())
        return Path;
    return MakeUserFolder(Path) ? Path : QString();
}

QString TFreedesktopServices::FolderPath(TSpecialFolder Folder)
{
    switch (Folder) {
    case TSpecialFolder::StartMenu:
        return WithoutTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation));
    case TSpecialFolder::Desktop: {
        // Not Qt's DesktopLocation, which always answers ~/Desktop in test mode: the folder that
        // user-dirs names, else the XDG default, ~/Desktop (made when missing, as for a fresh
        // account). A user-dirs line that names the home folder itself means that there is none.
        const QString Home = QDir::homePath();
        const std::optional<QString> Named = UserDirsDesktopFolder(
            WithoutTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)),
            Home);
        // When user-dirs names nothing, the result is $HOME/Desktop; an empty Named (the home
        // folder was named) comes back empty, so SpecialFolderPath neither makes nor returns a
        // folder.
        return Named ? *Named : WithoutTrailingSlash(Home) + QStringLiteral("/Desktop");
    }
    case TSpecialFolder::AppData:
        return WithoutTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    case TSpecialFolder::Startup: {
        const QString Config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        // Autostart entries sit in the autostart subfolder of the config home; without a config
        // home there is none.
        return Config.isEmpty() ? QString() : WithoutTrailingSlash(Config) + QStringLiteral("/autostart");
    }
    }
    return QString();
}

bool TFreedesktopServices::IsProgramAutostartEntry(const QString &Program)
{
    return ReadProgramAutostartEntry(SpecialFolderPath(TSpecialFolder::Startup), Program);
}

bool TFreedesktopServices::SetProgramAutostartEntry(bool On, const QString &Program, QString *Error)
{
    // Passes Create, so the autostart folder exists before the entry is written, even when On is
    // false; the reading call above does not make it.
    return WriteProgramAutostartEntry(SpecialFolderPath(TSpecialFolder::Startup, true), On, Program, Error);
}

bool TFreedesktopServices::HasDockFavorites()
{
    // True when the running desktop has a writable favourites list, whatever it holds.
    return ReadDockFavorites().has_value();
}

bool TFreedesktopServices::IsDockFavorite(const QString &DesktopId)
{
    const std::optional<QStringList> Favorites = ReadDockFavorites();
    // An empty id is never a favourite, even if the list holds an empty string.
    return Favorites && !DesktopId.isEmpty() && Favorites->contains(DesktopId);
}

bool TFreedesktopServices::AddDockFavorite(const QString &DesktopId)
{
    std::optional<QStringList> Favorites = ReadDockFavorites();
    // Only a bare file name is added: it must end with ShellLinkExtension and hold no '/'. An id
    // that is already listed answers true without a write, so these calls never add a duplicate.
    if (!Favorites || !DesktopId.endsWith(ShellLinkExtension) || DesktopId.contains(QLatin1Char('/')))
        return false;
    if (Favorites->contains(DesktopId))
        return true;
    Favorites->append(DesktopId);
    return WriteDockFavorites(*Favorites);
}

bool TFreedesktopServices::RemoveDockFavorite(const QString &DesktopId)
{
    std::optional<QStringList> Favorites = ReadDockFavorites();
    if (!Favorites || DesktopId.isEmpty())
        return false;
    // Every copy of the id is removed; when there was none, nothing is written and the call still
    // succeeds.
    if (Favorites->removeAll(DesktopId) == 0)
        return true;
    return WriteDockFavorites(*Favorites);
}

void TFreedesktopServices::SetLauncherCount(const QString &DesktopId, int Count)
{
    FLauncherEntries->SetCount(DesktopId, Count);
}

bool TFreedesktopServices::RunningAsRoot() const
{
    return ::geteuid() == 0;
}

bool TFreedesktopServices::WindowPositionsKnown() const
{
    // Any platform name that starts with "wayland" counts as not knowing window positions; every
    // other plugin, X11 included, counts as knowing them.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void TFreedesktopServices::BringForward(QWidget *Window, const QByteArray &Token)
{
    // A Wayland token is spent on the window; an X11 startup id also ends its startup sequence,
    // with or without a window.
    if (OnWayland()) {
        if (Window)
            ActivateWindow(Window, Token);
        return;
    }
    if (Window)
        ActivateWindow(Window);
    EndLaunchOnX11(Window, Token);
}

TMsgResult TFreedesktopServices::ShowMessage(QWidget *Parent, TMsgKind Kind, const QString &Text,
                                             TMsgButtons Buttons)
{
    return ShowMessageBox(Parent, Kind, Text, Buttons);
}

int TFreedesktopServices::RunDialog(QDialog &Dialog)
{
    // Runs the dialog modally and returns its result code; because the call goes through the
    // services, a replacement can answer without showing the dialog.
    return Dialog.exec();
}
