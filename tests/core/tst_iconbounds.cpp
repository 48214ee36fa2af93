#include "core/images/IconFile.h"
#include "core/images/ImageDecoding.h"
#include "core/images/ImageLimits.h"
#include "services/PageIcon.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QtEndian>
#include <QtTest>

// Icon files from outside are decoded at icon size: a file that would cost more (a huge picture, a
// directory that lies about its pictures, too many entries) is no icon, and a good one keeps its
// sizes.

namespace {

// Generous: the worst file must not take seconds where a good one takes milliseconds.
constexpr qint64 DecodeGuardMs = 5000;

QByteArray Saved(const QImage &Picture, const char *Format)
{
    QByteArray Data;
    QBuffer Buffer(&Data);
    Buffer.open(QIODevice::WriteOnly);
    QImageWriter Writer(&Buffer, Format);
    if (!Writer.write(Picture))
        return {};
    return Data;
}

// A PNG of one colour. A huge one is kept small on disk and in memory: one bit a pixel.
QByteArray Png(int Width, int Height, QColor Colour = QColor(10, 120, 200))
{
    if (qint64(Width) * Height > 1024 * 1024) {
        QImage Picture(Width, Height, QImage::Format_Mono);
        Picture.fill(0);
        return Saved(Picture, "PNG");
    }
    QImage Picture(Width, Height, QImage::Format_ARGB32);
    Picture.fill(Colour);
    return Saved(Picture, "PNG");
}

// The bitmap entry (BITMAPINFOHEADER, colours, mask) of a picture, as Qt writes icons. A header
// claiming fewer colours gives garbage if decoded: only the entry the icon should take is whole.
QByteArray Bitmap(int Side, QColor Colour, quint16 BitCount = 32)
{
    QImage Picture(Side, Side, QImage::Format_ARGB32);
    Picture.fill(Colour);
    QByteArray Entry = Saved(Picture, "ico").mid(6 + 16);
    qToLittleEndian<quint16>(BitCount, Entry.data() + 14);
    return Entry;
}

struct TEntry
{
    int Side;    // the directory's width and height byte (0 for 256 and beyond)
    int Picture; // which picture of the file it points at
    quint16 BitCount = 32;
};

// An icon file of Pictures, with a directory entry for each of Entries.
QByteArray IconFile(const QList<TEntry> &Entries, const QList<QByteArray> &Pictures)
{
    QByteArray Header(6, '\0');
    qToLittleEndian<quint16>(1, Header.data() + 2);
    qToLittleEndian<quint16>(quint16(Entries.size()), Header.data() + 4);
    QList<qsizetype> Offsets;
    qsizetype At = 6 + 16 * Entries.size();
    for (const QByteArray &Picture : Pictures) {
        Offsets.append(At);
        At += Picture.size();
    }
    QByteArray Directory;
    for (const TEntry &Entry : Entries) {
        QByteArray Record(16, '\0');
        Record[0] = char(Entry.Side >= 256 ? 0 : Entry.Side);
        Record[1] = char(Entry.Side >= 256 ? 0 : Entry.Side);
        qToLittleEndian<quint16>(1, Record.data() + 4);
        qToLittleEndian<quint16>(Entry.BitCount, Record.data() + 6);
        qToLittleEndian<quint32>(quint32(Pictures[Entry.Picture].size()), Record.data() + 8);
        qToLittleEndian<quint32>(quint32(Offsets[Entry.Picture]), Record.data() + 12);
        Directory += Record;
    }
    return Header + Directory + Pictures.join();
}

// A bitmap entry whose header claims a picture of Width x Height.
QByteArray LyingBitmap(int Width, int Height)
{
    QByteArray Entry = Bitmap(16, Qt::red);
    qToLittleEndian<qint32>(Width, Entry.data() + 4);
    qToLittleEndian<qint32>(Height * 2, Entry.data() + 8);
    return Entry;
}

QList<QSize> Sorted(QList<QSize> Sizes)
{
    std::sort(Sizes.begin(), Sizes.end(), [](QSize A, QSize B) {
        return A.width() != B.width() ? A.width() < B.width() : A.height() < B.height();
    });
    return Sizes;
}

QColor CentreOf(const QIcon &Icon, int Side)
{
    const QImage Image = Icon.pixmap(Side, Side).toImage();
    return Image.pixelColor(Image.width() / 2, Image.height() / 2);
}

TIconEntry Entry(int Index, int Width, int Height, int BitCount = 32)
{
    return {Index, 6 + 16 * 40 + Index * 100, 100, false, Width, Height, BitCount};
}

} // namespace

class TestIconBounds : public QObject
{
    Q_OBJECT

private slots:
    void hostileFiles_data();
    void hostileFiles();
    void goodFiles_data();
    void goodFiles();
    void entriesPicked_data();
    void entriesPicked();
    void pageIconOfAHostileFile();
};

void TestIconBounds::hostileFiles_data()
{
    QTest::addColumn<QByteArray>("File");
    QTest::addColumn<bool>("Refused");

    const QByteArray Huge = Png(5700, 5700);
    QList<TEntry> Shared;
    for (int I = 0; I < 64; ++I)
        Shared.append({16, 0});
    QTest::newRow("many entries sharing one huge PNG") << IconFile(Shared, {Huge}) << true;
    QTest::newRow("one huge PNG") << IconFile({{0, 0}}, {Huge}) << true;
    QTest::newRow("directory says 16 x 16, the PNG 5700 x 5700") << IconFile({{16, 0}}, {Huge}) << true;
    QTest::newRow("PNG a row too many") << IconFile({{0, 0}}, {Png(512, 513)}) << true;
    {
        // Sides whose product overflows 64 bits.
        QByteArray Widest = Png(16, 16);
        qToBigEndian<quint32>(0xFFFFFFFFu, Widest.data() + 16);
        qToBigEndian<quint32>(0xFFFFFFFFu, Widest.data() + 20);
        QTest::newRow("PNG header of the largest sides") << IconFile({{16, 0}}, {Widest}) << true;
    }
    QTest::newRow("small PNG beside a huge one") << IconFile({{16, 0}, {0, 1}}, {Png(16, 16), Huge}) << true;
    QTest::newRow("bitmap header says 5000 x 5000, the directory 16 x 16")
        << IconFile({{16, 0}}, {LyingBitmap(5000, 5000)}) << true;
    QTest::newRow("bitmap header of a negative width") << IconFile({{16, 0}}, {LyingBitmap(-16, 16)}) << true;
    QTest::newRow("bitmap header cut short") << IconFile({{16, 0}}, {Bitmap(16, Qt::red).left(30)}) << true;
    QList<TEntry> Many;
    for (int I = 0; I <= MaxIconEntries; ++I)
        Many.append({16, 0});
    QTest::newRow("more entries than an icon has") << IconFile(Many, {Png(16, 16)}) << true;
    // Within the limit but larger than an icon is drawn: made smaller as it is read.
    QTest::newRow("large PNG") << IconFile({{0, 0}}, {Png(1024, 256)}) << false;
    QTest::newRow("large PNG with small ones")
        << IconFile({{16, 0}, {0, 1}, {0, 1}}, {Png(16, 16), Png(500, 500)}) << false;
}

void TestIconBounds::hostileFiles()
{
    QFETCH(QByteArray, File);
    QFETCH(bool, Refused);
    QElapsedTimer Clock;
    Clock.start();
    const QList<QImage> Pictures = DecodeIconPictures(File);
    const QIcon Icon = DecodeIconFile(File);
    QVERIFY2(Clock.elapsed() < DecodeGuardMs, qPrintable(QString::number(Clock.elapsed())));
    QCOMPARE(IsWellFormedIconFile(File), !Refused);
    QCOMPARE(Pictures.isEmpty(), Refused);
    QCOMPARE(Icon.isNull(), Refused);
    for (const QImage &Picture : Pictures)
        QVERIFY2(Picture.width() <= MaxIconSide && Picture.height() <= MaxIconSide,
                 qPrintable(QStringLiteral("%1 x %2").arg(Picture.width()).arg(Picture.height())));
    for (const QSize Size : Icon.availableSizes())
        QVERIFY(Size.width() <= MaxIconSide && Size.height() <= MaxIconSide);
}

void TestIconBounds::goodFiles_data()
{
    QTest::addColumn<QByteArray>("File");
    QTest::addColumn<QList<QSize>>("Sizes");
    QTest::addColumn<QList<QColor>>("Colours"); // at each size

    const QColor Red(220, 40, 30), Green(30, 180, 60), Blue(20, 60, 200);
    QTest::newRow("bitmaps of 16, 32 and 48")
        << IconFile({{16, 0}, {32, 1}, {48, 2}}, {Bitmap(16, Red), Bitmap(32, Green), Bitmap(48, Blue)})
        << QList<QSize>{{16, 16}, {32, 32}, {48, 48}} << QList<QColor>{Red, Green, Blue};
    QTest::newRow("PNG and bitmaps mixed")
        << IconFile({{48, 2}, {16, 0}, {32, 1}}, {Bitmap(16, Red), Png(32, 32, Green), Bitmap(48, Blue)})
        << QList<QSize>{{16, 16}, {32, 32}, {48, 48}} << QList<QColor>{Red, Green, Blue};
    QTest::newRow("PNG of 256") << IconFile({{0, 0}}, {Png(256, 256, Green)}) << QList<QSize>{{256, 256}}
                                << QList<QColor>{Green};
    // Pictures of one size: the one with the most colours, whichever entry comes first.
    QTest::newRow("one size at three depths")
        << IconFile({{16, 0, 4}, {16, 1, 32}, {16, 2, 8}, {16, 3, 32}},
                    {Bitmap(16, Red, 4), Bitmap(16, Green), Bitmap(16, Blue, 8), Bitmap(16, Red)})
        << QList<QSize>{{16, 16}} << QList<QColor>{Green};
    QTest::newRow("entries sharing their pictures")
        << IconFile({{16, 0}, {32, 1}, {16, 0}, {32, 1}}, {Png(16, 16, Red), Png(32, 32, Blue)})
        << QList<QSize>{{16, 16}, {32, 32}} << QList<QColor>{Red, Blue};
}

void TestIconBounds::goodFiles()
{
    QFETCH(QByteArray, File);
    QFETCH(QList<QSize>, Sizes);
    QFETCH(QList<QColor>, Colours);
    QVERIFY(IsWellFormedIconFile(File));
    const QIcon Icon = DecodeIconFile(File);
    QCOMPARE(Sorted(Icon.availableSizes()), Sizes);
    for (int I = 0; I < Sizes.size(); ++I)
        QCOMPARE(CentreOf(Icon, Sizes[I].width()), Colours[I]);
}

void TestIconBounds::entriesPicked_data()
{
    QTest::addColumn<QList<TIconEntry>>("Entries");
    QTest::addColumn<QList<int>>("Picked");

    QTest::newRow("the usual three") << QList<TIconEntry>{Entry(0, 16, 16), Entry(1, 32, 32),
                                                          Entry(2, 48, 48)}
                                     << QList<int>{0, 1, 2};
    QTest::newRow("most colours of a size") << QList<TIconEntry>{Entry(0, 32, 32, 4), Entry(1, 32, 32, 8),
                                                                 Entry(2, 32, 32, 32), Entry(3, 32, 32, 32)}
                                            << QList<int>{2};
    QList<TIconEntry> Every;
    for (int Side = 16; Side <= 256; Side += 8)
        Every.append(Entry(int(Every.size()), Side, Side));
    // 16, 24, 32, 48, 64, 128 and 256 of 16, 24, ... 256.
    QTest::newRow("every size from 16 to 256") << Every << QList<int>{0, 1, 2, 4, 6, 14, 30};
    QTest::newRow("only larger than an icon: the smallest of them")
        << QList<TIconEntry>{Entry(0, 1024, 1024), Entry(1, 512, 512), Entry(2, 768, 768)} << QList<int>{1};
    QTest::newRow("one larger picture at most")
        << QList<TIconEntry>{Entry(0, 16, 16), Entry(1, 600, 600), Entry(2, 300, 300), Entry(3, 1000, 1000)}
        << QList<int>{0, 2};
    QTest::newRow("a wide picture counts by its longer side")
        << QList<TIconEntry>{Entry(0, 1000, 20), Entry(1, 200, 200)} << QList<int>{1, 0};
    QTest::newRow("nothing") << QList<TIconEntry>{} << QList<int>{};
}

void TestIconBounds::entriesPicked()
{
    QFETCH(QList<TIconEntry>, Entries);
    QFETCH(QList<int>, Picked);
    QList<int> Indexes;
    for (const TIconEntry &Chosen : IconEntriesToDecode(Entries))
        Indexes.append(Chosen.Index);
    std::sort(Picked.begin(), Picked.end());
    QCOMPARE(Indexes, Picked);
}

void TestIconBounds::pageIconOfAHostileFile()
{
    // A page's icon goes through the same bounds: the lying file is no icon, a huge PNG neither.
    QList<TEntry> Shared;
    for (int I = 0; I < 64; ++I)
        Shared.append({16, 0});
    const QByteArray Huge = Png(5700, 5700);
    QElapsedTimer Clock;
    Clock.start();
    for (const QByteArray &Fetched : {IconFile(Shared, {Huge}), Huge}) {
        const TPageIconFile Icon = ReadPageIcon(Fetched);
        QVERIFY(Icon.Data.isEmpty());
        QVERIFY(Icon.Pictures.isEmpty());
    }
    QVERIFY(Clock.elapsed() < DecodeGuardMs);
    // A PNG within the limit becomes a small icon file, its pictures ready for the icon.
    const TPageIconFile Icon = ReadPageIcon(Png(512, 512));
    QVERIFY(!Icon.Data.isEmpty());
    QCOMPARE(Icon.Pictures.size(), 1);
    QCOMPARE(Icon.Pictures.first().size(), QSize(MaxPageIconSide, MaxPageIconSide));
    QCOMPARE(DecodeIconPictures(Icon.Data).first().size(), QSize(MaxPageIconSide, MaxPageIconSide));
}

QTEST_MAIN(TestIconBounds)
#include "tst_iconbounds.moc"
