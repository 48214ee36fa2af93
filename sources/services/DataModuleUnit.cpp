/*
 * Loads the built-in picture set from the program's Qt resource into ImageRepository on
 * construction and starts ilSites empty. The free functions load a folder's .ico files into a
 * TImageList with a parallel name list. Names are looked up case-insensitively.
 */
#include "services/DataModuleUnit.h"

#include "core/images/ImageDecoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

QByteArray BuiltinImageData()
{
    QFile File(QStringLiteral(":/kestrune/BuiltinImages.dat"));
    // A resource that cannot be opened gives an empty array.
    if (!File.open(QIODevice::ReadOnly))
        return {};
    return File.readAll();
}

TdmMain::TdmMain(QObject *Parent) : QObject(Parent)
{
    ImageRepository.LoadFromData(BuiltinImageData());
    DataModuleCreate();
}

void TdmMain::DataModuleCreate()
{
    ilSites = TImageList(16, 16);
}

QIcon TdmMain::MainIcon() const
{
    QIcon Icon;
    ImageRepository.GetImage(Icon, QByteArrayLiteral("MAIN_ICON"));
    return Icon;
}

QString IconFolderOf(const QString &ProgramFolder)
{
    return ProgramFolder + QStringLiteral("Icons/");
}

void LoadIconFolder(const QString &Folder, TImageList &List, QStringList &Names, QStringList *Skipped)
{
    QDir Dir(Folder);
    // A missing folder is created, with the mkpath result unchecked, and nothing is loaded.
    if (!Dir.exists()) {
        QDir().mkpath(Folder);
        return;
    }
    // Names beginning with a dot are listed too: an icon saved under such a title must come back.
    const QFileInfoList Entries =
        Dir.entryInfoList({QStringLiteral("*.ico")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &Entry : Entries) {
        // Empty files are passed over here, before any read, and do not enter Skipped.
        if (Entry.size() <= 0)
            continue;
        const QIcon Icon = LoadIconFile(Entry.absoluteFilePath());
        if (Icon.isNull()) {
            if (Skipped)
                Skipped->append(Entry.fileName());
            continue;
        }
        // Picture and name are appended together, so indexes match, provided List and Names were
        // in step on entry. Nothing is cleared first. chopped(4) drops the extension: "Mail.ico"
        // becomes "Mail".
        List.Add(Icon);
        Names.append(Entry.fileName().chopped(4));
    }
}

QIcon LoadIconFile(const QString &Path)
{
    QFile File(Path);
    // The size is checked before reading, so an oversized file is never read.
    if (!File.open(QIODevice::ReadOnly) || File.size() > IconFileCap)
        return {};
    return DecodeIconFile(File.read(IconFileCap));
}

int IconImageIndex(const QStringList &Names, const QString &Name)
{
    // On names that differ only in case, the first one wins.
    for (int I = 0; I < Names.size(); ++I)
        if (Names[I].compare(Name, Qt::CaseInsensitive) == 0)
            return I;
    return -1;
}
