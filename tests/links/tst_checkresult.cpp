/*
 * Checks how a link check's outcome is classified, worded, named and ranked, working on values
 * built in memory with no network or file. Data rows pair a result with its expected class and
 * text, and the test reads both back through checkClass() and text(). The later tests take the
 * classes themselves: their display words, their names and the way back from a name, and whether
 * each reaches the Broken or Warning threshold. No state passes between tests, so their order does
 * not matter.
 */
#include "links/checkresult.h"

#include <QtTest>

using links::CheckClass;
using links::CheckResult;
using links::FragmentState;
using namespace Qt::StringLiterals;

// The class each outcome falls in, and the words shown for it.
class TestCheckResult : public QObject
{
    Q_OBJECT

private slots:
    void classes_data();
    void classes();
    void classWords();
    void severity_data();
    void severity();
};

namespace {

// A firstStatus of 0 stands for no redirect, and then finalAddress stays empty. With a redirect,
// status is where the chain ended: answer(200, 301) began with 301 and ended at 200.
CheckResult answer(int status, int firstStatus = 0,
                   FragmentState fragment = FragmentState::NotAsked)
{
    CheckResult result = CheckResult::answered(status, QByteArray());
    result.firstStatus = firstStatus;
    result.fragment = fragment;
    if (firstStatus > 0)
        result.finalAddress = "https://example.org/moved";
    return result;
}

} // namespace

void TestCheckResult::classes_data()
{
    QTest::addColumn<CheckResult>("result");
    QTest::addColumn<CheckClass>("checkClass");
    QTest::addColumn<QString>("text");

    QTest::newRow("200") << answer(200) << CheckClass::Ok << u"200"_s;
    QTest::newRow("204") << answer(204) << CheckClass::Ok << u"204"_s;
    // A temporary redirect (302 or 307) that ends well stays Ok, while a permanent one (301 or
    // 308) becomes Redirected; the text shows both statuses either way.
    QTest::newRow("302 to 200: the server's own business")
        << answer(200, 302) << CheckClass::Ok << u"302 → 200"_s;
    QTest::newRow("307 to 200") << answer(200, 307) << CheckClass::Ok << u"307 → 200"_s;
    QTest::newRow("301 to 200: the link wants updating")
        << answer(200, 301) << CheckClass::Redirected << u"301 → 200"_s;
    QTest::newRow("308 to 200") << answer(200, 308) << CheckClass::Redirected << u"308 → 200"_s;
    // The final status outweighs the redirect: a permanent 301 would give Redirected, but ending
    // at 404 makes it Broken.
    QTest::newRow("301 to 404: gone all the same")
        << answer(404, 301) << CheckClass::Broken << u"301 → 404"_s;
    // 401, 403 and 429 are the error statuses here that only warn; the other 4xx and 5xx rows are
    // Broken.
    QTest::newRow("401") << answer(401) << CheckClass::Warning << u"401"_s;
    QTest::newRow("403: a wall, maybe for robots")
        << answer(403) << CheckClass::Warning << u"403"_s;
    QTest::newRow("429 after its tries") << answer(429) << CheckClass::Warning << u"429"_s;
    QTest::newRow("404") << answer(404) << CheckClass::Broken << u"404"_s;
    QTest::newRow("410") << answer(410) << CheckClass::Broken << u"410"_s;
    QTest::newRow("400") << answer(400) << CheckClass::Broken << u"400"_s;
    QTest::newRow("500") << answer(500) << CheckClass::Broken << u"500"_s;
    QTest::newRow("503 after its tries") << answer(503) << CheckClass::Broken << u"503"_s;
    QTest::newRow("fragment found")
        << answer(200, 0, FragmentState::Found) << CheckClass::Ok << u"200"_s;
    // The text stays the bare status, so only the class tells this row from a plain 200.
    QTest::newRow("fragment missing: the page's status beside it")
        << answer(200, 0, FragmentState::Missing) << CheckClass::FragmentMissing << u"200"_s;
    // Two findings compete here, and the missing fragment wins over the permanent redirect.
    QTest::newRow("fragment missing after a permanent redirect")
        << answer(200, 301, FragmentState::Missing) << CheckClass::FragmentMissing
        << u"301 → 200"_s;
    // A broken page in turn wins over its missing fragment.
    QTest::newRow("fragment of a page that is gone")
        << answer(404, 0, FragmentState::Missing) << CheckClass::Broken << u"404"_s;
    QTest::newRow("fragment not judged")
        << answer(200, 0, FragmentState::NotJudged) << CheckClass::Ok << u"200"_s;
    // With no status to show, text() gives the failure's own words unchanged.
    QTest::newRow("no connection") << CheckResult::failedWith(u"Connection refused"_s)
                                   << CheckClass::Broken << u"Connection refused"_s;
    QTest::newRow("no host") << CheckResult::failedWith(u"Host not found"_s) << CheckClass::Broken
                             << u"Host not found"_s;
    QTest::newRow("not checked") << CheckResult::notChecked() << CheckClass::NotChecked
                                 << u"Not checked"_s;
}

void TestCheckResult::classes()
{
    QFETCH(CheckResult, result);
    QFETCH(CheckClass, checkClass);
    QFETCH(QString, text);
    QCOMPARE(result.checkClass(), checkClass);
    QCOMPARE(result.text(), text);
}

void TestCheckResult::classWords()
{
    const QList<std::pair<CheckClass, QString>> words = {
        {CheckClass::Ok, u"OK"_s},           {CheckClass::Redirected, u"Redirected"_s},
        {CheckClass::Warning, u"Warning"_s}, {CheckClass::FragmentMissing, u"Fragment missing"_s},
        {CheckClass::Broken, u"Broken"_s},   {CheckClass::NotChecked, u"Not checked"_s},
    };
    // Names seen so far; a repeated name would leave classNamed() unable to give back both
    // classes.
    QSet<QByteArray> names;
    for (const auto &[checkClass, word] : words) {
        QCOMPARE(links::classWord(checkClass), word);
        const QByteArray name = links::className(checkClass);
        // A name is one tab-separated field of a line in checks.tsv, so a tab inside it would
        // shift the fields after it.
        QVERIFY2(!name.contains(' ') && !name.contains('\t'), name.constData());
        QVERIFY2(!names.contains(name), name.constData());
        names.insert(name);
        QCOMPARE(links::classNamed(name), std::optional<CheckClass>(checkClass));
    }
    // The display word is not accepted as a name: the lookup minds case, and the stored name is
    // "broken".
    QCOMPARE(links::classNamed("Broken"), std::nullopt);
    QCOMPARE(links::classNamed(""), std::nullopt);
}

// Each row gives the answer at both thresholds. FragmentMissing counts as a warning but not as
// broken, and NotChecked reaches neither, so a link left unchecked fails nothing.
void TestCheckResult::severity_data()
{
    QTest::addColumn<CheckClass>("checkClass");
    QTest::addColumn<bool>("failsOnBroken");
    QTest::addColumn<bool>("failsOnWarning");

    QTest::newRow("ok") << CheckClass::Ok << false << false;
    QTest::newRow("redirected") << CheckClass::Redirected << false << false;
    QTest::newRow("warning") << CheckClass::Warning << false << true;
    QTest::newRow("fragment missing") << CheckClass::FragmentMissing << false << true;
    QTest::newRow("broken") << CheckClass::Broken << true << true;
    QTest::newRow("not checked") << CheckClass::NotChecked << false << false;
}

void TestCheckResult::severity()
{
    QFETCH(CheckClass, checkClass);
    QFETCH(bool, failsOnBroken);
    QFETCH(bool, failsOnWarning);
    // The threshold itself counts as reached: Broken is at least Broken, and also at least
    // Warning.
    QCOMPARE(links::isAtLeast(checkClass, CheckClass::Broken), failsOnBroken);
    QCOMPARE(links::isAtLeast(checkClass, CheckClass::Warning), failsOnWarning);
}

QTEST_MAIN(TestCheckResult)
#include "tst_checkresult.moc"
