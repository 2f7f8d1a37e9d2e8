/*
 * Drives the Links window from outside, by key presses, clicks and a local HTTP server, and
 * compares what its table, labels, clipboard, exported files and check store then hold. Most tests
 * build a Fixture, which finds a page from that server, opens the window with Ctrl+L and waits
 * until it is idle; a few build the window directly on a temporary folder. Loading, filtering,
 * exporting and checking end through the event loop, so each such step is followed by a wait
 * before the table is read. The free helpers read columns as shown, answer file dialogs and write
 * link files by hand. The dialog answerer is shared by the whole process and is reset after each
 * test.
 */
#include "links/checkrecorder.h"
#include "links/checkstore.h"
#include "links/linkcheck.h"
#include "shell/linkswindow.h"
#include "shell/linktablemodel.h"
#include "retrieval/folderfiles.h"
#include "shell/mainwindow.h"
#include "support/checkhelpers.h"
#include "support/faultserver.h"
#include "support/filedialogdriver.h"
#include "support/messageboxes.h"
#include "support/windowdriver.h"
#include "text/displaytext.h"
#include "text/tsv.h"
#include "widgets/commondialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The page every find here fetches, from /dir/page.html: the forms a page
// writes its hyperlinks in, a repeat and a byte that is no UTF-8.
const QByteArray kPage = "<html><head><title>t</title></head><body>\n"
                         "<a href=\"/a.html\">A</a>\n"
                         "<a href=\"b.html\">B</a>\n"
                         "<a href=\"/a.html\">A again</a>\n"
                         "<a href=\"http://other.example/x\">X</a>\n"
                         "<a href=\"mailto:someone@example.com\">M</a>\n"
                         "<a href=\"javascript:alert(1)\">J</a>\n"
                         "<a href=\"/caf\xe9, \"\">Latin-1</a>\n"
                         "</body></html>\n";

// The hyperlinks as the link file keeps them, in page order.
const QList<QByteArray> kFound = {"/a.html",
                                  "b.html",
                                  "/a.html",
                                  "http://other.example/x",
                                  "mailto:someone@example.com",
                                  "javascript:alert(1)",
                                  "/caf\xe9, "};

// Turns the event loop until the window is idle and gives false after 20 seconds. It sees only the
// present state: where the work starts by a later event, wait for a sign of that work first, or an
// idle window passes at once. A running check is awaited by its button instead.
bool settle(LinksWindow *links)
{
    return QTest::qWaitFor([links] { return !links->isBusy(); }, 20000);
}

// A server for Check: 200, 404, one that refuses HEAD but answers GET, one
// that never answers; and a page that links to them, to a mailto and a
// javascript address, and once with a hyperlink that holds no address.
void routeCheckedPages(FaultHttpServer &server)
{
    // Eight hyperlinks, but four distinct web addresses: "../ok" on a page under /check/ resolves
    // to /ok, the same as the first. The spaces round the equals sign in the last one make its
    // value "= ", which the tests expect to have no address.
    server.route("/check/page.html",
                 FaultResponse::ok(
                     "<a href=\"/ok\">1</a><a href=\"/missing\">2</a>"
                     "<a href=\"/nohead\">3</a><a href=\"/never\">4</a>"
                     "<a href=\"mailto:x@example.com\">5</a><a href=\"../ok\">6</a>"
                     "<a href=\"javascript:void(0)\">7</a><a href = \"/spaced\">8</a>"));
    // HEAD has a route of its own beside the one without a method, so a test can tell from the
    // server's record which of the two requests the checker sent and whether it went on to GET.
    server.route("HEAD", "/ok", headAnswer(200, "OK"));
    server.route("/ok", FaultResponse::ok("fine"));
    server.route("HEAD", "/missing", headAnswer(404, "Not Found"));
    server.route("/missing", FaultResponse::status(404, "Not Found", "gone"));
    // The 405 is what makes the checker go on to GET, so this address must end as 200 after two
    // requests.
    server.route("HEAD", "/nohead", headAnswer(405, "Method Not Allowed"));
    server.route("/nohead", FaultResponse::ok("fine by GET"));
    // Routed without a method, so the HEAD that comes first stalls as well. The check of this
    // address ends by the checker's limits or by Cancel.
    server.route("/never", FaultResponse().stall());
}

// A window and a server, a find done and the Links window opened as a person would.
struct Fixture : WindowDriver
{
    FaultHttpServer server;
    // Empty until start() has succeeded.
    QString pageAddress;

    // Must come before a find or a call of address(). Tests that need further routes call it
    // themselves, add the routes and then go on with findAndOpen() or openLinks().
    bool start()
    {
        if (!server.listen())
            return false;
        server.route("/dir/page.html", FaultResponse::ok(kPage));
        server.route("/dir/second.html", FaultResponse::ok("<a href=\"/only\">x</a>"));
        pageAddress = server.url("/dir/page.html");
        return true;
    }

    // The absolute address as bytes, the form in which the check store is keyed and files are
    // compared; for table texts the tests turn it back into a QString.
    QByteArray address(const QByteArray &path) const { return server.url(path).toLatin1(); }

    // Ctrl+L on the main window.
    LinksWindow *openLinks()
    {
        window.show();
        // A shortcut reaches only the active window, so the key press has to wait for activation.
        // Without this the press could be lost, and the test would blame the Links window.
        if (!QTest::qWaitForWindowActive(&window))
            return nullptr;
        // Sent to the window's handle and not to a widget, so that the press comes in as one from
        // the window system and passes through the shortcut handling.
        QTest::keyClick(window.windowHandle(), Qt::Key_L, Qt::ControlModifier);
        auto *links = window.findChild<LinksWindow *>(QStringLiteral("frmLinks"));
        if (!links || !QTest::qWaitForWindowExposed(links))
            return nullptr;
        return links;
    }

    // A find of typed, then Ctrl+L and the rows loaded; nullptr and the step
    // that failed in failure otherwise.
    LinksWindow *findAndOpen(const QString &typed)
    {
        // The three steps depend on each other: the window shows the last find, so the find has to
        // end first, and the rows can be read only after settle(). Each step has its own message,
        // since a null pointer alone would not tell which one failed.
        if (!find(typed))
            return fail("the find of " + typed.toUtf8() + " did not end");
        LinksWindow *links = openLinks();
        if (!links)
            return fail("Ctrl+L showed no Links window");
        if (!settle(links))
            return fail("the Links window kept busy");
        return links;
    }

    // start(), then findAndOpen on the page at pageAddress.
    LinksWindow *openOnPage()
    {
        if (!start())
            return fail("the server did not listen");
        return findAndOpen(pageAddress);
    }

    // The same on the page routeCheckedPages serves, checked with short limits.
    LinksWindow *openOnCheckedPage()
    {
        if (!start())
            return fail("the server did not listen");
        routeCheckedPages(server);
        LinksWindow *links = findAndOpen(server.url("/check/page.html"));
        // The checker belongs to the window, so its limits can be set only once the window exists.
        // That is early enough, as a check starts with a click on the button.
        if (links)
            links->checker()->setLimits(shortLimits());
        return links;
    }

    // Kept in the fixture because QVERIFY2 takes a plain char pointer, which has to stay valid
    // while the test reports it.
    QByteArray failure;

private:
    // Gives nullptr so that an opener can note the reason and return in one statement.
    LinksWindow *fail(const QByteArray &why)
    {
        failure = why;
        return nullptr;
    }
};

// Finds a child by object name and type together; a wrong name or a wrong T gives nullptr. Most
// callers use the result unchecked, so renaming a control in the window crashes these tests rather
// than failing them.
template<typename T>
T *control(LinksWindow *links, const char *name)
{
    return links->findChild<T *>(QString::fromLatin1(name));
}

// One column of the table as shown, top to bottom.
QStringList column(LinksWindow *links, const QString &header)
{
    // Read through the view's own model, so that the rows and their order are those a user sees.
    // The column is looked up by its header because positions shift: Repeats is there only while
    // Unique is on.
    QAbstractItemModel *model = control<QTableView>(links, "tblLinks")->model();
    int at = -1;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (model->headerData(c, Qt::Horizontal).toString() == header)
            at = c;
    }
    QStringList values;
    // A missing column comes back as one telling entry instead of an empty list. A comparison then
    // prints the reason, and a test can claim the absence itself by expecting "no column Repeats".
    if (at < 0)
        return {QStringLiteral("no column ") + header};
    for (int r = 0; r < model->rowCount(); ++r)
        values << model->index(r, at).data().toString();
    return values;
}

// Passes the expected bytes through the same conversion the display uses, since a hyperlink such
// as the one with byte E9 has no exact text form.
QStringList displayed(const QList<QByteArray> &bytes)
{
    QStringList out;
    for (const QByteArray &b : bytes)
        out << text::toDisplay(b);
    return out;
}

// Save pressed in the file dialog, on the name its name box holds.
void pressSave(QFileDialog *dialog)
{
    // "buttonBox" is the object name inside Qt's own file dialog, so this works on that dialog and
    // not on a native one.
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    if (buttons && buttons->button(QDialogButtonBox::Save))
        QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
}

// Every file dialog from now on answered with path (none: cancelled).
void answerFileDialogs(const std::optional<QString> &path)
{
    // The path is captured by value, so the caller's string may go away. The answer stays in force
    // until another one is set or cleanup() takes it off.
    CommonDialog::setAnswerer([path](const CommonDialog &, CommonDialog::Mode) { return path; });
}

// An unreadable file gives a marker and not empty bytes, so that a missing file cannot pass for an
// empty one in a comparison.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Replaces whatever the file held before; a short write counts as a failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The whole lines of a file.
QByteArrayList lines(const QByteArray &text)
{
    // What follows the last LF is dropped, be it empty or a line cut short: "a\nb\nc" gives a and
    // b, and "a\nb\n" gives the same. An empty text splits into one empty piece, so the result is
    // an empty list.
    QByteArrayList all = text.split('\n');
    all.removeLast();
    return all;
}

// A link file of `count` records, "/0" to "/<count - 1>".
bool writeLinkFile(const QString &path, int count)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes;
    // Each record has a CRLF on both sides, so two of them read CRLF, /0, CRLF, CRLF, /1, CRLF,
    // with an empty line between the values.
    for (int i = 0; i < count; ++i)
        bytes += "\r\n/" + QByteArray::number(i) + "\r\n";
    return file.write(bytes) == bytes.size();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table of rows for the slot of the same name, which then runs once for each row, and cleanup()
// runs after each of these runs, failed ones included.
class TestLinksWindow : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void menuEntryFollowsTheFixedMenus();
    void opensWithCtrlLOnTheLastFind();
    void nextFindIsShownWhileOpen();
    void chooserListsTheJournal();
    void pageBaseLeadsTheAddresses();
    void filterUniqueAndSameHost();
    void selectAllAndCopy();
    void exportWritesTheRowsShown_data();
    void exportWritesTheRowsShown();
    void exportAsksBeforeOverwriting();
    void exportThroughTheRealDialog();
    void enterAndDoubleClickOpenOnlyWebAddresses();
    void checkFillsTheStatusColumn();
    void checkTakesTheRowsShownAndCancels();
    void checkAsksOnlyTheAddressesShown_data();
    void checkAsksOnlyTheAddressesShown();
    void keptResultsShowWhenOpenedLater();
    void resultsThatCannotBeKept();
    void waitingTextCountsDown();
    void linkFileBeyondTheRowLimit();
    void linkFileThatCannotBeRead();
};

void TestLinksWindow::cleanup()
{
    // The answerer is static, so one left behind would answer the dialogs of later tests and keep
    // exportThroughTheRealDialog from ever seeing a dialog. Some answerers also hold references to
    // locals of the test that set them, which are gone by now.
    CommonDialog::setAnswerer({});
}

void TestLinksWindow::menuEntryFollowsTheFixedMenus()
{
    QTemporaryDir folder;
    MainWindow window(folder.path());
    QStringList bar;
    for (QAction *action : window.menuBar()->actions())
        bar << action->text();
    // Checks the order as well as the names: Links has to stand after the two fixed menus.
    QCOMPARE(bar, (QStringList{u"&File"_s, u"Help"_s, u"&Links"_s}));
    auto *entry = window.findChild<QAction *>(QStringLiteral("mnuLinks"));
    QVERIFY(entry);
    QCOMPARE(entry->shortcut(), QKeySequence(u"Ctrl+L"_s));

    // The entry opens the window as Ctrl+L does.
    QVERIFY(!window.findChild<LinksWindow *>());
    // No Links window exists up to here, so it is made by the first opening and not together with
    // the main window.
    entry->trigger();
    auto *links = window.findChild<LinksWindow *>(QStringLiteral("frmLinks"));
    QVERIFY(links);
    QVERIFY(links->isVisible());
    QCOMPARE(links->windowTitle(), u"Links"_s);
}

void TestLinksWindow::opensWithCtrlLOnTheLastFind()
{
    Fixture f;
    LinksWindow *links = f.openOnPage();
    QVERIFY2(links, f.failure.constData());
    QCOMPARE(links->windowTitle(), u"Links"_s);

    // The folder is a fresh one, so its first find gets number 1.
    QCOMPARE(links->source().number, 1);
    QCOMPARE(column(links, u"Hyperlink"_s), displayed(kFound));
    const QStringList addresses = column(links, u"Address"_s);
    QCOMPARE(addresses.size(), kFound.size());
    QCOMPARE(addresses.at(0), QString::fromLatin1(f.address("/a.html")));
    // A relative value replaces the last segment of the page's path: b.html on /dir/page.html
    // gives /dir/b.html, while /a.html above starts at the root of the host.
    QCOMPARE(addresses.at(1), QString::fromLatin1(f.address("/dir/b.html")));
    QCOMPARE(addresses.at(3), u"http://other.example/x"_s);
    // Values that carry a scheme of their own are taken as they stand, whatever the scheme; the
    // page's address plays no part in them.
    QCOMPARE(addresses.at(4), u"mailto:someone@example.com"_s);
    QCOMPARE(addresses.at(5), u"javascript:alert(1)"_s);
    QCOMPARE(column(links, u"Repeats"_s), QStringList{u"no column Repeats"_s});
    QCOMPARE(control<QLabel>(links, "lblCount")->text(), u"7 of 7 hyperlinks shown"_s);
    // An entry is the retrieval's number, two spaces and its address, which is why the start and
    // the end are compared apart.
    QVERIFY(control<QComboBox>(links, "cmbRetrieval")->currentText().startsWith(u"1  "_s));
    QVERIFY(control<QComboBox>(links, "cmbRetrieval")->currentText().endsWith(f.pageAddress));

    // The main window goes on: a find meanwhile works.
    QVERIFY(f.find(f.server.url("/dir/second.html")));
}

void TestLinksWindow::nextFindIsShownWhileOpen()
{
    Fixture f;
    LinksWindow *links = f.openOnPage();
    QVERIFY2(links, f.failure.constData());
    QCOMPARE(column(links, u"Hyperlink"_s).size(), kFound.size());

    QVERIFY(f.find(f.server.url("/dir/second.html")));
    // The number is awaited before settle() is called. The window may still be idle when the find
    // returns, and settle() alone would then pass with the old rows in the table.
    QTRY_COMPARE(links->source().number, 2);
    QVERIFY(settle(links));
    QCOMPARE(column(links, u"Hyperlink"_s), QStringList{u"/only"_s});
    QCOMPARE(column(links, u"Address"_s), QStringList{QString::fromLatin1(f.address("/only"))});
    QVERIFY(control<QComboBox>(links, "cmbRetrieval")->currentText().startsWith(u"2  "_s));

    // Closed, a find is kept for the next opening.
    links->close();
    QVERIFY(f.find(f.pageAddress));
    // A closed window does not follow finds: the retrieval just made is number 3, yet the source
    // stays at 2 until the window is opened again. The pointer remains usable, since closing
    // neither deletes the window nor makes the next opening build another.
    QCOMPARE(links->source().number, 2);
    // The key press goes to the main window, which has to be active again before its shortcut can
    // work.
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QTest::keyClick(f.window.windowHandle(), Qt::Key_L, Qt::ControlModifier);
    QVERIFY(links->isVisible());
    // Compared without waiting: the source changes during the key press itself, and only the rows
    // need settle() afterwards.
    QCOMPARE(links->source().number, 3);
    QVERIFY(settle(links));
    QCOMPARE(column(links, u"Hyperlink"_s), displayed(kFound));
}

void TestLinksWindow::chooserListsTheJournal()
{
    Fixture f;
    QVERIFY(f.start());
    QVERIFY(f.find(f.pageAddress));
    QVERIFY(f.find(f.server.url("/dir/second.html")));
    // A link file the journal does not name, as one from before it.
    QVERIFY(writeLinkFile(f.file(u"5qvn.htm"_s), 2));
    LinksWindow *links = f.openLinks();
    QVERIFY(links);
    auto *chooser = control<QComboBox>(links, "cmbRetrieval");
    // The chooser is filled through the event loop after the window is shown, so its entries are
    // awaited before they are read.
    QTRY_COMPARE(chooser->count(), 3);
    QVERIFY(settle(links));
    QStringList entries;
    for (int i = 0; i < chooser->count(); ++i)
        entries << chooser->itemText(i);
    // Highest number first. The file written by hand gets its 5 from its name alone, and as the
    // journal has no address for it, the entry says so.
    QCOMPARE(entries,
             (QStringList{u"5  (address unknown)"_s, u"2  "_s + f.server.url("/dir/second.html"),
                          u"1  "_s + f.pageAddress}));
    // The last find is the one shown.
    QCOMPARE(chooser->currentIndex(), 1);
    // Index 1 stands for number 2. The find made last is shown, not the highest number, which here
    // belongs to the file put in by hand.
    QCOMPARE(links->source().number, 2);

    // An earlier retrieval, chosen by keyboard.
    chooser->setFocus();
    // Down moves the closed chooser from index 1 to index 2, which is number 1.
    QTest::keyClick(chooser, Qt::Key_Down);
    QTRY_COMPARE(links->source().number, 1);
    QVERIFY(settle(links));
    QCOMPARE(column(links, u"Hyperlink"_s), displayed(kFound));
    QCOMPARE(column(links, u"Address"_s).at(1), QString::fromLatin1(f.address("/dir/b.html")));

    // One whose address is unknown: its hyperlinks as their values.
    QTest::keyClick(chooser, Qt::Key_Home);
    QTRY_COMPARE(links->source().number, 5);
    QVERIFY(settle(links));
    QCOMPARE(column(links, u"Hyperlink"_s), (QStringList{u"/0"_s, u"/1"_s}));
    // Without a page address there is nothing to resolve against, so both columns hold the same
    // text.
    QCOMPARE(column(links, u"Address"_s), (QStringList{u"/0"_s, u"/1"_s}));
}

void TestLinksWindow::pageBaseLeadsTheAddresses()
{
    Fixture f;
    QVERIFY(f.start());
    // The first base leads: ../other/ on /based/page.html gives /other/, so x.html becomes
    // /other/x.html, while /root keeps only the host. The second base must have no effect,
    // although it stands after both anchors.
    f.server.route("/based/page.html",
                   FaultResponse::ok("<html><head><base href=\"../other/\"></head>"
                                     "<a href=\"x.html\">x</a><a href=\"/root\">r</a>"
                                     "<base href=\"http://ignored.example/\"></html>"));
    LinksWindow *links = f.findAndOpen(f.server.url("/based/page.html"));
    QVERIFY2(links, f.failure.constData());
    const QStringList expected{QString::fromLatin1(f.address("/other/x.html")),
                               QString::fromLatin1(f.address("/root"))};
    // Rows 1 and 2 are the two anchors; the base elements' own rows round them are left out of the
    // comparison.
    QCOMPARE(column(links, u"Address"_s).mid(1, 2), expected);

    // Chosen again later, the journal gives the same base.
    QVERIFY(f.find(f.server.url("/dir/second.html")));
    // The second find has to be shown first. Were the chooser moved earlier, the arriving
    // retrieval could take the place of the one chosen.
    QTRY_COMPARE(links->source().number, 2);
    auto *chooser = control<QComboBox>(links, "cmbRetrieval");
    QTRY_COMPARE(chooser->count(), 2);
    chooser->setFocus();
    // End goes to the last entry, which is the lowest number and so the first retrieval.
    QTest::keyClick(chooser, Qt::Key_End);
    QTRY_COMPARE(links->source().number, 1);
    QVERIFY(settle(links));
    QCOMPARE(column(links, u"Address"_s).mid(1, 2), expected);
}

void TestLinksWindow::filterUniqueAndSameHost()
{
    Fixture f;
    LinksWindow *links = f.openOnPage();
    QVERIFY2(links, f.failure.constData());
    auto *filter = control<QLineEdit>(links, "txtFilter");
    auto *unique = control<QCheckBox>(links, "chkUnique");
    auto *sameHost = control<QCheckBox>(links, "chkSameHost");
    auto *count = control<QLabel>(links, "lblCount");

    // Capitals typed against small letters in the page: both /a.html rows stay, so the filter does
    // not regard case. No other hyperlink or address holds a.html.
    QTest::keyClicks(filter, u"A.HTML"_s);
    QVERIFY(settle(links));
    QCOMPARE(column(links, u"Hyperlink"_s), (QStringList{u"/a.html"_s, u"/a.html"_s}));
    QCOMPARE(count->text(), u"2 of 7 hyperlinks shown"_s);

    // Text only the address column holds.
    filter->clear();
    QTest::keyClicks(filter, u"/dir/"_s);
    QVERIFY(settle(links));
    QCOMPARE(column(links, u"Hyperlink"_s), (QStringList{u"b.html"_s}));

    filter->clear();
    QTest::mouseClick(unique, Qt::LeftButton);
    // A check box reacts only within its indicator and its text, while the click goes to the
    // middle of the widget. This line tells a click that missed from a filter that did not work.
    QVERIFY(unique->isChecked());
    QVERIFY(settle(links));
    // Seven hyperlinks with /a.html among them twice leave six. The first of the two stays in its
    // place and counts 2, the others 1 each.
    QCOMPARE(column(links, u"Hyperlink"_s).size(), 6);
    QCOMPARE(column(links, u"Repeats"_s),
             (QStringList{u"2"_s, u"1"_s, u"1"_s, u"1"_s, u"1"_s, u"1"_s}));
    QCOMPARE(count->text(), u"6 of 7 hyperlinks shown"_s);

    // Works on top of Unique: of the six rows the other host, the mailto and the javascript
    // address go, which leaves three.
    QTest::mouseClick(sameHost, Qt::LeftButton);
    QVERIFY(settle(links));
    QCOMPARE(column(links, u"Hyperlink"_s),
             (QStringList{u"/a.html"_s, u"b.html"_s, text::toDisplay("/caf\xe9, ")}));

    // With Unique off again the second /a.html returns to its own place in page order, so four
    // rows are left, and the Repeats column goes.
    QTest::mouseClick(unique, Qt::LeftButton);
    QVERIFY(settle(links));
    QCOMPARE(column(links, u"Hyperlink"_s),
             (QStringList{u"/a.html"_s, u"b.html"_s, u"/a.html"_s, text::toDisplay("/caf\xe9, ")}));
    QCOMPARE(column(links, u"Repeats"_s), QStringList{u"no column Repeats"_s});
}

void TestLinksWindow::selectAllAndCopy()
{
    Fixture f;
    LinksWindow *links = f.openOnPage();
    QVERIFY2(links, f.failure.constData());
    auto *table = control<QTableView>(links, "tblLinks");
    // The clipboard may hold text from an earlier test, which must not pass for the copy made
    // here.
    QApplication::clipboard()->clear();

    table->setFocus();
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(table->selectionModel()->selectedRows().size(), kFound.size());
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QApplication::clipboard()->text().split(u'\n');
    QCOMPARE(lines.size(), kFound.size() + 1); // each line ends with LF
    QCOMPARE(lines.last(), QString());
    // Five fields to a line: hyperlink, address, status, class and final address. The last three
    // are empty before a check, so three tabs follow the address.
    QCOMPARE(lines.at(0), u"/a.html\t"_s + QString::fromLatin1(f.address("/a.html")) + u"\t\t\t"_s);
    QCOMPARE(lines.at(5), u"javascript:alert(1)\tjavascript:alert(1)\t\t\t"_s);
    // The clipboard holds text, so the byte that is no UTF-8 turns up as the replacement
    // character. The exports tested below keep the byte itself.
    QVERIFY(lines.at(6).startsWith(u"/caf\uFFFD, \t"_s));

    // Two rows chosen by hand, the later one first: page order still.
    table->clearSelection();
    table->selectionModel()->select(table->model()->index(3, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->select(table->model()->index(1, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(),
             u"b.html\t"_s + QString::fromLatin1(f.address("/dir/b.html"))
                 + u"\t\t\t\nhttp://other.example/x\thttp://other.example/x\t\t\t\n"_s);

    // In the filter box the keys keep their meaning for its text.
    auto *filter = control<QLineEdit>(links, "txtFilter");
    // The filter leaves a matching row in the table, so a Ctrl+C that still went to the table
    // would copy a whole line and not just these three letters.
    filter->setFocus();
    QTest::keyClicks(filter, u"caf"_s);
    QVERIFY(settle(links));
    QTest::keyClick(filter, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(filter, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), u"caf"_s);
}

void TestLinksWindow::exportWritesTheRowsShown_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("unique");
    QTest::addColumn<bool>("json");
    QTest::newRow("CSV") << u"links.csv"_s << false << false;
    QTest::newRow("CSV, unique: with the repeats") << u"links.csv"_s << true << false;
    QTest::newRow("no extension: CSV, named so") << u"links"_s << false << false;
    QTest::newRow("JSON") << u"links.json"_s << false << true;
    // The extension in capitals has to choose JSON as the one in small letters does.
    QTest::newRow("JSON, unique") << u"links.JSON"_s << true << true;
}

void TestLinksWindow::exportWritesTheRowsShown()
{
    QFETCH(QString, name);
    QFETCH(bool, unique);
    QFETCH(bool, json);

    Fixture f;
    LinksWindow *links = f.openOnPage();
    QVERIFY2(links, f.failure.constData());
    if (unique)
        QTest::mouseClick(control<QCheckBox>(links, "chkUnique"), Qt::LeftButton);
    QVERIFY(settle(links));

    QTemporaryDir out;
    QString offered;
    // Stands in for the file dialog. It gives a path only when asked in Save mode, so an export
    // that asked for a file to open would count as cancelled and write nothing. It holds
    // references to locals, which is sound because cleanup() takes it off.
    CommonDialog::setAnswerer([&](const CommonDialog &dialog, CommonDialog::Mode mode) {
        offered = dialog.filter();
        return mode == CommonDialog::Mode::Save ? std::optional<QString>(out.filePath(name))
                                                : std::nullopt;
    });
    MessageBoxes boxes;
    QTest::mouseClick(control<QPushButton>(links, "cmdExport"), Qt::LeftButton);
    QVERIFY(settle(links)); // the file is written off the window's thread
    QVERIFY(offered.contains(u"*.csv"_s) && offered.contains(u"*.json"_s));
    QVERIFY(boxes.asked.isEmpty()); // a new file: no question

    // A name without a dot gets .csv added, so the file to read is not the one the dialog gave.
    const QString written = name.contains(u'.') ? out.filePath(name) : out.filePath(name + ".csv");
    const QByteArray bytes = readFile(written);
    const QByteArray a = f.address("/a.html");
    if (!json) {
        // Unique adds the Repeats field to the header and to each row: the first row then has 2
        // for the two /a.html, followed by three empty fields.
        QByteArray expected =
            unique ? "Hyperlink,Address,Repeats,Status,Class,Final address\r\n"
                     "/a.html,"
                         + a + ",2,,,\r\n"
                   : "Hyperlink,Address,Status,Class,Final address\r\n/a.html," + a + ",,,\r\n";
        QVERIFY2(bytes.startsWith(expected), bytes.constData());
        // The Latin-1 byte stays itself; the comma in it quotes the field.
        QVERIFY(bytes.contains("\r\n\"/caf\xe9, \","));
        // One CRLF for the header and one for each row: 8 in all, or 7 with Unique, where the
        // repeat is left out.
        QCOMPARE(bytes.count("\r\n"), (unique ? 6 : 7) + 1);
    } else {
        QJsonParseError error;
        const QJsonArray rows = QJsonDocument::fromJson(bytes, &error).array();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(rows.size(), unique ? 6 : 7);
        QCOMPARE(rows.at(0).toObject().value("address").toString(), QString::fromLatin1(a));
        QCOMPARE(rows.at(0).toObject().contains("repeats"), unique);
        const QJsonObject latin = rows.last().toObject();
        // JSON text is Unicode and cannot carry byte E9 on its own, so the exact bytes are checked
        // in their Base64 form. The hyperlink is the last of the page and has no repeat, so it is
        // the last row with and without Unique.
        QCOMPARE(QByteArray::fromBase64(latin.value("hyperlinkBase64").toString().toLatin1()),
                 "/caf\xe9, "_ba);
    }
    QVERIFY(control<QLabel>(links, "lblProgress")->text().startsWith(u"Exported "_s));
}

void TestLinksWindow::exportAsksBeforeOverwriting()
{
    Fixture f;
    LinksWindow *links = f.openOnPage();
    QVERIFY2(links, f.failure.constData());

    QTemporaryDir out;
    const QString path = out.filePath(u"old.csv"_s);
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("precious\n");
    old.close();
    answerFileDialogs(path);
    auto *exportButton = control<QPushButton>(links, "cmdExport");

    {
        // Each block has its own MessageBoxes, so that the count of questions starts at zero for
        // each export.
        MessageBoxes boxes;
        boxes.answers = {msgbox::No};
        QTest::mouseClick(exportButton, Qt::LeftButton);
        QVERIFY(settle(links));
        QCOMPARE(boxes.asked.size(), 1);
        QCOMPARE(boxes.asked.at(0).prompt, u"Overwrite existing file?"_s);
        // A No has to leave the old bytes whole, so the file may not be opened for writing before
        // the answer is in.
        QCOMPARE(readFile(path), "precious\n"_ba);
    }
    {
        MessageBoxes boxes;
        boxes.answers = {msgbox::Yes};
        QTest::mouseClick(exportButton, Qt::LeftButton);
        QVERIFY(settle(links));
        QCOMPARE(boxes.asked.size(), 1);
        QVERIFY(
            readFile(path).startsWith("Hyperlink,Address,Status,Class,Final address\r\n/a.html,"));
    }
    {
        // Cancel in the dialog writes nothing and asks nothing.
        answerFileDialogs(std::nullopt);
        MessageBoxes boxes;
        // The file is removed first, so that its absence after the export shows that nothing was
        // written.
        QVERIFY(QFile::remove(path));
        QTest::mouseClick(exportButton, Qt::LeftButton);
        QVERIFY(settle(links));
        QVERIFY(boxes.asked.isEmpty());
        QVERIFY(!QFile::exists(path));
    }
    {
        // A folder that takes no file: the message names the file and why.
        const QString into = out.filePath(u"missing/links.csv"_s);
        answerFileDialogs(into);
        MessageBoxes boxes;
        QTest::mouseClick(exportButton, Qt::LeftButton);
        QVERIFY(settle(links));
        // The one box is the error message. There is no question about overwriting before it,
        // since the file does not exist.
        QCOMPARE(boxes.asked.size(), 1);
        QVERIFY2(boxes.asked.at(0).prompt.contains(into), qPrintable(boxes.asked.at(0).prompt));
        QVERIFY(!QFile::exists(into));
    }
}

void TestLinksWindow::exportThroughTheRealDialog()
{
    Fixture f;
    LinksWindow *links = f.openOnPage();
    QVERIFY2(links, f.failure.constData());

    QTemporaryDir out;
    const QString path = out.filePath(u"typed.json"_s);
    filedialogdriver::Seen seen;
    // Set up before the click that opens the dialog, so that the callback is already waiting when
    // the dialog comes up.
    filedialogdriver::whenDialogShown(seen, [&](QFileDialog *dialog) {
        // The name put into the name box, then Save pressed.
        dialog->selectFile(path);
        pressSave(dialog);
    });
    QTest::mouseClick(control<QPushButton>(links, "cmdExport"), Qt::LeftButton);
    QVERIFY(settle(links));
    QVERIFY(seen.shown);
    QCOMPARE(seen.acceptMode, QFileDialog::AcceptSave);
    QCOMPARE(seen.title, u"Export Links"_s);
    QCOMPARE(seen.types, (QStringList{u"CSV files (*.csv)"_s, u"JSON files (*.json)"_s}));
    QCOMPARE(seen.selectedType, u"CSV files (*.csv)"_s);
    QVERIFY(!seen.askedSomething);
    // The dialog stood on the CSV type while the name ended in .json, and the file parses as JSON:
    // the extension typed outweighs the type chosen.
    const QJsonArray rows = QJsonDocument::fromJson(readFile(path)).array();
    QCOMPARE(rows.size(), kFound.size());

    // JSON chosen from the types, a name without an extension: named and written so.
    filedialogdriver::Seen again;
    filedialogdriver::whenDialogShown(again, [&](QFileDialog *dialog) {
        // The opposite case: the name has no extension, so the type decides, and both the format
        // and the added .json come from it.
        dialog->selectNameFilter(u"JSON files (*.json)"_s);
        dialog->selectFile(out.filePath(u"plain"_s));
        pressSave(dialog);
    });
    QTest::mouseClick(control<QPushButton>(links, "cmdExport"), Qt::LeftButton);
    QVERIFY(settle(links));
    QVERIFY(again.shown);
    // The dialog opens on the type of the last export.
    QCOMPARE(again.selectedType, u"JSON files (*.json)"_s);
    QVERIFY(!QFile::exists(out.filePath(u"plain"_s)));
    QCOMPARE(QJsonDocument::fromJson(readFile(out.filePath(u"plain.json"_s))).array().size(),
             kFound.size());
}

void TestLinksWindow::enterAndDoubleClickOpenOnlyWebAddresses()
{
    Fixture f;
    LinksWindow *links = f.openOnPage();
    QVERIFY2(links, f.failure.constData());
    QList<QUrl> opened;
    // Collects the addresses instead of handing them to the desktop, so that the test starts no
    // browser or mail program.
    links->setUrlOpener([&opened](const QUrl &url) { opened << url; });
    auto *table = control<QTableView>(links, "tblLinks");
    table->setFocus();

    // Row numbers are places in kFound, as no filter is on: 0 is a web address, 4 the mailto and 5
    // the javascript one.
    auto press = [&](int row) {
        table->setCurrentIndex(table->model()->index(row, 0));
        QTest::keyClick(table, Qt::Key_Return);
    };
    press(0);
    QCOMPARE(opened, QList<QUrl>{QUrl(QString::fromLatin1(f.address("/a.html")))});
    press(4);
    // A mailto address is opened as well as the http ones; the refusal that follows concerns the
    // script address.
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened.last(), QUrl(u"mailto:someone@example.com"_s));
    // A script address from a page never runs.
    press(5);
    QCOMPARE(opened.size(), 2);
    QVERIFY(control<QLabel>(links, "lblProgress")->text().startsWith(u"Not opened"_s));

    // The rectangle is in the viewport's coordinates, while the click is aimed at the whole
    // window, so the point has to be mapped before use.
    const QRect cell = table->visualRect(table->model()->index(1, 1));
    // Through the window system's entry, as a mouse's clicks come.
    QTest::mouseDClick(links->windowHandle(), Qt::LeftButton, {},
                       table->viewport()->mapTo(links, cell.center()));
    QCOMPARE(opened.size(), 3);
    QCOMPARE(opened.last(), QUrl(QString::fromLatin1(f.address("/dir/b.html"))));

    // The scheme is compared without regard to case. An address without a scheme is refused too,
    // so a value that was never resolved opens nothing.
    QVERIFY(LinksWindow::opensInBrowser("HTTPS://x/"));
    QVERIFY(!LinksWindow::opensInBrowser("file:///etc/passwd"));
    QVERIFY(!LinksWindow::opensInBrowser("data:text/html,<b>x</b>"));
    QVERIFY(!LinksWindow::opensInBrowser("/relative"));
}

void TestLinksWindow::checkFillsTheStatusColumn()
{
    Fixture f;
    LinksWindow *links = f.openOnCheckedPage();
    QVERIFY2(links, f.failure.constData());
    auto *check = control<QPushButton>(links, "cmdCheck");
    auto *cancel = control<QPushButton>(links, "cmdCancel");
    auto *progress = control<QLabel>(links, "lblProgress");
    QVERIFY(check->isEnabled() && !cancel->isEnabled());
    // Drops the find's own fetch of the page, so that the record holds just what the check sends.
    f.server.clearRecord();

    QTest::mouseClick(check, Qt::LeftButton);
    // The buttons change during the click itself. That matters for the wait below, which looks for
    // Check to be enabled again and would pass at once if it had never been disabled.
    QVERIFY(!check->isEnabled() && cancel->isEnabled());
    // Four distinct web addresses; the mailto one is not fetched.
    QCOMPARE(progress->text(), u"Checked 0 of 4"_s);
    QTRY_VERIFY_WITH_TIMEOUT(check->isEnabled(), 20000);
    QVERIFY(!cancel->isEnabled());
    QCOMPARE(progress->text(), u"Checked 4 of 4"_s);
    // What is not fetched says so, in the words the command line uses.
    QCOMPARE(column(links, u"Status"_s),
             (QStringList{u"200"_s, u"404"_s, u"200"_s, u"Timed out"_s, u"Not checked"_s, u"200"_s,
                          u"Not checked"_s, u"Not checked"_s}));
    QCOMPARE(column(links, u"Address"_s).constLast(), u"Not resolved"_s);
    // Each class by its word, its colour beside it; each result just checked.
    QCOMPARE(column(links, u"Class"_s),
             (QStringList{u"OK"_s, u"Broken"_s, u"OK"_s, u"Broken"_s, u"Not checked"_s, u"OK"_s,
                          u"Not checked"_s, u"Not checked"_s}));
    // All eight rows say so, those not fetched as well: they too got their word from this check.
    QCOMPARE(column(links, u"Checked"_s), QStringList(8, u"just now"_s));
    // No address here redirects, so the column stays empty.
    QCOMPARE(column(links, u"Final address"_s), QStringList(8, QString()));
    QAbstractItemModel *shown = control<QTableView>(links, "tblLinks")->model();
    // The place of a column depends on which columns are shown, so the model is asked for it
    // instead of a number being written here.
    const int classColumn = links->model()->positionOf(links::LinkTableModel::ClassColumn);
    QCOMPARE(shown->index(1, classColumn).data(Qt::DecorationRole).value<QColor>(),
             links::classColour(links::CheckClass::Broken));
    QCOMPARE(shown->index(0, classColumn).data(Qt::DecorationRole).value<QColor>(),
             links::classColour(links::CheckClass::Ok));
    // What was checked is kept in the folder's store, each address once.
    QTRY_COMPARE(links::readKeptChecks(f.folder.path()).checks.size(), 4);
    // Read from the file again and not from the window, which shows that the results really
    // reached the folder.
    const links::KeptRead kept = links::readKeptChecks(f.folder.path());
    QCOMPARE(kept.checks.find(f.address("/missing"))->result.status, 404);
    QCOMPARE(kept.checks.find(f.address("/never"))->result.failure, u"Timed out"_s);
    QVERIFY(!kept.checks.find("mailto:x@example.com"));
    // HEAD first; GET only where HEAD was refused; the repeat fetched once;
    // the page itself does not stand in for the hyperlink without an address.
    QStringList asked;
    for (const FaultHttpServer::Request &request : f.server.requests())
        asked << QString::fromLatin1(request.method + ' ' + request.path);
    // Several addresses may be asked at the same time, so their order is not fixed; sorted, a
    // failure message reads the same each time.
    asked.sort();
    QVERIFY(!asked.contains(u"GET /ok"_s));
    QVERIFY2(!asked.contains(u"HEAD /check/page.html"_s), qPrintable(asked.join(u", ")));
    // The page links to /ok twice, as /ok and as ../ok. Both rows show 200, but one request has to
    // do for them.
    QCOMPARE(asked.count(u"HEAD /ok"_s), 1);
    for (const QString &request :
         {u"HEAD /missing"_s, u"HEAD /nohead"_s, u"GET /nohead"_s, u"HEAD /never"_s})
        QVERIFY2(asked.contains(request), qPrintable(request));

    // The status goes with the rows into the copy and the export.
    auto *table = control<QTableView>(links, "tblLinks");
    table->setFocus();
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(QApplication::clipboard()->text().startsWith(
        u"/ok\t"_s + QString::fromLatin1(f.address("/ok")) + u"\t200\tOK\t\n/missing\t"_s));
    QTemporaryDir out;
    answerFileDialogs(out.filePath(u"checked.csv"_s));
    QTest::mouseClick(control<QPushButton>(links, "cmdExport"), Qt::LeftButton);
    QVERIFY(settle(links));
    const QByteArray csv = readFile(out.filePath(u"checked.csv"_s));
    // A check that got no answer puts its reason where the status code would stand, and its class
    // is Broken.
    QVERIFY2(csv.contains("\r\n/never," + f.address("/never") + ",Timed out,Broken,\r\n"),
             csv.constData());
    QVERIFY2(csv.contains("\r\n= ,,Not checked,Not checked,\r\n"), csv.constData());

    // Enter on the hyperlink without an address opens nothing, not the page.
    QList<QUrl> opened;
    links->setUrlOpener([&opened](const QUrl &url) { opened << url; });
    table->setFocus();
    // Row 7 is the hyperlink written with spaces round the equals sign, the last on the page.
    table->setCurrentIndex(table->model()->index(7, 0));
    QTest::keyClick(table, Qt::Key_Return);
    QVERIFY(opened.isEmpty());
    QCOMPARE(progress->text(), u"Not opened: the hyperlink holds no address"_s);
}

void TestLinksWindow::checkTakesTheRowsShownAndCancels()
{
    Fixture f;
    LinksWindow *links = f.openOnCheckedPage();
    QVERIFY2(links, f.failure.constData());
    auto *check = control<QPushButton>(links, "cmdCheck");
    auto *cancel = control<QPushButton>(links, "cmdCancel");
    auto *progress = control<QLabel>(links, "lblProgress");

    // Only what the filter leaves shown is fetched.
    QTest::keyClicks(control<QLineEdit>(links, "txtFilter"), u"missing"_s);
    QVERIFY(settle(links));
    // Called after settle() and before the click, so that each path in the record below comes from
    // this check alone.
    f.server.clearRecord();
    QTest::mouseClick(check, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(check->isEnabled(), 20000);
    QVERIFY(!f.server.requests().isEmpty());
    for (const FaultHttpServer::Request &request : f.server.requests())
        QCOMPARE(request.path, "/missing"_ba);
    QCOMPARE(column(links, u"Status"_s), QStringList{u"404"_s});

    // A server that never answers, checked alone: it times out.
    control<QLineEdit>(links, "txtFilter")->setText(u"never"_s);
    QVERIFY(settle(links));
    QTest::mouseClick(check, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(check->isEnabled(), 20000);
    QCOMPARE(column(links, u"Status"_s), QStringList{u"Timed out"_s});

    // Cancel while it keeps the check waiting.
    f.server.clearRecord();
    QTest::mouseClick(check, Qt::LeftButton);
    // Waits until the request has reached the server, so that Cancel meets a check under way and
    // not one that has yet to send anything.
    QTRY_COMPARE(f.server.hits("/never"), 1);
    QTest::mouseClick(cancel, Qt::LeftButton);
    // Cancel takes effect at once: the buttons and the text are right without another wait,
    // although the server still holds the request.
    QVERIFY(check->isEnabled() && !cancel->isEnabled());
    QCOMPARE(progress->text(), u"Check cancelled: 0 of 1 checked"_s);
    // The status of the check before stays; the cancelled one adds none.
    QCOMPARE(column(links, u"Status"_s), QStringList{u"Timed out"_s});

    // Nothing on the web shown: nothing to fetch, and the row says so.
    control<QLineEdit>(links, "txtFilter")->setText(u"mailto"_s);
    QVERIFY(settle(links));
    // The column is empty before the click because the filter kept this row out of the checks
    // above. The "Not checked" that follows therefore comes from this click.
    QCOMPARE(column(links, u"Status"_s), QStringList{QString()});
    QTest::mouseClick(check, Qt::LeftButton);
    QVERIFY(check->isEnabled());
    QCOMPARE(progress->text(), u"No http or https address is shown"_s);
    QCOMPARE(column(links, u"Status"_s), QStringList{u"Not checked"_s});
}

void TestLinksWindow::linkFileBeyondTheRowLimit()
{
    QTemporaryDir folder;
    const QString path = folderfiles::linkFilePath(folder.path(), 7);
    // The table stops at MaxRows, 100,000 by the text below, so the file holds 101,234 records and
    // 1,234 of them are left out.
    QVERIFY(writeLinkFile(path, int(links::MaxRows) + 1234));

    LinksWindow links(folder.path());
    links.show();
    // The fields are the number, the link file, the page's address and a base. With no base given,
    // the page's address leads, so /0 on /list/ comes out at the root of the host.
    links.showRetrieval({7, path, u"http://www.example.com/list/"_s, std::nullopt});
    QVERIFY(settle(&links));
    auto *count = links.findChild<QLabel *>(QStringLiteral("lblCount"));
    QCOMPARE(count->text(), u"100,000 of 100,000 hyperlinks shown; the link file has 1,234 more "
                            u"than the 100,000 shown"_s);
    QAbstractItemModel *model = links.findChild<QTableView *>(QStringLiteral("tblLinks"))->model();
    QCOMPARE(model->rowCount(), int(links::MaxRows));
    QCOMPARE(model->index(0, 1).data().toString(), u"http://www.example.com/0"_s);
    QCOMPARE(model->index(int(links::MaxRows) - 1, 0).data().toString(), u"/99999"_s);

    // A filter over all of them: worked out turn by turn, then complete.
    auto *filter = links.findChild<QLineEdit *>(QStringLiteral("txtFilter"));
    filter->setText(u"/9999"_s);
    // Shows that the filter runs in parts: setText() returns with the work still unfinished, so
    // the window stays usable over this many rows.
    QVERIFY(links.isBusy());
    QVERIFY(settle(&links));
    // The slash in the filter keeps out numbers that merely end in 9999, such as 19999.
    QCOMPARE(model->rowCount(), 11); // 9999 and 99990 to 99999
    QCOMPARE(count->text(), u"11 of 100,000 hyperlinks shown; the link file has 1,234 more "
                            u"than the 100,000 shown"_s);
}

void TestLinksWindow::linkFileThatCannotBeRead()
{
    QTemporaryDir folder;
    LinksWindow links(folder.path());
    links.show();
    const QString path = folderfiles::linkFilePath(folder.path(), 3);
    // Nothing was written at this path, so reading it fails. The window has to become idle all the
    // same and name the file in its progress line, with no rows in the table.
    links.showRetrieval({3, path, u"http://www.example.com/"_s, std::nullopt});
    QVERIFY(settle(&links));
    const QString progress = links.findChild<QLabel *>(QStringLiteral("lblProgress"))->text();
    QVERIFY2(progress.startsWith(u"Could not read "_s) && progress.contains(u"3qvn.htm"_s),
             qPrintable(progress));
    QCOMPARE(links.findChild<QTableView *>(QStringLiteral("tblLinks"))->model()->rowCount(), 0);
}

// Check asks the addresses of the rows shown: the filter and Same host only
// leave the others unasked; Unique hides repeats only, which are asked once
// anyway, and two fragments of one page fetch it once.
void TestLinksWindow::checkAsksOnlyTheAddressesShown_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("unique");
    QTest::addColumn<bool>("sameHost");
    // The list holds paths alone, with repeats kept: an address asked twice would appear twice and
    // fail the comparison.
    QTest::addColumn<QByteArrayList>("asked"); // in order of their paths
    QTest::newRow("every row") << QString() << false << false
                               << QByteArrayList{"/s/a", "/s/b", "/s/c", "/s/d"};
    QTest::newRow("Unique: the same")
        << QString() << true << false << QByteArrayList{"/s/a", "/s/b", "/s/c", "/s/d"};
    QTest::newRow("the filter") << u"/s/a"_s << false << false << QByteArrayList{"/s/a"};
    // /s/c is linked under another host name, so it is the one left out.
    QTest::newRow("Same host only")
        << QString() << false << true << QByteArrayList{"/s/a", "/s/b", "/s/d"};
    // The filter leaves the row with #y alone. The fragment is no part of a request, so /s/d is
    // what the server sees.
    QTest::newRow("both") << u"#y"_s << true << true << QByteArrayList{"/s/d"};
}

void TestLinksWindow::checkAsksOnlyTheAddressesShown()
{
    QFETCH(QString, filter);
    QFETCH(bool, unique);
    QFETCH(bool, sameHost);
    QFETCH(QByteArrayList, asked);
    Fixture f;
    QVERIFY(f.start());
    // The same server under another name: requests for it still arrive in the same record, but its
    // host differs from the page's, which is what Same host goes by.
    const QByteArray elsewhere = "http://localhost:" + QByteArray::number(f.server.port());
    // Six hyperlinks in page order: a, b, a again, c under the other host name, and d with two
    // different fragments. They make four distinct paths.
    f.server.route("/shown/page",
                   FaultResponse::ok("<a href=\"/s/a\"><a href=\"/s/b\"><a href=\"/s/a\"><a href=\""
                                     + elsewhere
                                     + "/s/c\"><a href=\"/s/d#x\"><a href=\"/s/d#y\">"));
    for (const char *path : {"/s/a", "/s/b", "/s/c"})
        f.server.route("HEAD", path, headAnswer(200, "OK"));
    // Its fragments are looked for in the page, which one GET brings.
    f.server.route("GET", "/s/d", FaultResponse::ok("<p id=x><p id=y>"));
    LinksWindow *links = f.findAndOpen(f.server.url("/shown/page"));
    QVERIFY2(links, f.failure.constData());
    links->checker()->setLimits(shortLimits());
    // In the rows without a filter the text is empty, so no key is pressed and the table stays as
    // it was.
    QTest::keyClicks(control<QLineEdit>(links, "txtFilter"), filter);
    if (unique)
        QTest::mouseClick(control<QCheckBox>(links, "chkUnique"), Qt::LeftButton);
    if (sameHost)
        QTest::mouseClick(control<QCheckBox>(links, "chkSameHost"), Qt::LeftButton);
    QVERIFY(settle(links));
    f.server.clearRecord();
    auto *check = control<QPushButton>(links, "cmdCheck");
    QTest::mouseClick(check, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(check->isEnabled(), 20000);
    QByteArrayList paths;
    for (const FaultHttpServer::Request &request : f.server.requests())
        paths << request.path;
    // The requests may come in any order, while the expected lists are in order of path.
    std::sort(paths.begin(), paths.end());
    QCOMPARE(paths, asked);
    // Every row shown has its result.
    for (const QString &status : column(links, u"Status"_s))
        QCOMPARE(status, u"200"_s);
}

// A retrieval opened later shows the last result the store kept of each
// address and how long ago it was checked, without asking anything; a check
// then takes their place and is kept in turn.
void TestLinksWindow::keptResultsShowWhenOpenedLater()
{
    Fixture f;
    QVERIFY(f.start());
    routeCheckedPages(f.server);
    QVERIFY(f.find(f.server.url("/check/page.html")));
    const QDateTime now = QDateTime::currentDateTime();
    // A 200 reached by way of a 301: with a first status and a final address set, the row shows
    // "301 → 200" and the class Redirected.
    links::CheckResult moved = links::CheckResult::answered(200, "OK");
    moved.firstStatus = 301;
    moved.finalAddress = f.address("/moved/here");
    QByteArray store;
    // The ages are seconds before now: 3 * 86400 is 3 days, 7200 is 2 hours and 300 is 5 minutes.
    // /missing has two lines with the newer one first, so its 404 can win only by its time, not by
    // its place in the file.
    for (const auto &[path, age, result] :
         {std::tuple{"/ok", -3 * 86400, links::CheckResult::answered(200, "OK")},
          std::tuple{"/missing", -7200, links::CheckResult::answered(404, "Not Found")},
          std::tuple{"/missing", -3 * 86400, links::CheckResult::answered(200, "OK")},
          std::tuple{"/nohead", -300, moved}})
        store += links::checkLine(f.address(path), now.addSecs(age), result) + '\n';
    // A line cut short by a crash is passed over.
    store += f.address("/never") + "\t" + text::timeField(now) + "\tok\t20";
    QVERIFY(writeFile(f.file(u"checks.tsv"_s), store));
    // Set back before the window opens, so that the empty record further down covers the whole
    // opening.
    f.server.clearRecord();

    LinksWindow *links = f.openLinks();
    QVERIFY(links);
    QVERIFY(settle(links));
    // The sixth row is ../ok, which shows the result kept for /ok since both have one address. The
    // fourth is /never: its only line was cut short, so it stays empty.
    QCOMPARE(column(links, u"Status"_s), (QStringList{u"200"_s, u"404"_s, u"301 → 200"_s, QString(),
                                                      QString(), u"200"_s, QString(), QString()}));
    QCOMPARE(column(links, u"Checked"_s),
             (QStringList{u"3 days ago"_s, u"2 hours ago"_s, u"5 minutes ago"_s, QString(),
                          QString(), u"3 days ago"_s, QString(), QString()}));
    QCOMPARE(column(links, u"Class"_s).mid(0, 3),
             (QStringList{u"OK"_s, u"Broken"_s, u"Redirected"_s}));
    QCOMPARE(column(links, u"Final address"_s).at(2),
             QString::fromLatin1(f.address("/moved/here")));
    QVERIFY(f.server.requests().isEmpty());

    links->checker()->setLimits(shortLimits());
    auto *check = control<QPushButton>(links, "cmdCheck");
    QTest::mouseClick(check, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(check->isEnabled(), 20000);
    // The new check finds no redirect at /nohead, so the kept "301 → 200" gives way to a plain
    // 200, and /never gets its first result.
    QCOMPARE(column(links, u"Status"_s).mid(0, 4),
             (QStringList{u"200"_s, u"404"_s, u"200"_s, u"Timed out"_s}));
    QCOMPARE(column(links, u"Checked"_s).at(0), u"just now"_s);
    // Four whole lines, the one cut short and four new results make nine. The cut line has to be
    // ended before anything is added; with the first new result joined onto it there would be
    // eight.
    QTRY_VERIFY(lines(readFile(f.file(u"checks.tsv"_s))).size() >= 4 + 1 + 4);

    // Opened again in a window of its own, the new results are the kept ones.
    LinksWindow later(f.folder.path());
    later.show();
    later.showRetrieval(links->source());
    QVERIFY(settle(&later));
    QCOMPARE(column(&later, u"Status"_s).mid(0, 4),
             (QStringList{u"200"_s, u"404"_s, u"200"_s, u"Timed out"_s}));
    QCOMPARE(column(&later, u"Checked"_s).at(2), u"just now"_s);
}

// A store that takes no line fails no check: the progress line says why.
void TestLinksWindow::resultsThatCannotBeKept()
{
    Fixture f;
    QVERIFY(f.start());
    routeCheckedPages(f.server);
    // A folder under the name of the store makes each attempt to write the file fail. It is made
    // before the window opens, so the store is unusable from the start.
    QVERIFY(QDir(f.folder.path()).mkdir(u"checks.tsv"_s));
    LinksWindow *links = f.findAndOpen(f.server.url("/check/page.html"));
    QVERIFY2(links, f.failure.constData());
    QTest::keyClicks(control<QLineEdit>(links, "txtFilter"), u"missing"_s);
    QVERIFY(settle(links));
    auto *check = control<QPushButton>(links, "cmdCheck");
    QTest::mouseClick(check, Qt::LeftButton);
    auto *progress = control<QLabel>(links, "lblProgress");
    // Waits for the message and not for the button, as the failure to write may be told after the
    // check itself has ended.
    QTRY_VERIFY_WITH_TIMEOUT(progress->text().contains(u"cannot be written"_s), 20000);
    QVERIFY2(progress->text().startsWith(u"Checked 1 of 1 · The check results file "_s),
             qPrintable(progress->text()));
    QVERIFY(progress->text().contains(QDir::toNativeSeparators(f.file(u"checks.tsv"_s))));
    // The result is shown in the table although it could not be kept.
    QCOMPARE(column(links, u"Status"_s), QStringList{u"404"_s});
}

// While the checker holds back its requests to a host, the progress line
// says which and for how long, counting down; the word that it asks again
// takes it away.
void TestLinksWindow::waitingTextCountsDown()
{
    Fixture f;
    LinksWindow *links = f.openOnCheckedPage();
    QVERIFY2(links, f.failure.constData());
    // The server that never answers keeps the check under way while the
    // waits count down; Cancel ends it.
    net::TransferLimits patient = shortLimits();
    // The short limits would end the stalled request during the countdown, and the progress line
    // would change to the end of the check. A minute is well beyond the waits below.
    patient.lowSpeedWindow = std::chrono::seconds(60);
    links->checker()->setLimits(patient);
    QTest::keyClicks(control<QLineEdit>(links, "txtFilter"), u"never"_s);
    QVERIFY(settle(links));
    f.server.clearRecord();
    auto *check = control<QPushButton>(links, "cmdCheck");
    auto *progress = control<QLabel>(links, "lblProgress");
    QTest::mouseClick(check, Qt::LeftButton);
    QTRY_COMPARE(f.server.hits("/never"), 1);

    // The checker names a host by its origin, so the same bytes have to be used to start the wait
    // and to end it.
    const QByteArray origin = f.server.url("").toLatin1();
    const QString host = u"127.0.0.1:"_s + QString::number(f.server.port());
    // The signal is sent by hand in place of a real delay, with the time in milliseconds. The
    // window takes it up within the call, so the text can be compared at once.
    emit links->checker()->waiting(origin, 12000);
    QCOMPARE(progress->text(), u"Checked 0 of 1 · Waiting 12 s for "_s + host);
    // Nothing is sent in between: the window itself has to count from 12 down to 11.
    QTRY_COMPARE_WITH_TIMEOUT(progress->text(), u"Checked 0 of 1 · Waiting 11 s for "_s + host,
                              5000);
    // Another host, its default port left out: the longer wait first.
    emit links->checker()->waiting("https://slow.example:443", 3000);
    // The first wait has counted on by an amount that varies, so only what follows its number is
    // compared. It is still the longer one, about 11 s against 3 s. Port 443 is left out as the
    // default of https, while the server's own port is shown.
    QVERIFY2(progress->text().endsWith(u" s for "_s + host + u", 3 s for slow.example"_s),
             qPrintable(progress->text()));
    QCOMPARE(progress->accessibleName(), u"Progress: "_s + progress->text());
    // A zero ends the wait of that host alone; the other keeps its place in the text.
    emit links->checker()->waiting(origin, 0);
    QCOMPARE(progress->text(), u"Checked 0 of 1 · Waiting 3 s for slow.example"_s);
    emit links->checker()->waiting("https://slow.example:443", 0);
    QCOMPARE(progress->text(), u"Checked 0 of 1"_s);

    // The end of the check ends every wait it said.
    emit links->checker()->waiting(origin, 30000);
    // A wait of 30 s still stands when Cancel is pressed, so its absence from the next text shows
    // that the end of the check took it away.
    QTest::mouseClick(control<QPushButton>(links, "cmdCancel"), Qt::LeftButton);
    QCOMPARE(progress->text(), u"Check cancelled: 0 of 1 checked"_s);
}

// Makes the main function with the application object the widgets need. The class is declared in a
// source file, so the moc output has to be included here for its slots to be found.
QTEST_MAIN(TestLinksWindow)
#include "tst_linkswindow.moc"
