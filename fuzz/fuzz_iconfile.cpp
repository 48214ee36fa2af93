// Reads arbitrary bytes as an icon file, as a downloaded favourite icon or a file of the icon folder
// is read: the header check (a file passes only when its directory fits inside and every picture's
// own header is within the limits), then the decode of the pictures an icon takes. A file the check
// refuses never gives an icon; one it passes gives a few pictures of at most icon size.
#include "core/images/IconFile.h"
#include "core/images/ImageDecoding.h"
#include "core/images/ImageLimits.h"

#include <QGuiApplication>
#include <QtEndian>

#include <cstdlib>
#include <iterator>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Icons are made of pixmaps, which need an application object; no display is used.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int Argc = 1;
    static char Name[] = "fuzz_iconfile";
    static char *Argv[] = {Name, nullptr};
    static QGuiApplication App(Argc, Argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const QByteArray Bytes(reinterpret_cast<const char *>(Data), qsizetype(Size));
    const bool Header = HasIconHeader(Bytes);
    const bool WellFormed = IsWellFormedIconFile(Bytes);
    if (WellFormed && !Header)
        std::abort();
    if (Header && (Size < 6 || (Data[2] > 1) || Data[3] != 0))
        std::abort();
    if (WellFormed) {
        const quint16 Count = qFromLittleEndian<quint16>(Data + 4);
        if (Count > MaxIconEntries)
            std::abort();
        for (quint16 I = 0; I < Count; ++I) {
            const quint64 Length = qFromLittleEndian<quint32>(Data + 6 + 16 * I + 8);
            const quint64 Offset = qFromLittleEndian<quint32>(Data + 6 + 16 * I + 12);
            if (Count == 0 || Length == 0 || Offset + Length > Size)
                std::abort();
        }
    }
    const QList<QImage> Pictures = DecodeIconPictures(Bytes);
    if (Pictures.size() > qsizetype(std::size(IconSidesWanted)))
        std::abort();
    for (const QImage &Picture : Pictures) {
        if (Picture.isNull() || Picture.width() > MaxIconSide || Picture.height() > MaxIconSide)
            std::abort();
    }
    const QIcon Icon = IconOfPictures(Pictures);
    if (!WellFormed && !Icon.isNull())
        std::abort();
    for (const QSize &Size : Icon.availableSizes()) {
        if (Size.isEmpty())
            std::abort();
    }
    return 0;
}
