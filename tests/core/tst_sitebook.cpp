#include "core/SiteBook.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

std::unique_ptr<TKestrunSite> NewSite(const QByteArray &Title, const QByteArray &URL)
{
    auto Site = std::make_unique<TKestrunSite>();
    Site->SetTitle(Title);
    Site->SetURL(URL);
    return Site;
}

TSiteWatch WatchWithHistory(const QString &Selector, double Zoom)
{
    TSiteWatch Watch;
    Watch.Compare = TCompareMode::VisibleText;
    Watch.Selector = Selector;
    Watch.Zoom = Zoom;
    Watch.History.append({QDateTime::currentDateTime(), QStringLiteral("old"), QStringLiteral("new")});
    return Watch;
}

} // namespace

class TestSiteBook : public QObject
{
    Q_OBJECT

private slots:
    void removedSiteTakesItsSettingsAlong();
    void changesAreAnnounced();
    void unreadableSitesFileIsKeptBeforeAnySave();
};

// A site that goes is announced while it is still there, and nothing kept for it stays behind: a
// site added later under the same title and address starts afresh, in this run and the next.
void TestSiteBook::removedSiteTakesItsSettingsAlong()
{
    QTemporaryDir Folder;
    QVERIFY(Folder.isValid());
    TSiteBook Book(Folder.path());
    TKestrunSite &Mail =
        Book.Add(NewSite("Mail", "https://mail.example/"), WatchWithHistory(QStringLiteral("#inbox"), 1.25));
    TKestrunSite &News =
        Book.Add(NewSite("News", "https://news.example/"), WatchWithHistory(QStringLiteral("#top"), 0.9));

    QList<TKestrunSite *> Heard;
    connect(&Book, &TSiteBook::SiteRemoving, this, [&](TKestrunSite *Site) {
        QVERIFY(Book.Contains(Site));
        Heard.append(Site);
    });
    Book.Remove(&Mail);
    QCOMPARE(Heard, QList<TKestrunSite *>{&Mail});
    QCOMPARE(Book.Count(), 1);
    QVERIFY(!Book.Contains(Heard.first()));
    Book.Remove(Heard.first()); // gone already: nothing happens
    QCOMPARE(Heard.size(), 1);

    TKestrunSite &Again = Book.Add(NewSite("Mail", "https://mail.example/"));
    QVERIFY(Book.WatchOf(Again).IsDefault());
    QList<TSiteBook::TNote> Notes;
    QVERIFY(Book.Save(Notes));
    QVERIFY(Notes.isEmpty());

    TSiteBook Next(Folder.path());
    QVERIFY(Next.Load().isEmpty());
    QCOMPARE(Next.Count(), 2);
    QCOMPARE(Next.At(0)->Title(), QByteArray("News"));
    QCOMPARE(Next.WatchOf(*Next.At(0)).Selector, QStringLiteral("#top"));
    QCOMPARE(Next.WatchOf(*Next.At(0)).Zoom, 0.9);
    QCOMPARE(Next.WatchOf(*Next.At(0)).History.size(), 1);
    QCOMPARE(Next.At(1)->Title(), QByteArray("Mail"));
    QVERIFY(Next.WatchOf(*Next.At(1)).IsDefault());
    QCOMPARE(Next.FindByTitle("NEWS"), Next.At(0));
    Q_UNUSED(News);
}

void TestSiteBook::changesAreAnnounced()
{
    QTemporaryDir Folder;
    TSiteBook Book(Folder.path());
    QSignalSpy Added(&Book, &TSiteBook::SiteAdded);
    QSignalSpy Changed(&Book, &TSiteBook::SiteChanged);
    QSignalSpy Moved(&Book, &TSiteBook::SiteMoved);
    TKestrunSite &First = Book.Add(NewSite("A", "https://a.example/"));
    Book.Add(NewSite("B", "https://b.example/"));
    QCOMPARE(Added.size(), 2);
    QCOMPARE(Added.first().first().value<TKestrunSite *>(), &First);

    QVERIFY(Book.Move(0, 1));
    QCOMPARE(Book.At(1), &First);
    QCOMPARE(Moved.size(), 1);
    QCOMPARE(Moved.first(), (QVariantList{0, 1}));
    // Out of range: refused, nothing moves and nothing is said.
    for (const auto &[From, To] : {std::pair{0, 2}, std::pair{-1, 0}, std::pair{2, 0}})
        QVERIFY(!Book.Move(From, To));
    QCOMPARE(Moved.size(), 1);

    First.SetURL("https://a.example/new");
    Book.NoteChanged(First);
    QCOMPARE(Changed.size(), 1);
    TKestrunSite Stranger;
    Book.NoteChanged(Stranger); // not the book's
    QCOMPARE(Changed.size(), 1);
}

// What could not be read is never written over: it is kept under another name first, and said.
void TestSiteBook::unreadableSitesFileIsKeptBeforeAnySave()
{
    QTemporaryDir Folder;
    const QByteArray Damaged = QByteArrayLiteral("Kestrune. Site collection file.\x05\x00\x00\x00\x04\x00");
    {
        QFile File(Folder.filePath(SitesFileName));
        QVERIFY(File.open(QIODevice::WriteOnly));
        File.write(Damaged);
    }
    TSiteBook Book(Folder.path());
    const QList<TSiteBook::TNote> Notes = Book.Load();
    QVERIFY2(std::any_of(
                 Notes.cbegin(), Notes.cend(),
                 [](const TSiteBook::TNote &Note) { return Note.Text.contains(QStringLiteral("kept as")); }),
             qPrintable(Notes.isEmpty() ? QString() : Notes.first().Text));
    Book.Add(NewSite("A", "https://a.example/"));
    QList<TSiteBook::TNote> SaveNotes;
    QVERIFY(Book.Save(SaveNotes));

    const QStringList Kept =
        QDir(Folder.path()).entryList({SitesFileName + QStringLiteral("*")}, QDir::Files, QDir::Name);
    QCOMPARE(Kept.size(), 2);
    for (const QString &Name : Kept) {
        if (Name == SitesFileName)
            continue;
        QFile File(Folder.filePath(Name));
        QVERIFY(File.open(QIODevice::ReadOnly));
        QCOMPARE(File.readAll(), Damaged);
    }
}

QTEST_GUILESS_MAIN(TestSiteBook)
#include "tst_sitebook.moc"
