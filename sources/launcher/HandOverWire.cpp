/*
 * Turns parameters into socket records and reads them back. HandOverRecords groups parameters into
 * pieces whose text fits MaxText, and EncodeHandOverRecord frames each piece with a little-endian
 * count and length plus a closing zero. THandOverDecoder rebuilds exactly one record from pieces
 * as they arrive, keeping its buffer, expected size and status between Feed calls.
 */
#include "launcher/HandOverWire.h"

#include <algorithm>

namespace {

constexpr std::size_t ParameterSeparatorSize = 2; // CR LF

void PutUint32LE(std::string &To, std::uint32_t Value)
{
    for (int Shift = 0; Shift < 32; Shift += 8)
        To += char((Value >> Shift) & 0xFF);
}

std::uint32_t Uint32LE(const char *From)
{
    std::uint32_t Value = 0;
    // Reads from the last byte down so that the first byte ends lowest: bytes 04 03 02 01 give
    // 0x01020304, as PutUint32LE wrote it.
    for (int Byte = 3; Byte >= 0; --Byte)
        Value = (Value << 8) | std::uint8_t(From[Byte]);
    return Value;
}

} // namespace

std::string HandOverText(const std::vector<std::string> &Parameters)
{
    // Only a lone parameter goes without CR LF; no parameters give an empty text.
    if (Parameters.size() == 1)
        return Parameters.front();
    std::string Text;
    for (const std::string &Parameter : Parameters)
        Text.append(Parameter).append("\r\n");
    return Text;
}

std::vector<THandOverRecord> HandOverRecords(const std::vector<std::string> &Parameters, std::size_t MaxText)
{
    std::vector<THandOverRecord> Records;
    std::vector<std::string> Piece;
    std::size_t PieceSize = 0; // text size of Piece in the several-parameter form
    auto Flush = [&] {
        if (Piece.empty())
            return;
        Records.push_back({std::uint32_t(Piece.size()), HandOverText(Piece)});
        Piece.clear();
        PieceSize = 0;
    };
    for (const std::string &Parameter : Parameters) {
        const std::size_t Needed = Parameter.size() + ParameterSeparatorSize;
        // A lone parameter travels without its CR LF, so it may use the whole record.
        if (Parameter.size() > MaxText)
            continue;
        // PieceSize counts every parameter with its CR LF: with MaxText 10, parameters of 3 and 4
        // bytes need 5 + 6 = 11, so the second starts a new record.
        if (!Piece.empty() && PieceSize + Needed > MaxText)
            Flush();
        Piece.push_back(Parameter);
        PieceSize += Needed;
        // A lone parameter that fits only without its CR LF (9 bytes with MaxText 10) is closed at
        // once, so nothing joins it and it travels in the one-parameter form.
        if (Piece.size() == 1 && Needed > MaxText)
            Flush();
    }
    Flush();
    return Records;
}

std::string EncodeHandOverRecord(const THandOverRecord &Record)
{
    std::string Data;
    Data.reserve(HandOverHeaderSize + Record.Text.size() + 1);
    PutUint32LE(Data, Record.Count);
    PutUint32LE(Data, std::uint32_t(Record.Text.size() + 1));
    Data += Record.Text;
    Data += '\0';
    return Data;
}

THandOverDecoder::TStatus THandOverDecoder::Feed(std::string_view Data)
{
    if (FStatus == Malformed || Data.empty())
        return FStatus;
    if (FStatus == Complete)
        return FStatus = Malformed; // one record a connection

    // Take no more than the record can hold, so a flood costs no memory.
    const std::size_t Limit = FExpected > 0 ? FExpected : HandOverHeaderSize;
    const std::size_t Taken = std::min(Limit - FBuffer.size(), Data.size());
    FBuffer.append(Data.substr(0, Taken));
    Data.remove_prefix(Taken);

    if (FExpected == 0 && FBuffer.size() == HandOverHeaderSize) {
        const std::uint32_t Count = Uint32LE(FBuffer.data());
        const std::uint32_t Length = Uint32LE(FBuffer.data() + 4);
        if (Count == 0 || Length == 0 || std::uint64_t(Length) > std::uint64_t(FMaxText) + 1)
            return FStatus = Malformed;
        FRecord.Count = Count;
        // Text "ab" with count 1 arrives as header 01 00 00 00 03 00 00 00 followed by 'a', 'b',
        // 0, so FExpected becomes 11; the rest of Data goes through Feed again for the body.
        FExpected = HandOverHeaderSize + Length;
        return Feed(Data);
    }
    if (FExpected == 0 || FBuffer.size() < FExpected)
        return FStatus; // NeedMore: Data was all taken

    const std::string_view Text = std::string_view(FBuffer).substr(HandOverHeaderSize);
    const std::string_view Body = Text.substr(0, Text.size() - 1);
    // Bytes left in Data after the record's end mean something followed it.
    if (!Data.empty() || Text.back() != '\0' || Body.find('\0') != std::string_view::npos)
        return FStatus = Malformed;
    FRecord.Text = Body;
    FBuffer.clear();
    return FStatus = Complete;
}

std::string InstanceFileBaseName(std::string_view InstanceName)
{
    std::string Name = "kestrune-";
    for (const char C : InstanceName) {
        if ((C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '-')
            Name += C;
        else if (C >= 'A' && C <= 'Z')
            Name += char(C - 'A' + 'a');
    }
    // Socket paths are short on Linux (108 bytes with the folder).
    return Name.substr(0, 64);
}
