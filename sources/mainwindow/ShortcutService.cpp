#include "mainwindow/ShortcutService.h"

#include "core/DesktopEntry.h"
#include "core/KestruneClasses.h"
#include "core/SiteIdentity.h"
#include "desktop/DesktopServices.h"
#include "desktop/MessageBoxes.h"
#include "services/DataModuleUnit.h"
#include "services/ShellLinks.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <optional>

namespace {

// The places that are a file of their own, in the order the existence check and the removal walk
// them. Quick launch is the dock's favourite made of the Start-menu entry.
constexpr int FilePlaces[] = {TShortcutPlace::StartMenu, TShortcutPlace::Desktop, TShortcutPlace::Startup};

// Whether the shortcut file asks for the site minimised; Fallback when it does not say.
bool ShortcutOpensMinimized(const QMap<QByteArray, QByteArray> &Keys, bool Fallback)
{
    const std::optional<QByteArrayList> Exec = SplitExecLine(Keys.value("Exec"));
    TLinkParameter Link;
    if (!Exec || Exec->size() != 2 || !DecodeLinkParameter(Exec->at(1), Link))
        return Fallback;
    return Link.OpenMinimized;
}

// A place as this desktop calls it.
QString ShortcutPlaceName(int Place)
{
    switch (Place) {
    case TShortcutPlace::StartMenu:
        return QStringLiteral("Applications menu");
    case TShortcutPlace::Desktop:
        return QStringLiteral("Desktop");
    case TShortcutPlace::QuickLaunch:
        return QStringLiteral("Dock");
    case TShortcutPlace::Startup:
        return QStringLiteral("Autostart");
    default:
        return QStringLiteral("Shortcut");
    }
}

// A site's application entry of ours that is kept out of menus.
bool IsHiddenEntry(const QString &FileName)
{
    const QMap<QByteArray, QByteArray> Keys = ReadShellLinkKeys(FileName);
    return Keys.value(SiteMarkKey) == "true" && Keys.value("NoDisplay") == "true";
}

// Says in Problem, when given, why the shortcut at Place was not made; false.
bool Refused(QString *Problem, int Place, const QString &Why)
{
    if (Problem)
        *Problem = ShortcutPlaceName(Place) + QStringLiteral(": ") + Why;
    return false;
}

} // namespace

TShortcutService::TShortcutService(TDesktopServices &Services, const QString &DataFolder, QWidget *Owner)
    : FServices(Services), FDataFolder(DataFolder), FOwner(Owner)
{}

void TShortcutService::ShowCannotCreate(const QStringList &Problems)
{
    QString Text = QStringLiteral("Can not create shortcut!");
    for (const QString &Problem : Problems)
        Text += QStringLiteral("\n") + Problem;
    FServices.ShowMessage(FOwner, TMsgKind::Error, Text);
}

QString TShortcutService::ExecutableFile() const
{
    return ProgramFile.isEmpty() ? QCoreApplication::applicationFilePath() : ProgramFile;
}

QString TShortcutService::ShortcutFolder(int Place) const
{
    return ShortcutPlaceFolder(FServices, Place);
}

QString ShortcutPlaceFolder(TDesktopServices &Services, int Place, bool Create)
{
    switch (Place) {
    case TShortcutPlace::StartMenu:
    case TShortcutPlace::QuickLaunch:
        return Services.SpecialFolderPath(TSpecialFolder::StartMenu, Create);
    case TShortcutPlace::Desktop:
        return Services.SpecialFolderPath(TSpecialFolder::Desktop, Create);
    case TShortcutPlace::Startup:
        return Services.SpecialFolderPath(TSpecialFolder::Startup, Create);
    default:
        return QString();
    }
}

QString TShortcutService::ShortcutFile(int Place, const QByteArray &Title) const
{
    const QString Folder = ShortcutFolder(Place);
    const QString Id = SiteDesktopId(Title);
    return Folder.isEmpty() || Id.isEmpty() ? QString() : Folder + QLatin1Char('/') + Id;
}

bool TShortcutService::WriteShortcut(const TKestrunSite &Site, int Place, bool OpenMinimized,
                                     QString *Problem)
{
    QString Why;
    return WriteShortcutFile(Site, Place, OpenMinimized, Why) || Refused(Problem, Place, Why);
}

bool TShortcutService::WriteShortcutFile(const TKestrunSite &Site, int Place, bool OpenMinimized,
                                         QString &Why, bool Hidden)
{
    const auto Fail = [&Why](const QString &Text) {
        Why = Text;
        return false;
    };
    const QString Id = SiteDesktopId(Site.Title());
    if (Id.isEmpty())
        return Fail(QStringLiteral("the site's title cannot name a file."));
    const QString Folder = ShortcutPlaceFolder(FServices, Place, true);
    if (Folder.isEmpty()) {
        const QString Wanted = ShortcutPlaceFolder(FServices, Place);
        return Fail(Wanted.isEmpty() ? QStringLiteral("this desktop names no folder for it.")
                                     : QStringLiteral("the folder %1 cannot be made.").arg(Wanted));
    }
    const QString FileName = Folder + QLatin1Char('/') + Id;
    // A launcher the user made under this name stays as it is.
    if (QFileInfo::exists(FileName) && !IsSiteShellLink(FileName))
        return Fail(QStringLiteral("%1 is there already, and it is not one of Kestrune's.").arg(FileName));
    TShellLink Link(ExecutableFile());
    Link.SetName(Site.Title());
    Link.SetDescription("Click here to open " + Site.Title());
    Link.SetArguments({EncodeLinkParameter(Site, OpenMinimized)});
    Link.SetWorkingDirectory(QString());
    Link.SetShowCommand(5);
    Link.SetIconIndex(0);
    // A site without an icon file of its own shows the program's: a path to nothing would show a
    // blank. Choosing an icon later is an edit, which writes the shortcuts anew.
    const QString IconFile =
        IconFolderOf(FDataFolder) + QFile::decodeName(Site.IconName()) + QStringLiteral(".ico");
    Link.SetIconPath(!Site.IconName().isEmpty() && QFileInfo(IconFile).isFile()
                         ? IconFile
                         : QStringLiteral(KESTRUNE_APP_ID));
    Link.SetWindowClass(SiteWindowClass(Site.Title()));
    Link.SetSiteMark(true);
    Link.SetHidden(Hidden);
    if (!Link.Save(FileName, true))
        return Fail(QStringLiteral("%1 cannot be written.").arg(FileName));
    return true;
}

void TShortcutService::KeepAppEntry(const TKestrunSite &Site)
{
    const QString FileName = ShortcutFile(TShortcutPlace::StartMenu, Site.Title());
    if (FileName.isEmpty())
        return;
    // The user's own launcher of that name stays as it is; a menu shortcut of ours stays in the menu.
    // Read once: this runs before every site window.
    const bool Exists = QFileInfo::exists(FileName);
    const QMap<QByteArray, QByteArray> Keys =
        Exists ? ReadShellLinkKeys(FileName) : QMap<QByteArray, QByteArray>();
    if (Exists && Keys.value(SiteMarkKey) != "true")
        return;
    QString Why;
    WriteShortcutFile(Site, TShortcutPlace::StartMenu, false, Why,
                      !Exists || Keys.value("NoDisplay") == "true");
}

void TShortcutService::RemoveHiddenEntry(const TKestrunSite &Site)
{
    const QString FileName = ShortcutFile(TShortcutPlace::StartMenu, Site.Title());
    if (IsHiddenEntry(FileName))
        QFile::remove(FileName);
}

bool TShortcutService::PinToDock(const TKestrunSite &Site, QString *Problem)
{
    constexpr int Dock = TShortcutPlace::QuickLaunch;
    if (!FServices.HasDockFavorites())
        return Refused(Problem, Dock, QStringLiteral("this desktop has no dock with favourites."));
    // The dock finds a favourite by its Start-menu entry: why that cannot be written is the dock's
    // problem here.
    if (QString Why; !WriteShortcutFile(Site, TShortcutPlace::StartMenu, false, Why))
        return Refused(Problem, Dock, Why);
    if (!FServices.AddDockFavorite(SiteDesktopId(Site.Title())))
        return Refused(Problem, Dock, QStringLiteral("the dock's favourites cannot be changed."));
    return true;
}

void TShortcutService::CreateShortcut(const TKestrunSite &Site, int Place)
{
    if (Place < TShortcutPlace::StartMenu || Place > TShortcutPlace::Startup) {
        ShowCannotCreate();
        return;
    }
    // A title that cannot name a file gets no shortcut, and no message.
    if (SiteDesktopId(Site.Title()).isEmpty())
        return;
    QString Problem;
    const bool Written = Place == TShortcutPlace::QuickLaunch
                             ? PinToDock(Site, &Problem)
                             : WriteShortcut(Site, Place, Place == TShortcutPlace::Startup, &Problem);
    if (!Written)
        ShowCannotCreate({Problem});
}

bool TShortcutService::HasShortcuts(const TKestrunSite &Site) const
{
    const QString Id = SiteDesktopId(Site.Title());
    if (Id.isEmpty())
        return false;
    for (const int Place : FilePlaces) {
        const QString FileName = ShortcutFile(Place, Site.Title());
        if (IsSiteShellLink(FileName) && !IsHiddenEntry(FileName))
            return true;
    }
    return FServices.IsDockFavorite(Id);
}

void TShortcutService::RemoveShortcuts(const TKestrunSite &Site)
{
    const QString Id = SiteDesktopId(Site.Title());
    if (Id.isEmpty())
        return;
    // Unpinned first: the dock would otherwise show an entry whose launcher is gone.
    FServices.RemoveDockFavorite(Id);
    for (const int Place : FilePlaces) {
        const QString FileName = ShortcutFile(Place, Site.Title());
        if (IsSiteShellLink(FileName))
            QFile::remove(FileName);
    }
}

void TShortcutService::RewriteShortcuts(const QByteArray &OldTitle, const TKestrunSite &Site)
{
    const QString OldId = SiteDesktopId(OldTitle);
    if (OldId.isEmpty())
        return;
    const bool Renamed = SiteDesktopId(Site.Title()) != OldId;
    QStringList Problems;
    for (const int Place : FilePlaces) {
        const QString OldFile = ShortcutFile(Place, OldTitle);
        const QMap<QByteArray, QByteArray> Keys = ReadShellLinkKeys(OldFile);
        if (Keys.value(SiteMarkKey) != "true")
            continue;
        const bool Minimized = ShortcutOpensMinimized(Keys, Place == TShortcutPlace::Startup);
        if (Keys.value("NoDisplay") == "true") {
            // The hidden application entry follows the site without a word.
            QString Why;
            WriteShortcutFile(Site, Place, Minimized, Why, true);
        } else if (QString Problem; !WriteShortcut(Site, Place, Minimized, &Problem)) {
            Problems.append(Problem);
        }
        // Left behind, it would open a site that is no more, or ask at every start to be updated.
        if (Renamed)
            QFile::remove(OldFile);
    }
    if (Renamed && FServices.IsDockFavorite(OldId)) {
        FServices.RemoveDockFavorite(OldId);
        if (QString Problem; !PinToDock(Site, &Problem))
            Problems.append(Problem);
    }
    if (!Problems.isEmpty())
        ShowCannotCreate(Problems);
}
