// A stored find's rows read back from its link file, as every face takes
// them: in page order, each with the address it leads to, for a window at
// most MaxRows of them in batches, and the addresses a check reads.

#include "jobs/jobrunner.h"
#include "links/linksource.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// A link file of `count` records, "/<prefix><i>".
bool writeLinkFile(const QString &path, int count, const QByteArray &prefix)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += "\r\n/" + prefix + QByteArray::number(i) + "\r\n";
    return file.write(bytes) == bytes.size();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What one read handed over.
struct Read
{
    QList<links::LinkRow> rows;
    QList<qsizetype> batches; // their sizes
    links::RowsRead end;
};

Read readAll(
    const links::LinkSource &source, const std::function<bool()> &stopped = [] { return false; })
{
    Read read;
    read.end = links::readRows(
        source,
        [&read](QList<links::LinkRow> batch) {
            read.batches << batch.size();
            read.rows << batch;
        },
        stopped);
    return read;
}

QByteArrayList addressesOf(links::AddressSource &source)
{
    QByteArrayList addresses;
    while (const std::optional<QByteArray> address = source.next())
        addresses << *address;
    return addresses;
}

} // namespace

class TestLinkSource : public QObject
{
    Q_OBJECT

private slots:
    void readsAtMostTheRowLimit();
    void readStopsWhenAsked();
    void readSupersededHandsOverNothingMore();
    void missingFileSaysWhy();
    void hyperlinksWithoutAnAddress();
    void addressUnknown();
    void hyperlinksOnly();
    void addressesForACheck();
};

void TestLinkSource::readsAtMostTheRowLimit()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"5qvn.htm"_s);
    QVERIFY(writeLinkFile(path, int(links::MaxRows) + 5, "p"));
    const Read read = readAll({5, path, u"http://www.example.com/dir/page.html"_s, "../base/"_ba});
    QCOMPARE(read.end.moreInFile, 5);
    QCOMPARE(read.end.problem, QString());
    QCOMPARE(read.rows.size(), links::MaxRows);
    // Something to show soon, then larger batches.
    QCOMPARE(read.batches.first(), links::FirstBatchRows);
    QCOMPARE(read.batches.at(1), links::BatchRows);
    // Page order, each resolved against the document's <base href>.
    for (qsizetype i : {qsizetype(0), qsizetype(1), links::MaxRows - 1}) {
        QCOMPARE(read.rows.at(i).hyperlink, "/p" + QByteArray::number(i));
        QCOMPARE(read.rows.at(i).address, "http://www.example.com/p" + QByteArray::number(i));
        QCOMPARE(read.rows.at(i).host, "www.example.com"_ba);
    }

    // Relative ones take the base's folder.
    QVERIFY(writeFile(path, "\r\nx.html\r\n"));
    const Read relative =
        readAll({5, path, u"http://www.example.com/dir/page.html"_s, "../base/"_ba});
    QCOMPARE(relative.rows.size(), 1);
    QCOMPARE(relative.rows.last().address, "http://www.example.com/base/x.html"_ba);
}

void TestLinkSource::readStopsWhenAsked()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"1qvn.htm"_s);
    QVERIFY(writeLinkFile(path, 300000, "big"));
    int batches = 0;
    const links::RowsRead end = links::readRows(
        {1, path, u"http://h/"_s, std::nullopt}, [&batches](QList<links::LinkRow>) { ++batches; },
        [&batches] { return batches > 0; });
    // Stopped after its first batch: no more batches, and nothing counted.
    QCOMPARE(batches, 1);
    QCOMPARE(end.moreInFile, 0);
    QCOMPARE(end.problem, QString());
}

// A read started while another runs takes its place, as when another
// retrieval is chosen: nothing of the first arrives any more.
void TestLinkSource::readSupersededHandsOverNothingMore()
{
    QTemporaryDir folder;
    const QString big = folder.filePath(u"1qvn.htm"_s);
    const QString small = folder.filePath(u"2qvn.htm"_s);
    QVERIFY(writeLinkFile(big, 300000, "big"));
    QVERIFY(writeLinkFile(small, 3, "small"));
    JobRunner runner;
    QList<links::LinkRow> rows;
    QList<links::RowsRead> ends;
    auto start = [&](const links::LinkSource &source) {
        runner.start(
            [source, &rows, &runner](JobRunner::Job &job) {
                return links::readRows(
                    source,
                    [&job, &rows](QList<links::LinkRow> batch) {
                        job.deliver([&rows, batch] { rows << batch; });
                    },
                    [&job] { return job.isStopped(); });
            },
            [&ends](const links::RowsRead &end) { ends << end; });
    };
    start({1, big, u"http://h/"_s, std::nullopt});
    start({2, small, u"http://h/"_s, std::nullopt});
    QTRY_COMPARE(ends.size(), 1);
    runner.waitForThreads();
    QCoreApplication::sendPostedEvents(&runner);
    QCOMPARE(ends.size(), 1);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.first().hyperlink, "/small0"_ba);
}

void TestLinkSource::missingFileSaysWhy()
{
    QTemporaryDir folder;
    const Read read = readAll({9, folder.filePath(u"9qvn.htm"_s), u"http://h/"_s, std::nullopt});
    QVERIFY(read.rows.isEmpty());
    QVERIFY(read.batches.isEmpty());
    QVERIFY(!read.end.problem.isEmpty());
}

// `href = "x"` leaves "= " in the link file: read back, it is not resolved;
// `href=""` is the page.
void TestLinkSource::hyperlinksWithoutAnAddress()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"3qvn.htm"_s);
    QVERIFY(writeFile(path, "\r\n= \r\n\r\n\r\n\r\nx.html\r\n\r\n=\r\n"));
    const Read read = readAll({3, path, u"http://www.example.com/dir/page.html"_s, std::nullopt});
    QCOMPARE(read.rows.size(), 4);
    QCOMPARE(read.rows.at(0).hyperlink, "= "_ba);
    QVERIFY(!read.rows.at(0).resolved);
    QVERIFY(read.rows.at(0).address.isEmpty());
    QVERIFY(read.rows.at(1).resolved);
    QCOMPARE(read.rows.at(1).address, "http://www.example.com/dir/page.html"_ba);
    QCOMPARE(read.rows.at(2).address, "http://www.example.com/dir/x.html"_ba);
    QVERIFY(!read.rows.at(3).resolved);
}

// A link file the journal does not name: its hyperlinks' values stand for
// their addresses.
void TestLinkSource::addressUnknown()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"4qvn.htm"_s);
    QVERIFY(writeFile(path, "\r\n/0\r\n\r\n&amp;x\r\n"));
    const Read read = readAll({4, path, QString(), std::nullopt});
    QCOMPARE(read.rows.size(), 2);
    QCOMPARE(read.rows.at(0).address, "/0"_ba);
    QCOMPARE(read.rows.at(1).address, "&x"_ba);
    QVERIFY(read.rows.at(1).host.isEmpty());
}

void TestLinkSource::hyperlinksOnly()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"6qvn.htm"_s);
    QVERIFY(writeFile(path, "\r\n= \r\n\r\nx.html\r\n"));
    links::LinkRowReader reader({6, path, u"http://h/dir/"_s, std::nullopt},
                                links::LinkRowReader::HyperlinksOnly);
    QVERIFY(reader.open());
    QByteArrayList hyperlinks;
    while (const std::optional<links::LinkRow> row = reader.next()) {
        hyperlinks << row->hyperlink;
        QVERIFY(row->address.isEmpty());
    }
    QCOMPARE(hyperlinks, (QByteArrayList{"= ", "x.html"}));
    QCOMPARE(reader.error(), QString());
}

// What --check reads: every address in page order, repeats and all, and
// nothing for a hyperlink that holds none.
void TestLinkSource::addressesForACheck()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"7qvn.htm"_s);
    QVERIFY(writeFile(path, "\r\na\r\n\r\n= \r\n\r\nmailto:m@h\r\n\r\na\r\n\r\n\r\n"));
    links::SourceAddresses addresses({7, path, u"http://h/dir/"_s, std::nullopt});
    QVERIFY(addresses.open());
    const QByteArrayList all{"http://h/dir/a", "mailto:m@h", "http://h/dir/a", "http://h/dir/"};
    QCOMPARE(addressesOf(addresses), all);
    // Started over, from part of the way or from its end, the same again.
    QVERIFY(addresses.rewind());
    QCOMPARE(addresses.next(), std::optional<QByteArray>("http://h/dir/a"));
    QVERIFY(addresses.rewind());
    QCOMPARE(addressesOf(addresses), all);

    links::SourceAddresses missing({8, folder.filePath(u"8qvn.htm"_s), u"http://h/"_s, {}});
    QVERIFY(!missing.open());
}

QTEST_GUILESS_MAIN(TestLinkSource)
#include "tst_linksource.moc"
