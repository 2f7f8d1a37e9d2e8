#include "retrieval/documentscan.h"

#include "report/basefinder.h"
#include "retrieval/draftfile.h"
#include "retrieval/linkrecorder.h"
#include "support/folderfiles.h"
#include "support/referencescan.h"
#include "support/testfiles.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

// The document's work handed to a thread of its own in batches: however the
// document is fed and cut into batches, the link records, the hyperlinks
// counted, the bytes and the <base href> are those of the document whole; a
// flush brings the records found so far to the draft; a scan stopped at any
// moment takes its draft with it.

Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

constexpr qsizetype kBatch = DocumentScan::BatchBytes;
constexpr qsizetype kReportKept = 4096;

std::optional<QByteArray> baseOf(QByteArrayView document)
{
    BaseFinder finder;
    finder.feed(document);
    finder.finish();
    return finder.href();
}

// Plain text without a marker or a tag, exactly size bytes.
QByteArray text(qsizetype size)
{
    QByteArray out;
    while (out.size() < size)
        out += "plain words of a page that go on and on. ";
    return out.left(size);
}

} // namespace

class TestDocumentScan : public QObject
{
    Q_OBJECT

private slots:
    void wholeDocument_data();
    void wholeDocument();
    void flushWritesTheRecordsFoundSoFar();
    void stopped_data();
    void stopped();
    void draftThatCannotBeMade();
};

void TestDocumentScan::wholeDocument_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QList<int>>("pieces"); // sizes fed in turn
    QTest::addColumn<int>("flushEvery");    // a flush after every so many pieces; 0: none

    const QByteArray small = linkPage(3000, "small");
    const QByteArray big = linkPage(5 * kBatch + 12345, "big", 3);
    QTest::newRow("a small page at once") << small << QList<int>{int(small.size())} << 0;
    QTest::newRow("a small page a byte at a time") << small << QList<int>{1} << 0;
    const QByteArray oneBatch = linkPage(kBatch, "one", 5);
    QTest::newRow("exactly one batch") << oneBatch << QList<int>{int(kBatch)} << 0;
    QTest::newRow("batches in odd pieces") << big << QList<int>{1, 4093, 65537, 7, 300001, 2} << 0;
    QTest::newRow("pieces longer than a batch") << big << QList<int>{int(3 * kBatch)} << 0;
    QTest::newRow("flushed after every piece") << big << QList<int>{65536, 999} << 1;
    QTest::newRow("flushed now and then") << big << QList<int>{100000, 3} << 5;

    // A <base> and a hyperlink each cut by the edge of a batch.
    const QByteArray base = "<base href=\"/the/base/\">";
    const QByteArray link = "<a href=\"/across/the/edge\">";
    QByteArray edges = text(kBatch - 3) + base + text(kBatch - base.size() + 3 - 10) + link + small;
    QTest::newRow("a base and a hyperlink across the edges")
        << edges << QList<int>{int(edges.size())} << 0;
    QTest::newRow("the same in pieces") << edges << QList<int>{77777, 1} << 3;
    QTest::newRow("a hyperlink of megabytes never closed")
        << "<a href=" + QByteArray(3 * kBatch, 'u') << QList<int>{500000} << 0;
    QTest::newRow("megabytes without a hyperlink")
        << text(3 * kBatch + 1) << QList<int>{int(kBatch / 3)} << 0;
}

void TestDocumentScan::wholeDocument()
{
    QFETCH(QByteArray, document);
    QFETCH(QList<int>, pieces);
    QFETCH(int, flushEvery);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    DocumentScan scan(folder.path(), kReportKept);
    qsizetype at = 0;
    for (int k = 0; at < document.size(); ++k) {
        const qsizetype size = qMin<qsizetype>(pieces.at(k % pieces.size()), document.size() - at);
        scan.feed(QByteArrayView(document).sliced(at, size));
        at += size;
        if (flushEvery > 0 && (k + 1) % flushEvery == 0)
            scan.flush();
    }
    scan.finish();

    const QList<QByteArray> links = referencescan::links(document);
    QCOMPARE(scan.documentLength(), document.size());
    QCOMPARE(scan.recorder().hyperlinks(), links.size());
    QCOMPARE(scan.baseHref(), baseOf(document));
    const QString draft = scan.recorder().draft().path();
    QVERIFY(readFile(draft) == referencescan::linkFileRecords(links)); // not megabytes printed
    QVERIFY(scan.recorder().draft().finish());
    QCOMPARE(scan.recorder().reportLines(), referencescan::reportLines(links).left(kReportKept));
}

// A page that arrives slowly: once flushed, its records reach the draft while
// the rest is still to come (the last one may still continue).
void TestDocumentScan::flushWritesTheRecordsFoundSoFar()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    DocumentScan scan(folder.path(), kReportKept);
    const QString draft = scan.recorder().draft().path();
    const QByteArray first = "<a href=\"/one\">1</a> <a href=/two>2</a> text";
    const QByteArray second = " <a href=\"/three\">3</a>";

    scan.feed(first);
    scan.flush();
    const QByteArray firstRecords = referencescan::linkFileRecords(first).chopped(2);
    QTRY_COMPARE(readFile(draft), firstRecords);
    scan.feed(second);
    scan.flush();
    QTRY_COMPARE(readFile(draft), referencescan::linkFileRecords(first + second).chopped(2));
    scan.finish();
    QCOMPARE(readFile(draft), referencescan::linkFileRecords(first + second));
}

void TestDocumentScan::stopped_data()
{
    QTest::addColumn<qsizetype>("fed");
    QTest::addColumn<bool>("finished");

    QTest::newRow("before its first byte") << qsizetype(0) << false;
    QTest::newRow("short of a batch") << qsizetype(1000) << false;
    QTest::newRow("batches on their way") << 7 * kBatch + 5 << false;
    QTest::newRow("after its end") << 2 * kBatch << true;
}

// However far the work got, a scan that goes takes its draft with it and
// leaves nothing running behind.
void TestDocumentScan::stopped()
{
    QFETCH(qsizetype, fed);
    QFETCH(bool, finished);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray document = linkPage(fed, "stopped", 9);
    QString draft;
    {
        DocumentScan scan(folder.path(), kReportKept);
        draft = scan.recorder().draft().path();
        QVERIFY(QFileInfo::exists(draft));
        for (qsizetype at = 0; at < document.size(); at += 250000)
            scan.feed(QByteArrayView(document).sliced(at, qMin<qsizetype>(250000, fed - at)));
        if (finished)
            scan.finish();
    }
    QVERIFY(!QFileInfo::exists(draft));
    QCOMPARE(drafts(folder.path()), QStringList());
}

// A folder that takes no draft: the scan still counts what it finds, and the
// draft says why it is not there.
void TestDocumentScan::draftThatCannotBeMade()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    DocumentScan scan(folder.filePath("missing"), kReportKept);
    const QByteArray document = linkPage(3 * kBatch, "lost", 4);
    scan.feed(document);
    scan.finish();
    QCOMPARE(scan.recorder().hyperlinks(), referencescan::links(document).size());
    QVERIFY(!scan.recorder().draft().isOpen());
    QVERIFY(!scan.recorder().draft().error().isEmpty());
}

QTEST_GUILESS_MAIN(TestDocumentScan)
#include "tst_documentscan.moc"
