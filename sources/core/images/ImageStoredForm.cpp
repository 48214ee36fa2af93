/*
 * Reads and writes the image repository's stored form. That form is an image count and the image
 * records, then a group count and the group records, each group referring to images by stored
 * record number. TReader walks the bytes and refuses any read past the end. A truncated record
 * therefore ends reading, and Images and Groups keep what was read before it. The writer lays out
 * the same fields in the same order from the collections.
 */
#include "core/images/ImageStoredForm.h"

#include "core/images/IconFile.h"

#include <QtEndian>

namespace {

// Holds a reference to Data, so Data must outlive the reader. Each read checks the bytes left
// before touching them and returns false instead of reading past the end.
class TReader
{
public:
    explicit TReader(const QByteArray &Data) : FData(Data) {}

    bool AtEnd() const { return FPos == FData.size(); }

    bool Int32(qint32 &Value)
    {
        if (Left() < 4)
            return false;
        Value = qFromLittleEndian<qint32>(FData.constData() + FPos);
        FPos += 4;
        return true;
    }

    bool Byte(quint8 &Value)
    {
        if (Left() < 1)
            return false;
        Value = quint8(FData[FPos++]);
        return true;
    }

    bool Bytes(QByteArray &Value)
    {
        qint32 Length = 0;
        // The length is checked against the bytes left after its own four. For example, a length
        // of 10 with 6 bytes left fails, and so does any negative length.
        if (!Int32(Length) || Length < 0 || Length > Left())
            return false;
        Value = FData.mid(FPos, Length);
        FPos += Length;
        return true;
    }

private:
    qsizetype Left() const { return FData.size() - FPos; }

    const QByteArray &FData;
    qsizetype FPos = 0;
};

void PutInt32(QByteArray &Out, qint32 Value)
{
    char Bytes[4];
    qToLittleEndian(Value, Bytes);
    Out.append(Bytes, 4);
}

void PutBytes(QByteArray &Out, const QByteArray &Value)
{
    PutInt32(Out, qint32(Value.size()));
    Out.append(Value);
}

bool KnownPixelFormat(quint8 Code)
{
    return Code == pf8bit || Code == pf16bit || Code == pf24bit || Code == pf32bit;
}

// Image lists beyond this size are no small pictures; refusing them keeps a damaged group from
// asking for an enormous list.
constexpr qint32 MaxGroupSide = 256;

} // namespace

bool HasValidSignature(const TImageData &Image)
{
    switch (Image.Kind) {
    case TImageKind::Bitmap:
        return Image.Graphic.startsWith("BM") && Image.Graphic.size() >= 26;
    case TImageKind::Icon:
        return IsWellFormedIconFile(Image.Graphic);
    case TImageKind::Png:
        return Image.Graphic.startsWith("\x89PNG\r\n\x1a\n");
    }
    return false;
}

TStoredFormResult ReadImageRepositoryData(const QByteArray &Data, TImageCollection &Images,
                                          TImageGroupCollection &Groups, const TImageValidator &Valid)
{
    TStoredFormResult Result;
    Images.Clear();
    Groups.Clear();
    TReader In(Data);

    // Stored record number to position in Images; -1 for a dropped record, so that a group never
    // picks up the neighbour of a record that was dropped.
    QList<int> Position;
    qint32 ImageCount = 0;
    // Without even the image count, Images and Groups stay empty and Complete stays false.
    if (!In.Int32(ImageCount))
        return Result;
    for (qint32 I = 0; I < ImageCount; ++I) {
        auto Image = std::make_unique<TImageData>();
        quint8 Kind = 0, Masked = 0;
        if (!In.Bytes(Image->Name) || !In.Byte(Kind) || !In.Byte(Image->PixelFormat) || !In.Byte(Masked) ||
            !In.Bytes(Image->Graphic)) {
            Images.Update();
            return Result;
        }
        Image->Kind = TImageKind(Kind);
        Image->Masked = Masked != 0;
        // Kind is tested as the raw byte, so no out-of-range kind reaches Images, and Masked must
        // be exactly 0 or 1.
        if (Kind > quint8(TImageKind::Png) || Masked > 1 || !KnownPixelFormat(Image->PixelFormat) ||
            !Valid(*Image)) {
            ++Result.DroppedImages;
            Position.append(-1);
            continue;
        }
        // Position maps stored record numbers to places in Images. For example, stored records 0,
        // 1, 2 with record 1 dropped give {0, -1, 1}, so a reference to 2 becomes index 1.
        Position.append(Images.Count());
        Images.Add(std::move(Image));
    }
    Images.Update();

    qint32 GroupCount = 0;
    if (!In.Int32(GroupCount))
        return Result;
    for (qint32 G = 0; G < GroupCount; ++G) {
        auto Group = std::make_unique<TImageGroup>(Images);
        quint8 Masked = 0;
        qint32 References = 0;
        // A negative reference count ends reading just as a truncated record does.
        if (!In.Bytes(Group->Name) || !In.Int32(Group->Width) || !In.Int32(Group->Height) ||
            !In.Byte(Masked) || !In.Int32(References) || References < 0)
            return Result;
        Group->Masked = Masked != 0;
        bool Whole = true;
        for (qint32 R = 0; R < References; ++R) {
            qint32 Stored = 0;
            if (!In.Int32(Stored)) {
                Whole = false;
                break;
            }
            // A number outside the stored records and a dropped record both become -1, and both
            // count as skipped references.
            const int At = Stored >= 0 && Stored < Position.size() ? Position[Stored] : -1;
            if (At < 0)
                ++Result.SkippedReferences;
            else
                Group->Images.Add(At);
        }
        // A group whose reference list breaks off is not added, and reading stops there.
        if (!Whole)
            return Result;
        // The size check comes only after the references are read, so a dropped group's bytes are
        // consumed and the next group starts at its true offset.
        if (Group->Width <= 0 || Group->Height <= 0 || Group->Width > MaxGroupSide ||
            Group->Height > MaxGroupSide || Masked > 1) {
            ++Result.DroppedGroups;
            continue;
        }
        Groups.Add(std::move(Group));
    }
    // True only when both loops finished and no byte is left. Trailing bytes leave it false even
    // though every record was read.
    Result.Complete = In.AtEnd();
    return Result;
}

QByteArray WriteImageRepositoryData(const TImageCollection &Images, const TImageGroupCollection &Groups)
{
    QByteArray Out;
    PutInt32(Out, Images.Count());
    for (int I = 0; I < Images.Count(); ++I) {
        const TImageData &Image = *Images.Item(I);
        PutBytes(Out, Image.Name);
        Out.append(char(Image.Kind));
        Out.append(char(Image.PixelFormat));
        Out.append(char(Image.Masked ? 1 : 0));
        PutBytes(Out, Image.Graphic);
    }
    PutInt32(Out, Groups.Count());
    for (int G = 0; G < Groups.Count(); ++G) {
        const TImageGroup &Group = *Groups.Item(G);
        PutBytes(Out, Group.Name);
        PutInt32(Out, Group.Width);
        PutInt32(Out, Group.Height);
        Out.append(char(Group.Masked ? 1 : 0));
        // References are written as positions in Images, the numbering the reader maps through
        // Position.
        PutInt32(Out, Group.Images.Count());
        for (int R = 0; R < Group.Images.Count(); ++R)
            PutInt32(Out, Group.Images.ImageIndex(R));
    }
    return Out;
}
