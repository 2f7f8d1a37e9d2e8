// The text rules of the command line's finds: the lines --input takes, JSON
// strings that give back every byte, and the lines that name their find.

#include "cli/findinput.h"
#include "cli/findoutput.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

class TestFindOutput : public QObject
{
    Q_OBJECT

private slots:
    void bytesField_data();
    void bytesField();
    void addressLines_data();
    void addressLines();
    void prefixLines_data();
    void prefixLines();
};

void TestFindOutput::bytesField_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("json"); // the field as written
    QTest::addColumn<bool>("utf8");       // no Base64 beside it

    QTest::newRow("plain") << QByteArray("/a/b.html?x=1") << QByteArray("\"f\":\"/a/b.html?x=1\"")
                           << true;
    QTest::newRow("empty") << QByteArray("") << QByteArray("\"f\":\"\"") << true;
    QTest::newRow("quote and backslash")
        << QByteArray("a\"b\\c") << QByteArray("\"f\":\"a\\\"b\\\\c\"") << true;
    QTest::newRow("control characters")
        << QByteArray("\x01\t\n\r\x1f\x7f", 6)
        << QByteArray("\"f\":\"\\u0001\\t\\n\\r\\u001f\x7f\"") << true;
    QTest::newRow("a zero byte") << QByteArray("a\0b", 3) << QByteArray("\"f\":\"a\\u0000b\"")
                                 << true;
    QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x97")
                           << QByteArray("\"f\":\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x97\"")
                           << true;
    QTest::newRow("a replacement character written in the page")
        << QByteArray("\xef\xbf\xbd") << QByteArray("\"f\":\"\xef\xbf\xbd\"") << true;
    QTest::newRow("Latin-1") << QByteArray("caf\xe9")
                             << QByteArray("\"f\":\"caf\xef\xbf\xbd\",\"fBase64\":\"Y2Fm6Q==\"")
                             << false;
    QTest::newRow("an encoded surrogate") << QByteArray("\xed\xa0\x80") << QByteArray() << false;
    QTest::newRow("an overlong slash") << QByteArray("\xc0\xaf") << QByteArray() << false;
    QTest::newRow("a sequence cut short") << QByteArray("x\xe2\x82") << QByteArray() << false;
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QByteArray() << false;
}

// A field's bytes come back from a JSON reader: as the string when they are
// UTF-8, else from the Base64 beside it.
void TestFindOutput::bytesField()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, json);
    QFETCH(bool, utf8);

    QByteArray field;
    findoutput::appendBytesField(field, "f", bytes);
    if (!json.isEmpty())
        QCOMPARE(field, json);
    QCOMPARE(findoutput::isUtf8(bytes), utf8);

    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson("{" + field + "}", &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(object.contains("fBase64"), !utf8);
    const QByteArray back =
        utf8 ? object.value("f").toString().toUtf8()
             : QByteArray::fromBase64(object.value("fBase64").toString().toLatin1(),
                                      QByteArray::AbortOnBase64DecodingErrors);
    QCOMPARE(back, bytes);
    // The text beside the Base64 is what a reader shows: the bytes as UTF-8,
    // U+FFFD for what is not.
    QCOMPARE(object.value("f").toString(), QString::fromUtf8(bytes));
}

void TestFindOutput::addressLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("addresses");

    QTest::newRow("nothing") << QByteArray() << QByteArrayList();
    QTest::newRow("LF") << QByteArray("a\nb\n") << QByteArrayList{"a", "b"};
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QByteArrayList{"a", "b"};
    QTest::newRow("no line end after the last") << QByteArray("a\nb") << QByteArrayList{"a", "b"};
    QTest::newRow("blank lines") << QByteArray("\n\r\n  \n\t \r\na\n\n") << QByteArrayList{"a"};
    QTest::newRow("comments") << QByteArray("#all\n# pages\na\n#b\n") << QByteArrayList{"a"};
    QTest::newRow("a # later in the line is part of the address")
        << QByteArray("http://h/p#frag\n a#b\n") << QByteArrayList{"http://h/p#frag", " a#b"};
    QTest::newRow("blanks around an address are kept, as typed")
        << QByteArray(" http://h/ \n") << QByteArrayList{" http://h/ "};
    QTest::newRow("a lone CR inside a line") << QByteArray("a\rb\n") << QByteArrayList{"a\rb"};
    QTest::newRow("bytes that are no UTF-8")
        << QByteArray("h/caf\xe9\r\n") << QByteArrayList{"h/caf\xe9"};
    QTest::newRow("the same address twice") << QByteArray("a\na\n") << QByteArrayList{"a", "a"};
}

void TestFindOutput::addressLines()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, addresses);
    QCOMPARE(::addressLines(text), addresses);
}

void TestFindOutput::prefixLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("prefixed");
    QTest::newRow("nothing") << QByteArray() << QByteArray();
    QTest::newRow("lines") << QByteArray("one\ntwo\n") << QByteArray("P\tone\nP\ttwo\n");
    QTest::newRow("an empty line inside")
        << QByteArray("one\n\ntwo\n") << QByteArray("P\tone\nP\t\nP\ttwo\n");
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
