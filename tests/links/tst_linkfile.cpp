/*
 * Writes link files as raw bytes into a temporary folder and checks that LinkFileReader hands the
 * same hyperlinks back in order. Each case pairs a file's bytes with the list expected from them,
 * and one loop reads them all: open, then next until it yields nothing, then error to tell a clean
 * end from a failed read. A path with no file behind it must fail at open and leave a message.
 */
#include "links/linkfile.h"

#include <QTemporaryDir>
#include <QtTest>

class TestLinkFile : public QObject
{
    Q_OBJECT

private slots:
    void readsRecordsBack_data();
    void readsRecordsBack();
    void missingFileIsSaid();
};

namespace {

QByteArray records(const QList<QByteArray> &links)
{
    QByteArray bytes;
    // Each record brings its own line end before and after, so neighbours have two between them:
    // "a" and "b" become "\r\na\r\n\r\nb\r\n".
    for (const QByteArray &link : links)
        bytes += "\r\n" + link + "\r\n";
    return bytes;
}

// Enough hyperlinks of changing lengths that records straddle every read.
QList<QByteArray> manyLinks()
{
    QList<QByteArray> links;
    for (int i = 0; i < 40000; ++i)
        links.append("/page/" + QByteArray(i % 23, 'x') + QByteArray::number(i));
    return links;
}

} // namespace

void TestLinkFile::readsRecordsBack_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<QByteArray>>("expected");

    QTest::newRow("no hyperlinks") << QByteArray() << QList<QByteArray>();
    QTest::newRow("one") << records({"a.html"}) << QList<QByteArray>{"a.html"};
    QTest::newRow("empty hyperlinks among others")
        << records({"", "b", ""}) << QList<QByteArray>{"", "b", ""};
    QTest::newRow("bytes that are no UTF-8, a lone CR and LF")
        << records({"caf\xe9", "a\rb", "c\nd"}) << QList<QByteArray>{"caf\xe9", "a\rb", "c\nd"};
    QTest::newRow("a file cut within its last record")
        << records({"a", "b"}) + "\r\npart" << QList<QByteArray>{"a", "b", "part"};
    // An opening line end with nothing after it is no record, whereas an empty hyperlink takes
    // both line ends, "\r\n\r\n".
    QTest::newRow("a file cut after a record's opening line end") << records({"a"}) + "\r\n"
                                                                  << QList<QByteArray>{"a"};
    const QList<QByteArray> many = manyLinks();
    QTest::newRow("records across many reads") << records(many) << many;
    const QList<QByteArray> one{QByteArray(700 * 1024, 'h')};
    QTest::newRow("a hyperlink longer than a read") << records(one) << one;
}

void TestLinkFile::readsRecordsBack()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<QByteArray>, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("1qvn.htm"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write(file), file.size());
    // Closing flushes what QFile still buffers, so the reader finds the whole file.
    out.close();

    links::LinkFileReader reader(path);
    QVERIFY(reader.open());
    QList<QByteArray> read;
    // The condition asks whether a value is there, not whether it holds bytes, so an empty
    // hyperlink does not end the loop.
    while (const std::optional<QByteArray> link = reader.next())
        read.append(*link);
    QCOMPARE(reader.error(), QString());
    QCOMPARE(read.size(), expected.size());
    QCOMPARE(read, expected);
    QVERIFY(!reader.next());
}

void TestLinkFile::missingFileIsSaid()
{
    QTemporaryDir dir;
    links::LinkFileReader reader(dir.filePath(QStringLiteral("7qvn.htm")));
    QVERIFY(!reader.open());
    QVERIFY(!reader.error().isEmpty());
    QVERIFY(!reader.next());
}

QTEST_GUILESS_MAIN(TestLinkFile)
#include "tst_linkfile.moc"
