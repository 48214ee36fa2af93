/*
 * Tests the hand-over path by which a second copy passes its parameters to a running first copy.
 * On the sending side, HandOverText joins parameters, HandOverRecords splits them into records
 * under a text cap, and EncodeHandOverRecord writes a little-endian count and length followed by
 * the text and a closing zero byte. On the receiving side, THandOverDecoder rebuilds one record
 * from pieces of any size, and HandleCopyData turns a count and text back into parameters for a
 * callback. The records test runs this whole chain and checks that the delivered parameters equal
 * the input, minus those over the cap. A missing callback must raise EAssertionFailed, and
 * instance file names must be reduced to safe characters.
 */
#include "core/SingleInstance.h"

#include <QtTest>

using TParameters = QList<QByteArray>;
using TRecords = std::vector<THandOverRecord>;

namespace {

// The view borrows Bytes' storage, so it is valid only while that array lives; calls such as
// View(Header(...)) inside Feed are fine, because the temporary lasts until the end of the full
// expression.
std::string_view View(const QByteArray &Bytes)
{
    return {Bytes.constData(), size_t(Bytes.size())};
}

// toStdString copies by size, so zero bytes and non-ASCII bytes reach the std::string unchanged.
std::vector<std::string> Std(const TParameters &Parameters)
{
    std::vector<std::string> Result;
    for (const QByteArray &Parameter : Parameters)
        Result.push_back(Parameter.toStdString());
    return Result;
}

// Count goes at offset 0 and Length at offset 4, both little-endian, in a zero-filled buffer of
// HandOverHeaderSize bytes; Length counts the text plus its closing zero, so "abc" needs Header(1,
// 4).
QByteArray Header(quint32 Count, quint32 Length)
{
    QByteArray B(HandOverHeaderSize, '\0');
    qToLittleEndian<quint32>(Count, B.data());
    qToLittleEndian<quint32>(Length, B.data() + 4);
    return B;
}

// Collects the parameters passed to the callback, in the order they arrive.
TParameters Delivered(quint64 Count, const QByteArray &Text)
{
    TParameters Got;
    HandleCopyData(Count, Text, [&](const QByteArray &P) { Got.append(P); });
    return Got;
}

// Feeds Data in pieces of ChunkSize bytes (0: all at once) and returns the final status.
THandOverDecoder::TStatus FeedInChunks(THandOverDecoder &Decoder, const QByteArray &Data, int ChunkSize)
{
    // The per-chunk results are ignored and Status() gives the verdict afterwards; substr caps the
    // last piece at the bytes left, so a 15-byte record in 3-byte chunks ends with a piece of 3.
    if (ChunkSize <= 0)
        return Decoder.Feed(View(Data));
    for (qsizetype At = 0; At < Data.size(); At += ChunkSize)
        Decoder.Feed(View(Data).substr(size_t(At), size_t(ChunkSize)));
    return Decoder.Status();
}

} // namespace

// These types become QTest data columns read by QFETCH.
Q_DECLARE_METATYPE(THandOverRecord)
Q_DECLARE_METATYPE(TRecords)
Q_DECLARE_METATYPE(THandOverDecoder::TStatus)

class TestHandOver : public QObject
{
    Q_OBJECT

private slots:
    void textForms_data();
    void textForms();
    void handleCopyData_data();
    void handleCopyData();
    void processParametersInOrder();
    void missingHandler();
    void records_data();
    void records();
    void decoder_data();
    void decoder();
    void oversizedLengthRejectedBeforeItsText();
    void fileBaseName();
};

void TestHandOver::textForms_data()
{
    QTest::addColumn<TParameters>("parameters");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("wire");

    // For a single parameter the text is sent as it is, and the wire length is 3 text bytes plus
    // the zero, 4.
    QTest::newRow("one parameter as it is")
        << TParameters{"abc"} << QByteArray("abc") << Header(1, 4) + QByteArray("abc\0", 4);
    // Each of several parameters ends with CR LF, so "a" and "b" make 6 text bytes and a length of
    // 7.
    QTest::newRow("two parameters each followed by CR LF")
        << TParameters{"a", "b"} << QByteArray("a\r\nb\r\n") << Header(2, 7) + QByteArray("a\r\nb\r\n\0", 7);
    // A lone parameter is not split by the receiver when the count is 1, so its own line break
    // survives.
    QTest::newRow("a lone parameter keeps its line break")
        << TParameters{"a\r\nb"} << QByteArray("a\r\nb") << Header(1, 5) + QByteArray("a\r\nb\0", 5);
    // An empty parameter is an empty line: 8 text bytes, length 9.
    QTest::newRow("an empty parameter among several")
        << TParameters{"a", "", "b"} << QByteArray("a\r\n\r\nb\r\n")
        << Header(3, 9) + QByteArray("a\r\n\r\nb\r\n\0", 9);
    QTest::newRow("bytes above 127 kept") << TParameters{"\xc3\xa9\xff"} << QByteArray("\xc3\xa9\xff")
                                          << Header(1, 4) + QByteArray("\xc3\xa9\xff\0", 4);
}

void TestHandOver::textForms()
{
    QFETCH(TParameters, parameters);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, wire);

    // Each row checks the joined text, the single record made under the default cap, its encoded
    // bytes, and that decoding those bytes gives the record back.
    QCOMPARE(QByteArray::fromStdString(HandOverText(Std(parameters))), text);
    const TRecords Records = HandOverRecords(Std(parameters));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(Records, (TRecords{{quint32(parameters.size()), text.toStdString()}}));
    QCOMPARE(QByteArray::fromStdString(EncodeHandOverRecord(Records.front())), wire);

    THandOverDecoder Decoder;
    QCOMPARE(Decoder.Feed(View(wire)), THandOverDecoder::Complete);
    QCOMPARE(Decoder.Record(), Records.front());
}

void TestHandOver::handleCopyData_data()
{
    QTest::addColumn<quint64>("count");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<TParameters>("expected");

    // With a count of 1, the whole text is one parameter, delivered untouched.
    QTest::newRow("count 1: the whole text, breaks and all")
        << quint64(1) << QByteArray("a\r\nb\r\n") << TParameters{"a\r\nb\r\n"};
    QTest::newRow("count 1: empty text is one empty parameter")
        << quint64(1) << QByteArray() << TParameters{""};
    QTest::newRow("CR LF lines") << quint64(2) << QByteArray("a\r\nb\r\n") << TParameters{"a", "b"};
    QTest::newRow("CR only") << quint64(2) << QByteArray("a\rb\r") << TParameters{"a", "b"};
    QTest::newRow("LF only") << quint64(2) << QByteArray("a\nb\n") << TParameters{"a", "b"};
    QTest::newRow("no break after the last line")
        << quint64(2) << QByteArray("a\r\nb") << TParameters{"a", "b"};
    QTest::newRow("empty lines are delivered")
        << quint64(3) << QByteArray("a\r\n\r\nb\r\n") << TParameters{"a", "", "b"};
    // LF ends "a" and the CR then ends an empty line, so three parameters come out although the
    // count says 2.
    QTest::newRow("LF CR is two breaks") << quint64(2) << QByteArray("a\n\rb") << TParameters{"a", "", "b"};
    QTest::newRow("a lone break is one empty line") << quint64(2) << QByteArray("\r\n") << TParameters{""};
    // With a count of 1, empty text still gives one empty parameter; with any other count, it
    // gives none.
    QTest::newRow("empty text with several: nothing") << quint64(2) << QByteArray() << TParameters{};
    // Bytes from the first zero byte onwards are ignored, so "c" is never delivered.
    QTest::newRow("the text ends at its zero byte")
        << quint64(2) << QByteArray("a\r\nb\0c\r\n", 8) << TParameters{"a", "b"};
    // A count other than 1 only selects splitting; the lines decide how many parameters come out.
    QTest::newRow("count not 1 splits, whatever it says")
        << quint64(7) << QByteArray("x\ny") << TParameters{"x", "y"};
}

void TestHandOver::handleCopyData()
{
    QFETCH(quint64, count);
    QFETCH(QByteArray, text);
    QFETCH(TParameters, expected);

    QCOMPARE(Delivered(count, text), expected);
}

void TestHandOver::processParametersInOrder()
{
    TParameters Got;
    // The empty parameter is passed on too, and the order is kept.
    ProcessParameters({"b", "", "a"}, [&](const QByteArray &P) { Got.append(P); });
    QCOMPARE(Got, (TParameters{"b", "", "a"}));
}

void TestHandOver::missingHandler()
{
    // A default-constructed TOnParameter is empty; both entry points must throw EAssertionFailed
    // instead of calling it.
    const TOnParameter None;
    // Wrapping both calls as std::function lets one loop apply the same checks to each.
    for (const auto &Call : {std::function<void()>([&] { HandleCopyData(1, "abc", None); }),
                             std::function<void()>([&] { ProcessParameters({"abc"}, None); })}) {
        try {
            Call();
            QFAIL("no assertion failure");
        } catch (const EAssertionFailed &Error) {
            // Message() holds only the text, while what() also carries the source file and line.
            QCOMPARE(Error.Message(), QByteArray("OnParameter cannot be nil"));
            // The report names the place in the source.
            QVERIFY2(QByteArray(Error.what()).contains("SingleInstance.cpp, line "), Error.what());
        }
    }
}

void TestHandOver::records_data()
{
    QTest::addColumn<TParameters>("parameters");
    QTest::addColumn<int>("maxText");
    QTest::addColumn<TRecords>("expected");

    QTest::newRow("no parameters, no record") << TParameters{} << 16 << TRecords{};
    // The cap counts text bytes without the closing zero: "aaaa\r\nbbbb\r\n" is 12 bytes and
    // exactly fits.
    QTest::newRow("all fit one record")
        << TParameters{"aaaa", "bbbb"} << 12 << TRecords{{2, "aaaa\r\nbbbb\r\n"}};
    // Adding "cccc\r\n" would exceed 12, so a second record starts; holding a single parameter, it
    // uses the count-1 form without CR LF.
    QTest::newRow("cut between parameters, a lone piece in the one form")
        << TParameters{"aaaa", "bbbb", "cccc"} << 12 << TRecords{{2, "aaaa\r\nbbbb\r\n"}, {1, "cccc"}};
    // The 12-byte parameter fits only on its own, because with CR LF it would take 14; "a" and "b"
    // therefore cannot share its record.
    QTest::newRow("a parameter of exactly the cap travels alone")
        << TParameters{"a", "0123456789ab", "b"} << 12 << TRecords{{1, "a"}, {1, "0123456789ab"}, {1, "b"}};
    // At 13 bytes, the parameter is over the cap even alone, so it is dropped, and "a" and "b"
    // share one 6-byte record.
    QTest::newRow("a parameter over the cap is left out, the rest keep their order")
        << TParameters{"a", "0123456789abc", "b"} << 12 << TRecords{{2, "a\r\nb\r\n"}};
}

void TestHandOver::records()
{
    QFETCH(TParameters, parameters);
    QFETCH(int, maxText);
    QFETCH(TRecords, expected);

    const TRecords Records = HandOverRecords(Std(parameters), size_t(maxText));
    QCOMPARE(Records, expected);

    // What the first copy delivers from these records is the command line, in order.
    TParameters Got;
    for (const THandOverRecord &Record : Records) {
        // A fresh decoder with the sender's cap is used for each record, since one decoder refuses
        // any bytes after its record.
        THandOverDecoder Decoder{size_t(maxText)};
        QCOMPARE(Decoder.Feed(EncodeHandOverRecord(Record)), THandOverDecoder::Complete);
        Got += Delivered(Decoder.Record().Count, QByteArray::fromStdString(Decoder.Record().Text));
    }
    TParameters Expected = parameters;
    // The expected list drops exactly those parameters longer than maxText.
    Expected.removeIf([&](const QByteArray &P) { return P.size() > maxText; });
    QCOMPARE(Got, Expected);
}

void TestHandOver::decoder_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("chunkSize");
    QTest::addColumn<THandOverDecoder::TStatus>("status");
    QTest::addColumn<THandOverRecord>("record");

    const QByteArray Ab = Header(2, 7) + QByteArray("a\r\nb\r\n\0", 7);
    const THandOverRecord AbRecord{2, "a\r\nb\r\n"};
    // Sixteen bytes matches the cap of the decoder that decoder() builds.
    const QByteArray Cap(16, 'x');

    QTest::newRow("whole record at once") << Ab << 0 << THandOverDecoder::Complete << AbRecord;
    QTest::newRow("one byte at a time") << Ab << 1 << THandOverDecoder::Complete << AbRecord;
    // Chunks of 3 split the header in the middle of a field, so the decoder must keep partial
    // header bytes between calls.
    QTest::newRow("header split in the middle") << Ab << 3 << THandOverDecoder::Complete << AbRecord;
    QTest::newRow("empty text") << Header(1, 1) + QByteArray(1, '\0') << 0 << THandOverDecoder::Complete
                                << THandOverRecord{1, ""};
    // A length of 17 is 16 text bytes plus the zero, exactly the cap, so it is accepted.
    QTest::newRow("text of exactly the cap")
        << Header(1, 17) + Cap + QByteArray(1, '\0') << 5 << THandOverDecoder::Complete
        << THandOverRecord{1, Cap.toStdString()};
    QTest::newRow("nothing yet") << QByteArray() << 0 << THandOverDecoder::NeedMore << THandOverRecord{};
    QTest::newRow("header only") << Header(1, 4) << 0 << THandOverDecoder::NeedMore << THandOverRecord{};
    // Incomplete input is NeedMore, never Malformed, so a sender can still finish.
    QTest::newRow("text cut short") << Ab.left(Ab.size() - 1) << 2 << THandOverDecoder::NeedMore
                                    << THandOverRecord{};
    QTest::newRow("zero count") << Header(0, 4) + QByteArray("abc\0", 4) << 0 << THandOverDecoder::Malformed
                                << THandOverRecord{};
    // Even empty text has its closing zero, as the length 1 row shows, so a length of 0 cannot be
    // valid.
    QTest::newRow("zero length") << Header(1, 0) << 0 << THandOverDecoder::Malformed << THandOverRecord{};
    // A length of 18 means 17 text bytes, one over the cap of 16.
    QTest::newRow("text over the cap") << Header(1, 18) + Cap + "y" + QByteArray(1, '\0') << 0
                                       << THandOverDecoder::Malformed << THandOverRecord{};
    QTest::newRow("length of 4 GiB") << Header(1, 0xFFFFFFFF) << 0 << THandOverDecoder::Malformed
                                     << THandOverRecord{};
    // The last byte inside the announced length must be the zero.
    QTest::newRow("no closing zero") << Header(1, 4) + "abcd" << 0 << THandOverDecoder::Malformed
                                     << THandOverRecord{};
    QTest::newRow("zero inside the text")
        << Header(1, 4) + QByteArray("a\0c\0", 4) << 1 << THandOverDecoder::Malformed << THandOverRecord{};
    // One decoder accepts exactly one record, so even one extra byte turns the verdict to
    // Malformed.
    QTest::newRow("bytes after the record")
        << Ab + "x" << 0 << THandOverDecoder::Malformed << THandOverRecord{};
    QTest::newRow("a second record after the first")
        << Ab + Ab << 7 << THandOverDecoder::Malformed << THandOverRecord{};
    // Bytes of an unrelated protocol, read as a header, must be refused.
    QTest::newRow("text, not a record") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n\r\n") << 0
                                        << THandOverDecoder::Malformed << THandOverRecord{};
}

void TestHandOver::decoder()
{
    QFETCH(QByteArray, data);
    QFETCH(int, chunkSize);
    QFETCH(THandOverDecoder::TStatus, status);
    QFETCH(THandOverRecord, record);

    THandOverDecoder Decoder(16);
    QCOMPARE(FeedInChunks(Decoder, data, chunkSize), status);
    if (status == THandOverDecoder::Complete)
        QCOMPARE(Decoder.Record(), record);
    // A verdict is final.
    if (status != THandOverDecoder::NeedMore)
        QCOMPARE(Decoder.Feed("more"), THandOverDecoder::Malformed);
}

void TestHandOver::oversizedLengthRejectedBeforeItsText()
{
    // A sender announcing a huge record is refused on its header, before any of the text is kept.
    THandOverDecoder Decoder;
    // With the default cap, a length of MaxHandOverTextSize + 2 means one text byte too many,
    // refused from the header alone; + 1 is exactly the cap and waits for its text.
    QCOMPARE(Decoder.Feed(View(Header(1, quint32(MaxHandOverTextSize) + 2))), THandOverDecoder::Malformed);
    THandOverDecoder AtCap;
    QCOMPARE(AtCap.Feed(View(Header(1, quint32(MaxHandOverTextSize) + 1))), THandOverDecoder::NeedMore);
}

void TestHandOver::fileBaseName()
{
    // Braces are dropped, letters lowercased and the fixed prefix added.
    QCOMPARE(InstanceFileBaseName("{B730922C-2110-4F3C-9E24-C5613B177BA3}"),
             std::string("kestrune-b730922c-2110-4f3c-9e24-c5613b177ba3"));
    // Nothing of a name can reach outside the folder, and letters outside ASCII are left out.
    QCOMPARE(InstanceFileBaseName("../x/Y z\xc3\x89"), std::string("kestrune-xyz"));
}

QTEST_GUILESS_MAIN(TestHandOver)
#include "tst_handover.moc"
