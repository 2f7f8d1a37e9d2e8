#include "links/checkresult.h"
#include "links/checkstore.h"
#include "links/linkrows.h"
#include "shell/changemodels.h"
#include "shell/linkswindow.h"
#include "support/storedretrievals.h"
#include "widgets/commondialog.h"

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

bool settle(LinksWindow *links)
{
    return QTest::qWaitFor([links] { return !links->isBusy(); }, 30000);
}

template<typename T>
T *control(LinksWindow *links, const char *name)
{
    return links->findChild<T *>(QString::fromLatin1(name));
}

// One column of a table as shown, top to bottom.
QStringList column(LinksWindow *links, const char *table, const QString &header)
{
    QAbstractItemModel *model = control<QTableView>(links, table)->model();
    int at = -1;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (model->headerData(c, Qt::Horizontal).toString() == header)
            at = c;
    }
    if (at < 0)
        return {u"no column "_s + header};
    QStringList values;
    for (int r = 0; r < model->rowCount(); ++r)
        values << model->index(r, at).data().toString();
    return values;
}

// "Added /new" for each row of the changes shown.
QStringList changeRows(LinksWindow *links)
{
    const QStringList kinds = column(links, "tblChanges", u"Change"_s);
    const QStringList hyperlinks = column(links, "tblChanges", u"Hyperlink"_s);
    QStringList rows;
    for (qsizetype i = 0; i < kinds.size() && i < hyperlinks.size(); ++i)
        rows << kinds.at(i) + u' ' + hyperlinks.at(i);
    return rows;
}

QStringList comboItems(QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// How the compare chooser names a stored retrieval: number, local time, status.
QString choiceText(int number, const QDateTime &time)
{
    return QString::number(number) + u"  "_s + time.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s)
           + u"  200"_s;
}

QString progress(LinksWindow *links)
{
    return control<QLabel>(links, "lblProgress")->text();
}

// "/0" to "/<count - 1>".
QByteArrayList numbered(int count)
{
    QByteArrayList hyperlinks;
    for (int i = 0; i < count; ++i)
        hyperlinks << "/" + QByteArray::number(i);
    return hyperlinks;
}

// A Links window on a folder of stored retrievals, shown as a person opens
// it (on the newest), then moved to `number` by the keyboard in the chooser.
struct Window
{
    explicit Window(const StoredRetrievals &folder)
        : links(folder.path())
    {
    }

    bool openOn(int number)
    {
        links.show();
        if (!QTest::qWaitForWindowActive(&links))
            return false;
        // Opened, it shows the newest retrieval once the journal is read.
        if (!QTest::qWaitFor([this] { return links.source().number != 0; }, 20000)
            || !settle(&links))
            return false;
        auto *chooser = control<QComboBox>(&links, "cmbRetrieval");
        chooser->setFocus();
        for (int tries = 0; links.source().number != number && tries < 20; ++tries)
            QTest::keyClick(chooser, links.source().number > number ? Qt::Key_Down : Qt::Key_Up);
        return links.source().number == number && settle(&links);
    }

    // Alt+W to the compare chooser, then Down `steps` times.
    bool chooseCompare(int steps)
    {
        QTest::keyClick(&links, Qt::Key_W, Qt::AltModifier);
        auto *compare = control<QComboBox>(&links, "cmbCompare");
        if (QApplication::focusWidget() != compare)
            return false;
        for (int i = 0; i < steps; ++i)
            QTest::keyClick(compare, Qt::Key_Down);
        return true;
    }

    LinksWindow links;
};

const QString kPage = u"http://a.test/p"_s;

} // namespace

class TestLinkChanges : public QObject
{
    Q_OBJECT

private slots:
    void compareListsTheEarlierRetrievalsOfThePage();
    void compareRowsTheirWordsAndTheFilter();
    void keptCheckResultsInTheCompareAndTheTimeline();
    void newChoiceSupersedesTheOneRunning();
    void linkFileThatIsGone();
    void changesPastTheRowLimit();
    void exportWritesTheChangesShown();
    void cleanup();
};

void TestLinkChanges::cleanup()
{
    CommonDialog::setAnswerer({});
}

void TestLinkChanges::compareListsTheEarlierRetrievalsOfThePage()
{
    StoredRetrievals folder;
    QVERIFY(folder.store(1, {"/a"}, kPage));
    const QDateTime first = folder.lastTime();
    QVERIFY(folder.store(2, {"/a"}, u"http://b.test/"_s)); // another page
    // Typed as the page, redirected elsewhere: the same page by what was typed.
    QVERIFY(folder.store(3, {"/a"}, u"http://a.test/moved"_s, std::nullopt, "A.TEST/p"));
    const QDateTime third = folder.lastTime();
    // The page's final address written otherwise: one page all the same.
    QVERIFY(folder.store(4, {"/a"}, u"http://A.test/p#top"_s));
    QVERIFY(folder.store(5, {"/a"}, kPage));  // a later one is no earlier retrieval
    QVERIFY(folder.writeLinkFile(6, {"/a"})); // the journal does not name it

    Window w(folder);
    QVERIFY(w.openOn(4));
    auto *compare = control<QComboBox>(&w.links, "cmbCompare");
    QCOMPARE(comboItems(compare),
             (QStringList{u"No comparison"_s, choiceText(3, third), choiceText(1, first)}));
    QCOMPARE(w.links.compareChoices(), (QList<int>{3, 1}));
    // Tab reaches it from the retrieval chooser and leaves it for the filter.
    auto *chooser = control<QComboBox>(&w.links, "cmbRetrieval");
    chooser->setFocus();
    QTest::keyClick(chooser, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), compare);
    QTest::keyClick(compare, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), control<QLineEdit>(&w.links, "txtFilter"));

    QVERIFY(w.openOn(2));
    QCOMPARE(comboItems(compare), QStringList{u"No earlier retrieval of this page"_s});
    QVERIFY(w.links.compareChoices().isEmpty());
    // Chosen anyway, it compares nothing and says why on the Changes tab.
    QVERIFY(w.chooseCompare(1));
    QVERIFY(settle(&w.links));
    QCOMPARE(w.links.changes()->rowCount(), 0);
    control<QTabWidget>(&w.links, "tabViews")->setCurrentIndex(1);
    QCOMPARE(control<QLabel>(&w.links, "lblCount")->text(), u"No earlier retrieval of this page"_s);

    // A retrieval the journal does not name has no page to compare with.
    QVERIFY(w.openOn(6));
    QCOMPARE(comboItems(compare), QStringList{u"No earlier retrieval of this page"_s});
}

void TestLinkChanges::compareRowsTheirWordsAndTheFilter()
{
    StoredRetrievals folder;
    QVERIFY(folder.store(1, {"/a", "/b", "/b", "/c", "/x"}, kPage));
    QVERIFY(folder.store(2, {"/c", "/a", "/b", "/new"}, kPage));

    Window w(folder);
    QVERIFY(w.openOn(2));
    QVERIFY(w.chooseCompare(1));
    QVERIFY(settle(&w.links));
    auto *views = control<QTabWidget>(&w.links, "tabViews");
    QCOMPARE(views->currentWidget(), control<QTableView>(&w.links, "tblChanges"));
    // After's order first, then what only before had.
    QCOMPARE(changeRows(&w.links),
             (QStringList{u"Moved /c"_s, u"Fewer /b"_s, u"Added /new"_s, u"Removed /x"_s}));
    QCOMPARE(column(&w.links, "tblChanges", u"Count before"_s),
             (QStringList{u"1"_s, u"2"_s, QString(), u"1"_s}));
    QCOMPARE(column(&w.links, "tblChanges", u"Count after"_s),
             (QStringList{u"1"_s, u"1"_s, u"1"_s, QString()}));
    QCOMPARE(column(&w.links, "tblChanges", u"Place before"_s),
             (QStringList{u"4"_s, u"2"_s, QString(), u"5"_s}));
    QCOMPARE(column(&w.links, "tblChanges", u"Place after"_s),
             (QStringList{u"1"_s, u"3"_s, u"4"_s, QString()}));
    QCOMPARE(column(&w.links, "tblChanges", u"Address after"_s),
             (QStringList{u"http://a.test/c"_s, u"http://a.test/b"_s, u"http://a.test/new"_s,
                          QString()}));
    QCOMPARE(column(&w.links, "tblChanges", u"Address before"_s).at(3), u"http://a.test/x"_s);
    // A colour beside every word, one for each kind.
    QAbstractItemModel *model = w.links.changes();
    QSet<QRgb> colours;
    for (int r = 0; r < model->rowCount(); ++r) {
        const QVariant colour = model->index(r, 0).data(Qt::DecorationRole);
        QVERIFY(colour.canConvert<QColor>());
        colours.insert(colour.value<QColor>().rgb());
    }
    QCOMPARE(colours.size(), 4);
    const QString count = control<QLabel>(&w.links, "lblCount")->text();
    QVERIFY2(count.startsWith(u"4 of 4 changes shown"_s), qPrintable(count));
    QVERIFY2(count.contains(u"1 added, 1 removed, 1 fewer, 1 moved"_s), qPrintable(count));

    // The filter takes the hyperlink and the address either side.
    auto *filter = control<QLineEdit>(&w.links, "txtFilter");
    filter->setFocus();
    QTest::keyClicks(filter, u"A.TEST/X"_s);
    QVERIFY(settle(&w.links));
    QCOMPARE(changeRows(&w.links), QStringList{u"Removed /x"_s});
    filter->clear();
    QTest::keyClicks(filter, u"ne"_s);
    QVERIFY(settle(&w.links));
    QCOMPARE(changeRows(&w.links), QStringList{u"Added /new"_s});
    // The Links tab's rows take the same filter.
    QTest::keyClick(&w.links, Qt::Key_L, Qt::AltModifier);
    QCOMPARE(views->currentIndex(), 0);
    QVERIFY(settle(&w.links));
    QCOMPARE(column(&w.links, "tblLinks", u"Hyperlink"_s), QStringList{u"/new"_s});

    // No comparison empties the changes.
    filter->clear();
    QVERIFY(w.chooseCompare(0));
    QTest::keyClick(control<QComboBox>(&w.links, "cmbCompare"), Qt::Key_Home);
    QVERIFY(settle(&w.links));
    QCOMPARE(w.links.changes()->rowCount(), 0);
}

void TestLinkChanges::keptCheckResultsInTheCompareAndTheTimeline()
{
    StoredRetrievals folder;
    QVERIFY(folder.store(1, {"/a", "/b"}, kPage));
    const QDateTime first = folder.lastTime();
    QVERIFY(folder.store(2, {"/z"}, u"http://b.test/"_s)); // another page's links stay out
    QVERIFY(folder.store(3, {"/a", "/c"}, kPage));
    const QDateTime third = folder.lastTime();
    QVERIFY(folder.store(4, {"/a", "/c"}, kPage, std::nullopt, "a.test/p"));
    const QDateTime fourth = folder.lastTime();

    // /a answered before the first retrieval and broken since an hour after
    // the last: the result in force for the first one, made when the last
    // was, is OK; the latest is 404.
    const links::CheckResult ok = links::CheckResult::answered(200, "OK");
    const links::CheckResult missing = links::CheckResult::answered(404, "Not Found");
    const QDateTime broken = fourth.addSecs(3600);
    const QByteArray lines = links::checkLine("http://a.test/a", first.addSecs(-60), ok) + '\n'
                             + links::checkLine("http://a.test/a", broken, missing) + '\n'
                             + links::checkLine("http://a.test/a", broken.addSecs(600), missing)
                             + '\n';
    QVERIFY(links::appendChecks(folder.path(), lines).isEmpty());

    Window w(folder);
    QVERIFY(w.openOn(4));
    QCOMPARE(w.links.compareChoices(), (QList<int>{3, 1}));
    QVERIFY(w.chooseCompare(2));
    QVERIFY(settle(&w.links));
    QCOMPARE(changeRows(&w.links), (QStringList{u"Changed /a"_s, u"Added /c"_s, u"Removed /b"_s}));
    QCOMPARE(column(&w.links, "tblChanges", u"Check before"_s).first(), ok.text());
    QCOMPARE(column(&w.links, "tblChanges", u"Check after"_s).first(), missing.text());

    // Alt+T: the page's timeline, first and last seen and since when broken.
    QTest::keyClick(&w.links, Qt::Key_T, Qt::AltModifier);
    auto *views = control<QTabWidget>(&w.links, "tabViews");
    QCOMPARE(views->currentWidget(), control<QTableView>(&w.links, "tblTimeline"));
    QVERIFY(settle(&w.links));
    const auto seen = [](int number, const QDateTime &time) {
        return QString::number(number) + u"  "_s
               + time.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s);
    };
    QCOMPARE(column(&w.links, "tblTimeline", u"Hyperlink"_s),
             (QStringList{u"/a"_s, u"/b"_s, u"/c"_s}));
    QCOMPARE(column(&w.links, "tblTimeline", u"First seen"_s),
             (QStringList{seen(1, first), seen(1, first), seen(3, third)}));
    QCOMPARE(column(&w.links, "tblTimeline", u"Last seen"_s),
             (QStringList{seen(4, fourth), seen(1, first), seen(4, fourth)}));
    QCOMPARE(column(&w.links, "tblTimeline", u"Retrievals"_s),
             (QStringList{u"3"_s, u"1"_s, u"2"_s}));
    QCOMPARE(column(&w.links, "tblTimeline", u"Broken since"_s),
             (QStringList{broken.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s), QString(),
                          QString()}));
    QCOMPARE(column(&w.links, "tblTimeline", u"Status"_s),
             (QStringList{missing.text(), QString(), QString()}));
    const QString count = control<QLabel>(&w.links, "lblCount")->text();
    QVERIFY2(count.contains(u"3 links over 3 retrievals of this page"_s), qPrintable(count));

    // The filter on the timeline's rows.
    QTest::keyClicks(control<QLineEdit>(&w.links, "txtFilter"), u"/c"_s);
    QVERIFY(settle(&w.links));
    QCOMPARE(column(&w.links, "tblTimeline", u"Hyperlink"_s), QStringList{u"/c"_s});

    // Export writes the page's retrievals and the links shown, as --timeline does.
    QTemporaryDir out;
    const QString linesPath = out.filePath(u"timeline"_s); // takes the type's extension
    const QString json = out.filePath(u"timeline.json"_s);
    QSignalSpy exported(&w.links, &LinksWindow::exported);
    for (const QString &path : {linesPath, json}) {
        CommonDialog::setAnswerer(
            [path](const CommonDialog &, CommonDialog::Mode) { return std::optional(path); });
        QTest::mouseClick(control<QPushButton>(&w.links, "cmdExport"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(exported.size(), path == linesPath ? 1 : 2, 20000);
    }
    QFile written(linesPath + u".txt"_s);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArrayList writtenLines = written.readAll().split('\n');
    QCOMPARE(writtenLines.size(), 6); // three retrievals, an empty line, one link, each LF-ended
    for (int i = 0; i < 3; ++i)
        QCOMPARE(writtenLines.at(i).split('\t').first(), QByteArray::number(QList{1, 3, 4}.at(i)));
    QCOMPARE(writtenLines.at(3), QByteArray());
    QVERIFY2(writtenLines.at(4).startsWith("3\t")
                 && writtenLines.at(4).endsWith("\thttp://a.test/c"),
             writtenLines.at(4).constData());
    QFile jsonFile(json);
    QVERIFY(jsonFile.open(QIODevice::ReadOnly));
    const QJsonObject timeline = QJsonDocument::fromJson(jsonFile.readAll()).object();
    QCOMPARE(timeline.value(u"retrievals"_s).toArray().size(), 3);
    const QJsonArray timelineLinks = timeline.value(u"links"_s).toArray();
    QCOMPARE(timelineLinks.size(), 1);
    QCOMPARE(timelineLinks.at(0).toObject().value(u"address"_s).toString(), u"http://a.test/c"_s);
}

void TestLinkChanges::newChoiceSupersedesTheOneRunning()
{
    // Against 3 every link of 4 is new and every one of 3 gone: rows to come
    // for a while; against 1 one link was added.
    const QByteArrayList shown = numbered(60000);
    QByteArrayList other;
    for (const QByteArray &hyperlink : shown)
        other << "/other" + hyperlink;
    QByteArrayList withLess = shown;
    withLess.removeAt(7);
    StoredRetrievals folder;
    QVERIFY(folder.store(1, withLess, kPage));
    QVERIFY(folder.store(3, other, kPage));
    QVERIFY(folder.store(4, shown, kPage));

    Window w(folder);
    QVERIFY(w.openOn(4));
    QCOMPARE(w.links.compareChoices(), (QList<int>{3, 1}));
    QVERIFY(w.chooseCompare(1));
    // Chosen anew once the first rows show: none of the first compare's stay.
    QTRY_VERIFY(w.links.changes()->rowCount() > 0);
    QVERIFY(w.links.isBusy());
    QTest::keyClick(control<QComboBox>(&w.links, "cmbCompare"), Qt::Key_Down);
    QVERIFY(settle(&w.links));
    QCOMPARE(changeRows(&w.links), QStringList{u"Added /7"_s});

    // A new retrieval chosen while a compare runs: the compare's rows go with it.
    QVERIFY(w.chooseCompare(0));
    QTest::keyClick(control<QComboBox>(&w.links, "cmbCompare"), Qt::Key_Up);
    QVERIFY(w.links.isBusy());
    QVERIFY(w.openOn(3));
    QCOMPARE(w.links.changes()->rowCount(), 0);
    QCOMPARE(w.links.compareChoices(), QList<int>{1});
}

void TestLinkChanges::linkFileThatIsGone()
{
    StoredRetrievals folder;
    QVERIFY(folder.store(1, {"/a"}, kPage));
    QVERIFY(folder.store(2, {"/a", "/b"}, kPage));
    QVERIFY(folder.store(3, {"/b"}, kPage));
    QVERIFY(QFile::remove(folder.linkFile(1)));

    Window w(folder);
    QVERIFY(w.openOn(3));
    QCOMPARE(w.links.compareChoices(), (QList<int>{2, 1}));
    QVERIFY(w.chooseCompare(2));
    QVERIFY(settle(&w.links));
    QVERIFY2(progress(&w.links).startsWith(u"Could not compare with retrieval 1: "_s)
                 && progress(&w.links).contains(u"1qvn.htm"_s),
             qPrintable(progress(&w.links)));
    QCOMPARE(w.links.changes()->rowCount(), 0);

    // The timeline lists it as not read and counts the links of the others.
    QTest::keyClick(&w.links, Qt::Key_T, Qt::AltModifier);
    QVERIFY(settle(&w.links));
    QVERIFY2(progress(&w.links).startsWith(u"Not read: retrieval 1: "_s),
             qPrintable(progress(&w.links)));
    QCOMPARE(column(&w.links, "tblTimeline", u"Hyperlink"_s), (QStringList{u"/a"_s, u"/b"_s}));
    QCOMPARE(column(&w.links, "tblTimeline", u"First seen"_s).first().section(u' ', 0, 0), u"2"_s);
}

void TestLinkChanges::changesPastTheRowLimit()
{
    StoredRetrievals folder;
    QVERIFY(folder.store(1, {"/gone"}, kPage));
    QVERIFY(folder.store(2, numbered(int(links::MaxRows) + 10), kPage));

    Window w(folder);
    QVERIFY(w.openOn(2));
    QVERIFY(w.chooseCompare(1));
    QVERIFY(settle(&w.links));
    // The first MaxRows held; the rest, the removed one last among them, counted.
    QCOMPARE(w.links.changes()->rowCount(), int(links::MaxRows));
    QCOMPARE(w.links.changes()->rowsPassedOver(), 11);
    const QStringList rows = changeRows(&w.links);
    QCOMPARE(rows.last(), u"Added /99999"_s);
    const QString count = control<QLabel>(&w.links, "lblCount")->text();
    QVERIFY2(count.startsWith(u"100,000 of 100,000 changes shown (the first 100,000; 11 more "
                              u"not held)"_s),
             qPrintable(count));
    QVERIFY2(count.contains(u"100010 added, 1 removed"_s), qPrintable(count));
}

void TestLinkChanges::exportWritesTheChangesShown()
{
    StoredRetrievals folder;
    QVERIFY(folder.store(1, {"/a", "/b", "/b", "/x"}, kPage));
    QVERIFY(folder.store(2, {"/a", "/b", "/new", "/caf\xe9"}, kPage));
    Window w(folder);
    QVERIFY(w.openOn(2));
    QVERIFY(w.chooseCompare(1));
    QVERIFY(settle(&w.links));
    QCOMPARE(changeRows(&w.links).size(), 4);
    // Only the rows the filter leaves are written.
    QTest::keyClicks(control<QLineEdit>(&w.links, "txtFilter"), u"a.test/"_s);
    QVERIFY(settle(&w.links));
    QTest::keyClicks(control<QLineEdit>(&w.links, "txtFilter"), u"n"_s);
    QVERIFY(settle(&w.links));
    QCOMPARE(changeRows(&w.links), QStringList{u"Added /new"_s});
    control<QLineEdit>(&w.links, "txtFilter")->clear();
    QTest::keyClicks(control<QLineEdit>(&w.links, "txtFilter"), u"/"_s);
    QVERIFY(settle(&w.links));

    QTemporaryDir out;
    const QString lines = out.filePath(u"changes"_s); // takes the type's extension
    const QString json = out.filePath(u"changes.json"_s);
    QSignalSpy exported(&w.links, &LinksWindow::exported);
    auto *exportButton = control<QPushButton>(&w.links, "cmdExport");
    for (const QString &path : {lines, json}) {
        CommonDialog::setAnswerer(
            [path](const CommonDialog &, CommonDialog::Mode) { return std::optional(path); });
        QTest::mouseClick(exportButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(exported.size(), path == lines ? 1 : 2, 20000);
    }
    QFile written(lines + u".txt"_s);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArrayList writtenLines = written.readAll().split('\n');
    QCOMPARE(writtenLines.size(), 5); // four lines, each LF-ended
    QCOMPARE(writtenLines.at(0).left(2), QByteArray("~\t"));
    QVERIFY(writtenLines.at(0).contains("http://a.test/b"));
    QCOMPARE(writtenLines.at(1), QByteArray("+\thttp://a.test/new"));
    // The byte that is no UTF-8 leads to its address as it goes out.
    QCOMPARE(writtenLines.at(2), QByteArray("+\thttp://a.test/caf%E9"));
    QCOMPARE(writtenLines.at(3), QByteArray("-\thttp://a.test/x"));

    QFile jsonFile(json);
    QVERIFY(jsonFile.open(QIODevice::ReadOnly));
    const QJsonArray objects = QJsonDocument::fromJson(jsonFile.readAll()).array();
    QStringList kinds;
    for (const QJsonValue &object : objects)
        kinds << object.toObject().value(u"change"_s).toString();
    QCOMPARE(kinds, (QStringList{u"fewer"_s, u"added"_s, u"added"_s, u"removed"_s}));
    // and the JSON keeps the hyperlink's bytes exactly beside its text.
    QCOMPARE(QByteArray::fromBase64(
                 objects.at(2).toObject().value(u"hyperlinkBase64"_s).toString().toLatin1()),
             QByteArray("/caf\xe9"));
}

QTEST_MAIN(TestLinkChanges)
#include "tst_linkchanges.moc"
