#include "core/SiteDomain.h"

#include <QtTest>

class TestSiteDomain : public QObject
{
    Q_OBJECT

private slots:
    void sameSite_data();
    void sameSite();
    void originText_data();
    void originText();
};

void TestSiteDomain::sameSite_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("same");

    QTest::newRow("two hosts of one domain") << "https://mail.example.org/inbox"
                                             << "https://www.example.org/" << true;
    QTest::newRow("the domain and its host") << "https://example.org"
                                             << "https://accounts.example.org/x" << true;
    QTest::newRow("another top-level domain") << "https://example.org"
                                              << "https://example.com" << false;
    QTest::newRow("another name, same suffix") << "https://example.com"
                                               << "https://other.com" << false;
    QTest::newRow("scheme, port and user do not count") << "http://example.org:8080/a"
                                                        << "https://user:pw@www.example.org/b" << true;
    QTest::newRow("capitals and the trailing dot") << "http://WWW.Example.ORG./"
                                                   << "http://example.org" << true;
    // Suffixes of more than one label: the holder's name is the label before the suffix.
    QTest::newRow("one holder under co.uk") << "https://www.shop.co.uk"
                                            << "https://pay.shop.co.uk" << true;
    QTest::newRow("two holders under co.uk") << "https://shop.co.uk"
                                             << "https://other.co.uk" << false;
    QTest::newRow("private suffix: two users' pages") << "https://alice.github.io"
                                                      << "https://bob.github.io" << false;
    QTest::newRow("private suffix: one user's pages") << "https://alice.github.io/a"
                                                      << "https://www.alice.github.io/b" << true;
    QTest::newRow("a public suffix and a name under it") << "http://com/"
                                                         << "http://example.com/" << false;
    QTest::newRow("a public suffix is its own site") << "http://co.uk/"
                                                     << "http://co.uk/x" << true;
    // International names, in the user's letters or as punycode; a suffix of such letters too.
    QTest::newRow("unicode and punycode of one name") << "https://bücher.de/"
                                                      << "https://www.xn--bcher-kva.de/" << true;
    QTest::newRow("two holders under an international suffix") << "https://a.\u4f8b\u5b50.\u516c\u53f8.cn"
                                                               << "https://b.\u5e97.\u516c\u53f8.cn" << false;
    QTest::newRow("one holder under an international suffix")
        << "https://a.\u4f8b\u5b50.\u516c\u53f8.cn"
        << "https://b.\u4f8b\u5b50.\u516c\u53f8.cn" << true;
    // Addresses and single-label names stand whole: their last parts are no domain of anybody's.
    QTest::newRow("loopback address and localhost") << "http://127.0.0.1:8000/"
                                                    << "http://localhost:8000/" << false;
    QTest::newRow("one address, two ports") << "http://127.0.0.1:8000/"
                                            << "http://127.0.0.1:9000/x" << true;
    QTest::newRow("addresses ending alike") << "http://192.168.1.1/"
                                            << "http://10.0.1.1/" << false;
    QTest::newRow("IPv6 addresses") << "http://[::1]:8000/"
                                    << "http://[::2]:8000/" << false;
    QTest::newRow("one IPv6 address") << "http://[::1]:8000/"
                                      << "http://[0:0::1]/" << true;
    QTest::newRow("two single-label hosts") << "http://wiki/"
                                            << "http://mail/" << false;
    QTest::newRow("one single-label host") << "http://intranet/a"
                                           << "http://INTRANET:81/b" << true;
    QTest::newRow("localhost and a name under it") << "http://localhost/"
                                                   << "http://app.localhost/" << false;
    // A host named in the user part, or the path, is not the page's host.
    QTest::newRow("a name in the user part") << "https://example.org@evil.example.com/"
                                             << "https://example.org" << false;
    QTest::newRow("a name in the path") << "https://evil.com/example.org"
                                        << "https://example.org" << false;
    // Pages without a host belong to no site.
    QTest::newRow("about:blank twice") << "about:blank"
                                       << "about:blank" << false;
    QTest::newRow("two files") << "file:///tmp/a.html"
                               << "file:///tmp/a.html" << false;
    QTest::newRow("data and a site") << "data:text/html,x"
                                     << "https://example.org" << false;
    QTest::newRow("nothing") << ""
                             << "" << false;
}

void TestSiteDomain::sameSite()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, same);
    const QUrl A(first);
    const QUrl B(second);
    QCOMPARE(SameSite(A, B), same);
    QCOMPARE(SameSite(B, A), same);
    // Each page with a host is of its own site.
    QCOMPARE(SameSite(A, A), !A.host().isEmpty());
}

void TestSiteDomain::originText_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("origin");

    QTest::newRow("path, query and fragment go") << "http://127.0.0.1:8080/a/b?c=d#e"
                                                 << "http://127.0.0.1:8080";
    QTest::newRow("user and password go") << "https://user:secret@www.example.org/x"
                                          << "https://www.example.org";
    QTest::newRow("usual https port") << "https://example.org:443/"
                                      << "https://example.org";
    QTest::newRow("usual http port") << "http://example.org:80/"
                                     << "http://example.org";
    QTest::newRow("https on the http port") << "https://example.org:80/"
                                            << "https://example.org:80";
    QTest::newRow("capitals") << "HTTPS://WWW.EXAMPLE.ORG/"
                              << "https://www.example.org";
    QTest::newRow("IPv6 address") << "http://[::1]:8000/"
                                  << "http://[::1]:8000";
    QTest::newRow("no host") << "about:blank"
                             << "";
}

void TestSiteDomain::originText()
{
    QFETCH(QString, address);
    QFETCH(QString, origin);
    QCOMPARE(OriginText(QUrl(address)), origin);
}

QTEST_GUILESS_MAIN(TestSiteDomain)
#include "tst_sitedomain.moc"
