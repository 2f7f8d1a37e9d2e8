// The compact tables a check keeps its outcomes in: every key put in is
// found with its own value however the table grew, none that was not is
// found, and the words of the outcomes come back as the checker gave them.

#include "links/keytable.h"
#include "links/linkcheck.h"

#include <QRandomGenerator>
#include <QtTest>

#include <vector>

using links::CheckOutcome;
using links::CheckResult;
using links::CheckTable;
using links::KeySet;
using links::KeyTable;

namespace {

// Keys spread as hashes are, and keys packed at either end of the range,
// which all start from the first or the last slot and so wrap around.
std::vector<quint64> keysOf(const QString &kind, int count)
{
    std::vector<quint64> keys;
    QRandomGenerator random(7);
    for (int i = 0; i < count; ++i) {
        if (kind == QLatin1String("hashes"))
            keys.push_back(random.generate64() | 1);
        else if (kind == QLatin1String("low"))
            keys.push_back(quint64(i) + 1);
        else
            keys.push_back(~quint64(i));
    }
    return keys;
}

} // namespace

class TestCheckTable : public QObject
{
    Q_OBJECT

private slots:
    void keysAndValues_data();
    void keysAndValues();
    void reserveKeepsWhatIsThere();
    void setOfKeys();
    void keyOfLeavesOutTheFragment();
    void outcomeTexts();
    void laterCheckTakesThePlace();
    void failureTextsAreBounded();
    void checkListAsksEachAddressOnce();
};

void TestCheckTable::keysAndValues_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("reserved");
    QTest::newRow("hashes, grown one by one") << "hashes" << 50000 << 0;
    QTest::newRow("hashes, room reserved") << "hashes" << 50000 << 50000;
    QTest::newRow("hashes, a few") << "hashes" << 5 << 0;
    QTest::newRow("low keys, first slot") << "low" << 3000 << 0;
    QTest::newRow("high keys, last slot and around") << "high" << 3000 << 3000;
}

void TestCheckTable::keysAndValues()
{
    QFETCH(QString, kind);
    QFETCH(int, count);
    QFETCH(int, reserved);
    const std::vector<quint64> keys = keysOf(kind, count);
    KeyTable<quint32> table;
    table.reserve(reserved);
    const qsizetype reservedCapacity = table.capacity();
    for (size_t i = 0; i < keys.size(); ++i)
        QVERIFY(table.insert(keys[i], quint32(i)));
    QCOMPARE(table.size(), qsizetype(count));
    if (reserved >= count)
        QCOMPARE(table.capacity(), reservedCapacity); // it did not grow
    QVERIFY(table.capacity() * 3 >= table.size() * 4);
    for (size_t i = 0; i < keys.size(); ++i) {
        const quint32 *value = table.find(keys[i]);
        QVERIFY2(value, qPrintable(QString::number(i)));
        QCOMPARE(*value, quint32(i));
    }
    // A key again keeps the first value and adds nothing.
    QVERIFY(!table.insert(keys.front(), 99));
    QCOMPARE(*table.find(keys.front()), 0u);
    QCOMPARE(table.size(), qsizetype(count));
    // Keys never put in are not found.
    QRandomGenerator other(11);
    for (int i = 0; i < 1000; ++i) {
        const quint64 key = other.generate64() | 1;
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            QVERIFY(!table.contains(key));
    }
    table.clear();
    QCOMPARE(table.size(), 0);
    QVERIFY(!table.contains(keys.front()));
    QVERIFY(table.insert(keys.front(), 5));
    QCOMPARE(*table.find(keys.front()), 5u);

    // Moved, the keys go with it and the table left behind is empty.
    KeyTable<quint32> moved(std::move(table));
    QCOMPARE(moved.size(), 1);
    QCOMPARE(*moved.find(keys.front()), 5u);
    QCOMPARE(table.size(), 0);
    QVERIFY(!table.contains(keys.front()));
    QVERIFY(table.insert(keys.back(), 6));
    table = std::move(moved);
    QCOMPARE(table.size(), 1);
    QVERIFY(!table.contains(keys.back()));
    QVERIFY(table.assign(keys.front(), 7));
    QVERIFY(table.assign(keys.back(), 8));
    QCOMPARE(*table.find(keys.front()), 7u);
    QCOMPARE(*table.find(keys.back()), 8u);
    QCOMPARE(table.size(), 2);
}

void TestCheckTable::reserveKeepsWhatIsThere()
{
    KeyTable<quint16> table;
    const std::vector<quint64> keys = keysOf(QStringLiteral("hashes"), 1000);
    for (size_t i = 0; i < keys.size(); ++i)
        table.insert(keys[i], quint16(i));
    table.reserve(100); // less than it holds: nothing changes
    table.reserve(200000);
    QVERIFY(table.capacity() >= 200000);
    QCOMPARE(table.size(), 1000);
    for (size_t i = 0; i < keys.size(); ++i)
        QCOMPARE(*table.find(keys[i]), quint16(i));
}

void TestCheckTable::setOfKeys()
{
    KeySet seen;
    QVERIFY(!seen.contains(42));
    QVERIFY(seen.insert(42));
    QVERIFY(!seen.insert(42));
    QVERIFY(seen.contains(42));
    QCOMPARE(seen.size(), 1);
    // The hash of bytes, as --unique keeps them: the same bytes, the same key.
    QCOMPARE(links::keyOfBytes("http://a/x"), links::keyOfBytes(QByteArray("http://a/x")));
    QVERIFY(links::keyOfBytes("http://a/x") != links::keyOfBytes("http://a/y"));
    QVERIFY(links::keyOfBytes("") != 0);
}

void TestCheckTable::keyOfLeavesOutTheFragment()
{
    QCOMPARE(CheckTable::keyOf("http://a/page#one"), CheckTable::keyOf("http://a/page#two"));
    QCOMPARE(CheckTable::keyOf("http://a/page#"), CheckTable::keyOf("http://a/page"));
    QVERIFY(CheckTable::keyOf("http://a/page?q") != CheckTable::keyOf("http://a/page"));
    QVERIFY(CheckTable::keyOf("http://a/Page") != CheckTable::keyOf("http://a/page"));
}

void TestCheckTable::outcomeTexts()
{
    CheckTable table;
    const QByteArray ok = "http://a/ok";
    const QByteArray gone = "http://a/gone";
    const QByteArray refused = "http://b/";
    const QByteArray odd = "http://c/";
    table.insert(CheckTable::keyOf(ok), CheckResult::answered(200, "OK"));
    table.insert(CheckTable::keyOf(gone), CheckResult::answered(404, "Not Found"));
    table.insert(CheckTable::keyOf(refused),
                 CheckResult::failedWith(QStringLiteral("Connection refused")));
    table.insert(CheckTable::keyOf(odd), CheckResult::failedWith(QStringLiteral("a curl message")));
    // The first outcome of an address stays.
    table.insert(CheckTable::keyOf(ok), CheckResult::answered(500, "Internal Server Error"));
    QCOMPARE(table.size(), 4);

    // The words are those of the result, as the window shows it.
    QCOMPARE(table.text(ok + "#part"), (CheckResult::answered(200, "OK").text()));
    QCOMPARE(table.text(gone), QStringLiteral("404"));
    QCOMPARE(table.text(refused), QStringLiteral("Connection refused"));
    QCOMPARE(table.text(odd), QStringLiteral("a curl message"));
    // What no check answered is not checked, in the one text every face uses.
    QCOMPARE(table.text("http://a/never"), links::notCheckedText());
    QCOMPARE(table.text("mailto:x@example.org"), QStringLiteral("Not checked"));
    QCOMPARE(CheckResult::notChecked().text(), links::notCheckedText());
    QCOMPARE(CheckResult::notChecked().status, 0);

    const std::optional<CheckOutcome> outcome = table.outcome(CheckTable::keyOf(gone));
    QVERIFY(outcome);
    QCOMPARE(outcome->status, 404);
    QCOMPARE(table.text(*outcome), QStringLiteral("404"));
    QVERIFY(!table.outcome(CheckTable::keyOf("http://a/never")));
}

void TestCheckTable::laterCheckTakesThePlace()
{
    // The window checks again what it checked before: the new answer shows.
    CheckTable table;
    const QByteArray page = "http://a/page";
    table.assign(CheckTable::keyOf(page), CheckResult::failedWith(QStringLiteral("Timed out")));
    QCOMPARE(table.text(page), QStringLiteral("Timed out"));
    table.assign(CheckTable::keyOf(page + "#again"), CheckResult::answered(200, "OK"));
    QCOMPARE(table.text(page), QStringLiteral("200"));
    QCOMPARE(table.size(), 1);
    table.assign(CheckTable::keyOf(page), CheckResult::notChecked());
    QCOMPARE(table.text(page), links::notCheckedText());
    QVERIFY(table.outcome(CheckTable::keyOf(page)));

    table.clear();
    QCOMPARE(table.size(), 0);
    QVERIFY(!table.outcome(CheckTable::keyOf(page)));
    table.assign(CheckTable::keyOf(page), CheckResult::failedWith(QStringLiteral("Timed out")));
    QCOMPARE(table.text(page), QStringLiteral("Timed out"));
}

void TestCheckTable::failureTextsAreBounded()
{
    // A server can make a transfer fail with words of its own each time: the
    // table keeps a bounded number of different texts, then the plain failure.
    CheckTable table;
    for (int i = 0; i < 1200; ++i) {
        const QByteArray address = "http://h/" + QByteArray::number(i);
        table.insert(CheckTable::keyOf(address),
                     CheckResult::failedWith(QStringLiteral("failure %1").arg(i)));
    }
    table.insert(CheckTable::keyOf("http://h/refused"),
                 CheckResult::failedWith(QStringLiteral("Connection refused")));
    QCOMPARE(table.text("http://h/0"), QStringLiteral("failure 0"));
    QCOMPARE(table.text("http://h/999"), QStringLiteral("failure 999"));
    QCOMPARE(table.text("http://h/1000"), net::resultText(net::TransferResult::Failed));
    QCOMPARE(table.text("http://h/1199"), net::resultText(net::TransferResult::Failed));
    // The transfer's usual words always read as themselves.
    QCOMPARE(table.text("http://h/refused"), QStringLiteral("Connection refused"));
    // A text met before the bound was reached still reads as itself.
    table.insert(CheckTable::keyOf("http://h/again"),
                 CheckResult::failedWith(QStringLiteral("failure 5")));
    QCOMPARE(table.text("http://h/again"), QStringLiteral("failure 5"));
}

// What the window's Check takes from the rows shown: each address once, in
// their order, fragments no part of it; what it does not fetch apart.
void TestCheckTable::checkListAsksEachAddressOnce()
{
    const links::CheckList list =
        links::checkList({"http://a/x#one", "mailto:m@a", "http://a/y", "", "http://a/x#two",
                          "HTTPS://b/", "", "javascript:go()", "mailto:m@a", "http://a/y"});
    QCOMPARE(list.fetched, (QList<QByteArray>{"http://a/x#one", "http://a/y", "HTTPS://b/"}));
    QCOMPARE(list.notFetched, (QList<QByteArray>{"mailto:m@a", "", "javascript:go()"}));
    QVERIFY(links::checkList({}).fetched.isEmpty());
}

QTEST_APPLESS_MAIN(TestCheckTable)
#include "tst_checktable.moc"
