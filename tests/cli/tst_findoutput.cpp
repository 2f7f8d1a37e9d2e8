// The text rules of the command line's finds: the lines --input takes and
// the lines that name their find.

#include "cli/findinput.h"
#include "cli/findoutput.h"

#include <QtTest>

class TestFindOutput : public QObject
{
    Q_OBJECT

private slots:
    void addressLines_data();
    void addressLines();
    void prefixLines_data();
    void prefixLines();
};

void TestFindOutput::addressLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("addresses");

    QTest::newRow("nothing") << QByteArray() << QByteArrayList();
    QTest::newRow("LF") << QByteArray("a\nb\n") << QByteArrayList{"a", "b"};
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QByteArrayList{"a", "b"};
    QTest::newRow("no line end after the last") << QByteArray("a\nb") << QByteArrayList{"a", "b"};
    // Blank means nothing but spaces, tabs and the line's own end: of the six lines here only "a"
    // is handed over.
    QTest::newRow("blank lines") << QByteArray("\n\r\n  \n\t \r\na\n\n") << QByteArrayList{"a"};
    QTest::newRow("comments") << QByteArray("#all\n# pages\na\n#b\n") << QByteArrayList{"a"};
    // Only a # as the very first byte makes a comment. In " a#b" a blank comes first and is kept,
    // so the line is an address.
    QTest::newRow("a # later in the line is part of the address")
        << QByteArray("http://h/p#frag\n a#b\n") << QByteArrayList{"http://h/p#frag", " a#b"};
    QTest::newRow("blanks around an address are kept, as typed")
        << QByteArray(" http://h/ \n") << QByteArrayList{" http://h/ "};
    // A CR is dropped only as part of a CR LF, so this one stays in the address.
    QTest::newRow("a lone CR inside a line") << QByteArray("a\rb\n") << QByteArrayList{"a\rb"};
    QTest::newRow("bytes that are no UTF-8")
        << QByteArray("h/caf\xe9\r\n") << QByteArrayList{"h/caf\xe9"};
    QTest::newRow("the same address twice") << QByteArray("a\na\n") << QByteArrayList{"a", "a"};
}

void TestFindOutput::addressLines()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, addresses);
    // The :: is needed: inside the class the name addressLines means this test slot, which hides
    // the free function under test.
    QCOMPARE(::addressLines(text), addresses);
}

void TestFindOutput::prefixLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("prefixed");
    QTest::newRow("nothing") << QByteArray() << QByteArray();
    QTest::newRow("lines") << QByteArray("one\ntwo\n") << QByteArray("P\tone\nP\ttwo\n");
    // An empty line is a line too and gets its prefix, so three lines go in and three come out.
    QTest::newRow("an empty line inside")
        << QByteArray("one\n\ntwo\n") << QByteArray("P\tone\nP\t\nP\ttwo\n");
    // The last line is given the LF it lacks: 7 bytes go in, two lines of 6 bytes come out.
    QTest::newRow("no line end after the last")
        << QByteArray("one\ntwo") << QByteArray("P\tone\nP\ttwo\n");
}

void TestFindOutput::prefixLines()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, prefixed);
    QCOMPARE(findoutput::prefixLines("P\t", text), prefixed);
}

QTEST_GUILESS_MAIN(TestFindOutput)
#include "tst_findoutput.moc"
