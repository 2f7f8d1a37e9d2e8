/*
 * Checks that arbitrary bytes can be shown as text and read back unchanged, first through the ansi
 * functions alone and then through a TextBox on screen. Both halves run over the same rows from
 * addByteRows. The box's view may lag behind setText, so tests that type or paste after it process
 * events first. Text set by the program comes back byte for byte, while text the user has edited
 * gets CR LF line breaks.
 */
#include "platform/ansitext.h"
#include "platform/textbox.h"

#include <QClipboard>
#include <QRandomGenerator>
#include <QtTest>

class TestTextBox : public QObject
{
    Q_OBJECT

private slots:
    void bytesSurviveDisplay_data();
    void bytesSurviveDisplay();
    void randomBytesSurviveDisplay();
    void validUtf8IsShownDecoded();
    void lowerKeepsUndecodableBytes();

    void textReadsBackAsSet_data();
    void textReadsBackAsSet();
    void viewShowsLastTextSet();
    void typedLineBreakIsCrLf();
    void editedTextKeepsUndecodableBytes();
    void maxLengthStopsTypingAndPasting();
    void programTextIsNeverCut();
};

// Shared by two _data slots. It has to be called from within one, since columns and rows go into
// the table of the test being prepared.
static void addByteRows()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("crlf") << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("lone cr") << QByteArray("one\rtwo\r");
    QTest::newRow("lone lf") << QByteArray("one\ntwo\n");
    QTest::newRow("mixed breaks") << QByteArray("a\r\n\rb\n\r\r\nc");
    // The explicit length keeps both NULs; without it the array would end after "a".
    QTest::newRow("nul") << QByteArray("a\0b\0", 4);
    QTest::newRow("latin-1") << QByteArray("caf\xe9 na\xefve");
    QTest::newRow("truncated sequence") << QByteArray("\xe2\x82");
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf");
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80");
    QTest::newRow("beyond unicode") << QByteArray("\xf4\x90\x80\x80");
    QTest::newRow("escape range spelt out") << QByteArray("\xf4\x8f\xbe\x80\xf4\x8f\xbf\xbf");
    QTest::newRow("utf-8") << QByteArray("gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x8c\x8d");
    // The literal is split before "c" because a hex escape takes every hex digit that follows, and
    // c is one.
    QTest::newRow("tab and paragraph separator")
        << QByteArray("a\tb\xe2\x80\xa9"
                      "c\xc2\xa0");
    QByteArray big(100000, 'x');
    // Each 97th byte is replaced: 0xff at 0, CR at 97 and 194, 0xff again at 291, and so on, which
    // scatters undecodable bytes and lone CRs through a long text.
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
    QCOMPARE(ansi::fromDisplay(ansi::toDisplay(bytes)), bytes);
}

void TestTextBox::randomBytesSurviveDisplay()
{
    // A fixed seed, so a failing round comes up again on the next run.
    QRandomGenerator random(20261220);
    for (int round = 0; round < 200; ++round) {
        // Lengths run from 0 to 63, so empty input occurs too. The loop below fills every byte
        // left uninitialized here.
        QByteArray bytes(int(random.bounded(64)), Qt::Uninitialized);
        for (char &c : bytes) {
            // Favour the bytes that make up multi-byte sequences.
            const quint32 r = random.bounded(4);
            // r is 0 to 3, so about one byte in four is ASCII and the rest lie in 0x80 to 0xff.
            c = char(r == 0 ? random.bounded(0x80) : 0x80 + random.bounded(0x80));
        }
        QCOMPARE(ansi::fromDisplay(ansi::toDisplay(bytes)), bytes);
    }
}

void TestTextBox::validUtf8IsShownDecoded()
{
    QCOMPARE(ansi::toDisplay("gr\xc3\xbc\xc3\x9f"), QStringLiteral(u"grüß"));
    // An undecodable byte shows as one character, not as U+FFFD.
    const QString shown = ansi::toDisplay("a\xffz");
    // size() counts UTF-16 units, so the single character shown for \xff adds 2.
    QCOMPARE(shown.size(), 4); // a, a surrogate pair, z
    QVERIFY(!shown.contains(QChar::ReplacementCharacter));
}

void TestTextBox::lowerKeepsUndecodableBytes()
{
    QCOMPARE(ansi::lower("HTTP://EXAMPLE.COM/A"), QByteArray("http://example.com/a"));
    // The valid two-byte letter is lower-cased as a character, while \xff next to it passes
    // through. The literals are split because A and a would otherwise extend the hex escape.
    QCOMPARE(ansi::lower("\xc3\x9c\xff" "AB"), QByteArray("\xc3\xbc\xff" "ab"));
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
    // Gives the second call something to replace, so leftovers of an older text would show.
    box.setText("something else first");
    box.setText(bytes);
    // Read before any event is processed, so text() must not depend on the view having caught up.
    QCOMPARE(box.text(), bytes);
    // And still so once the view has caught up and been painted.
    QCoreApplication::processEvents();
    box.repaint();
    QCOMPARE(box.text(), bytes);
    // Neither setText nor the later update of the view may count as an edit by the user.
    QVERIFY(!box.isEditedByUser());
}

void TestTextBox::viewShowsLastTextSet()
{
    TextBox box;
    box.show();
    for (int i = 0; i < 10000; ++i)
        box.setText(QByteArray::number(i));
    // toPlainText() reads the view itself. No events ran during the loop, and whatever updates are
    // pending must end at the last text.
    QTRY_COMPARE(box.toPlainText(), QStringLiteral("9999"));
}

void TestTextBox::typedLineBreakIsCrLf()
{
    TextBox box;
    box.show();
    box.setText("one\ntwo");
    // Lets the view take the text in; otherwise the cursor would move to the end of what it held
    // before.
    QCoreApplication::processEvents();
    box.moveCursor(QTextCursor::End);
    QTest::keyClick(&box, Qt::Key_Return);
    QTest::keyClicks(&box, "x");
    // Shift+Return normally inserts a line separator instead of a new paragraph, and it too has to
    // read back as CR LF.
    QTest::keyClick(&box, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&box, "y");
    QVERIFY(box.isEditedByUser());
    // The lone LF that was set has become CR LF as well; without the typing it would have come
    // back as it was.
    QCOMPARE(box.text(), QByteArray("one\r\ntwo\r\nx\r\ny"));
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
    // Replaces whatever the clipboard held.
    QGuiApplication::clipboard()->setText(QStringLiteral("123456"));
    box.paste();
    // The paste is cut, not refused: 2 characters are there, so 3 of the 6 fit under the limit of
    // 5.
    QCOMPARE(box.text(), QByteArray("ab123"));
}

void TestTextBox::programTextIsNeverCut()
{
    TextBox box;
    // The limit binds typing and pasting only: 70000 bytes set by the program pass it whole, in
    // text() and in the view.
    box.setMaxLength(65000);
    const QByteArray big(70000, 'z');
    box.setText(big);
    QCoreApplication::processEvents();
    QCOMPARE(box.text(), big);
    QCOMPARE(box.toPlainText().size(), 70000);
}

QTEST_MAIN(TestTextBox)
#include "tst_textbox.moc"
