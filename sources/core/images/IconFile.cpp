#include "core/images/IconFile.h"

#include "core/images/ImageLimits.h"

#include <QtEndian>

#include <algorithm>

namespace {

quint16 Word(const QByteArray &Data, qsizetype At)
{
    return qFromLittleEndian<quint16>(Data.constData() + At);
}

quint32 DWord(const QByteArray &Data, qsizetype At)
{
    return qFromLittleEndian<quint32>(Data.constData() + At);
}

bool IsPictureSize(qint64 Width, qint64 Height)
{
    return Width >= 1 && Height >= 1 && Width <= MaxPicturePixels / Height;
}

// Width and height from the PNG signature and IHDR chunk at the entry's start.
bool ReadPngHeader(const QByteArray &Data, TIconEntry &Entry)
{
    static const QByteArray Signature("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    if (Entry.Size < 8 + 8 + 13 + 4 || Data.mid(Entry.Offset, 16) != Signature)
        return false;
    const qint64 Width = qFromBigEndian<quint32>(Data.constData() + Entry.Offset + 16);
    const qint64 Height = qFromBigEndian<quint32>(Data.constData() + Entry.Offset + 20);
    if (!IsPictureSize(Width, Height))
        return false;
    Entry.Png = true;
    Entry.Width = int(Width);
    Entry.Height = int(Height);
    Entry.BitCount = 32;
    return true;
}

// Width and height from the BITMAPINFOHEADER at the entry's start; its height counts the colour
// rows and the mask rows.
bool ReadBitmapHeader(const QByteArray &Data, TIconEntry &Entry)
{
    constexpr qsizetype InfoHeaderSize = 40;
    if (Entry.Size < InfoHeaderSize)
        return false;
    const qsizetype At = Entry.Offset;
    const qint64 HeaderSize = DWord(Data, At);
    const qint64 Width = qint32(DWord(Data, At + 4));
    const qint64 Height = qint32(DWord(Data, At + 8));
    const int BitCount = Word(Data, At + 14);
    if (HeaderSize < InfoHeaderSize || HeaderSize > Entry.Size || Height < 1 ||
        !IsPictureSize(Width, (Height + 1) / 2))
        return false;
    Entry.Width = int(Width);
    Entry.Height = int((Height + 1) / 2);
    Entry.BitCount = BitCount;
    return true;
}

int Side(const TIconEntry &Entry)
{
    return qMax(Entry.Width, Entry.Height);
}

} // namespace

bool HasIconHeader(const QByteArray &Data)
{
    if (Data.size() < 6)
        return false;
    const quint16 Type = Word(Data, 2);
    return Type == 0 || Type == 1;
}

QList<TIconEntry> IconFileEntries(const QByteArray &Data)
{
    if (!HasIconHeader(Data))
        return {};
    const qint64 Count = Word(Data, 4);
    const qint64 DirectoryEnd = 6 + 16 * Count;
    if (Count == 0 || Count > MaxIconEntries || DirectoryEnd > Data.size())
        return {};
    QList<TIconEntry> Entries;
    Entries.reserve(Count);
    for (qint64 I = 0; I < Count; ++I) {
        const qsizetype At = qsizetype(6 + 16 * I);
        const qint64 Size = DWord(Data, At + 8);
        const qint64 Offset = DWord(Data, At + 12);
        if (Size == 0 || Offset < DirectoryEnd || Offset + Size > Data.size())
            return {};
        TIconEntry Entry;
        Entry.Index = int(I);
        Entry.Offset = qsizetype(Offset);
        Entry.Size = qsizetype(Size);
        const bool Known =
            Data.at(Entry.Offset) == '\x89' ? ReadPngHeader(Data, Entry) : ReadBitmapHeader(Data, Entry);
        if (!Known)
            return {};
        Entries.append(Entry);
    }
    return Entries;
}

bool IsWellFormedIconFile(const QByteArray &Data)
{
    return !IconFileEntries(Data).isEmpty();
}

QList<TIconEntry> IconEntriesToDecode(const QList<TIconEntry> &Entries)
{
    // Smallest side first; among one side the most colours first, then directory order.
    QList<TIconEntry> Sorted = Entries;
    std::stable_sort(Sorted.begin(), Sorted.end(), [](const TIconEntry &A, const TIconEntry &B) {
        return Side(A) != Side(B) ? Side(A) < Side(B) : A.BitCount > B.BitCount;
    });
    QList<TIconEntry> Chosen;
    for (const int Wanted : IconSidesWanted) {
        if (Sorted.isEmpty())
            break;
        // Past the largest side: the largest, with the most colours (the first of the last run).
        const int Fit = std::min(Wanted, Side(Sorted.last()));
        const TIconEntry &Best = *std::find_if(Sorted.cbegin(), Sorted.cend(),
                                               [Fit](const TIconEntry &Entry) { return Side(Entry) >= Fit; });
        if (std::none_of(Chosen.cbegin(), Chosen.cend(),
                         [&Best](const TIconEntry &Entry) { return Entry.Index == Best.Index; }))
            Chosen.append(Best);
    }
    std::sort(Chosen.begin(), Chosen.end(),
              [](const TIconEntry &A, const TIconEntry &B) { return A.Index < B.Index; });
    return Chosen;
}
