/*
 * Checks IsPublicAddress, AllPublic and PageResourceSource against tables of cases. The addresses
 * rows pair an address text with whether it should count as public, and each row is tested both
 * alone and inside a list. The sources rows pair a resource URL with the page's URL and the
 * expected TFetchSource verdict, which travels through the table as an int and is compared as one.
 */
#include "services/PublicAddress.h"

#include <QtTest>

// Where a page's named resources may be fetched from: its own origin, or the public internet.

class TestPublicAddress : public QObject
{
    Q_OBJECT

private slots:
    void addresses_data();
    void addresses();
    void sources_data();
    void sources();
};

void TestPublicAddress::addresses_data()
{
    QTest::addColumn<QString>("Address");
    QTest::addColumn<bool>("Public");
    // Each text is both the row name and the data. Expected non-public here: loopback, private,
    // link-local, shared, unspecified, broadcast, multicast, documentation and benchmarking
    // ranges, and IPv6 forms that carry IPv4 (mapped, 6to4, NAT64 prefix). A mapped public IPv4
    // address stays public.
    const std::pair<const char *, bool> Rows[] = {
        {"93.184.216.34", true},
        {"8.8.8.8", true},
        {"2606:4700::1111", true},
        {"127.0.0.1", false},
        {"127.8.9.10", false},
        {"10.1.2.3", false},
        {"172.16.0.1", false},
        {"172.31.255.255", false},
        {"172.32.0.1", true},
        {"192.168.1.1", false},
        {"169.254.169.254", false},
        {"100.64.0.1", false},
        {"0.0.0.0", false},
        {"255.255.255.255", false},
        {"224.0.0.251", false},
        {"192.0.2.1", false},
        {"198.18.0.1", false},
        {"::1", false},
        {"::", false},
        {"fe80::1", false},
        {"fd00::1", false},
        {"ff02::1", false},
        {"::ffff:127.0.0.1", false},
        {"::ffff:192.168.0.1", false},
        {"::ffff:8.8.8.8", true},
        {"2001:db8::1", false},
        {"2002:c0a8:0101::1", false},
        {"64:ff9b::7f00:1", false},
    };
    for (const auto &[Text, Public] : Rows)
        QTest::newRow(Text) << QString::fromLatin1(Text) << Public;
}

void TestPublicAddress::addresses()
{
    QFETCH(QString, Address);
    QFETCH(bool, Public);
    const QHostAddress Parsed(Address);
    // An unparsable text gives a null QHostAddress, so a typo in the table fails here instead of
    // testing the null address.
    QVERIFY(!Parsed.isNull());
    QCOMPARE(IsPublicAddress(Parsed), Public);
    // A list of one address must give the same answer as the address alone.
    QCOMPARE(AllPublic({Parsed}), Public);
    // Putting a public address first must not change the answer: one non-public entry anywhere
    // makes the whole list non-public.
    QCOMPARE(AllPublic({QHostAddress(QStringLiteral("8.8.8.8")), Parsed}), Public);
}

void TestPublicAddress::sources_data()
{
    QTest::addColumn<QString>("Resource");
    QTest::addColumn<QString>("Page");
    QTest::addColumn<int>("Verdict");
    const auto Row = [](const char *Name, const char *Resource, const char *Page, TFetchSource Verdict) {
        QTest::newRow(Name) << QString::fromLatin1(Resource) << QString::fromLatin1(Page) << int(Verdict);
    };
    // A resource on the page's own origin is allowed even on this machine, yet another port of
    // that machine is refused, so origins must match in scheme, host and port, with 443 equal to
    // https's default.
    Row("same origin, even on this machine", "http://127.0.0.1:8080/icon.png", "http://127.0.0.1:8080/app",
        TFetchSource::Allowed);
    Row("same origin by default port", "https://mail.example/i.ico", "https://mail.example:443/",
        TFetchSource::Allowed);
    Row("other port of this machine", "http://127.0.0.1:631/", "http://127.0.0.1:8080/",
        TFetchSource::Refused);
    Row("loopback from a public page", "http://127.0.0.1/x.png", "https://mail.example/",
        TFetchSource::Refused);
    Row("router", "http://192.168.1.1/reboot", "https://mail.example/", TFetchSource::Refused);
    Row("cloud metadata", "http://169.254.169.254/latest", "https://mail.example/", TFetchSource::Refused);
    Row("IPv6 loopback", "http://[::1]:8080/x", "https://mail.example/", TFetchSource::Refused);
    // The host text differs from the page's, so this is not the same origin and falls to the name
    // rules, which refuse localhost.
    Row("localhost by name", "http://localhost:8080/x", "http://127.0.0.1:8080/", TFetchSource::Refused);
    Row("a name under localhost", "http://admin.localhost/x", "https://mail.example/", TFetchSource::Refused);
    Row("a .local name", "http://printer.local/x", "https://mail.example/", TFetchSource::Refused);
    // Names under localhost, .local names and single-label names are refused from their text
    // alone, with no lookup.
    Row("a bare name", "http://intranet/x", "https://mail.example/", TFetchSource::Refused);
    Row("public address as such", "http://93.184.216.34/i.png", "https://mail.example/",
        TFetchSource::Allowed);
    // A public-looking name is neither allowed nor refused from its text; the verdict is left to
    // resolving it.
    Row("another public host: resolved first", "https://cdn.example.net/i.png", "https://mail.example/",
        TFetchSource::Resolve);
    Row("another scheme", "file:///etc/passwd", "https://mail.example/", TFetchSource::Refused);
    Row("data", "data:image/png;base64,AAAA", "https://mail.example/", TFetchSource::Refused);
    // A changed scheme breaks the origin match, so even the page's own host falls to Resolve.
    Row("same host, other scheme", "http://mail.example/i.png", "https://mail.example/",
        TFetchSource::Resolve);
}

void TestPublicAddress::sources()
{
    QFETCH(QString, Resource);
    QFETCH(QString, Page);
    QFETCH(int, Verdict);
    QCOMPARE(int(PageResourceSource(QUrl(Resource), QUrl(Page))), Verdict);
}

QTEST_GUILESS_MAIN(TestPublicAddress)
#include "tst_publicaddress.moc"
