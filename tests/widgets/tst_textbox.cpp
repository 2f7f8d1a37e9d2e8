/*
 * Checks that a text box gives back the exact bytes it was loaded with, even where they are no
 * valid UTF-8 or mix kinds of line break, and that an edit changes only the bytes it touches. Some
 * tests call the conversions in text:: directly, others drive a TextBox with keys, the clipboard,
 * drops and input method events. For the keyboard edits, afterEdit works out the expected bytes
 * while makeEdit does the same edit through the widget, so the two must change together. Where a
 * loaded text is then edited, the event loop runs between setText and the first edit, so that the
 * edit meets a view that has caught up. The clipboard is shared by the whole process, so each test
 * that pastes fills it first.
 */
#include "support/editedbytes.h"
#include "text/displaytext.h"
#include "widgets/textbox.h"

#include <QClipboard>
#include <QMimeData>
#include <QRandomGenerator>
#include <QtTest>

using namespace editedbytes;

namespace {

// Edits the user makes, each at one place of the text.
enum Edit {
    // The values index kEditNames and travel through the data table as int. The table loops from
    // TypedAtStart to LineDeleted, so a new edit has to go between those two, or the loop bound
    // must move with it.
    TypedAtStart,
    LinesTypedAtEnd,
    LineBreakTypedInTheMiddle,
    LineJoinedWithThePrevious,
    LineJoinedWithTheNext,
    LineDeleted,
};

// In the order of the Edit values, since the data rows look names up by that number.
const char *const kEditNames[] = {"typed at the start",
                                  "lines typed at the end",
                                  "line break typed in the middle",
                                  "middle line joined with the one before",
                                  "middle line joined with the next",
                                  "middle line deleted"};

// The file after the edit, told in bytes: only what the user touched differs.
QByteArray afterEdit(Edit edit, const QByteArray &marked)
{
    // The mark is taken out first, so that the offset from markAt counts bytes of the plain file
    // and can be used on it directly.
    QByteArray file = unmarked(marked);
    const qsizetype at = markAt(marked);
    // The end is negative when no line break follows. Only the last two edits use it, so they need
    // a marked line that has a break after it.
    const auto [end, endLength] = nextLineEnd(file, at);
    switch (edit) {
    case TypedAtStart:
        return "X" + file;
    case LinesTypedAtEnd:
        // Both breaks are CR LF, whatever the file itself uses, because a typed break is CR LF.
        return file + "\r\nZ\r\nW";
    case LineBreakTypedInTheMiddle:
        // The M gets a line of its own before the marked one: "one\n" and "two" become
        // "one\nM\r\ntwo", and the old LF stays.
        return file.insert(at, "M\r\n");
    case LineJoinedWithThePrevious:
        // The break before the mark is two bytes for CR LF and one for a lone CR or LF. In
        // "a\r\nb" with the mark at 3, two bytes go from offset 1 and "ab" is left. The marked
        // line must not be the first, as there would be no break to take.
        return file.remove(at - (file.first(at).endsWith("\r\n") ? 2 : 1),
                           file.first(at).endsWith("\r\n") ? 2 : 1);
    case LineJoinedWithTheNext:
        return file.remove(end, endLength);
    case LineDeleted:
        // Takes the line with its break, so the next line moves up to where this one began.
        return file.remove(at, end + endLength - at);
    }
    return {};
}

// The same edit made with the keyboard, the middle one at the marked line.
void makeEdit(Edit edit, TextBox &box, int middle)
{
    switch (edit) {
    case TypedAtStart:
        // Control makes Home go to the start of the whole text, not just of the line.
        QTest::keyClick(&box, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClicks(&box, "X");
        return;
    case LinesTypedAtEnd:
        QTest::keyClick(&box, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(&box, Qt::Key_Return);
        QTest::keyClicks(&box, "Z");
        // Shift+Return is a different key to Qt's text widgets, which by default insert a line
        // separator for it. Here it has to give CR LF just as plain Return does.
        QTest::keyClick(&box, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(&box, "W");
        return;
    case LineBreakTypedInTheMiddle:
        // The position is one in the view, counted in UTF-16 code units, and not a byte offset;
        // callers convert with viewPosition.
        placeCursor(box, middle);
        QTest::keyClicks(&box, "M");
        QTest::keyClick(&box, Qt::Key_Return);
        return;
    case LineJoinedWithThePrevious:
        placeCursor(box, middle);
        QTest::keyClick(&box, Qt::Key_Backspace);
        return;
    case LineJoinedWithTheNext:
        placeCursor(box, middle);
        // End goes to the end of the line as displayed, so this matches the byte edit only while
        // the line isn't wrapped.
        QTest::keyClick(&box, Qt::Key_End);
        QTest::keyClick(&box, Qt::Key_Delete);
        return;
    case LineDeleted:
        placeCursor(box, middle);
        // Selecting down from the start of the line takes in its break too, which is why Delete
        // leaves no empty line behind.
        QTest::keyClick(&box, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(&box, Qt::Key_Delete);
        return;
    }
}

// Counts line breaks rather than lines: a text without any gives 0, and one that ends in a break
// has an empty line after the last one counted.
int lineEnds(const QByteArray &bytes)
{
    int count = 0;
    for (qsizetype at = 0;;) {
        const auto [end, length] = nextLineEnd(bytes, at);
        if (end < 0)
            return count;
        ++count;
        // Going on after the full length of the break keeps CR LF from being counted a second time
        // at its LF.
        at = end + length;
    }
}

QString viewText(const QByteArray &bytes)
{
    QString text;
    text::appendViewText(text, bytes);
    return text;
}

QByteArray viewBytes(const QString &text)
{
    QByteArray bytes;
    text::appendViewBytes(bytes, text);
    return bytes;
}

// The ways text comes from the user, each put where the cursor is.
enum Entry { ByKey, ByPaste, ByDrop, ByInputMethod };

// In the order of the Entry values, which index it.
const char *const kEntryNames[] = {"key", "paste", "drop", "input method"};

void enter(TextBox &box, Entry entry, const QString &text)
{
    switch (entry) {
    case ByKey: {
        // The whole text goes in one key event with no known key, so even characters that no
        // keyboard has arrive as typed text, and in one step.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&box, &press);
        return;
    }
    case ByPaste:
        QGuiApplication::clipboard()->setText(text);
        box.paste();
        return;
    case ByDrop: {
        QMimeData data;
        data.setText(text);
        // cursorRect is in the viewport's coordinates, and the drag events go to the viewport, so
        // the text lands at the cursor without any mapping.
        const QPoint at = box.cursorRect().center();
        // A drop is preceded by a drag entering the widget, as in a real one. Both events only
        // point at the data, which is on the stack; this works because sendEvent returns after the
        // event has been handled.
        QDragEnterEvent arrive(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box.viewport(), &arrive);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box.viewport(), &drop);
        return;
    }
    case ByInputMethod: {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QCoreApplication::sendEvent(&box, &commit);
        return;
    }
    }
}

} // namespace

// Qt Test runs the private slots as tests, in the order they are declared. A slot ending in _data
// fills the table for the slot of the same name, which then runs once for each row, so the two
// names must keep matching.
class TestTextBox : public QObject
{
    Q_OBJECT

private slots:
    void bytesSurviveDisplay_data();
    void bytesSurviveDisplay();
    void randomBytesSurviveDisplay();
    void validUtf8IsShownDecoded();
    void lowerKeepsUndecodableBytes();

    void viewTextKeepsBreakCharacters();

    void textReadsBackAsSet_data();
    void textReadsBackAsSet();
    void viewShowsLastTextSet();
    void viewShowsOneLinePerLine_data();
    void viewShowsOneLinePerLine();
    void editKeepsEveryUntouchedByte_data();
    void editKeepsEveryUntouchedByte();
    void undoGivesBackEveryByte_data();
    void undoGivesBackEveryByte();
    void everyCharacterSurvivesAnEdit();
    void pastedLineBreaksAreTyped();
    void inputMethodCommits_data();
    void inputMethodCommits();
    void editedTextKeepsUndecodableBytes();
    void enteredTextIsItsOwnUtf8_data();
    void enteredTextIsItsOwnUtf8();
    void copyWithinTheBoxKeepsItsBytes();
    void maxLengthStopsTypingAndPasting();
    void programTextIsNeverCut();
};

// Shared by the tests of the conversions and of the box, so that a new row is tried on both.
static void addByteRows()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("crlf") << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("lone cr") << QByteArray("one\rtwo\r");
    QTest::newRow("lone lf") << QByteArray("one\ntwo\n");
    QTest::newRow("mixed breaks") << QByteArray("a\r\n\rb\n\r\r\nc");
    // The length is given because the bytes hold NULs; without it the array would end at the first
    // one.
    QTest::newRow("nul") << QByteArray("a\0b\0", 4);
    QTest::newRow("latin-1") << QByteArray("caf\xe9 na\xefve");
    QTest::newRow("truncated sequence") << QByteArray("\xe2\x82");
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf");
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80");
    QTest::newRow("beyond unicode") << QByteArray("\xf4\x90\x80\x80");
    // Valid UTF-8 for characters that the display also uses to stand for undecodable bytes. A file
    // may hold them itself, and they must not come back as those bytes.
    QTest::newRow("escape range spelt out") << QByteArray("\xf4\x8f\xbe\x80\xf4\x8f\xbf\xbf");
    // As Windows editors save UTF-8: a byte order mark first, one inside too.
    QTest::newRow("byte order marks") << QByteArray("\xef\xbb\xbfone\r\nt\xef\xbb\xbfwo");
    QTest::newRow("utf-8") << QByteArray("gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x8c\x8d");
    // The literal is split since a C++ hex escape takes in every hex digit after it, and the "c"
    // would become part of "\xa9".
    QTest::newRow("tab and paragraph separator") << QByteArray("a\tb\xe2\x80\xa9"
                                                               "c\xc2\xa0");
    QTest::newRow("line separator, frame noncharacters")
        << QByteArray("\xe2\x80\xa8\r\n\xef\xb7\x90\xef\xb7\x91\xef\xb7\x92");
    QTest::newRow("stand-in range spelt out")
        << QByteArray("\xf4\x8f\xbc\x80\xf4\x8f\xbc\x81\xf4\x8f\xbc\x84\xf4\x8f\xbd\xbf");
    QByteArray big(100000, 'x');
    // Puts a special byte at every 97th place: 0xff at 0 and 291, CR at 97 and 194, and so on.
    // Undecodable bytes and lone breaks are thus spread over a text that is large as well.
    for (int i = 0; i < big.size(); i += 97)
        big[i] = (i % 3) ? '\r' : char(0xff);
    QTest::newRow("100000 bytes") << big;
}

void TestTextBox::bytesSurviveDisplay_data()
{
    addByteRows();
}

void TestTextBox::bytesSurviveDisplay()
{
    QFETCH(QByteArray, bytes);
    QCOMPARE(text::fromDisplay(text::toDisplay(bytes)), bytes);
    const QString shown = viewText(bytes);
    QCOMPARE(viewBytes(shown), bytes);
    // QTextDocument takes these four for line, block and frame boundaries. One left in the view's
    // text would change its structure instead of being shown as a character.
    for (const char16_t breaks : {u'\x2028', u'\x2029', u'\xFDD0', u'\xFDD1'})
        QVERIFY(!shown.contains(QChar(breaks)));
}

void TestTextBox::randomBytesSurviveDisplay()
{
    // The seed is fixed, so a failing round fails again on the next run.
    QRandomGenerator random(20261220);
    for (int round = 0; round < 200; ++round) {
        QByteArray bytes(int(random.bounded(64)), Qt::Uninitialized);
        for (char &c : bytes) {
            // Favour the bytes that make up multi-byte sequences.
            const quint32 r = random.bounded(4);
            // One byte in four is ASCII and three are 0x80 or above, which gives many broken and
            // some whole sequences. Lengths run from 0 to 63, so empty input can come up too.
            c = char(r == 0 ? random.bounded(0x80) : 0x80 + random.bounded(0x80));
        }
        QCOMPARE(text::fromDisplay(text::toDisplay(bytes)), bytes);
        QCOMPARE(viewBytes(viewText(bytes)), bytes);
    }
}

void TestTextBox::validUtf8IsShownDecoded()
{
    QCOMPARE(text::toDisplay("gr\xc3\xbc\xc3\x9f"), QStringLiteral(u"grüß"));
    // An undecodable byte shows as one character, not as U+FFFD.
    const QString shown = text::toDisplay("a\xffz");
    QCOMPARE(shown.size(), 4); // a, a surrogate pair, z
    QVERIFY(!shown.contains(QChar::ReplacementCharacter));
}

void TestTextBox::viewTextKeepsBreakCharacters()
{
    // Each is shown as one character of its own, and nothing else changes.
    const QString shown = viewText("a\xe2\x80\xa8"
                                   "b\xe2\x80\xa9"
                                   "c\xef\xb7\x90"
                                   "d\xef\xb7\x91"
                                   "e\xef\xb7\x92\xc3\xbc\r\n");
    // The letters a to d each come with a surrogate pair, 4 × 3 = 12 code units; then e, U+FDD2,
    // ü, CR and LF make 17. The pairs therefore start at 1, 4, 7 and 10, and the rest after e
    // starts at 13.
    QCOMPARE(shown.size(), 17);
    QSet<char32_t> standIns;
    for (const int at : {1, 4, 7, 10}) {
        QVERIFY(shown.at(at).isHighSurrogate() && shown.at(at + 1).isLowSurrogate());
        standIns.insert(QChar::surrogateToUcs4(shown.at(at), shown.at(at + 1)));
    }
    QCOMPARE(standIns.size(), 4);
    // U+FDD2 means nothing to the document, unlike the two before it, so it stays as it is.
    QCOMPARE(shown.mid(13), QStringLiteral(u"\xFDD2\xFC\r\n"));
    // The display for other controls is left as it was.
    QCOMPARE(text::toDisplay("\xe2\x80\xa8"), QStringLiteral(u"\x2028"));
}

void TestTextBox::lowerKeepsUndecodableBytes()
{
    QCOMPARE(text::lower("HTTP://EXAMPLE.COM/A"), QByteArray("http://example.com/a"));
    // Letters beyond ASCII are lowered as well, here Ü to ü, while the byte 0xff next to them
    // passes through unchanged.
    QCOMPARE(text::lower("\xc3\x9c\xff"
                         "AB"),
             QByteArray("\xc3\xbc\xff"
                        "ab"));
}

void TestTextBox::textReadsBackAsSet_data()
{
    addByteRows();
}

void TestTextBox::textReadsBackAsSet()
{
    QFETCH(QByteArray, bytes);
    TextBox box;
    box.show();
    // A first text makes sure that the second replaces it and that nothing of it is left over.
    box.setText("something else first");
    box.setText(bytes);
    // Read before the event loop has run, so text() must be right even if the view is still
    // behind.
    QCOMPARE(box.text(), bytes);
    // And still so once the view has caught up and been painted.
    QCoreApplication::processEvents();
    box.repaint();
    QCOMPARE(box.text(), bytes);
    QVERIFY(!box.isEditedByUser());
}

void TestTextBox::viewShowsLastTextSet()
{
    TextBox box;
    box.show();
    // No events are handled in between, so updates may pile up. QTRY_COMPARE then runs the event
    // loop until the last text is shown or its time is up.
    for (int i = 0; i < 10000; ++i)
        box.setText(QByteArray::number(i));
    QTRY_COMPARE(box.toPlainText(), QStringLiteral("9999"));
}

void TestTextBox::viewShowsOneLinePerLine_data()
{
    QTest::addColumn<QByteArray>("bytes");
    for (const File &file : files())
        QTest::newRow(file.name) << unmarked(file.marked);
}

void TestTextBox::viewShowsOneLinePerLine()
{
    QFETCH(QByteArray, bytes);
    TextBox box;
    box.setText(bytes);
    // Brings the view up to date at once, without a shown box or the event loop.
    box.syncView();
    // Each break starts a new block, and there is one block even for an empty text, hence the one
    // more.
    QCOMPARE(box.document()->blockCount(), lineEnds(bytes) + 1);
    QCOMPARE(box.isUndoRedoEnabled(), true);
    // Undo is on, but loading must not be a step in it, or the user could undo back past the text
    // that was set.
    QVERIFY(!box.document()->isUndoAvailable());
}

void TestTextBox::editKeepsEveryUntouchedByte_data()
{
    QTest::addColumn<QByteArray>("marked");
    QTest::addColumn<int>("edit");
    for (const File &file : files()) {
        for (int edit = TypedAtStart; edit <= LineDeleted; ++edit) {
            // One row for each pair of file and edit. The marked text is passed on whole, because
            // both the file and the place of the edit are drawn from it.
            QTest::addRow("%s, %s", file.name, kEditNames[edit]) << file.marked << edit;
        }
    }
}

void TestTextBox::editKeepsEveryUntouchedByte()
{
    QFETCH(QByteArray, marked);
    QFETCH(int, edit);
    const QByteArray file = unmarked(marked);

    TextBox box;
    box.show();
    box.setText(file);
    QCoreApplication::processEvents();
    // The mark is a byte offset and the cursor needs a place in the view. They differ as soon as a
    // character before the mark takes more than one byte.
    makeEdit(Edit(edit), box, viewPosition(file, markAt(marked)));

    QVERIFY(box.isEditedByUser());
    QCOMPARE(box.text(), afterEdit(Edit(edit), marked));
}

void TestTextBox::undoGivesBackEveryByte_data()
{
    viewShowsOneLinePerLine_data();
}

void TestTextBox::undoGivesBackEveryByte()
{
    QFETCH(QByteArray, bytes);
    TextBox box;
    box.show();
    box.setText(bytes);
    QCoreApplication::processEvents();
    // Edits that take line breaks away and bring new ones, undone and done again.
    for (const Edit edit : {LineDeleted, TypedAtStart, LineJoinedWithTheNext, LinesTypedAtEnd})
        makeEdit(edit, box, 0);
    const QByteArray edited = box.text();
    // Guards the test itself: if no edit took effect, undo would have nothing to prove.
    QVERIFY(edited != bytes);
    // Keys may be merged into fewer undo steps, so it goes on until none is left instead of
    // counting the edits.
    while (box.document()->isUndoAvailable())
        box.undo();
    QCOMPARE(box.text(), bytes);
    while (box.document()->isRedoAvailable())
        box.redo();
    QCOMPARE(box.text(), edited);
}

void TestTextBox::everyCharacterSurvivesAnEdit()
{
    // Every character of the first two planes and of the last one, which holds
    // the stand-ins and escapes, as UTF-8 in lines of 64.
    QByteArray bytes;
    auto addRange = [&](char32_t first, char32_t last) {
        for (char32_t cp = first; cp <= last; ++cp) {
            // Surrogates are no characters of their own and have no valid UTF-8, so they are left
            // out.
            if (cp >= 0xD800 && cp <= 0xDFFF)
                continue;
            bytes += QStringView(QChar::fromUcs4(cp)).toUtf8();
            // Adds a break after each character whose low six bits are all set, such as U+003F and
            // U+007F. CR and LF also occur as characters of the range itself.
            if (cp % 64 == 63)
                bytes += "\n";
        }
    };
    addRange(0, 0x1FFFF);
    addRange(0x100000, 0x10FFFF);

    TextBox box;
    box.show();
    box.setText(bytes);
    QCoreApplication::processEvents();
    makeEdit(TypedAtStart, box, 0);
    const QByteArray text = box.text();
    // The typed X is one byte. Comparing sizes first gives a short message when bytes were lost or
    // added.
    QCOMPARE(text.size(), bytes.size() + 1);
    QVERIFY(text == "X" + bytes); // not QCOMPARE: it would print both in full
}

void TestTextBox::pastedLineBreaksAreTyped()
{
    TextBox box;
    box.show();
    box.setText("one\ntwo");
    QCoreApplication::processEvents();
    box.moveCursor(QTextCursor::End);
    QGuiApplication::clipboard()->setText(QStringLiteral(u"a\nb\r\nc\rd\u2029e\u2028"));
    // The LF, CR LF and CR of the clipboard all come in as CR LF, while the LF that was loaded
    // stays an LF.
    box.paste();
    // The clipboard's own separators are characters, kept with their bytes.
    QCOMPARE(box.text(), QByteArray("one\ntwoa\r\nb\r\nc\r\nd\xe2\x80\xa9"
                                    "e\xe2\x80\xa8"));
    // One undo takes back the whole paste, its line breaks included.
    box.undo();
    QCOMPARE(box.text(), QByteArray("one\ntwo"));
}

// What an input method commits is typed text: its breaks are CR LF, and the
// box's length limit holds for it too.
void TestTextBox::inputMethodCommits_data()
{
    QTest::addColumn<QString>("commit");
    QTest::addColumn<int>("replaceFrom"); // from the cursor, with how many characters
    QTest::addColumn<int>("replaced");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QByteArray>("expected");
    // A maxLength of 0 sets no limit: the text has 7 characters already and these 4 are still
    // taken.
    QTest::newRow("plain text") << QStringLiteral(u"gr\u00fc\u00df") << 0 << 0 << 0
                                << QByteArray("one\ntwogr\xc3\xbc\xc3\x9f");
    QTest::newRow("line breaks") << QStringLiteral("a\nb\r\nc\rd") << 0 << 0 << 0
                                 << QByteArray("one\ntwoa\r\nb\r\nc\r\nd");
    // "one\ntwo" takes 7 of the 10, so of the seven letters only "abc" fits.
    QTest::newRow("longer than the room left")
        << QStringLiteral("abcdefg") << 0 << 0 << 10 << QByteArray("one\ntwoabc");
    QTest::newRow("no room left") << QStringLiteral("x") << 0 << 0 << 7 << QByteArray("one\ntwo");
    // Starting 3 before the cursor, which is at the end, and replacing 3 characters takes out
    // exactly "two".
    QTest::newRow("replacing the word before")
        << QStringLiteral("TWO") << -3 << 3 << 0 << QByteArray("one\nTWO");
    QTest::newRow("a reserved character replacing the word before")
        << QString::fromUcs4(U"\U0010FF01") << -3 << 3 << 0 << QByteArray("one\n\xf4\x8f\xbc\x81");
}

void TestTextBox::inputMethodCommits()
{
    QFETCH(QString, commit);
    QFETCH(int, replaceFrom);
    QFETCH(int, replaced);
    QFETCH(int, maxLength);
    QFETCH(QByteArray, expected);
    TextBox box;
    box.setMaxLength(maxLength);
    box.show();
    box.setText("one\ntwo");
    QCoreApplication::processEvents();
    box.moveCursor(QTextCursor::End);
    QInputMethodEvent event;
    // The start is relative to the cursor, so the cursor must be at the end before the event is
    // sent.
    event.setCommitString(commit, replaceFrom, replaced);
    QCoreApplication::sendEvent(&box, &event);
    QCOMPARE(box.text(), expected);
}

void TestTextBox::editedTextKeepsUndecodableBytes()
{
    TextBox box;
    box.show();
    box.setText("caf\xe9");
    QCoreApplication::processEvents();
    box.moveCursor(QTextCursor::End);
    QTest::keyClicks(&box, "!");
    QCOMPARE(box.text(), QByteArray("caf\xe9!"));
}

// The characters of the range that stands for bytes and breaks, and the
// breaks themselves, when the user enters them: each is its own UTF-8, beside
// bytes that are no UTF-8 and through undo and redo.
void TestTextBox::enteredTextIsItsOwnUtf8_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("text");
    // Built from code points, since those beyond U+FFFF take two code units in a QString.
    const QList<std::pair<const char *, QString>> texts = {
        {"a stand-in's character", QString::fromUcs4(U"\U0010FF01")},
        {"a byte's escape", QString::fromUcs4(U"\U0010FF80")},
        {"the ends of the range", QString::fromUcs4(U"\U0010FF00\U0010FFFF")},
        {"between letters", QString::fromUcs4(U"a\U0010FFE9b\u00fc")},
        {"breaks of the view", QString::fromUcs4(U"\u2028\u2029\uFDD0\uFDD1")},
    };
    for (int entry = ByKey; entry <= ByInputMethod; ++entry) {
        for (const auto &[name, text] : texts)
            QTest::addRow("%s, by %s", name, kEntryNames[entry]) << entry << text;
    }
}

void TestTextBox::enteredTextIsItsOwnUtf8()
{
    QFETCH(int, entry);
    QFETCH(QString, text);
    // The lone 0xe9 is shown by an escape. The text entered after it may use characters of the
    // same range, and the two must stay apart.
    const QByteArray before("caf\xe9\none");
    TextBox box;
    box.show();
    box.setText(before);
    QCoreApplication::processEvents();
    box.moveCursor(QTextCursor::End);

    enter(box, Entry(entry), text);
    const QByteArray expected = before + text.toUtf8();
    QCOMPARE(box.text(), expected);
    // A single undo has to remove the whole entry, whichever way it came in, and a single redo has
    // to bring it back.
    box.undo();
    QCOMPARE(box.text(), before);
    box.redo();
    QCOMPARE(box.text(), expected);
    // What is typed next to it is plain text, and leaves it as it is.
    box.moveCursor(QTextCursor::End);
    QTest::keyClicks(&box, "z");
    QCOMPARE(box.text(), expected + "z");
}

void TestTextBox::copyWithinTheBoxKeepsItsBytes()
{
    // Bytes that are no UTF-8, a break character of the view's and one the
    // user typed from the range that shows them, copied and pasted at the end:
    // all come back as they were, the line break as a pasted one.
    const QByteArray loaded("caf\xe9 \xe2\x80\xa8\nx\xff");
    const QString typed = QString::fromUcs4(U"\U0010FF01");
    TextBox box;
    box.show();
    box.setText(loaded);
    QCoreApplication::processEvents();
    box.moveCursor(QTextCursor::End);
    enter(box, ByPaste, typed);
    const QByteArray whole = loaded + typed.toUtf8();
    QCOMPARE(box.text(), whole);

    box.selectAll();
    box.copy();
    // Moving the cursor drops the selection; otherwise the paste would replace the text instead of
    // adding to it.
    box.moveCursor(QTextCursor::End);
    box.paste();
    QByteArray pasted = whole;
    // The text holds no CR so far, so each LF can simply be made CR LF without doubling one.
    pasted.replace("\n", "\r\n");
    QCOMPARE(box.text(), whole + pasted);

    // Cut and pasted back in its place, it is as it was but for the break.
    box.selectAll();
    box.cut();
    QCOMPARE(box.text(), QByteArray());
    box.paste();
    // Now the first half has been pasted as well, so its LF is CR LF too and both halves are
    // equal.
    QCOMPARE(box.text(), pasted + pasted);
}

void TestTextBox::maxLengthStopsTypingAndPasting()
{
    TextBox box;
    box.setMaxLength(5);
    box.show();
    QTest::keyClicks(&box, "abcdefg");
    QCOMPARE(box.text(), QByteArray("abcde"));

    box.setText("ab");
    QCoreApplication::processEvents();
    box.moveCursor(QTextCursor::End);
    QGuiApplication::clipboard()->setText(QStringLiteral("123456"));
    box.paste();
    // The limit of 5 counts what is there already: "ab" leaves room for three, and the start of
    // the clipboard's text is kept.
    QCOMPARE(box.text(), QByteArray("ab123"));

    // Never half of a character that takes two code units.
    box.setText("abcd");
    QCoreApplication::processEvents();
    box.moveCursor(QTextCursor::End);
    QGuiApplication::clipboard()->setText(QString::fromUcs4(U"\U0001F30D"));
    box.paste();
    // One code unit is free and the character needs two, so nothing is put in.
    QCOMPARE(box.text(), QByteArray("abcd"));
}

void TestTextBox::programTextIsNeverCut()
{
    TextBox box;
    box.setMaxLength(65000);
    // Longer than the limit by 5000. The limit holds for what the user enters, and setText must
    // still keep and show the whole text.
    const QByteArray big(70000, 'z');
    box.setText(big);
    QCoreApplication::processEvents();
    QCOMPARE(box.text(), big);
    QCOMPARE(box.toPlainText().size(), 70000);
}

// Makes the main function, with a QApplication as widgets need one. The moc file has to be
// included below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestTextBox)
#include "tst_textbox.moc"
