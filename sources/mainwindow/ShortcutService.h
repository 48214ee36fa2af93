#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QWidget;
class TDesktopServices;
class TKestrunSite;

// The places a site's shortcut goes to, as the shortcut commands and the site dialog's boxes
// carry them.
struct TShortcutPlace
{
    static constexpr int StartMenu = 1;
    static constexpr int Desktop = 2;
    static constexpr int QuickLaunch = 3; // the dock's favourites, made of the Start-menu entry
    static constexpr int Startup = 4;     // "Autostart": opens the site minimised
};

// The folder of a shortcut place, without a trailing '/'; empty for another place or when it
// cannot be determined. Quick launch's is the Start menu's, where the entry the dock pins lies.
// With Create, a missing folder that the XDG rules name is made; empty when it cannot be.
QString ShortcutPlaceFolder(TDesktopServices &Services, int Place, bool Create = false);

// The sites' shortcut files (Start menu, desktop, autostart) and their pins in the dock: written,
// written anew after an edit, found and removed. Owned by the main window; its boxes belong to it.
class TShortcutService
{
public:
    // Services: the desktop's, for the whole run; DataFolder: the program's, with a trailing '/'
    // (the site icons lie in its "Icons"); Owner: the window the boxes are shown over.
    TShortcutService(TDesktopServices &Services, const QString &DataFolder, QWidget *Owner);

    // The program that shortcuts and the autostart entry start: this program, unless a test set
    // ProgramFile.
    QString ExecutableFile() const;
    QString ProgramFile;

    // Writes the site's shortcut at a place (TShortcutPlace); a box says when it cannot.
    void CreateShortcut(const TKestrunSite &Site, int Place);
    // Whether any place holds a shortcut of ours for the site, or the dock has it pinned; a hidden
    // application entry is no shortcut.
    bool HasShortcuts(const TKestrunSite &Site) const;
    void RemoveShortcuts(const TKestrunSite &Site);
    // The site's hidden application entry, which goes with the site.
    void RemoveHiddenEntry(const TKestrunSite &Site);
    // After an edit: the shortcuts of the site as it was titled OldTitle are written anew for the
    // site as it is now, at the same places; files under the old name go, a dock favourite follows.
    void RewriteShortcuts(const QByteArray &OldTitle, const TKestrunSite &Site);
    // Writes the site's shortcut file at a file place; false when it cannot be written there, and
    // then Problem, when given, says where and why.
    bool WriteShortcut(const TKestrunSite &Site, int Place, bool OpenMinimized, QString *Problem = nullptr);
    // The site's application entry (its desktop id in the applications folder), which docks, the
    // overview and notifications take the site's name and icon from: made hidden from menus when the
    // site has none, written anew (with the site's icon as it is now) when it is ours. Silent.
    void KeepAppEntry(const TKestrunSite &Site);
    // Quick launch: the Start-menu entry, pinned to the dock.
    bool PinToDock(const TKestrunSite &Site, QString *Problem = nullptr);
    // The folder of a place (TShortcutPlace), without a trailing '/'; empty for another place or
    // when it cannot be determined.
    QString ShortcutFolder(int Place) const;
    // The site's shortcut file at a place (its desktop id in the place's folder); empty when the
    // title cannot name a file.
    QString ShortcutFile(int Place, const QByteArray &Title) const;

private:
    // The shortcut file itself; false with the reason in Why.
    bool WriteShortcutFile(const TKestrunSite &Site, int Place, bool OpenMinimized, QString &Why,
                           bool Hidden = false);
    // "Can not create shortcut!", and after it which shortcuts could not be made, where and why.
    void ShowCannotCreate(const QStringList &Problems = {});

    TDesktopServices &FServices;
    QString FDataFolder;
    QWidget *FOwner;
};
