/*
 * Runs finds through the real window against two local HTTP servers and compares, byte for byte,
 * what each one leaves behind. An address goes into the box and a button or key starts the find;
 * the page comes in through the client's signals. The test then reads the counter file, the
 * numbered link file, the report, the address list and the status panels. Handlers that a test
 * connects to the client run after the window's own, so they see the state the window has just
 * set. Endings that store nothing, such as an empty page or a cancel, are checked by the absence
 * of files and list entries.
 */
#include "net/httpclient.h"
#include "widgets/messagebox.h"
#include "widgets/mousepointer.h"
#include "widgets/statusbar.h"
#include "widgets/textbox.h"
#include "widgets/toolbar.h"
#include "retrieval/counterfile.h"
#include "shell/mainwindow.h"
#include "support/faultserver.h"
#include "support/folderfiles.h"
#include "support/nginxfixture.h"
#include "support/referencescan.h"
#include "support/testfiles.h"
#include "support/windowdriver.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Start of every normal report. The expected texts add a line break, the address and two more line
// breaks, and then a line break before each link, so a report does not end in one when it has
// links.
const QByteArray kHeading = "The following hyperlinks were found at";

// A page of exactly size bytes holding the given anchors.
QByteArray pageOfSize(qsizetype size, const QByteArray &anchors)
{
    QByteArray page = "<html><body>" + anchors;
    const QByteArray tail = "</body></html>";
    // The padding makes up the exact size: for 29999 bytes with the 16-byte "small" anchor, 12 +
    // 16 bytes stand before it and 14 after, which leaves 29957 dots. The anchors must leave room
    // for it; with a negative count nothing is padded and the page comes out longer than asked.
    page += QByteArray(size - page.size() - tail.size(), '.');
    page += tail;
    return page;
}

// The shared window driver; its report box is the one these tests read.
struct Fixture : WindowDriver
{
    TextBox *report() { return reportBox(); }
};

} // namespace

// Both servers run for the whole class, while a test builds a Fixture of its own with a new
// folder. That is why the first find in nearly every test is expected to take number 1, and why a
// test sets its routes on the fault server before using them.
class TestFind : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void firstFindNumbersOneAndReports();
    void linkFileStandsWhenTheConnectionCloses_data();
    void linkFileStandsWhenTheConnectionCloses();
    void counterNumbersTheLinkFile_data();
    void counterNumbersTheLinkFile();
    void pageWithoutLinksLeavesAnEmptyLinkFile();
    void bigPagesGetTheMessage_data();
    void bigPagesGetTheMessage();
    void redirectRecordsTheFinalAddressOnce();
    void reportShowsTheAddressAsTyped();

    void enterFindsWithAnyModifier_data();
    void enterFindsWithAnyModifier();
    void otherKeysDoNothing();

    void markerSplitAcrossChunks();
    void emptyBodyTakesNoNumber();
    void cancelMidBodyLeavesNoTrace();
    void errorPageIsReportedLikeAnyPage();
    void pointerAndPanelsFollowTheConnection();
    void unwritableFilesStillShowTheReport_data();
    void unwritableFilesStillShowTheReport();
    void nextFindWorksAfterAFailure();
    void typingDuringAFindIsKept();
    void passwordNeverShown();

private:
    NginxFixture m_nginx;
    FaultHttpServer m_faults;
};

void TestFind::initTestCase()
{
    QVERIFY2(m_nginx.start(), qPrintable(m_nginx.error()));
    // One link in each form the scan has to take: in double quotes, bare with the tag in capitals,
    // and in single quotes. The first loses its quotes in the link file and the report; the single
    // quotes are kept as part of the link.
    QVERIFY(m_nginx.writeFile("links.html", "<a href=\"http://www.example.org/\">x</a>"
                                            "<A HREF=/About.html>about</A>"
                                            "<a href='single'>s</a>"));
    QVERIFY(m_nginx.writeFile("plain.html", "<html><body>No links at all.</body></html>"));
    QVERIFY(m_nginx.writeFile("page.html", "<a href=\"one\">1</a>"));
    QVERIFY(m_nginx.writeFile("Docs/Page.HTML", "<a href=\"capitals\">1</a>"));
    QVERIFY(m_nginx.writeFile("p29999.html", pageOfSize(29999, "<a href=\"small\">")));
    QVERIFY(m_nginx.writeFile("p30000.html", pageOfSize(30000, "<a href=\"big\">")));
    QVERIFY(m_faults.listen());
}

void TestFind::cleanupTestCase()
{
    m_nginx.stop();
}

void TestFind::firstFindNumbersOneAndReports()
{
    Fixture f;
    // With no counter file the numbering starts at 1, so the folder has to be empty of one before
    // the find.
    QVERIFY(!QFile::exists(f.file("data.dat")));
    const QString address = m_nginx.url("/links.html");
    QVERIFY(f.find(address));

    // These bytes are a space, the digit 1, a space, a carriage return and a line feed: the form
    // in which the counter is stored.
    QCOMPARE(readFile(f.file("data.dat")), QByteArray("\x20\x31\x20\x0d\x0a"));
    // A link file record has a line break before and after its link, so two neighbouring links
    // stand with an empty line between them. The report below puts only the break in front.
    QCOMPARE(readFile(f.file("1qvn.htm")),
             QByteArray("\r\nhttp://www.example.org/\r\n\r\n/About.html\r\n\r\n'single'\r\n"));
    QCOMPARE(f.report()->text(), kHeading + "\r\n" + address.toLatin1() + "\r\n\r\n"
                                     + "\r\nhttp://www.example.org/\r\n/About.html\r\n'single'");
    QCOMPARE(f.address()->currentText(), address);
    QCOMPARE(f.address()->count(), 1);
    QCOMPARE(f.address()->itemText(0), address);
    QCOMPARE(f.status()->panelText(3), QString());
    QCOMPARE(mousepointer::current(), int(mousepointer::Default));
    QVERIFY(f.messages.isEmpty());
}

void TestFind::linkFileStandsWhenTheConnectionCloses_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::newRow("a small page") << linkPage(2000, "small");
    // Its last batches are still being scanned on their thread as it ends.
    QTest::newRow("a page of 6 MB") << linkPage(6 << 20, "large");
}

// The link file, numbered, and the report are there by the time the
// connection's close shows, though the link file is placed off the window's
// thread.
void TestFind::linkFileStandsWhenTheConnectionCloses()
{
    QFETCH(QByteArray, page);
    m_faults.route("/closing", FaultResponse::ok(page));
    Fixture f;
    // The handler only takes copies, and the checks come after the find. A failed QCOMPARE inside
    // the lambda would return from the lambda alone and let the test run on.
    QByteArray linkFileAtClose;
    QByteArray counterAtClose;
    QByteArray reportAtClose;
    QObject::connect(f.http(), &HttpClient::StateChanged, &f.window, [&](short state) {
        // Earlier states are passed over, since the files and the report are promised only by the
        // time the connection shows as closed. Reading them after the find instead would not show
        // whether they were already there at that moment.
        if (state != HttpClient::Disconnected)
            return;
        linkFileAtClose = readFile(f.file("1qvn.htm"));
        counterAtClose = readFile(f.file("data.dat"));
        reportAtClose = f.report()->text();
    });
    const QString address = m_faults.url("/closing");
    QVERIFY(f.find(address));
    QVERIFY(linkFileAtClose == referencescan::linkFileRecords(page));
    QCOMPARE(counterAtClose, counterLine(1));
    // The same limit as in bigPagesGetTheMessage: the 2000-byte page gets the full report, the 6
    // MB page the message. Only the start of the message is compared here.
    if (page.size() < 30000)
        QCOMPARE(reportAtClose, kHeading + "\r\n" + address.toLatin1() + "\r\n\r\n"
                                    + referencescan::reportLines(page));
    else
        QVERIFY(reportAtClose.startsWith(" File too big to open saved as "));
    QVERIFY(f.messages.isEmpty());
}

void TestFind::counterNumbersTheLinkFile_data()
{
    QTest::addColumn<QByteArray>("counter");
    QTest::addColumn<int>("number"); // the number the counter gives
    QTest::newRow("41 alone") << QByteArray("41") << 42;
    QTest::newRow("41 printed") << QByteArray(" 41 \r\n") << 42;
    QTest::newRow("41 and letters") << QByteArray("41abc") << 42;
    QTest::newRow("not a number") << QByteArray("abc") << 1;
    // The value is rounded to a whole number first, halves going to the even neighbour, and then
    // raised by one: 7.5 becomes 8 and gives 9, while 6.5 becomes 6 and gives 7. Text without a
    // leading number counts as 0 and gives 1.
    QTest::newRow("7.5 rounds up") << QByteArray("7.5") << 9;
    QTest::newRow("6.5 rounds down") << QByteArray("6.5") << 7;
    QTest::newRow("negative") << QByteArray("-5 \r\n") << -4;
}

// The counter gives the number; a link file already standing under it (a
// damaged or older counter) is kept, and the find takes the next free number.
void TestFind::counterNumbersTheLinkFile()
{
    QFETCH(QByteArray, counter);
    QFETCH(int, number);
    const QString given = QStringLiteral("%1qvn.htm").arg(number);
    const QString taken = QStringLiteral("%1qvn.htm").arg(number + 1);

    Fixture f;
    QVERIFY(writeFile(f.file("data.dat"), counter));
    QVERIFY(f.find(m_nginx.url("/page.html")));
    QCOMPARE(readFile(f.file("data.dat")), counterfile::formatValue(number));
    QCOMPARE(readFile(f.file(given)), QByteArray("\r\none\r\n"));

    // Putting the old counter back makes the second find meet a number already in use. With 41,
    // the first find wrote 42qvn.htm; the second is given 42 again, finds that file standing and
    // takes 43, and the counter must then say 43.
    QVERIFY(writeFile(f.file("data.dat"), counter));
    QVERIFY(f.find(m_nginx.url("/page.html")));
    QCOMPARE(readFile(f.file("data.dat")), counterfile::formatValue(number + 1));
    QCOMPARE(readFile(f.file(given)), QByteArray("\r\none\r\n"));
    QCOMPARE(readFile(f.file(taken)), QByteArray("\r\none\r\n"));
    QVERIFY(f.messages.isEmpty());
}

void TestFind::pageWithoutLinksLeavesAnEmptyLinkFile()
{
    Fixture f;
    const QString address = m_nginx.url("/plain.html");
    QVERIFY(f.find(address));
    // An absent file reads as "<missing>", so comparing with an empty array also proves that the
    // link file was created. A page without links still takes a number.
    QCOMPARE(readFile(f.file("1qvn.htm")), QByteArray());
    QCOMPARE(f.report()->text(), kHeading + "\r\n" + address.toLatin1() + "\r\n\r\n");
}

void TestFind::bigPagesGetTheMessage_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("message");
    // The two pages lie on either side of the limit: 29999 bytes is the largest page reported in
    // full, and 30000 is the first that gets the message.
    QTest::newRow("29999 bytes") << "/p29999.html" << false;
    QTest::newRow("30000 bytes") << "/p30000.html" << true;
}

void TestFind::bigPagesGetTheMessage()
{
    QFETCH(QString, page);
    QFETCH(bool, message);
    Fixture f;
    const QString address = m_nginx.url(page);
    QVERIFY(f.find(address));
    const QString linkFile = QDir::toNativeSeparators(f.file("1qvn.htm"));
    if (message) {
        QCOMPARE(f.report()->text(), " File too big to open saved as " + linkFile.toUtf8()
                                         + "\r\n You can view it with Wordpad, or your browser");
        // Size changes only what the report box shows; the links of a big page are stored like
        // those of a small one.
        QCOMPARE(readFile(f.file("1qvn.htm")), QByteArray("\r\nbig\r\n"));
    } else {
        QCOMPARE(f.report()->text(), kHeading + "\r\n" + address.toLatin1() + "\r\n\r\n\r\nsmall");
        QCOMPARE(readFile(f.file("1qvn.htm")), QByteArray("\r\nsmall\r\n"));
    }
}

void TestFind::redirectRecordsTheFinalAddressOnce()
{
    Fixture f;
    const QString moved = m_nginx.url("/moved/page.html");
    const QString final = m_nginx.url("/page.html");
    QVERIFY(f.find(moved));
    // The report names the address as typed; the box then shows where the page was.
    QVERIFY(f.report()->text().startsWith(kHeading + "\r\n" + moved.toLatin1() + "\r\n"));
    QCOMPARE(f.address()->currentText(), final);
    QCOMPARE(f.address()->count(), 1);

    // Fetching by the old address again, and then by the final one, ends at the same page each
    // time, so the list must stay at one entry. The counter still rises with each find, which
    // gives 3 at the end.
    QVERIFY(f.find(moved));
    QCOMPARE(f.address()->count(), 1);
    QVERIFY(f.find(final));
    QCOMPARE(f.address()->count(), 1);
    QCOMPARE(readFile(f.file("data.dat")), QByteArray(" 3 \r\n"));
}

void TestFind::reportShowsTheAddressAsTyped()
{
    Fixture f;
    // No scheme and capitals: the host is lower-cased, the path fetched and reported as typed.
    const QString typed = QStringLiteral("LocalHost:%1/Docs/Page.HTML").arg(m_nginx.port());
    QVERIFY(f.find(typed));
    QCOMPARE(f.report()->text(), kHeading + "\r\nlocalhost:" + QByteArray::number(m_nginx.port())
                                     + "/Docs/Page.HTML\r\n\r\n\r\ncapitals");
    // The box shows the full address that was fetched, scheme included, where the report above has
    // none because none was typed.
    QCOMPARE(f.address()->currentText(),
             QStringLiteral("http://localhost:%1/Docs/Page.HTML").arg(m_nginx.port()));
}

void TestFind::enterFindsWithAnyModifier_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
    // A key press from the keypad carries the keypad modifier in Qt, so this row sends it as a
    // real keyboard would.
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier);
    QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier);
    QTest::newRow("Alt+Enter") << int(Qt::Key_Return) << int(Qt::AltModifier);
    QTest::newRow("Ctrl+Alt+Shift+Enter")
        << int(Qt::Key_Return) << int(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
}

void TestFind::enterFindsWithAnyModifier()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Fixture f;
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    f.address()->setEditText(m_nginx.url("/page.html"));
    // The key press alone starts this find, in place of the toolbar button.
    QVERIFY(f.startAndWait([&] {
        QTest::keyClick(f.address()->lineEdit(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    }));
    QCOMPARE(readFile(f.file("1qvn.htm")), QByteArray("\r\none\r\n"));
    // The combo box added nothing of its own: only the fetched address.
    QCOMPARE(f.address()->count(), 1);
}

void TestFind::otherKeysDoNothing()
{
    Fixture f;
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    // The server's record of requests outlasts a single test, so it is cleared before the hits are
    // counted below.
    m_faults.clearRecord();
    f.address()->setEditText(m_faults.url("/never"));
    QSignalSpy states(f.http(), &HttpClient::StateChanged);
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Tab, Qt::Key_Escape, Qt::Key_F5, Qt::Key_Down})
        QTest::keyClick(f.address()->lineEdit(), key);
    // Nothing is expected to happen, so there is no event to wait for. The fixed pause gives a
    // find started by mistake the time to change the state or reach the server before the counts
    // are read.
    QTest::qWait(200);
    QCOMPARE(states.count(), 0);
    QCOMPARE(m_faults.hits("/never"), 0);
    QCOMPARE(f.address()->count(), 0);
}

void TestFind::markerSplitAcrossChunks()
{
    Fixture f;
    // The literal is broken where the first piece ends. Pieces of 5, 3 and 7 bytes are "<a hr",
    // "ef=" and "\"split/", so both the marker and the link itself are cut, and the scan must
    // carry its state from one chunk to the next.
    const QByteArray body = "<a hr"
                            "ef=\"split/link\">x</a><a href=\"two\">";
    m_faults.route("/split",
                   FaultResponse()
                       .send(FaultResponse::head(
                           200, "OK", {{"Content-Length", QByteArray::number(body.size())}}))
                       .sendInPieces(body, {5, 3, 7, 1}, 20));
    QVERIFY(f.find(m_faults.url("/split")));
    QCOMPARE(readFile(f.file("1qvn.htm")), QByteArray("\r\nsplit/link\r\n\r\ntwo\r\n"));
}

void TestFind::emptyBodyTakesNoNumber()
{
    Fixture f;
    f.report()->setText("the user's own notes");
    m_faults.route("/empty", FaultResponse::ok(QByteArray()));
    const QString address = m_faults.url("/empty");
    QVERIFY(f.find(address));
    // An empty body must leave no counter file either, or the next find would skip a number. The
    // address stays in the box as typed but does not join the list.
    QVERIFY(!QFile::exists(f.file("data.dat")));
    QCOMPARE(QDir(f.folder.path()).entryList(QDir::Files), QStringList());
    QCOMPARE(f.address()->count(), 0);
    QCOMPARE(f.address()->currentText(), address);
    QCOMPARE(f.status()->panelText(3), QString());
}

void TestFind::cancelMidBodyLeavesNoTrace()
{
    Fixture f;
    m_faults.route("/endless", FaultResponse::endless());
    bool cancelled = false;
    QObject::connect(f.http(), &HttpClient::DocOutput, &f.window, [&](HttpDocOutput &doc) {
        // Cancel once some data has come, from inside the client's event.
        if (doc.State() == HttpDocument::Data && !cancelled && doc.BytesTransferred() > 100000) {
            // Set before the click is queued, so that further data arriving in the meantime does
            // not queue a second one. The zero timer presses the button from the event loop, after
            // this handler has returned.
            cancelled = true;
            QTimer::singleShot(0, &f.window, [&] { f.button(2)->trigger(); });
        }
    });
    // A true result means that the find came to an end, not that it stored anything. The flag
    // checked next shows that it ended by the cancel.
    QVERIFY(f.find(m_faults.url("/endless")));
    QVERIFY(cancelled);
    QCOMPARE(QDir(f.folder.path()).entryList(QDir::Files), QStringList());
    QCOMPARE(f.status()->panelText(3), QString());
    QCOMPARE(mousepointer::current(), int(mousepointer::Default));
    QCOMPARE(f.address()->count(), 0);
}

void TestFind::errorPageIsReportedLikeAnyPage()
{
    Fixture f;
    m_faults.route("/gone", FaultResponse::status(404, "Not Found", "<a href=\"/home\">home</a>"));
    QVERIFY(f.find(m_faults.url("/gone")));
    QCOMPARE(readFile(f.file("1qvn.htm")), QByteArray("\r\n/home\r\n"));
    // The address line ends in two line breaks and the link brings a third, so this ending also
    // shows that /home is the only link reported.
    QVERIFY(f.report()->text().endsWith("\r\n\r\n\r\n/home"));
}

void TestFind::pointerAndPanelsFollowTheConnection()
{
    Fixture f;
    QList<int> pointers;
    QStringList panel1;
    QObject::connect(f.http(), &HttpClient::StateChanged, &f.window, [&](short) {
        pointers << mousepointer::current();
        panel1 << f.status()->panelText(1);
    });
    QStringList progress;
    QObject::connect(f.http(), &HttpClient::DocOutput, &f.window, [&](HttpDocOutput &doc) {
        if (doc.State() == HttpDocument::Data)
            progress << f.status()->panelText(3);
    });
    const QByteArray body(3000, 'x');
    m_faults.route("/slow", FaultResponse()
                                .send(FaultResponse::head(200, "OK", {{"Content-Length", "3000"}}))
                                .sendInPieces(body, {1000}, 30));
    QVERIFY(f.find(m_faults.url("/slow")));

    // At least one state while the find runs and the closing one are needed, or the loop below
    // would have nothing to check.
    QVERIFY(pointers.size() >= 2);
    // The window's handler runs first, so each entry shows the state just set.
    QCOMPARE(pointers.last(), int(mousepointer::Default));
    for (int i = 0; i + 1 < pointers.size(); ++i)
        QCOMPARE(pointers.at(i), int(mousepointer::Hourglass));
    QCOMPARE(panel1.last(), f.http()->StateString());
    QCOMPARE(f.status()->panelText(2), f.http()->ProtocolStateString());
    // Without this check the loop would pass when no progress had been shown at all. The count of
    // bytes so far depends on how the data arrives, so the pattern fixes only the total of 3000.
    QVERIFY(!progress.isEmpty());
    for (const QString &text : progress)
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^Getting Doc\\.\\.\\. \\[\\d+\\] of \\[3000\\]$"))
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));
}

void TestFind::unwritableFilesStillShowTheReport_data()
{
    QTest::addColumn<QString>("blocked"); // made a folder, so it cannot be written as a file
    QTest::addColumn<QByteArray>("counterAfter");
    // (A folder under a link file's name is passed over for the next number;
    // a link file that fails as it is written is in tst_diskfaults.)
    QTest::newRow("counter file") << "data.dat" << QByteArray("<missing>");
}

void TestFind::unwritableFilesStillShowTheReport()
{
    QFETCH(QString, blocked);
    QFETCH(QByteArray, counterAfter);
    Fixture f;
    QVERIFY(QDir(f.folder.path()).mkdir(blocked));
    // A big page too: its report must not point at a link file that was never written.
    const QString address = m_nginx.url("/p30000.html");
    QVERIFY(f.find(address));
    // The message box may come up only after the find has ended, so the check is repeated until
    // the message is there.
    QTRY_COMPARE(f.messages.size(), 1);
    QVERIFY2(f.messages.first().contains(QDir::toNativeSeparators(f.file(blocked))),
             qPrintable(f.messages.first()));
    // This page has 30000 bytes and would normally get the message naming its link file. Without a
    // number there is no such file, so the links themselves are shown whatever the size.
    QCOMPARE(f.report()->text(), kHeading + "\r\n" + address.toLatin1() + "\r\n\r\n\r\nbig");
    QVERIFY(QFileInfo(f.file(blocked)).isDir());
    QCOMPARE(readFile(f.file("data.dat")), counterAfter);
    QCOMPARE(f.address()->currentText(), address);
    QCOMPARE(f.address()->count(), 1);
}

void TestFind::nextFindWorksAfterAFailure()
{
    Fixture f;
    // The counter is used up at 32767 and has no next number to give. The find must show one
    // message, leave the counter's bytes as they were and still report the links.
    QVERIFY(writeFile(f.file("data.dat"), "32767"));
    QVERIFY(f.find(m_nginx.url("/page.html")));
    QTRY_COMPARE(f.messages.size(), 1);
    QCOMPARE(readFile(f.file("data.dat")), QByteArray("32767"));
    QVERIFY(f.report()->text().endsWith("\r\none"));

    QVERIFY(writeFile(f.file("data.dat"), " 5 \r\n"));
    QVERIFY(f.find(m_nginx.url("/page.html")));
    QCOMPARE(readFile(f.file("6qvn.htm")), QByteArray("\r\none\r\n"));
    // Still the one message from the first find: the second, given 5 and storing under 6, must not
    // add another or be held back by the earlier failure.
    QCOMPARE(f.messages.size(), 1);
}

// The report names the address as it stood when Find was pressed; what the
// user types meanwhile stays in the box, and the fetched address still joins
// the list.
void TestFind::typingDuringAFindIsKept()
{
    Fixture f;
    const QByteArray body = "<a href=\"slow\">x</a>";
    // The 20-byte body goes out in pieces of four with pauses between them, so the page is still
    // arriving when the timer below changes the box, 200 ms after Find is pressed.
    m_faults.route("/slow",
                   FaultResponse()
                       .send(FaultResponse::head(
                           200, "OK", {{"Content-Length", QByteArray::number(body.size())}}))
                       .sendInPieces(body, {4}, 150));
    const QString typed = m_faults.url("/slow");
    QVERIFY(f.startAndWait([&] {
        f.address()->setEditText(typed);
        f.button(1)->trigger();
        QTimer::singleShot(200, &f.window, [&] { f.address()->setEditText("Next One.html"); });
    }));
    QCOMPARE(f.report()->text(), kHeading + "\r\n" + typed.toLatin1() + "\r\n\r\n\r\nslow");
    QCOMPARE(f.address()->currentText(), QStringLiteral("Next One.html"));
    QCOMPARE(f.address()->count(), 1);
    // The list takes the fetched address even though the box no longer shows it, and the text
    // typed meanwhile does not join the list.
    QCOMPARE(f.address()->itemText(0), typed);
}

// A redirect to an address with a password: the box and its list show the
// address without it.
void TestFind::passwordNeverShown()
{
    Fixture f;
    const QString target = m_faults.url("/private").replace("http://", "http://user:secret@");
    m_faults.route("/to-private", FaultResponse::redirect(302, target.toLatin1()));
    m_faults.route("/private", FaultResponse::ok("<a href=\"inside\">"));
    QVERIFY(f.find(m_faults.url("/to-private")));
    // The stored link proves that the redirect was followed to its target, so the address checks
    // below are about the page really fetched.
    QCOMPARE(readFile(f.file("1qvn.htm")), QByteArray("\r\ninside\r\n"));
    // Only the password is dropped; the user name stays in the address shown.
    const QString shown = m_faults.url("/private").replace("http://", "http://user@");
    QCOMPARE(f.address()->currentText(), shown);
    QCOMPARE(f.address()->count(), 1);
    QCOMPARE(f.address()->itemText(0), shown);
    QVERIFY(!f.report()->text().contains("secret"));
}

QTEST_MAIN(TestFind)
#include "tst_find.moc"
