/*
 * Picks the folder for the sites file and icons: the executable's folder when it is a writable
 * directory that already holds the sites file, otherwise the user data folder, which
 * ProgramFolderOf creates when it is missing.
 */
#include "core/DataFolder.h"

#include "core/KestruneClasses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString WithSlash(const QString &Folder)
{
    return Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/');
}

} // namespace

QString ChooseProgramFolder(const QString &ExecutableFolder, const QString &UserDataFolder)
{
    if (!ExecutableFolder.isEmpty()) {
        const QFileInfo Folder(ExecutableFolder);
        const QFileInfo Sites(WithSlash(ExecutableFolder) + SitesFileName);
        // All three checks must pass: a copy in a folder it cannot write, or one without a sites
        // file there, uses the user data folder.
        if (Folder.isDir() && Folder.isWritable() && Sites.isFile())
            return WithSlash(QDir::cleanPath(Folder.absoluteFilePath()));
    }
    return WithSlash(UserDataFolder);
}

QString UserDataFolder()
{
    return WithSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) +
           QStringLiteral("Kestrune/");
}

QString ProgramFolderOf(const QString &ExecutableFolder)
{
    const QString Folder = ChooseProgramFolder(ExecutableFolder, UserDataFolder());
    if (QFileInfo(Folder).isDir())
        return Folder;
    // mkpath creates missing parent folders too, but the owner-only permissions below are set on
    // the last folder alone.
    if (!QDir().mkpath(Folder))
        return QString();
    // It will hold user names and passwords.
    QFile::setPermissions(Folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return Folder;
}
