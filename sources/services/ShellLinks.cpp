/*
 * Writes and reads desktop-entry launcher files. TShellLink gathers launcher fields, Text turns
 * them into entry text through BuildDesktopEntry, and Save writes that text atomically with
 * owner-only executable permissions, leaving an identical file alone. Reading takes regular files
 * only, caps their size and parses the entry group. The autostart helpers build on both to check,
 * create or delete the program's own autostart entry.
 */
#include "services/ShellLinks.h"

#include "core/DesktopEntry.h"
#include "core/SiteIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

TShellLink::TShellLink(const QString &Target) : FTarget(Target) {}

// A name set beforehand wins; otherwise it is the file's base name, with a trailing launcher
// extension in any case removed.
QByteArray TShellLink::NameFor(const QString &Path) const
{
    if (!FName.isEmpty())
        return FName;
    QString Base = QFileInfo(Path).fileName();
    if (Base.endsWith(ShellLinkExtension, Qt::CaseInsensitive))
        Base.chop(ShellLinkExtension.size());
    return Base.toUtf8();
}

QByteArray TShellLink::Text() const
{
    TDesktopEntry Entry;
    Entry.Name = FName;
    Entry.Comment = FDescription;
    Entry.Program = QFile::encodeName(FTarget);
    Entry.Arguments = FArguments;
    Entry.WorkingDirectory = QFile::encodeName(FWorkingDirectory);
    Entry.Icon = QFile::encodeName(FIconPath);
    Entry.StartupWMClass = FWindowClass;
    Entry.SiteMark = FSiteMark;
    Entry.Hidden = FHidden;
    return BuildDesktopEntry(Entry);
}

bool TShellLink::Save(const QString &Path, bool Resolve)
{
    FLastError.clear();
    if (Resolve) {
        const QFileInfo Target(FTarget);
        // Only with Resolve: the target must be an absolute path to an executable regular file.
        if (!Target.isAbsolute() || !Target.isFile() || !Target.isExecutable()) {
            FLastError = QStringLiteral("The target \"%1\" is not a program.").arg(FTarget);
            return false;
        }
    }
    QString FileName = Path;
    if (!FileName.endsWith(ShellLinkExtension, Qt::CaseInsensitive))
        FileName += ShellLinkExtension;

    // The name goes on a copy, so this object's own name stays as set and a save to another path
    // derives its own.
    TShellLink Named(*this);
    Named.FName = NameFor(FileName);
    const QByteArray Text = Named.Text();
    // A site's launcher holds its title and address: the owner's alone. Executable, because
    // desktops start launchers from the desktop folder only when they are.
    const QFileDevice::Permissions Mode =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // A launcher that is already as it would be written stays untouched (site windows keep theirs
    // at every opening).
    if (QFile Existing(FileName);
        QFileInfo(FileName).isFile() && !QFileInfo(FileName).isSymLink() &&
        (Existing.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser)) ==
            Mode &&
        Existing.open(QIODevice::ReadOnly) && Existing.read(Text.size() + 1) == Text)
        return true;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old launcher intact.
    QSaveFile File(FileName);
    if (!File.open(QIODevice::WriteOnly)) {
        FLastError = File.errorString();
        return false;
    }
    File.write(Text);
    File.setPermissions(Mode);
    if (!File.commit()) {
        FLastError = File.errorString();
        return false;
    }
    return true;
}

namespace {

// A launcher is a few hundred bytes; a huge file under a launcher's name is not ours.
constexpr qint64 MaxShellLinkSize = 64 * 1024;

// Lowercases ASCII letters only, for a case-insensitive compare of encoded paths.
QByteArray FoldAscii(QByteArray Text)
{
    for (char &C : Text) {
        if (C >= 'A' && C <= 'Z')
            C = char(C - 'A' + 'a');
    }
    return Text;
}

} // namespace

QMap<QByteArray, QByteArray> ReadShellLinkKeys(const QString &Path)
{
    // Only regular files: opening a FIFO someone left there would block.
    if (Path.isEmpty() || !QFileInfo(Path).isFile())
        return {};
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        return {};
    // Reading one byte past the cap tells an oversize file apart: 65537 bytes read means more than
    // 65536, which gives an empty map.
    const QByteArray Text = File.read(MaxShellLinkSize + 1);
    if (Text.size() > MaxShellLinkSize)
        return {};
    return ReadDesktopEntryGroup(Text);
}

bool IsSiteShellLink(const QString &Path)
{
    // Only the exact value "true" marks a site launcher.
    return ReadShellLinkKeys(Path).value(SiteMarkKey) == "true";
}

bool ReadProgramAutostartEntry(const QString &Folder, const QString &Program)
{
    if (Folder.isEmpty())
        return false;
    const QMap<QByteArray, QByteArray> Keys =
        ReadShellLinkKeys(Folder + QLatin1Char('/') + ProgramAutostartName);
    // Desktop settings switch an entry off in place rather than deleting it.
    if (Keys.value("Hidden") == "true" || Keys.value("X-GNOME-Autostart-enabled") == "false")
        return false;
    const std::optional<QByteArrayList> Exec = SplitExecLine(Keys.value("Exec"));
    // An unparsable Exec line, or one with arguments, counts as not this program's entry.
    if (!Exec || Exec->size() != 1)
        return false;
    return FoldAscii(Exec->first()) == FoldAscii(QFile::encodeName(Program));
}

bool WriteProgramAutostartEntry(const QString &Folder, bool On, const QString &Program, QString *Error)
{
    // With no folder there is nothing to do, so both switching on and switching off report
    // success.
    if (Folder.isEmpty())
        return true;
    const QString FileName = Folder + QLatin1Char('/') + ProgramAutostartName;
    if (!On) {
        // Switching off an entry that does not exist succeeds.
        if (QFileInfo::exists(FileName) && !QFile::remove(FileName)) {
            if (Error)
                *Error = QStringLiteral("Cannot delete file \"%1\".").arg(FileName);
            return false;
        }
        return true;
    }
    TShellLink Link(Program);
    Link.SetName("Kestrune");
    Link.SetDescription("Kestrune site launcher");
    // The icon the installed program brings into the icon theme.
    Link.SetIconPath(QStringLiteral(KESTRUNE_APP_ID));
    // Without Resolve, the program path is not checked for being an executable file.
    if (!Link.Save(FileName, false)) {
        if (Error)
            *Error = QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, Link.LastError());
        return false;
    }
    return true;
}

QString SiteDesktopId(const QByteArray &Title)
{
    // An empty desktop name gives an empty id rather than the bare extension.
    const QByteArray Name = SiteDesktopName(Title);
    return Name.isEmpty() ? QString() : QFile::decodeName(Name) + ShellLinkExtension;
}
