#include "retrieval/linkstore.h"

#include "filesizelimit.h"
#include "report/hyperlinkscan.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

HyperlinkList listOf(const QList<QByteArray> &links)
{
    HyperlinkList list;
    for (const QByteArray &link : links)
        list.append(link);
    return list;
}

// The link file's records, written out plainly: CR LF, the hyperlink, CR LF.
QByteArray recordsOf(const QList<QByteArray> &links)
{
    QByteArray records;
    for (const QByteArray &link : links)
        records += "\r\n" + link + "\r\n";
    return records;
}

// Enough hyperlinks for several megabyte pieces, one of them longer than a piece.
QList<QByteArray> manyLinks()
{
    QList<QByteArray> links;
    for (int i = 0; i < 6000; ++i)
        links << "http://example.org/" + QByteArray::number(i) + QByteArray(i % 700, 'p');
    links.insert(2500, QByteArray(3 << 20, 'L'));
    links << QByteArray();
    return links;
}

} // namespace

class TestLinkStore : public QObject
{
    Q_OBJECT

private slots:
    void paths_data();
    void paths();
    void writeLinkFile_data();
    void writeLinkFile();
    void writeFailures_data();
    void writeFailures();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
};

void TestLinkStore::paths_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("counterFile");
    QTest::addColumn<QString>("linkFile");

    QTest::newRow("retrieval 12") << "/opt/quorvane" << 12 << "/opt/quorvane/data.dat"
                                  << "/opt/quorvane/12qvn.htm";
    QTest::newRow("first retrieval") << "/opt/quorvane" << 1 << "/opt/quorvane/data.dat"
                                     << "/opt/quorvane/1qvn.htm";
    QTest::newRow("negative number") << "/opt/q" << -3 << "/opt/q/data.dat" << "/opt/q/-3qvn.htm";
    QTest::newRow("zero") << "/opt/q" << 0 << "/opt/q/data.dat" << "/opt/q/0qvn.htm";
    QTest::newRow("highest") << "/opt/q" << 32767 << "/opt/q/data.dat" << "/opt/q/32767qvn.htm";
    QTest::newRow("folder ending in a separator") << "/opt/q/" << 5 << "/opt/q/data.dat"
                                                  << "/opt/q/5qvn.htm";
    QTest::newRow("root folder") << "/" << 7 << "/data.dat" << "/7qvn.htm";
}

void TestLinkStore::paths()
{
    QFETCH(QString, folder);
    QFETCH(int, number);
    QFETCH(QString, counterFile);
    QFETCH(QString, linkFile);

    QCOMPARE(linkstore::counterFilePath(folder), counterFile);
    QCOMPARE(linkstore::linkFilePath(folder, number), linkFile);
    // A folder given with the platform's own separators names the same files.
    QCOMPARE(linkstore::linkFilePath(QDir::toNativeSeparators(folder), number), linkFile);
}

void TestLinkStore::writeLinkFile_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QList<QByteArray>>("links");
    QTest::addColumn<QByteArray>("records");

    QTest::newRow("new file") << QByteArray() << QList<QByteArray>{"a.html", "b.html"}
                              << QByteArray("\r\na.html\r\n\r\nb.html\r\n");
    QTest::newRow("no hyperlinks: empty file") << QByteArray() << QList<QByteArray>{}
                                               << QByteArray();
    QTest::newRow("empty hyperlinks keep their records")
        << QByteArray() << QList<QByteArray>{"", ""} << QByteArray("\r\n\r\n\r\n\r\n");
    QTest::newRow("longer old file replaced whole")
        << QByteArray(5000, 'o') << QList<QByteArray>{""} << QByteArray("\r\n\r\n");
    QTest::newRow("bytes pass unchanged") << QByteArray("x")
                                          << QList<QByteArray>{QByteArray("\xE9\0\xFF", 3)}
                                          << QByteArray("\r\n\xE9\0\xFF\r\n", 7);
    QTest::newRow("megabytes, written in pieces")
        << QByteArray(5000, 'o') << manyLinks() << recordsOf(manyLinks());
}

void TestLinkStore::writeLinkFile()
{
    QFETCH(QByteArray, old);
    QFETCH(QList<QByteArray>, links);
    QFETCH(QByteArray, records);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = linkstore::linkFilePath(folder.path(), 12);
    if (!old.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(old), old.size());
    }

    QCOMPARE(linkstore::writeLinkFile(path, listOf(links)), QString());
    QVERIFY(QFileInfo::exists(path));
    const QByteArray written = readFile(path);
    QCOMPARE(written.size(), records.size());
    QVERIFY(written == records);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"12qvn.htm"});
}

void TestLinkStore::writeFailures_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<bool>("makeDirectory");

    QTest::newRow("folder missing") << "missing/1qvn.htm" << false;
    QTest::newRow("path is a directory") << "1qvn.htm" << true;
}

void TestLinkStore::writeFailures()
{
    QFETCH(QString, relativePath);
    QFETCH(bool, makeDirectory);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(relativePath);
    if (makeDirectory)
        QVERIFY(QDir(folder.path()).mkdir(relativePath));

    const QString reason = linkstore::writeLinkFile(path, listOf({"x"}));
    QVERIFY(!reason.isEmpty());
    QCOMPARE(QFileInfo(path).isDir(), makeDirectory);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

void TestLinkStore::failedWriteKeepsOldFile_data()
{
    QTest::addColumn<QList<QByteArray>>("links");
    QTest::addColumn<qint64>("roomOnDisk");

    QTest::newRow("short, full at once") << QList<QByteArray>{"new.html"} << qint64(4);
    QTest::newRow("long, full at once") << QList<QByteArray>{QByteArray(100000, 'n')} << qint64(4);
    QTest::newRow("megabytes, full after some pieces") << manyLinks() << qint64(5 << 20);
}

// The disk fills up part of the way through the new file.
void TestLinkStore::failedWriteKeepsOldFile()
{
#ifdef QUORVANE_HAVE_FILE_SIZE_LIMIT
    QFETCH(QList<QByteArray>, links);
    QFETCH(qint64, roomOnDisk);
    QVERIFY(recordsOf(links).size() > roomOnDisk);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = linkstore::linkFilePath(folder.path(), 3);
    const QByteArray old("\r\nold.html\r\n");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(old), old.size());
    }

    QString reason;
    bool limited = false;
    {
        FileSizeLimit full(roomOnDisk);
        limited = full.isActive();
        reason = linkstore::writeLinkFile(path, listOf(links));
    }
    QVERIFY(limited);
    QCOMPARE(reason, qt_error_string(EFBIG));
    QCOMPARE(readFile(path), old);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"3qvn.htm"});
#else
    QSKIP("needs a file size limit to make the write fail");
#endif
}

QTEST_APPLESS_MAIN(TestLinkStore)
#include "tst_linkstore.moc"
