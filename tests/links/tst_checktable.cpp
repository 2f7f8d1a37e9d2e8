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
    // Both the seed and the formulas are fixed, so a failing row fails the same way on the next
    // run. No kind yields the key 0: the random keys have their lowest bit set, the low ones run
    // from 1 to count, and the high ones run down from the largest 64-bit value, so a count of 3
    // gives ~0, ~1 and ~2. Callers expect every insertion to be new, so the keys must not repeat.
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

// Qt Test runs each private slot as a test and uses the slot with the _data ending to fill the
// rows of its namesake. The class has no fields: each test makes the table or set it needs, so
// nothing carries over and a single test can be run alone.
class TestCheckTable : public QObject
{
    Q_OBJECT

private slots:
    void keysAndValues_data();
    void keysAndValues();
    void reserveKeepsWhatIsThere();
    void setOfKeys();
    void keysOfPagesAndFragments_data();
    void keysOfPagesAndFragments();
    void fragmentsAsChecked_data();
    void fragmentsAsChecked();
    void outcomeTexts();
    void wholeResultsKept_data();
    void wholeResultsKept();
    void manyFinalAddresses();
    void laterCheckTakesThePlace();
    void failureTextsAreBounded();
    void checkListAsksEachAddressOnce();
};

// The column names and types here must match the QFETCH lines of keysAndValues(), which looks them
// up by name while the test runs.
void TestCheckTable::keysAndValues_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");
    // Handed to reserve() before the first insertion. With 0 the table has to grow on its way;
    // with at least count it must not grow at all, and the test checks that only for such rows.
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
    // Taken after reserve() and before any insertion, so that it can be compared once all keys are
    // in.
    const qsizetype reservedCapacity = table.capacity();
    for (size_t i = 0; i < keys.size(); ++i)
        QVERIFY(table.insert(keys[i], quint32(i)));
    QCOMPARE(table.size(), qsizetype(count));
    if (reserved >= count)
        QCOMPARE(table.capacity(), reservedCapacity); // it did not grow
    // At most three quarters of the slots may be taken. Multiplying both sides avoids a rounding
    // division: 50000 keys need 150000 or more for capacity * 2.25, that is at least 66667 slots.
    QVERIFY(table.capacity() * 3 >= table.size() * 4);
    for (size_t i = 0; i < keys.size(); ++i) {
        const quint32 *value = table.find(keys[i]);
        // The pointer is tested before it is read, since find() gives null for a key it does not
        // hold. The message names the index of the lost key, which the comparison alone would not
        // tell.
        QVERIFY2(value, qPrintable(QString::number(i)));
        QCOMPARE(*value, quint32(i));
    }
    // A key again keeps the first value and adds nothing.
    QVERIFY(!table.insert(keys.front(), 99));
    // The first key went in with index 0, so reading 0 here shows that the refused 99 was not
    // written over it.
    QCOMPARE(*table.find(keys.front()), 0u);
    QCOMPARE(table.size(), qsizetype(count));
    // Keys never put in are not found.
    QRandomGenerator other(11);
    // The seed differs from the one in keysOf(), yet a drawn key could still be among those
    // stored, above all by chance in a changed row. The plain search through the vector settles
    // that without relying on the table under test.
    for (int i = 0; i < 1000; ++i) {
        const quint64 key = other.generate64() | 1;
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            QVERIFY(!table.contains(key));
    }
    // A cleared table must forget its keys and still take new ones, so the same key goes in again
    // and counts as new, now with the value 5.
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
    // The table that was moved from is used again, not just looked at. The last key is put in so
    // that the move assignment below has something to replace.
    QVERIFY(table.insert(keys.back(), 6));
    table = std::move(moved);
    QCOMPARE(table.size(), 1);
    // The assignment drops what the target held: keys.back() is gone and only the key that came
    // from the other table is left.
    QVERIFY(!table.contains(keys.back()));
    // Unlike insert(), assign() returns true for a key already there, and replaces its value: the
    // first key goes from 5 to 7, while the last key is added with 8. That makes two entries.
    QVERIFY(table.assign(keys.front(), 7));
    QVERIFY(table.assign(keys.back(), 8));
    QCOMPARE(*table.find(keys.front()), 7u);
    QCOMPARE(*table.find(keys.back()), 8u);
    QCOMPARE(table.size(), 2);
}

void TestCheckTable::reserveKeepsWhatIsThere()
{
    // The indices up to 999 fit in quint16, so each key has a value of its own and a mix-up
    // between entries shows.
    KeyTable<quint16> table;
    const std::vector<quint64> keys = keysOf(QStringLiteral("hashes"), 1000);
    for (size_t i = 0; i < keys.size(); ++i)
        table.insert(keys[i], quint16(i));
    table.reserve(100); // less than it holds: nothing changes
    table.reserve(200000);
    // The table may round the request up but not down. Getting from room for 1000 keys to 200000
    // slots means placing the entries anew, hence the lookup of every key below.
    QVERIFY(table.capacity() >= 200000);
    QCOMPARE(table.size(), 1000);
    for (size_t i = 0; i < keys.size(); ++i)
        QCOMPARE(*table.find(keys[i]), quint16(i));
}

void TestCheckTable::setOfKeys()
{
    // insert() tells whether the key was new, which lets a caller test and record in one call:
    // true the first time, false the second, with the size staying at 1.
    KeySet seen;
    QVERIFY(!seen.contains(42));
    QVERIFY(seen.insert(42));
    QVERIFY(!seen.insert(42));
    QVERIFY(seen.contains(42));
    QCOMPARE(seen.size(), 1);
    // The hash of bytes, as --unique keeps them: the same bytes, the same key.
    QCOMPARE(links::keyOfBytes("http://a/x"), links::keyOfBytes(QByteArray("http://a/x")));
    QVERIFY(links::keyOfBytes("http://a/x") != links::keyOfBytes("http://a/y"));
    // Even no bytes at all must hash to a key other than 0, just as keysOf() gives no 0 to the
    // tables.
    QVERIFY(links::keyOfBytes("") != 0);
}

// Each row compares two addresses under two keys. The page key leaves the fragment out, while the
// result key keeps it, except where the fragment only means the page itself. Two addresses on
// different pages therefore never share a result in these rows.
void TestCheckTable::keysOfPagesAndFragments_data()
{
    QTest::addColumn<QByteArray>("one");
    QTest::addColumn<QByteArray>("other");
    QTest::addColumn<bool>("samePage");
    QTest::addColumn<bool>("sameResult");

    QTest::newRow("two fragments of a page")
        << QByteArray("http://a/page#one") << QByteArray("http://a/page#two") << true << false;
    QTest::newRow("a fragment and its page")
        << QByteArray("http://a/page#one") << QByteArray("http://a/page") << true << false;
    QTest::newRow("an empty fragment is the page")
        << QByteArray("http://a/page#") << QByteArray("http://a/page") << true << true;
    QTest::newRow("#top is the page")
        << QByteArray("http://a/page#top") << QByteArray("http://a/page") << true << true;
    QTest::newRow("#TOP too") << QByteArray("http://a/page#TOP") << QByteArray("http://a/page")
                              << true << true;
    // %61 is the letter a, so both fragments are "ab" once decoded. Keys made from the raw
    // spelling would have the same place checked twice.
    QTest::newRow("percent-decoded before it is told apart")
        << QByteArray("http://a/page#%61b") << QByteArray("http://a/page#ab") << true << true;
    // The byte E9 alone is not valid UTF-8. Decoding to text would turn it into a replacement
    // character and make different fragments look equal, so the comparison stays with bytes.
    QTest::newRow("bytes, not text") << QByteArray("http://a/page#caf%E9")
                                     << QByteArray("http://a/page#caf\xe9") << true << true;
    QTest::newRow("letter case of a fragment counts")
        << QByteArray("http://a/page#Part") << QByteArray("http://a/page#part") << true << false;
    QTest::newRow("a script's fragment is its own")
        << QByteArray("http://a/app#!/one") << QByteArray("http://a/app#!/two") << true << false;
    // Only the part from '#' on is left out of the page key; the query belongs to the page, so
    // /page?q and /page are two pages.
    QTest::newRow("another query")
        << QByteArray("http://a/page?q#x") << QByteArray("http://a/page#x") << false << false;
    QTest::newRow("letter case of a path counts")
        << QByteArray("http://a/Page") << QByteArray("http://a/page") << false << false;
}

void TestCheckTable::keysOfPagesAndFragments()
{
    QFETCH(QByteArray, one);
    QFETCH(QByteArray, other);
    QFETCH(bool, samePage);
    QFETCH(bool, sameResult);
    // The comparison of the keys is itself compared with the expected bool, so one line serves
    // rows that must agree and rows that must differ.
    QCOMPARE(CheckTable::pageKeyOf(one) == CheckTable::pageKeyOf(other), samePage);
    QCOMPARE(CheckTable::keyOf(one) == CheckTable::keyOf(other), sameResult);
}

// The kind travels as an int, which needs no registration as a column type and prints as a number
// when a comparison fails. The name is the decoded fragment in its own letter case, kept even for
// the top of the page: "#Top" gives "Top".
void TestCheckTable::fragmentsAsChecked_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("name");
    using links::CheckedFragment;
    QTest::newRow("none") << QByteArray("http://a/p") << int(CheckedFragment::None) << QByteArray();
    QTest::newRow("empty") << QByteArray("http://a/p#") << int(CheckedFragment::Top)
                           << QByteArray();
    QTest::newRow("top") << QByteArray("http://a/p#Top") << int(CheckedFragment::Top)
                         << QByteArray("Top");
    // %74 is the letter t. The fragment is decoded before it is compared with "top", otherwise
    // this one would be looked for as a named place.
    QTest::newRow("top encoded") << QByteArray("http://a/p#%74op") << int(CheckedFragment::Top)
                                 << QByteArray("top");
    QTest::newRow("named") << QByteArray("http://a/p#intro") << int(CheckedFragment::Named)
                           << QByteArray("intro");
    QTest::newRow("encoded UTF-8") << QByteArray("http://a/p#caf%C3%A9")
                                   << int(CheckedFragment::Named) << QByteArray("caf\xc3\xa9");
    // Only '%' with two hex digits is decoded: %25 becomes '%', while %zz and the cut-off %4 stay
    // as they are, which gives 100%%zz%4.
    QTest::newRow("a % that encodes nothing")
        << QByteArray("http://a/p#100%25%zz%4") << int(CheckedFragment::Named)
        << QByteArray("100%%zz%4");
    QTest::newRow("a second '#' is the fragment's")
        << QByteArray("http://a/p#a#b") << int(CheckedFragment::Named) << QByteArray("a#b");
    // In this row and the next a leading '!' or '/' makes the fragment one for a script, as
    // opposed to the name of a place in the page.
    QTest::newRow("hashbang") << QByteArray("http://a/p#!/inbox") << int(CheckedFragment::Scripted)
                              << QByteArray("!/inbox");
    QTest::newRow("a script's route") << QByteArray("http://a/p#/settings")
                                      << int(CheckedFragment::Scripted) << QByteArray("/settings");
}

void TestCheckTable::fragmentsAsChecked()
{
    QFETCH(QByteArray, address);
    QFETCH(int, kind);
    QFETCH(QByteArray, name);
    const links::CheckedFragment fragment = links::checkedFragment(address);
    QCOMPARE(int(fragment.kind), kind);
    QCOMPARE(fragment.name, name);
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
    // Words of no particular meaning, to show that a text the table could not expect is kept as
    // well as a usual one.
    table.insert(CheckTable::keyOf(odd), CheckResult::failedWith(QStringLiteral("a curl message")));
    // The first outcome of an address stays.
    table.insert(CheckTable::keyOf(ok), CheckResult::answered(500, "Internal Server Error"));
    // Five insertions but four entries: the second one for the ok address, with status 500, met a
    // key already there and was dropped.
    QCOMPARE(table.size(), 4);

    // The words are those of the result, as the window shows it.
    QCOMPARE(table.text(ok + "#top"), (CheckResult::answered(200, "OK").text()));
    // A fragment's own result is not its page's.
    QCOMPARE(table.text(ok + "#part"), links::notCheckedText());
    // The reason phrase "Not Found" went in, but the text of an answer is its number alone.
    QCOMPARE(table.text(gone), QStringLiteral("404"));
    QCOMPARE(table.text(refused), QStringLiteral("Connection refused"));
    QCOMPARE(table.text(odd), QStringLiteral("a curl message"));
    // What no check answered is not checked, in the one text every face uses.
    QCOMPARE(table.text("http://a/never"), links::notCheckedText());
    QCOMPARE(table.text("mailto:x@example.org"), QStringLiteral("Not checked"));
    QCOMPARE(CheckResult::notChecked().text(), links::notCheckedText());
    // No answer has the status 0, so a result without a check cannot be taken for one with an HTTP
    // status.
    QCOMPARE(CheckResult::notChecked().status, 0);

    // The outcome is the short record under a key. Its words need the table again, through
    // text(*outcome), and an address that never went in yields an empty optional instead of a
    // record.
    const std::optional<CheckOutcome> outcome = table.outcome(CheckTable::keyOf(gone));
    QVERIFY(outcome);
    QCOMPARE(outcome->status, 404);
    QCOMPARE(table.text(*outcome), QStringLiteral("404"));
    QVERIFY(!table.outcome(CheckTable::keyOf("http://a/never")));
}

// assign() replaces where insert() keeps the first outcome, which is what checking an address a
// second time needs.
void TestCheckTable::laterCheckTakesThePlace()
{
    // The window checks again what it checked before: the new answer shows.
    CheckTable table;
    const QByteArray page = "http://a/page";
    table.assign(CheckTable::keyOf(page), CheckResult::failedWith(QStringLiteral("Timed out")));
    QCOMPARE(table.text(page), QStringLiteral("Timed out"));
    // An empty fragment has the key of the page, so this replaces the timeout instead of adding an
    // entry, and the size stays at 1.
    table.assign(CheckTable::keyOf(page + "#"), CheckResult::answered(200, "OK"));
    QCOMPARE(table.text(page), QStringLiteral("200"));
    QCOMPARE(table.size(), 1);
    table.assign(CheckTable::keyOf(page), CheckResult::notChecked());
    QCOMPARE(table.text(page), links::notCheckedText());
    // A stored "not checked" reads like an address that was never put in, but it is an entry:
    // outcome() finds it. Only clear() further down makes it go.
    QVERIFY(table.outcome(CheckTable::keyOf(page)));

    table.clear();
    QCOMPARE(table.size(), 0);
    QVERIFY(!table.outcome(CheckTable::keyOf(page)));
    // The same failure as at the start, put in after clear(): both the entry and its words have to
    // be there again.
    table.assign(CheckTable::keyOf(page), CheckResult::failedWith(QStringLiteral("Timed out")));
    QCOMPARE(table.text(page), QStringLiteral("Timed out"));
}

// Lets QFETCH and addColumn carry whole results. It has to stand outside any namespace and before
// the first use of the type as a column.
Q_DECLARE_METATYPE(CheckResult)

namespace {

// Gives the result of a followed redirect: status is that of the last answer, first that of the
// redirect itself. With 301 and 200 its text reads "301 → 200". The reason phrase is left empty
// because the table does not give it back.
CheckResult redirected(int first, int status, const QByteArray &to)
{
    CheckResult result = CheckResult::answered(status, QByteArray());
    result.firstStatus = first;
    result.finalAddress = to;
    return result;
}

// Takes the result by value and changes only that copy, so it can wrap the other helpers in one
// expression.
CheckResult withFragment(CheckResult result, links::FragmentState state)
{
    result.fragment = state;
    return result;
}

} // namespace

void TestCheckTable::wholeResultsKept_data()
{
    using links::FragmentState;
    QTest::addColumn<CheckResult>("result");
    QTest::addColumn<QString>("text");
    QTest::newRow("an answer") << CheckResult::answered(204, "No Content") << QStringLiteral("204");
    QTest::newRow("a permanent redirect")
        << redirected(301, 200, "https://b.example/new") << QStringLiteral("301 → 200");
    QTest::newRow("a redirect to a page that is gone")
        << redirected(302, 404, "http://a/gone") << QStringLiteral("302 → 404");
    // The E9 byte must come back as it was. Passing the address through a QString would lose it.
    QTest::newRow("a final address that is no UTF-8")
        << redirected(308, 200, "http://a/caf\xe9") << QStringLiteral("308 → 200");
    QTest::newRow("a failure") << CheckResult::failedWith(QStringLiteral("Host not found"))
                               << QStringLiteral("Host not found");
    QTest::newRow("a fragment found")
        << withFragment(CheckResult::answered(200, QByteArray()), FragmentState::Found)
        << QStringLiteral("200");
    // The state of the fragment does not show in the text, which is still "301 → 200", so the test
    // compares that field separately.
    QTest::newRow("a fragment missing after a redirect")
        << withFragment(redirected(301, 200, "http://a/new"), FragmentState::Missing)
        << QStringLiteral("301 → 200");
    QTest::newRow("a fragment not judged of a failure")
        << withFragment(CheckResult::failedWith(QStringLiteral("Timed out")),
                        FragmentState::NotJudged)
        << QStringLiteral("Timed out");
}

// What result() gives back is what went in, but for the reason phrase.
void TestCheckTable::wholeResultsKept()
{
    QFETCH(CheckResult, result);
    QFETCH(QString, text);
    CheckTable table;
    // The address has a fragment because a result with a fragment state belongs to the fragment's
    // key, not to the page's.
    const QByteArray address = "http://a/page#part";
    table.insert(CheckTable::keyOf(address), result);
    const std::optional<CheckResult> kept = table.result(CheckTable::keyOf(address));
    QVERIFY(kept);
    QCOMPARE(kept->status, result.status);
    QCOMPARE(kept->failure, result.failure);
    QCOMPARE(kept->firstStatus, result.firstStatus);
    QCOMPARE(kept->finalAddress, result.finalAddress);
    QCOMPARE(kept->fragment, result.fragment);
    // The class is worked out from the other fields, so this also catches a field that came back
    // changed in a way that matters to callers.
    QCOMPARE(kept->checkClass(), result.checkClass());
    QCOMPARE(table.text(address), text);
    QCOMPARE(kept->text(), text);
    QCOMPARE(table.outcome(CheckTable::keyOf(address))->firstStatus, result.firstStatus);
}

// More final addresses than memory keeps: the later ones come back from
// the temporary file, whatever was read in between, and a later check of
// an address takes its place.
void TestCheckTable::manyFinalAddresses()
{
    CheckTable table;
    const int count = 20000; // about 20 MB of final addresses
    // Makes the expected address from the number alone, so nothing needs to be stored for
    // comparison. Each is 1020 to 1024 bytes long and differs from the others, so one read from a
    // wrong place cannot pass.
    auto finalOf = [](int i) {
        return "https://b.example/" + QByteArray::number(i) + '/' + QByteArray(1000, 'x');
    };
    for (int i = 0; i < count; ++i) {
        const QByteArray address = "http://a/" + QByteArray::number(i);
        table.insert(CheckTable::keyOf(address), redirected(301, 200, finalOf(i)));
        // True at 4999, 9999, 14999 and 19999. The first address is read back while writing goes
        // on, so a read must not disturb where the next address is written.
        if (i % 5000 == 4999) // reads between the writes
            QCOMPARE(table.result(CheckTable::keyOf("http://a/0"))->finalAddress, finalOf(0));
    }
    // Steps of 97 sample 207 addresses from all over the range, from 0 to 19982. The last one is
    // not among them and is looked up below.
    for (int i = 0; i < count; i += 97)
        QCOMPARE(table.result(CheckTable::keyOf("http://a/" + QByteArray::number(i)))->finalAddress,
                 finalOf(i));
    QCOMPARE(table.result(CheckTable::keyOf("http://a/19999"))->finalAddress, finalOf(19999));
    table.assign(CheckTable::keyOf("http://a/19999"), redirected(302, 200, "http://c/"));
    QCOMPARE(table.result(CheckTable::keyOf("http://a/19999"))->finalAddress,
             QByteArray("http://c/"));
    // Replacing the last address must leave the one stored just before it whole.
    QCOMPARE(table.result(CheckTable::keyOf("http://a/19998"))->finalAddress, finalOf(19998));
    table.clear();
    table.insert(CheckTable::keyOf("http://a/1"), redirected(301, 200, "http://d/"));
    QCOMPARE(table.result(CheckTable::keyOf("http://a/1"))->finalAddress, QByteArray("http://d/"));
}

void TestCheckTable::failureTextsAreBounded()
{
    // A server can make a transfer fail with words of its own each time: the
    // table keeps a bounded number of different texts, then the plain failure.
    CheckTable table;
    // The texts are all different, so 1200 insertions go past the bound of 1000, and the last 200
    // have to take the common text.
    for (int i = 0; i < 1200; ++i) {
        const QByteArray address = "http://h/" + QByteArray::number(i);
        table.insert(CheckTable::keyOf(address),
                     CheckResult::failedWith(QStringLiteral("failure %1").arg(i)));
    }
    // Put in when the bound is already reached: the usual words must not depend on room being
    // left.
    table.insert(CheckTable::keyOf("http://h/refused"),
                 CheckResult::failedWith(QStringLiteral("Connection refused")));
    QCOMPARE(table.text("http://h/0"), QStringLiteral("failure 0"));
    // The last text that still fits; the thousand are those from "failure 0" to "failure 999", and
    // the next one reads as the plain failure.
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
// their order, each fragment of a page too; what it does not fetch apart.
void TestCheckTable::checkListAsksEachAddressOnce()
{
    const links::CheckList list = links::checkList(
        {"http://a/x#one", "mailto:m@a", "http://a/y", "", "http://a/x#two", "HTTPS://b/", "",
         "javascript:go()", "mailto:m@a", "http://a/y", "http://a/y#top", "http://a/x#%6Fne"});
    QCOMPARE(list.fetched,
             (QList<QByteArray>{"http://a/x#one", "http://a/y", "http://a/x#two", "HTTPS://b/"}));
    // The empty value and the mailto address each come twice and are listed once, in the order
    // first met. An empty value is kept, not skipped.
    QCOMPARE(list.notFetched, (QList<QByteArray>{"mailto:m@a", "", "javascript:go()"}));
    QVERIFY(links::checkList({}).fetched.isEmpty());
}

// Runs the tests without an application object. The moc file is included after it because the
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(TestCheckTable)
#include "tst_checktable.moc"
