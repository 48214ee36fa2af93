// The built-in pictures are read at every start and their lists built before the main window shows;
// the icon folder is loaded at every start too. All must stay far below what a user notices.
#include "core/images/ImageDecoding.h"
#include "core/images/ImageLimits.h"
#include "core/images/ImageRepositoryUnit.h"
#include "core/images/ImageStoredForm.h"
#include "services/DataModuleUnit.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

namespace {

void BM_ReadStoredForm(benchmark::State &State)
{
    const QByteArray Data = BuiltinImageData();
    for (auto _ : State) {
        TImageCollection Images;
        TImageGroupCollection Groups;
        ReadImageRepositoryData(Data, Images, Groups);
        benchmark::DoNotOptimize(Images.Count());
    }
}
BENCHMARK(BM_ReadStoredForm);

// Reading with every picture decoded, as the program does.
void BM_LoadRepository(benchmark::State &State)
{
    const QByteArray Data = BuiltinImageData();
    for (auto _ : State) {
        TImageRepository Repository;
        Repository.LoadFromData(Data);
        benchmark::DoNotOptimize(Repository.Images().Count());
    }
}
BENCHMARK(BM_LoadRepository)->Unit(benchmark::kMicrosecond);

void BM_BuildThemedList(benchmark::State &State)
{
    const QByteArray Data = BuiltinImageData();
    TImageRepository Repository;
    Repository.LoadFromData(Data);
    for (auto _ : State) {
        State.PauseTiming();
        Repository.LoadFromData(Data); // forgets the lists built before
        State.ResumeTiming();
        benchmark::DoNotOptimize(Repository.GetThemedImageList("Menu", "MenuXP"));
    }
}
BENCHMARK(BM_BuildThemedList)->Unit(benchmark::kMicrosecond);

void BM_LoadIconFolder(benchmark::State &State)
{
    QTemporaryDir Dir;
    TImageCollection Images;
    TImageGroupCollection Groups;
    ReadImageRepositoryData(BuiltinImageData(), Images, Groups);
    for (int I = 0; I < State.range(0); ++I) {
        QFile File(Dir.path() + QStringLiteral("/icon%1.ico").arg(I));
        File.open(QIODevice::WriteOnly);
        File.write(Images.Item(I % Images.Count())->Graphic);
    }
    for (auto _ : State) {
        TImageList List;
        QStringList Names;
        LoadIconFolder(Dir.path() + QStringLiteral("/"), List, Names);
        benchmark::DoNotOptimize(List.Count());
    }
}
BENCHMARK(BM_LoadIconFolder)->Arg(10)->Arg(200)->Unit(benchmark::kMillisecond);

// A PNG of coloured noise in 8 x 8 blocks: costly to inflate and unfilter, yet small enough for a
// downloaded or imported icon.
QByteArray NoisePng(int Side)
{
    QImage Picture(Side, Side, QImage::Format_ARGB32);
    QRandomGenerator Random(Side);
    for (int Y = 0; Y < Side; Y += 8)
        for (int X = 0; X < Side; X += 8) {
            const QRgb Colour = Random.generate() | 0x80000000u;
            for (int Row = Y; Row < qMin(Y + 8, Side); ++Row)
                for (int Column = X; Column < qMin(X + 8, Side); ++Column)
                    Picture.setPixel(Column, Row, Colour);
        }
    QByteArray Data;
    QBuffer Buffer(&Data);
    Buffer.open(QIODevice::WriteOnly);
    Picture.save(&Buffer, "PNG");
    return Data;
}

// An icon file of PNG pictures of these sides.
QByteArray IconOfPngs(const QList<int> &Sides)
{
    QByteArray Directory(6, '\0');
    qToLittleEndian<quint16>(1, Directory.data() + 2);
    qToLittleEndian<quint16>(quint16(Sides.size()), Directory.data() + 4);
    QByteArray Pictures;
    for (const int Side : Sides) {
        const QByteArray Picture = NoisePng(Side);
        QByteArray Entry(16, '\0');
        qToLittleEndian<quint32>(quint32(Picture.size()), Entry.data() + 8);
        qToLittleEndian<quint32>(quint32(6 + 16 * Sides.size() + Pictures.size()), Entry.data() + 12);
        Directory += Entry;
        Pictures += Picture;
    }
    return Directory + Pictures;
}

// The costliest icon file the check passes: a picture for each side an icon is drawn at, the
// largest at the limit. The icon folder, an import and the favourite-icon button decode such a file
// on the GUI thread.
void BM_DecodeCostliestIcon(benchmark::State &State)
{
    const QByteArray Data = IconOfPngs({16, 24, 32, 48, 64, 128, 512});
    State.counters["bytes"] = double(Data.size());
    for (auto _ : State)
        benchmark::DoNotOptimize(DecodeIconFile(Data).isNull());
}
BENCHMARK(BM_DecodeCostliestIcon)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication App(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
