// The texts rows are written as, by the command line and the window alike:
// lines, copies, CSV and JSON, every byte of a hyperlink kept.

#include "links/linkwriters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace Qt::StringLiterals;

// Checks, byte for byte, the texts written for rows of links: single lines, text to copy, CSV and
// JSON. The helpers build check results by hand, tests put them into rows and pass these to the
// writers, and JSON is also parsed back to see that nothing was lost. The same few cases return in
// the formats, because a result without redirects, a redirect, a failure, a result not checked and
// no result at all are written differently. No state passes from one test to the next.
Q_DECLARE_METATYPE(links::OutputRow)
Q_DECLARE_METATYPE(links::CheckResult)

namespace {

// The reason is the same for every status and appears in no expected text, so the outputs must be
// made from the code alone.
links::CheckResult answered(int status)
{
    return links::CheckResult::answered(status, "Reason");
}

// Stands for a check that got no answer; its status column shows the text given here in place of a
// code.
links::CheckResult failed(const QString &why)
{
    return links::CheckResult::failedWith(why);
}

// An answer after redirects from a first answer of `first`.
links::CheckResult redirected(int first, int status, const QByteArray &finalAddress)
{
    // Starts from the final answer, so `status` is where the redirects ended and `first` is kept
    // beside it: redirected(301, 200, ...) is a 301 that led to a 200.
    links::CheckResult result = answered(status);
    result.firstStatus = first;
    result.finalAddress = finalAddress;
    return result;
}

links::CheckResult fragmentMissing()
{
    // The page itself answered 200; it is the fragment alone that changes the class.
    links::CheckResult result = answered(200);
    result.fragment = links::FragmentState::Missing;
    return result;
}

} // namespace

class TestLinkWriters : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void copyTextIsOneLinePerRow();
    void csvQuotesWhatItMust_data();
    void csvQuotesWhatItMust();
    void jsonIsLosslessAndParses();
    void jsonObjectColumns_data();
    void jsonObjectColumns();
    void rowsNotResolved();
    void checkColumns_data();
    void checkColumns();
};

// A line of --format links or absolute, with and without --check.
void TestLinkWriters::lines_data()
{
    QTest::addColumn<links::OutputRow>("row");
    QTest::addColumn<bool>("address");
    QTest::addColumn<bool>("status");
    QTest::addColumn<QByteArray>("line");
    // The fields are hyperlink, address, repeats and check result. A fifth, false where it is
    // given, marks a hyperlink that holds no address.
    const links::OutputRow row{"../a b.html", "http://h/a%20b.html", 0, answered(404)};
    // The row has a check result, but without the status asked for nothing of it is written.
    QTest::newRow("hyperlink") << row << false << false << "../a b.html\n"_ba;
    QTest::newRow("address") << row << true << false << "http://h/a%20b.html\n"_ba;
    // With the status asked for, the line is status, text and class, separated by tabs.
    QTest::newRow("address, checked: the class last")
        << row << true << true << "404\thttp://h/a%20b.html\tbroken\n"_ba;
    QTest::newRow("hyperlink, checked") << row << false << true << "404\t../a b.html\tbroken\n"_ba;
    // The status field stays the final answer's code, as it was before redirects were shown.
    const links::OutputRow moved{"/old", "http://h/old", 0, redirected(301, 200, "http://h/new")};
    // The 301 is not shown in this format; the word "redirected" is the one sign of it.
    QTest::newRow("redirected: the final code, the class says it")
        << moved << true << true << "200\thttp://h/old\tredirected\n"_ba;
    // 403 is a warning and not broken, unlike the 404 above.
    const links::OutputRow wall{"/in", "http://h/in", 0, answered(403)};
    QTest::newRow("a wall") << wall << true << true << "403\thttp://h/in\twarning\n"_ba;
    const links::OutputRow fragment{"/p#x", "http://h/p#x", 0, fragmentMissing()};
    QTest::newRow("a missing fragment: the page's own status")
        << fragment << true << true << "200\thttp://h/p#x\tfragment-missing\n"_ba;
    // Without a code, the reason for the failure takes its place in the status field.
    const links::OutputRow refused{"/r", "http://h/r", 0, failed(u"Connection refused"_s)};
    QTest::newRow("no answer") << refused << true << true
                               << "Connection refused\thttp://h/r\tbroken\n"_ba;
    const links::OutputRow none{"= ", QByteArray(), 0, links::CheckResult::notChecked(), false};
    // The line is empty but still written, so that the output keeps one line for each row.
    QTest::newRow("no address: an empty line") << none << true << false << "\n"_ba;
    // Two tabs in a row hold the place of the missing address, so the class remains the third
    // field.
    QTest::newRow("no address, checked")
        << none << true << true << "Not checked\t\tnot-checked\n"_ba;
    // The blank at the end of the hyperlink belongs to it and is kept.
    QTest::newRow("its hyperlink still") << none << false << false << "= \n"_ba;
    // The bytes are the truth: a byte-order mark, a Latin-1 byte and a tab stay.
    const links::OutputRow bytes{"\xef\xbb\xbf/caf\xe9\tx", "\xef\xbb\xbf", 0, std::nullopt};
    // The tab inside the hyperlink is not replaced here, unlike in the text to copy, where it
    // would open a new column.
    QTest::newRow("bytes as found") << bytes << false << false << "\xef\xbb\xbf/caf\xe9\tx\n"_ba;
}

void TestLinkWriters::lines()
{
    QFETCH(links::OutputRow, row);
    QFETCH(bool, address);
    QFETCH(bool, status);
    QFETCH(QByteArray, line);
    // Shows that the line is added after what the buffer already holds.
    QByteArray out = "before\n";
    links::appendLine(out, row, address ? links::LineText::Address : links::LineText::Hyperlink,
                      status);
    QCOMPARE(out, "before\n" + line);
}

void TestLinkWriters::copyTextIsOneLinePerRow()
{
    // One row each for an answer, no result yet, a failure and a redirect. The second hyperlink
    // has a tab and a line break, the last final address a tab, all of which would break the table
    // when pasted.
    const QList<links::OutputRow> rows = {
        {"/a", "http://h/a", 0, answered(200)},
        {"/tab\there\r\nand a break", "http://h/tabhereand%20a%20break", 0, std::nullopt},
        {"/\xff", "http://h/%FF", 0, failed(u"Connection refused"_s)},
        {"/old", "http://h/old", 0, redirected(308, 200, "http://h/new\tplace")},
    };
    // A tab, CR or LF inside a field becomes a blank, one for one, so CR LF leaves two blanks
    // before "and". The row without a result keeps its three empty fields, and \xe2\x86\x92 is the
    // UTF-8 of the arrow between first and final code.
    QCOMPARE(links::copyText(rows),
             "/a\thttp://h/a\t200\tOK\t\n"
             "/tab here  and a break\thttp://h/tabhereand%20a%20break\t\t\t\n"
             "/\xff\thttp://h/%FF\tConnection refused\tBroken\t\n"
             "/old\thttp://h/old\t308 \xe2\x86\x92 200\tRedirected\thttp://h/new place\n"_ba);
    // No rows give no text at all, while JSON still writes its brackets.
    QCOMPARE(links::copyText({}), QByteArray());
}

void TestLinkWriters::csvQuotesWhatItMust_data()
{
    QTest::addColumn<QByteArray>("hyperlink");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("plain") << "/a/b.html"_ba
                           << "/a/b.html"_ba;
    QTest::newRow("comma") << "/a,b"_ba
                           << "\"/a,b\""_ba;
    // Quotes inside the field are doubled and the field is enclosed: the text ends in three
    // quotes, two for the one after "hi" and one that closes the field.
    QTest::newRow("double quote doubled") << "/say \"hi\""_ba
                                          << "\"/say \"\"hi\"\"\""_ba;
    // The break stays as it is because the enclosing quotes keep it from ending the record.
    QTest::newRow("line break kept inside quotes") << "/a\r\nb"_ba
                                                   << "\"/a\r\nb\""_ba;
    QTest::newRow("lone LF") << "/a\nb"_ba
                             << "\"/a\nb\""_ba;
    // Bytes that are no UTF-8 are no reason for quoting and are not replaced either.
    QTest::newRow("bytes that are no UTF-8 pass as they are") << "/\xe9t\xe9"_ba
                                                              << "/\xe9t\xe9"_ba;
    QTest::newRow("blanks and single quotes need no quotes") << "' /x '"_ba
                                                             << "' /x '"_ba;
}

void TestLinkWriters::csvQuotesWhatItMust()
{
    QFETCH(QByteArray, hyperlink);
    QFETCH(QByteArray, field);
    // The repeats are set to 3 in both calls below, so that leaving the column out is due to the
    // flag and not to an empty value.
    const QList<links::OutputRow> rows = {{hyperlink, "http://h/x", 3, answered(404)}};
    // The comma before the line end belongs to the final address, which is empty as there was no
    // redirect. Records end in CR LF, the header's too.
    QCOMPARE(links::csvText(rows, false), "Hyperlink,Address,Status,Class,Final address\r\n"_ba
                                              + field + ",http://h/x,404,Broken,\r\n");
    // The repeats come between address and status, in the header and in the record alike.
    QCOMPARE(links::csvText(rows, true),
             "Hyperlink,Address,Repeats,Status,Class,Final address\r\n"_ba + field
                 + ",http://h/x,3,404,Broken,\r\n");
}

void TestLinkWriters::jsonIsLosslessAndParses()
{
    // Three kinds of hyperlink: valid UTF-8, characters JSON must escape (quote, backslash, tab
    // and a control character), and bytes that are no UTF-8.
    const QList<links::OutputRow> rows = {
        {"/caf\xc3\xa9", "http://h/caf%C3%A9", 2, answered(200)},
        {"/\"quoted\"\\\t\x01", "mailto:a@b", 1, std::nullopt},
        {"/\xff\xfe", "javascript:\xe9", 1, failed(u"Timed out"_s)},
    };
    const QByteArray text = links::jsonText(rows, true);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray array = document.array();
    // With one object to a line the text has five line breaks: one after the opening bracket,
    // three for the objects and one after the closing bracket.
    QCOMPARE(array.size(), 3);
    // One object to a line, so that line tools can take it apart too.
    QCOMPARE(text.count('\n'), 5);

    const QJsonObject first = array.at(0).toObject();
    QCOMPARE(first.value("hyperlink").toString(), u"/café"_s);
    QCOMPARE(first.value("address").toString(), u"http://h/caf%C3%A9"_s);
    QCOMPARE(first.value("repeats").toInt(), 2);
    // The status is a string even for a code, as it can also hold a text such as "Timed out".
    QCOMPARE(first.value("status").toString(), u"200"_s);
    // Valid UTF-8 survives in the string itself, so no Base64 is written beside it.
    QVERIFY(!first.contains("hyperlinkBase64"));

    const QJsonObject second = array.at(1).toObject();
    QCOMPARE(second.value("hyperlink").toString().toUtf8(), "/\"quoted\"\\\t\x01"_ba);
    // Not checked yet means null, not a missing member, for which isNull() would be false.
    QVERIFY(second.value("status").isNull());

    // Invalid bytes cannot stand in a JSON string, so hyperlink and address each get a Base64
    // member of their own that gives them back exactly.
    const QJsonObject third = array.at(2).toObject();
    QCOMPARE(QByteArray::fromBase64(third.value("hyperlinkBase64").toString().toLatin1()),
             "/\xff\xfe"_ba);
    QCOMPARE(QByteArray::fromBase64(third.value("addressBase64").toString().toLatin1()),
             "javascript:\xe9"_ba);
    // The string for reading replaces each of the two bad bytes with U+FFFD, so it alone would not
    // be enough to recover the hyperlink.
    QCOMPARE(third.value("hyperlink").toString(), u"/\uFFFD\uFFFD"_s);

    // The first row has 2 repeats, but without the flag the member is left out and not set to
    // null.
    QVERIFY(!QJsonDocument::fromJson(links::jsonText(rows, false))
                 .array()
                 .at(0)
                 .toObject()
                 .contains("repeats"));
    // Without rows both brackets keep their lines, so the result is still a valid array, though an
    // empty one.
    QCOMPARE(links::jsonText({}, false), "[\n]\n"_ba);
}

// The command line's objects and the export's are written by one function:
// the columns asked for, a byte-order mark kept in the string of valid UTF-8.
void TestLinkWriters::jsonObjectColumns_data()
{
    QTest::addColumn<links::OutputRow>("row");
    QTest::addColumn<bool>("repeats");
    QTest::addColumn<bool>("status");
    QTest::addColumn<QByteArray>("object");
    const links::OutputRow row{"/a", "http://h/a", 2, answered(200)};
    QTest::newRow("hyperlink and address alone")
        << row << false << false << R"({"hyperlink":"/a","address":"http://h/a"})"_ba;
    // Asking for the status brings four members at once: status, class, firstStatus and
    // finalAddress, the last two null when there was no redirect.
    QTest::newRow("with its status")
        << row << false << true
        << R"({"hyperlink":"/a","address":"http://h/a","status":"200","class":"ok",)"
           R"("firstStatus":null,"finalAddress":null})"_ba;
    QTest::newRow("with its repeats and status")
        << row << true << true
        << R"({"hyperlink":"/a","address":"http://h/a","repeats":2,"status":"200","class":"ok",)"
           R"("firstStatus":null,"finalAddress":null})"_ba;
    // All four members are written with null, so a reader finds the same keys whether a check has
    // run or not.
    QTest::newRow("a status not yet known is null")
        << links::OutputRow{"/a", "http://h/a", 0, std::nullopt} << false << true
        << R"({"hyperlink":"/a","address":"http://h/a","status":null,"class":null,)"
           R"("firstStatus":null,"finalAddress":null})"_ba;
    // The final status is the string "200", while the first is the number 301.
    QTest::newRow("redirected: the first code and where it ended")
        << links::OutputRow{"/old", "http://h/old", 0, redirected(301, 200, "https://h/new")}
        << false << true
        << R"({"hyperlink":"/old","address":"http://h/old","status":"200","class":"redirected",)"
           R"("firstStatus":301,"finalAddress":"https://h/new"})"_ba;
    // The final 404 decides the class here, whatever the 302 before it, and the final address is
    // given nevertheless. Its E9 byte is no UTF-8, so the string shows U+FFFD and a Base64 member
    // follows with the ten bytes as they were.
    QTest::newRow("a temporary redirect is OK, and still says where it ended")
        << links::OutputRow{"/t", "http://h/t", 0, redirected(302, 404, "http://h/\xe9")} << false
        << true
        << "{\"hyperlink\":\"/t\",\"address\":\"http://h/t\",\"status\":\"404\","
           "\"class\":\"broken\",\"firstStatus\":302,\"finalAddress\":\"http://h/\xef\xbf\xbd\","
           "\"finalAddressBase64\":\"aHR0cDovL2gv6Q==\"}"_ba;
    // The mark's three bytes are valid UTF-8, so they stay in the string and call for no Base64.
    // The result is one of not checked, which is written as a text and not as null.
    QTest::newRow("a byte-order mark is UTF-8 like any other")
        << links::OutputRow{"\xef\xbb\xbf/a", "http://h/%EF%BB%BF/a", 0,
                            links::CheckResult::notChecked()}
        << false << true
        << "{\"hyperlink\":\"\xef\xbb\xbf/a\",\"address\":\"http://h/%EF%BB%BF/a\","
           "\"status\":\"Not checked\",\"class\":\"not-checked\",\"firstStatus\":null,"
           "\"finalAddress\":null}"_ba;
    // The mark is kept, the lone E9 becomes U+FFFD, and the Base64 holds all four bytes. The false
    // at the end of the row makes the address null and not an empty string.
    QTest::newRow("a byte-order mark before bytes that are no UTF-8 stays in the text")
        << links::OutputRow{"\xef\xbb\xbf\xe9", "", 0, std::nullopt, false} << false << false
        << "{\"hyperlink\":\"\xef\xbb\xbf\xef\xbf\xbd\",\"hyperlinkBase64\":\"77u/6Q==\","
           "\"address\":null}"_ba;
}

void TestLinkWriters::jsonObjectColumns()
{
    QFETCH(links::OutputRow, row);
    QFETCH(bool, repeats);
    QFETCH(bool, status);
    QFETCH(QByteArray, object);
    // The opening bracket shows that the object is appended and that no comma or line break is put
    // before or after it; these are left to the caller.
    QByteArray json = "[";
    links::appendJsonObject(json, row, {repeats, status});
    QCOMPARE(json, "[" + object);
    QJsonParseError error;
    // Parses the expected text, which the comparison above has shown equal to the one written; the
    // buffer itself starts with an unclosed bracket and would not parse.
    QJsonDocument::fromJson(object, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
}

// A hyperlink that holds no address gives none to copy or export.
void TestLinkWriters::rowsNotResolved()
{
    // Two opposite cases: "= " has no address at all, while the empty hyperlink does have one. An
    // empty hyperlink must therefore not be taken for one without an address.
    const QList<links::OutputRow> out = {
        links::outputRow(links::makeUnresolvedRow("= ")),
        links::outputRow(links::makeRow("", "http://www.example.com/dir/page.html"))};
    // Both lines keep their four tabs, so the columns stay in place whichever field is empty.
    QCOMPARE(links::copyText(out), "= \t\t\t\t\n\thttp://www.example.com/dir/page.html\t\t\t\n"_ba);
    QCOMPARE(links::csvText(out, false),
             "Hyperlink,Address,Status,Class,Final address\r\n= ,,,,\r\n"
             ",http://www.example.com/dir/page.html,,,\r\n"_ba);
    const QJsonArray array = QJsonDocument::fromJson(links::jsonText(out, false)).array();
    QCOMPARE(array.size(), 2);
    // Null tells a missing address from an empty one, a difference that the copy and the CSV
    // cannot show.
    QVERIFY(array.at(0).toObject().value("address").isNull());
    QCOMPARE(array.at(1).toObject().value("address").toString(),
             u"http://www.example.com/dir/page.html"_s);
}

// Each class in the exports: the status column as the window shows it ("301
// → 200"), the class's word, and the final address of a redirect alone.
void TestLinkWriters::checkColumns_data()
{
    QTest::addColumn<links::CheckResult>("check");
    QTest::addColumn<QByteArray>("csv"); // the check's three fields
    // The comma at the end belongs to the value: it separates the empty final address.
    QTest::newRow("OK") << answered(200) << "200,OK,"_ba;
    // A 307 leaves the class at OK and still shows both codes and the final address; the 301 in
    // the next row turns it into Redirected.
    QTest::newRow("temporary redirect: OK, where it ended")
        << redirected(307, 200, "http://h/t") << "307 \xe2\x86\x92 200,OK,http://h/t"_ba;
    // The comma in the final address makes it a quoted field, as with the hyperlink.
    QTest::newRow("permanent redirect") << redirected(301, 200, "http://h/a,b")
                                        << "301 \xe2\x86\x92 200,Redirected,\"http://h/a,b\""_ba;
    // 401 and 429 are warnings, while 410 and 503 below are broken, so the hundreds of a code do
    // not decide the class.
    QTest::newRow("401") << answered(401) << "401,Warning,"_ba;
    QTest::newRow("429 after its tries") << answered(429) << "429,Warning,"_ba;
    QTest::newRow("fragment missing") << fragmentMissing() << "200,Fragment missing,"_ba;
    QTest::newRow("410") << answered(410) << "410,Broken,"_ba;
    QTest::newRow("503") << answered(503) << "503,Broken,"_ba;
    QTest::newRow("no host") << failed(u"Host not found"_s) << "Host not found,Broken,"_ba;
    // A result of not checked fills both status and class, whereas a row without any result leaves
    // these fields empty.
    QTest::newRow("not checked") << links::CheckResult::notChecked()
                                 << "Not checked,Not checked,"_ba;
}

void TestLinkWriters::checkColumns()
{
    QFETCH(links::CheckResult, check);
    QFETCH(QByteArray, csv);
    // The repeats are 0 and not asked for, so they play no part in either output.
    const QList<links::OutputRow> rows = {{"/x", "http://h/x", 0, check}};
    QCOMPARE(links::csvText(rows, false),
             "Hyperlink,Address,Status,Class,Final address\r\n/x,http://h/x,"_ba + csv + "\r\n");
    const QJsonObject object =
        QJsonDocument::fromJson(links::jsonText(rows, false)).array().at(0).toObject();
    // JSON carries the word from className(), such as "redirected", not the wording in the CSV's
    // class column.
    QCOMPARE(object.value("class").toString().toUtf8(), links::className(check.checkClass()));
    // The status in JSON is the final code alone; "301 → 200" is made up for the CSV and the copy,
    // while JSON gives the first code in a member of its own.
    QCOMPARE(object.value("status").toString(), links::statusText(check.status, check.failure));
    // toInt() makes 0 of a null, so results without a redirect pass as long as their firstStatus
    // is 0. In the same way toString() below gives an empty text for a null final address.
    QCOMPARE(object.value("firstStatus").toInt(), check.firstStatus);
    QCOMPARE(object.value("finalAddress").toString().toUtf8(), check.finalAddress);
}

// Runs without any application object, which is enough because the tests just call functions and
// compare texts; one that needs an event loop would need another main macro.
QTEST_APPLESS_MAIN(TestLinkWriters)
#include "tst_linkwriters.moc"
