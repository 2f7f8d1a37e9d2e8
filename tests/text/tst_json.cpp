// JSON strings that give back every byte, and the one test of UTF-8 they
// and every other writer go by.

#include "text/json.h"
#include "text/utf8.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

class TestJson : public QObject
{
    Q_OBJECT

private slots:
    void bytesField_data();
    void bytesField();
    void stringOfText();
};

void TestJson::bytesField_data()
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
    // The bytes are the truth: a byte-order mark is UTF-8, kept where it stands.
    QTest::newRow("a byte-order mark first")
        << QByteArray("\xef\xbb\xbf/a") << QByteArray("\"f\":\"\xef\xbb\xbf/a\"") << true;
    QTest::newRow("a byte-order mark alone")
        << QByteArray("\xef\xbb\xbf") << QByteArray("\"f\":\"\xef\xbb\xbf\"") << true;
    QTest::newRow("a byte-order mark before a byte that is no UTF-8")
        << QByteArray("\xef\xbb\xbf\xe9")
        << QByteArray("\"f\":\"\xef\xbb\xbf\xef\xbf\xbd\",\"fBase64\":\"77u/6Q==\"") << false;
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
void TestJson::bytesField()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, json);
    QFETCH(bool, utf8);

    QByteArray field;
    text::appendJsonBytesField(field, "f", bytes);
    if (!json.isEmpty())
        QCOMPARE(field, json);
    QCOMPARE(text::isUtf8(bytes), utf8);

    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson("{" + field + "}", &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(object.contains("fBase64"), !utf8);

    // The string alone is the field's value.
    QByteArray string;
    text::appendJsonString(string, bytes);
    const qsizetype base64 = field.indexOf(",\"fBase64\"");
    QCOMPARE("\"f\":" + string, base64 < 0 ? field : field.first(base64));

    // Qt's JSON reader drops a byte-order mark that begins a string (it
    // decodes as QString::fromUtf8() does); the bytes written are above.
    if (bytes.startsWith("\xef\xbb\xbf"))
        return;
    const QByteArray back =
        utf8 ? object.value("f").toString().toUtf8()
             : QByteArray::fromBase64(object.value("fBase64").toString().toLatin1(),
                                      QByteArray::AbortOnBase64DecodingErrors);
    QCOMPARE(back, bytes);
    // The text beside the Base64 is what a reader shows: the bytes as UTF-8,
    // U+FFFD for what is not.
    QCOMPARE(object.value("f").toString(), text::fromUtf8(bytes));
}

void TestJson::stringOfText()
{
    QByteArray json;
    text::appendJsonText(json, QStringLiteral("Timed out \"now\"\n\u00e9"));
    QCOMPARE(json, QByteArray("\"Timed out \\\"now\\\"\\n\xc3\xa9\""));
    QCOMPARE(text::fromUtf8("\xef\xbb\xbfx").size(), 2);
    QCOMPARE(text::fromUtf8("\xef\xbb\xbfx").at(0), QChar(0xfeff));
}

QTEST_APPLESS_MAIN(TestJson)
#include "tst_json.moc"
