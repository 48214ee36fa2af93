#include "core/QuietHours.h"
#include "core/SleepPolicy.h"

#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(TPageSleep)

class TestSleepPolicy : public QObject
{
    Q_OBJECT

private slots:
    void sleepState_data();
    void sleepState();
    void memInfo_data();
    void memInfo();
    void quietHoursStoredForm_data();
    void quietHoursStoredForm();
    void quietHoursEndByThemselves();
    void quietHoursPresets();
};

namespace {

constexpr qint64 Minute = 60 * 1000;
const TSleepTimes Times{10 * Minute, 20 * Minute};

} // namespace

void TestSleepPolicy::sleepState_data()
{
    QTest::addColumn<TSleepFacts>("Facts");
    QTest::addColumn<TSleepTimes>("Times");
    QTest::addColumn<TPageSleep>("Expected");

    const auto Away = [](qint64 For, TPageSleep Now) {
        TSleepFacts Facts;
        Facts.OutOfSight = true;
        Facts.AwayFor = For;
        Facts.Now = Now;
        return Facts;
    };
    const auto With = [](TSleepFacts Facts, auto Change) {
        Change(Facts);
        return Facts;
    };
    const TSleepFacts Due = Away(11 * Minute, TPageSleep::Awake);
    const TSleepFacts FrozenLong = Away(31 * Minute, TPageSleep::Frozen);
    const TSleepFacts FrozenShort = Away(12 * Minute, TPageSleep::Frozen);

    QTest::newRow("shown") << TSleepFacts{} << Times << TPageSleep::Awake;
    QTest::newRow("shown again after it was unloaded")
        << With(TSleepFacts{}, [](TSleepFacts &F) { F.Now = TPageSleep::Unloaded; }) << Times
        << TPageSleep::Awake;
    QTest::newRow("out of sight, not long")
        << Away(9 * Minute, TPageSleep::Awake) << Times << TPageSleep::Awake;
    QTest::newRow("out of sight past the time") << Due << Times << TPageSleep::Frozen;
    QTest::newRow("sleep never") << Away(1000 * Minute, TPageSleep::Awake) << TSleepTimes{0, 20 * Minute}
                                 << TPageSleep::Awake;
    QTest::newRow("keeps running") << With(Due, [](TSleepFacts &F) { F.KeepRunning = true; }) << Times
                                   << TPageSleep::Awake;
    QTest::newRow("watched") << With(Due, [](TSleepFacts &F) { F.Watched = true; }) << Times
                             << TPageSleep::Awake;
    QTest::newRow("playing sound") << With(Due, [](TSleepFacts &F) { F.Audible = true; }) << Times
                                   << TPageSleep::Awake;
    QTest::newRow("text typed") << With(Due, [](TSleepFacts &F) { F.TypedText = true; }) << Times
                                << TPageSleep::Awake;
    QTest::newRow("the engine says it runs")
        << With(Due, [](TSleepFacts &F) { F.EngineAdvice = TPageSleep::Awake; }) << Times
        << TPageSleep::Awake;
    QTest::newRow("a frozen one wakes once watched")
        << With(FrozenShort, [](TSleepFacts &F) { F.Watched = true; }) << Times << TPageSleep::Awake;
    // Awake pages are frozen first, however long they were away.
    QTest::newRow("long away, awake")
        << Away(1000 * Minute, TPageSleep::Awake) << Times << TPageSleep::Frozen;
    QTest::newRow("frozen, unload not due") << FrozenShort << Times << TPageSleep::Frozen;
    QTest::newRow("frozen, unload due") << FrozenLong << Times << TPageSleep::Unloaded;
    QTest::newRow("frozen, the engine says not unloaded")
        << With(FrozenLong, [](TSleepFacts &F) { F.EngineAdvice = TPageSleep::Frozen; }) << Times
        << TPageSleep::Frozen;
    QTest::newRow("frozen, memory short")
        << With(FrozenShort, [](TSleepFacts &F) { F.MemoryShort = true; }) << Times << TPageSleep::Unloaded;
    QTest::newRow("awake, memory short: frozen first")
        << With(Due, [](TSleepFacts &F) { F.MemoryShort = true; }) << Times << TPageSleep::Frozen;
    QTest::newRow("not yet due, memory short")
        << With(Away(Minute, TPageSleep::Awake), [](TSleepFacts &F) { F.MemoryShort = true; }) << Times
        << TPageSleep::Awake;
    QTest::newRow("unload never") << FrozenLong << TSleepTimes{10 * Minute, 0} << TPageSleep::Frozen;
    QTest::newRow("unload never, memory short")
        << With(FrozenLong, [](TSleepFacts &F) { F.MemoryShort = true; }) << TSleepTimes{10 * Minute, 0}
        << TPageSleep::Frozen;
    QTest::newRow("unloaded stays so out of sight")
        << With(Away(40 * Minute, TPageSleep::Unloaded), [](TSleepFacts &F) { F.KeepRunning = true; })
        << Times << TPageSleep::Unloaded;
}

void TestSleepPolicy::sleepState()
{
    QFETCH(TSleepFacts, Facts);
    QFETCH(TSleepTimes, Times);
    QFETCH(TPageSleep, Expected);
    QCOMPARE(SleepStateFor(Facts, Times), Expected);
}

void TestSleepPolicy::memInfo_data()
{
    QTest::addColumn<QByteArray>("Text");
    QTest::addColumn<bool>("Read");
    QTest::addColumn<bool>("Short");
    const QByteArray Plenty = "MemTotal:       24516584 kB\nMemFree:         1000000 kB\n"
                              "MemAvailable:   20000000 kB\nBuffers:          1000 kB\n";
    QTest::newRow("plenty") << Plenty << true << false;
    QTest::newRow("a tenth left") << QByteArray("MemTotal: 8000000 kB\nMemAvailable: 700000 kB\n") << true
                                  << true;
    QTest::newRow("under 256 MiB left")
        << QByteArray("MemTotal: 1000000 kB\nMemAvailable: 200000 kB\n") << true << true;
    QTest::newRow("no MemAvailable (old kernel)")
        << QByteArray("MemTotal: 1000 kB\nMemFree: 10 kB\n") << false << false;
    QTest::newRow("empty") << QByteArray() << false << false;
    QTest::newRow("not numbers") << QByteArray("MemTotal: lots kB\nMemAvailable: some kB\n") << false
                                 << false;
    QTest::newRow("negative") << QByteArray("MemTotal: -5 kB\nMemAvailable: -1 kB\n") << false << false;
    QTest::newRow("more available than there is")
        << QByteArray("MemTotal: 10 kB\nMemAvailable: 20 kB\n") << false << false;
    QTest::newRow("huge") << QByteArray("MemTotal: 99999999999999999999999 kB\nMemAvailable: 1 kB\n") << false
                          << false;
    QTest::newRow("no unit") << QByteArray("MemTotal: 8000000\nMemAvailable: 100\n") << false << false;
    QTest::newRow("zero") << QByteArray("MemTotal: 0 kB\nMemAvailable: 0 kB\n") << false << false;
}

void TestSleepPolicy::memInfo()
{
    QFETCH(QByteArray, Text);
    QFETCH(bool, Read);
    QFETCH(bool, Short);
    const std::optional<TMemoryInfo> Info = ParseMemInfo(Text);
    QCOMPARE(Info.has_value(), Read);
    if (Info)
        QCOMPARE(MemoryIsShort(*Info), Short);
}

void TestSleepPolicy::quietHoursStoredForm_data()
{
    QTest::addColumn<QString>("Stored");
    QTest::addColumn<bool>("On");
    QTest::addColumn<bool>("Ends");
    const QString Later = QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::ISODate);
    QTest::newRow("off") << QString() << false << false;
    QTest::newRow("until turned off") << QStringLiteral("on") << true << false;
    QTest::newRow("until a time") << Later << true << true;
    QTest::newRow("a time past") << QStringLiteral("2020-01-01T08:00:00Z") << false << false;
    QTest::newRow("a time without a zone") << QStringLiteral("2099-01-01T08:00:00") << false << false;
    QTest::newRow("nonsense") << QStringLiteral("yes please") << false << false;
    QTest::newRow("ON in capitals") << QStringLiteral("ON") << false << false;
}

void TestSleepPolicy::quietHoursStoredForm()
{
    QFETCH(QString, Stored);
    QFETCH(bool, On);
    QFETCH(bool, Ends);
    TQuietHours Quiet;
    Quiet.Restore(Stored);
    QCOMPARE(Quiet.IsOn(), On);
    QCOMPARE(Quiet.Until().isValid(), Ends);
    // What is stored reads back the same.
    TQuietHours Again;
    Again.Restore(Quiet.StoredText());
    QCOMPARE(Again.IsOn(), On);
    QCOMPARE(Again.Until(), Quiet.Until());
}

void TestSleepPolicy::quietHoursEndByThemselves()
{
    TQuietHours Quiet;
    QSignalSpy Changed(&Quiet, &TQuietHours::Changed);
    Quiet.TurnOn(QDateTime::currentDateTimeUtc().addMSecs(300));
    QVERIFY(Quiet.IsOn());
    QCOMPARE(Changed.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!Quiet.IsOn(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(Changed.size(), 2, 5000);
    QCOMPARE(Quiet.StoredText(), QString());

    // Turned on again until turned off: no end of its own.
    Quiet.TurnOn();
    QVERIFY(Quiet.IsOn());
    QCOMPARE(Quiet.StoredText(), QStringLiteral("on"));
    Quiet.TurnOff();
    QVERIFY(!Quiet.IsOn());
    QCOMPARE(Changed.size(), 4);
    // Turning off what is off says nothing.
    Quiet.TurnOff();
    QCOMPARE(Changed.size(), 4);
}

void TestSleepPolicy::quietHoursPresets()
{
    const QDateTime Evening(QDate(2026, 12, 14), QTime(22, 30));
    QCOMPARE(TQuietHours::HourFrom(Evening), QDateTime(QDate(2026, 12, 14), QTime(23, 30)));
    QCOMPARE(TQuietHours::TomorrowMorningFrom(Evening), QDateTime(QDate(2026, 12, 15), QTime(8, 0)));
    // Just after midnight, tomorrow is the next day still.
    QCOMPARE(TQuietHours::TomorrowMorningFrom(QDateTime(QDate(2026, 12, 15), QTime(0, 10))),
             QDateTime(QDate(2026, 12, 16), QTime(8, 0)));
    QCOMPARE(TQuietHours::NextTimeOfDay(Evening, QTime(23, 0)), QDateTime(QDate(2026, 12, 14), QTime(23, 0)));
    QCOMPARE(TQuietHours::NextTimeOfDay(Evening, QTime(7, 0)), QDateTime(QDate(2026, 12, 15), QTime(7, 0)));
}

QTEST_GUILESS_MAIN(TestSleepPolicy)
#include "tst_sleeppolicy.moc"
