/*
 * Checks the text that carries a site shortcut from a later start to the running copy.
 * EncodeLinkParameter turns a site's title and URL, plus a minimized flag, into lower-case hex,
 * and DecodeLinkParameter reads that back into a TLinkParameter. HandOverParameters appends the
 * launcher's activation token behind each link. The traced example shows the layout: a four-byte
 * tag, a flag byte, a length byte and the title, a length byte and the URL, then one final byte,
 * so a text has 2 × (8 + title + URL) characters. Since each length is one byte, long fields
 * travel cut to their length modulo 256, and LinkCarriesURL and FindLinkedSite are checked on how
 * they match such cut values against a collection.
 */
#include "core/KestruneClasses.h"
#include "launcher/ActivationToken.h"

#include <QtTest>

namespace {

// Builds a site with only a title and a URL, so each case shows the encoding of those two fields
// and the flag and nothing else.
QByteArray Encode(const QByteArray &Title, const QByteArray &URL, bool Minimized)
{
    TKestrunSite Site;
    Site.SetTitle(Title);
    Site.SetURL(URL);
    return EncodeLinkParameter(Site, Minimized);
}

} // namespace

class TestLinkParameter : public QObject
{
    Q_OBJECT

private slots:
    void hexDigits();
    void exampleSite();
    void decode_data();
    void decode();
    void carriedURL_data();
    void carriedURL();
    void roundTrip_data();
    void roundTrip();
    void activationToken_data();
    void activationToken();
    void tokenFromEnvironment();
    void startupIdTime_data();
    void startupIdTime();
    void linkedSite_data();
    void linkedSite();
};

void TestLinkParameter::hexDigits()
{
    // Digits come out in lower case, always two per byte, so 0x00 keeps its leading zero; an empty
    // input gives an empty text.
    QCOMPARE(ByteToHex(0x00), QByteArray("00"));
    QCOMPARE(ByteToHex(0x4B), QByteArray("4b"));
    QCOMPARE(ByteToHex(0xFF), QByteArray("ff"));
    QCOMPARE(BytesToHex("\x01\xab\x7f", 3), QByteArray("01ab7f"));
    QCOMPARE(BytesToHex("", 0), QByteArray());
}

void TestLinkParameter::exampleSite()
{
    const QByteArray Text = Encode("A", "http://", false);
    QCOMPARE(Text, QByteArray("4b524c5000014107687474703a2f2f00"));
    QCOMPARE(Text.size(), 32);
    // Only the fifth byte, the flag, changes when the site opens minimized.
    QCOMPARE(Encode("A", "http://", true), QByteArray("4b524c5001014107687474703a2f2f00"));
}

void TestLinkParameter::decode_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("minimized");
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QByteArray>("url");

    const QByteArray Example = "4b524c5000014107687474703a2f2f00";
    QTest::newRow("example") << Example << true << false << QByteArray("A") << QByteArray("http://");
    QTest::newRow("upper-case digits")
        << Example.toUpper() << true << false << QByteArray("A") << QByteArray("http://");
    // A single trailing hex digit cannot make a byte, so it is dropped without failing the decode.
    QTest::newRow("odd last character ignored")
        << Example + "f" << true << false << QByteArray("A") << QByteArray("http://");
    QTest::newRow("bytes after the URL ignored")
        << Example + "deadbeef" << true << false << QByteArray("A") << QByteArray("http://");
    // The text may stop right after the URL, because the final byte is never required.
    QTest::newRow("final byte not examined") << QByteArray("4b524c5000014107687474703a2f2f") << true << false
                                             << QByteArray("A") << QByteArray("http://");
    // Flag 07 still reads as minimized, and URL length 00 leaves the trailing 2f unread.
    QTest::newRow("any non-zero flag is set")
        << QByteArray("4b524c50070141002f") << true << true << QByteArray("A") << QByteArray();
    // The pair zz in the flag position decodes as 0 rather than failing the whole text; the lone 0
    // at the end is a dropped odd digit.
    QTest::newRow("non-hex pair reads as 0")
        << QByteArray("4b524c50zz0141000") << true << false << QByteArray("A") << QByteArray();
    // Seven characters hold less than the four-byte tag, so decoding fails.
    QTest::newRow("seven characters")
        << QByteArray("4b524c5") << false << false << QByteArray() << QByteArray();
    QTest::newRow("empty text") << QByteArray() << false << false << QByteArray() << QByteArray();
    // A tag that differs from the expected bytes fails, even though upper-case hex digits are
    // accepted.
    QTest::newRow("magic in lower case")
        << QByteArray("6b726c7000014107687474703a2f2f00") << false << false << QByteArray() << QByteArray();
    QTest::newRow("a file name") << QByteArray("/home/me/notes.txt") << false << false << QByteArray()
                                 << QByteArray();
    QTest::newRow("magic only") << QByteArray("4b524c50") << false << false << QByteArray() << QByteArray();
    // Title length 05 promises five bytes, but only one follows.
    QTest::newRow("ends inside the title")
        << QByteArray("4b524c50000541") << false << false << QByteArray() << QByteArray();
    // URL length 07 is given, but only four URL bytes are present.
    QTest::newRow("ends inside the URL")
        << QByteArray("4b524c500001410768747470") << false << false << QByteArray() << QByteArray();
    // The text ends after the one-byte title, before any URL length byte.
    QTest::newRow("no URL length") << QByteArray("4b524c5000014l") << false << false << QByteArray()
                                   << QByteArray();
}

void TestLinkParameter::decode()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(bool, minimized);
    QFETCH(QByteArray, title);
    QFETCH(QByteArray, url);
    TLinkParameter Link;
    // The title is seeded as stale, so the failing rows, which expect an empty title, show that a
    // failed decode leaves no earlier contents behind.
    Link.Title = "stale";
    QCOMPARE(DecodeLinkParameter(text, Link), ok);
    QCOMPARE(Link.OpenMinimized, minimized);
    QCOMPARE(Link.Title, title);
    QCOMPARE(Link.URL, url);
}

void TestLinkParameter::roundTrip_data()
{
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<bool>("minimized");
    QTest::addColumn<int>("textLength");
    QTest::addColumn<QByteArray>("decodedTitle");
    QTest::addColumn<QByteArray>("decodedUrl");

    const QByteArray T200(200, 't'), U200(200, 'u');
    // 816 = 2 × (8 + 200 + 200); both lengths fit in a byte, so nothing is cut.
    QTest::newRow("200 + 200 characters") << T200 << U200 << false << 816 << T200 << U200;
    QByteArray U300;
    for (int i = 0; i < 300; ++i)
        U300.append(char('a' + i % 26));
    // 300 mod 256 = 44, so the URL travels as its first 44 bytes and the text shrinks to 2 × (8 +
    // 4 + 44) = 112 characters.
    QTest::newRow("300-character URL cut to 44")
        << QByteArray("Long") << U300 << false << 2 * (8 + 4 + 44) << QByteArray("Long") << U300.left(44);
    // 256 mod 256 = 0, so the title travels empty and only the one-byte URL is left.
    QTest::newRow("256-character title carried empty") << QByteArray(256, 'x') << QByteArray("u") << true
                                                       << 2 * (8 + 0 + 1) << QByteArray() << QByteArray("u");
    // Empty fields still cost the 8 fixed bytes, which is 16 characters.
    QTest::newRow("empty title and URL")
        << QByteArray() << QByteArray() << false << 16 << QByteArray() << QByteArray();
    // The size argument 10 keeps the title bytes up to and including the zero byte and drops the
    // final x. The URL is ten bytes, because ä takes two in UTF-8, and all of these bytes pass
    // through unchanged.
    QTest::newRow("UTF-8 and control bytes")
        << QByteArray("Grüße\r\n\0x", 10) << QByteArray("http://ä/") << true << 2 * (8 + 10 + 10)
        << QByteArray("Grüße\r\n\0x", 10) << QByteArray("http://ä/");
}

void TestLinkParameter::roundTrip()
{
    QFETCH(QByteArray, title);
    QFETCH(QByteArray, url);
    QFETCH(bool, minimized);
    QFETCH(int, textLength);
    QFETCH(QByteArray, decodedTitle);
    QFETCH(QByteArray, decodedUrl);

    const QByteArray Text = Encode(title, url, minimized);
    QCOMPARE(Text.size(), textLength);
    // Every character must be a lower-case hex digit, whatever bytes the fields held.
    for (const char C : Text)
        QVERIFY(QByteArray("0123456789abcdef").contains(C));
    TLinkParameter Link;
    QVERIFY(DecodeLinkParameter(Text, Link));
    QCOMPARE(Link.OpenMinimized, minimized);
    QCOMPARE(Link.Title, decodedTitle);
    QCOMPARE(Link.URL, decodedUrl);
}

// A later start adds its launcher's token behind each link it hands over. The first copy reads it
// beside the link's own fields, which read exactly as without it (as a copy that knows no tokens
// reads them); anything that is no link travels unchanged.
void TestLinkParameter::activationToken_data()
{
    QTest::addColumn<QByteArray>("Parameter");
    QTest::addColumn<QByteArray>("Token");
    QTest::addColumn<bool>("Carried");
    const QByteArray Link = Encode("Mail", "https://mail.example.org/", true);
    QTest::newRow("wayland token") << Link << QByteArray("gnome-shell/Mail/1234-0-host_TIME0") << true;
    QTest::newRow("x11 startup id") << Link << QByteArray("openbox-77-host-kestrune-0_TIME123456") << true;
    QTest::newRow("lower-case link") << Link.toLower() << QByteArray("abc") << true;
    QTest::newRow("no token") << Link << QByteArray() << false;
    QTest::newRow("token with a space") << Link << QByteArray("a b") << false;
    QTest::newRow("token with a quote") << Link << QByteArray("a\"b") << false;
    // A 257-byte token is refused and the parameter is handed over unchanged, while 256 bytes is
    // still carried.
    QTest::newRow("token too long") << Link << QByteArray(257, 'x') << false;
    QTest::newRow("longest token") << Link << QByteArray(256, 'x') << true;
    QTest::newRow("not a link") << QByteArray("not-a-link") << QByteArray("abc") << false;
    // Hex that does not decode as a link gets no token.
    QTest::newRow("hex, not a link") << QByteArray("41424344") << QByteArray("abc") << false;
    // With its last digit gone the text still decodes as a link, because the odd digit and the
    // final byte are not needed, yet a text of odd length gets no token.
    QTest::newRow("odd hex") << Link.left(Link.size() - 1) << QByteArray("abc") << false;
}

void TestLinkParameter::activationToken()
{
    QFETCH(QByteArray, Parameter);
    QFETCH(QByteArray, Token);
    QFETCH(bool, Carried);
    // Each parameter maps to exactly one handed-over text.
    const std::vector<std::string> Sent = HandOverParameters(
        {Parameter.toStdString()}, std::string_view(Token.constData(), size_t(Token.size())));
    QCOMPARE(Sent.size(), size_t(1));
    const QByteArray Handed = QByteArray::fromStdString(Sent[0]);
    // A carried token changes the text; without one, the parameter is passed on byte for byte.
    QCOMPARE(Handed == Parameter, !Carried);
    TLinkParameter Plain, Read;
    const bool IsLink = DecodeLinkParameter(Parameter, Plain);
    // The token tail must not change what the link's own fields decode to, nor turn a text that is
    // not a link into one.
    QCOMPARE(DecodeLinkParameter(Handed, Read), IsLink);
    QCOMPARE(Read.Title, Plain.Title);
    QCOMPARE(Read.URL, Plain.URL);
    QCOMPARE(Read.OpenMinimized, Plain.OpenMinimized);
    QCOMPARE(Read.ActivationToken, Carried ? Token : QByteArray());

    // A start without links hands over one empty text, token or not.
    QCOMPARE(HandOverParameters({}, "abc"), std::vector<std::string>{std::string()});
}

void TestLinkParameter::tokenFromEnvironment()
{
    // The first value wins when it is usable. An empty, null or unusable first value, such as one
    // with a space, falls back to the second. If neither is usable, as with a DEL byte or a line
    // break, the result is empty.
    QCOMPARE(ActivationTokenOf("wl", "x11_TIME1"), std::string("wl"));
    QCOMPARE(ActivationTokenOf(nullptr, "x11_TIME1"), std::string("x11_TIME1"));
    QCOMPARE(ActivationTokenOf("", "x11_TIME1"), std::string("x11_TIME1"));
    QCOMPARE(ActivationTokenOf("bad token", "x11"), std::string("x11"));
    QCOMPARE(ActivationTokenOf(nullptr, nullptr), std::string());
    QCOMPARE(ActivationTokenOf("\x7f", "line\nbreak"), std::string());
    // Behind a link, what follows the tag is taken only when it is a usable token.
    TLinkParameter Read;
    const QByteArray Link = Encode("Mail", "https://mail.example.org/", false);
    // The tail is the hex of the tag TOKN followed by the token; a token with a space is dropped,
    // but the link still decodes.
    QVERIFY(DecodeLinkParameter(Link + QByteArray("TOKNa b").toHex(), Read));
    QVERIFY(Read.ActivationToken.isEmpty());
    // A tag with nothing after it gives no token.
    QVERIFY(DecodeLinkParameter(Link + QByteArray("TOKN").toHex(), Read));
    QVERIFY(Read.ActivationToken.isEmpty());
    // A different tag is ignored, and the link's fields still read as usual.
    QVERIFY(DecodeLinkParameter(Link + QByteArray("XXXXabc").toHex(), Read));
    QVERIFY(Read.ActivationToken.isEmpty());
    QCOMPARE(Read.Title, QByteArray("Mail"));
}

void TestLinkParameter::startupIdTime_data()
{
    QTest::addColumn<QByteArray>("Id");
    QTest::addColumn<qint64>("Time"); // -1: none
    QTest::newRow("openbox") << QByteArray("openbox-12-host-kestrune-3_TIME4242") << qint64(4242);
    // Only the digits after the last _TIME are read.
    QTest::newRow("last _TIME counts") << QByteArray("a_TIME1-b_TIME99") << qint64(99);
    // The time must fit in an unsigned 32-bit value and be non-zero: 4294967295 is accepted, while
    // one more, or 0, gives no time.
    QTest::newRow("largest") << QByteArray("x_TIME4294967295") << qint64(4294967295);
    QTest::newRow("too large") << QByteArray("x_TIME4294967296") << qint64(-1);
    QTest::newRow("zero") << QByteArray("x_TIME0") << qint64(-1);
    QTest::newRow("no digits") << QByteArray("x_TIME") << qint64(-1);
    // Every character after the tag must be a digit.
    QTest::newRow("not digits") << QByteArray("x_TIME12a") << qint64(-1);
    QTest::newRow("no time") << QByteArray("gnome-shell/Mail/1234") << qint64(-1);
}

void TestLinkParameter::startupIdTime()
{
    QFETCH(QByteArray, Id);
    QFETCH(qint64, Time);
    const std::optional<std::uint32_t> Read =
        StartupIdTime(std::string_view(Id.constData(), size_t(Id.size())));
    QCOMPARE(Read ? qint64(*Read) : qint64(-1), Time);
}

QTEST_APPLESS_MAIN(TestLinkParameter)
void TestLinkParameter::carriedURL_data()
{
    QTest::addColumn<QByteArray>("SiteURL");
    QTest::addColumn<QByteArray>("Carried");
    QTest::addColumn<bool>("Same");
    // Long300 is 19 + 281 = 300 bytes, and Long256 is 19 + 237 = 256 bytes.
    const QByteArray Long300 = "http://example.org/" + QByteArray(281, 'a');
    const QByteArray Long256 = "http://example.org/" + QByteArray(237, 'b');
    QTest::newRow("short URL, as carried") << QByteArray("http://a/") << QByteArray("http://a/") << true;
    QTest::newRow("short URL changed") << QByteArray("http://a/") << QByteArray("http://b/") << false;
    // URLs are matched byte for byte, so letter case counts here, unlike in titles.
    QTest::newRow("case counts") << QByteArray("http://a/") << QByteArray("HTTP://a/") << false;
    // 300 mod 256 = 44: a URL of 256 bytes or more matches a carried value made of exactly its
    // first length-mod-256 bytes.
    QTest::newRow("300 bytes, carried as its first 44") << Long300 << Long300.left(44) << true;
    // Another URL padded to 44 bytes fails, because its prefix differs.
    QTest::newRow("300 bytes, an older URL's first 44")
        << Long300 << QByteArray("http://example.org/x").leftJustified(44, 'a') << false;
    // The whole long URL does not match, since only the cut length is accepted.
    QTest::newRow("300 bytes against the whole URL") << Long300 << Long300 << false;
    // 256 mod 256 = 0, so an empty carried value matches a 256-byte URL.
    QTest::newRow("256 bytes, carried as nothing") << Long256 << QByteArray() << true;
    // 255 % 256 - 1 = 254. A URL under 256 bytes is never cut, so a 254-byte prefix of a 255-byte
    // URL does not match.
    QTest::newRow("255 bytes must match whole") << Long256.left(255) << Long256.left(255 % 256 - 1) << false;
}

void TestLinkParameter::carriedURL()
{
    QFETCH(QByteArray, SiteURL);
    QFETCH(QByteArray, Carried);
    QFETCH(bool, Same);
    QCOMPARE(LinkCarriesURL(Carried, SiteURL), Same);
    // What a link made now carries always matches.
    TKestrunSite Site;
    Site.SetTitle("T");
    Site.SetURL(SiteURL);
    TLinkParameter Link;
    QVERIFY(DecodeLinkParameter(EncodeLinkParameter(Site, false), Link));
    QVERIFY(LinkCarriesURL(Link.URL, SiteURL));
}

// Which site a shortcut's link opens. A title of 256 bytes or more travels cut to its length
// modulo 256, so the shortcut of "Bank" followed by 256 bytes would read as a link to "Bank".
void TestLinkParameter::linkedSite_data()
{
    QTest::addColumn<QByteArrayList>("sites"); // "title|url" each
    QTest::addColumn<QByteArray>("linkTitle");
    QTest::addColumn<QByteArray>("linkURL");
    QTest::addColumn<int>("found"); // index into sites, -1 none
    QTest::addColumn<bool>("urlChanged");
    QTest::addColumn<bool>("ambiguous");

    // Long is 260 bytes, which travel as 260 mod 256 = 4 bytes, exactly as many as "Bank".
    const QByteArray Long = "Bank" + QByteArray(256, 'x');
    const QByteArray Bank = "Bank|https://bank.example/";
    const QByteArray Evil = Long + "|https://evil.example/";
    QTest::newRow("whole title and URL") << QByteArrayList{Bank} << QByteArray("Bank")
                                         << QByteArray("https://bank.example/") << 0 << false << false;
    QTest::newRow("letter case of the title does not matter")
        << QByteArrayList{Bank} << QByteArray("BANK") << QByteArray("https://bank.example/") << 0 << false
        << false;
    // With a single title match, a different URL still finds the site but sets URLChanged.
    QTest::newRow("whole title, URL changed since")
        << QByteArrayList{Bank} << QByteArray("Bank") << QByteArray("https://old.example/") << 0 << true
        << false;
    QTest::newRow("no such title") << QByteArrayList{Bank} << QByteArray("Mail")
                                   << QByteArray("https://bank.example/") << -1 << false << false;
    // Both sites match the carried title, so the URL decides, and it picks the long-titled site.
    QTest::newRow("cut title opens its own site, not the short one")
        << QByteArrayList{Bank, Evil} << QByteArray("Bank") << QByteArray("https://evil.example/") << 1
        << false << false;
    QTest::newRow("the short site's link still opens the short site")
        << QByteArrayList{Evil, Bank} << QByteArray("Bank") << QByteArray("https://bank.example/") << 1
        << false << false;
    QTest::newRow("cut title alone, URL as made")
        << QByteArrayList{Evil} << QByteArray("Bank") << QByteArray("https://evil.example/") << 0 << false
        << false;
    QTest::newRow("cut title alone, URL changed since")
        << QByteArrayList{Evil} << QByteArray("Bank") << QByteArray("https://new.example/") << 0 << true
        << false;
    // When two sites match the title and neither URL matches, no site is chosen and Ambiguous is
    // set instead.
    QTest::newRow("either site may be meant and no URL settles it")
        << QByteArrayList{Bank, Evil} << QByteArray("Bank") << QByteArray("https://new.example/") << -1
        << false << true;
    // A 259-byte title would travel as 3 bytes, so it cannot have made a link titled Bank, and
    // nothing is found.
    QTest::newRow("a cut title must keep its length")
        << QByteArrayList{"Bank" + QByteArray(255, 'x') + "|u"} << QByteArray("Bank") << QByteArray("u") << -1
        << false << false;
}

void TestLinkParameter::linkedSite()
{
    QFETCH(QByteArrayList, sites);
    QFETCH(QByteArray, linkTitle);
    QFETCH(QByteArray, linkURL);
    QFETCH(int, found);
    QFETCH(bool, urlChanged);
    QFETCH(bool, ambiguous);

    TKestrunCollection Collection;
    for (const QByteArray &Entry : sites) {
        auto Site = std::make_unique<TKestrunSite>();
        // The URL is whatever follows the last bar, so the title part may itself contain bars.
        const qsizetype Bar = Entry.lastIndexOf('|');
        Site->SetTitle(Entry.left(Bar));
        Site->SetURL(Entry.mid(Bar + 1));
        Collection.Add(std::move(Site));
    }
    // The link as a shortcut of that title and URL carries it.
    TLinkParameter Link;
    QVERIFY(DecodeLinkParameter(Encode(linkTitle, linkURL, false), Link));
    const TLinkedSite Linked = FindLinkedSite(Collection, Link);
    // The sites are compared by pointer, so the result must be the very item at that index.
    QCOMPARE(Linked.Site, found < 0 ? nullptr : Collection[found]);
    QCOMPARE(Linked.URLChanged, urlChanged);
    QCOMPARE(Linked.Ambiguous, ambiguous);

    // A real shortcut of every listed site opens that very site.
    for (int i = 0; i < Collection.Count(); ++i) {
        TLinkParameter Own;
        QVERIFY(DecodeLinkParameter(EncodeLinkParameter(*Collection[i], false), Own));
        // A site's own link must resolve to that site, even when another site shares its cut
        // title.
        QCOMPARE(FindLinkedSite(Collection, Own).Site, Collection[i]);
    }
}

#include "tst_linkparameter.moc"
