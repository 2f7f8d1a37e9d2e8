/*
 * Checks how a text box is filled from a file and written back to one, by the bytes in the box,
 * the bytes on disk, the window's caption and the message boxes shown. Each row gets a new
 * temporary folder, which is the current folder while the row runs. A test puts its files there,
 * builds an Editor and a MessageBoxes, makes the call and then compares what is left. Failures
 * matter as much as successes: a failed open must leave box and caption alone, and a failed save
 * must leave the folder as it was.
 */
#include "editor/editorfiles.h"
#include "files/filerules.h"
#include "support/unusualfiles.h"
#include "widgets/messagebox.h"
#include "widgets/textbox.h"
#include "support/messageboxes.h"
#include "support/folderfiles.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// A caption that names no file. Every Editor starts with it, so a test that finds it unchanged
// knows that no open succeeded.
const QString kWindowTitle = QStringLiteral("QVN- Quorvane...");
const QString kOpenError =
    QStringLiteral("Error encountered while trying to open file, please retry.");
const QString kCloseError =
    QStringLiteral("Error occurred while trying to close file, please retry.");
const QString kOverwrite = QStringLiteral("Overwrite existing file?");
// What a file holds before a save. Finding these bytes again afterwards shows that the save did
// not touch the file.
const QByteArray kOld = QByteArrayLiteral("old text\r\n");

// The main window's part in the editor: its caption and its report box.
struct Editor
{
    // The order of the members counts: report and files are given the addresses of members above
    // them, so those must be built first, and they are destroyed last.
    QWidget window;
    TextBox report{&window};
    EditorFiles files{&window, &report};

    Editor() { window.setWindowTitle(kWindowTitle); }
};

// Puts the row's folder in place of each <dir>: with the folder /tmp/x, "<dir>/a.txt" becomes
// "/tmp/x/a.txt". A text without <dir> comes back as it is, which keeps the relative and empty
// names of the tables.
QString expand(QString text, const QString &folder)
{
    return text.replace(QStringLiteral("<dir>"), folder);
}

} // namespace

class TestEditorFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openFile_data();
    void openFile();
    void openUnusualFile_data();
    void openUnusualFile();
    void openProcFileToItsEnd();
    void openAroundTheLongest_data();
    void openAroundTheLongest();
    void saveFile_data();
    void saveFile();
    void openThenSaveTheSameName();
    void failedWriteLeavesTheOldFileIntact_data();
    void failedWriteLeavesTheOldFileIntact();

private:
    // The current folder as it was before init(), for cleanup() to go back to.
    QString m_previousCurrent;
    // Made anew for each row, so no row sees the files of another. It is null until the first
    // init(), and so while a table is being built.
    std::unique_ptr<QTemporaryDir> m_folder;
};

void TestEditorFiles::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    // Relative names in the tables are taken from the current folder.
    m_previousCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_folder->path()));
}

void TestEditorFiles::cleanup()
{
    // Leave the folder before it is deleted, or the process would be left in a current folder that
    // no longer exists.
    QDir::setCurrent(m_previousCurrent);
    m_folder.reset();
}

void TestEditorFiles::openFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("captionBefore");
    QTest::addColumn<QByteArray>("content"); // of <dir>/notes.txt
    QTest::addColumn<bool>("loads");

    // All three line ends, bytes that are no UTF-8 and a NUL in the middle. QByteArrayLiteral
    // takes the length from the literal, so the NUL does not cut the text short.
    const QByteArray mixed = QByteArrayLiteral("line 1\r\nline 2\nline 3\rA\xE9\x00Z\xFF\t");
    QTest::newRow("loads and names it") << u"<dir>/notes.txt"_s << kWindowTitle << mixed << true;
    QTest::newRow("caption names another file: loads")
        << u"<dir>/notes.txt"_s << u"Text Editor: <dir>/other.txt"_s << mixed << true;
    QTest::newRow("name as passed in the caption, relative")
        << u"notes.txt"_s << kWindowTitle << mixed << true;
    // Loading nothing is still loading: the text that was in the box has to go and the caption has
    // to change.
    QTest::newRow("empty file") << u"<dir>/notes.txt"_s << kWindowTitle << QByteArray("") << true;
    // 70004 bytes; the "tail" at the end shows that the last bytes arrive too.
    QTest::newRow("longer than the box's typing limit, loaded whole")
        << u"<dir>/notes.txt"_s << kWindowTitle << QByteArray(70000, 'x') + "tail" << true;
    QTest::newRow("already named: nothing, not even a reload")
        << u"<dir>/notes.txt"_s << u"Text Editor: <dir>/notes.txt"_s << mixed << false;
    QTest::newRow("missing file") << u"<dir>/missing.txt"_s << kWindowTitle << mixed << false;
    QTest::newRow("folder") << u"<dir>"_s << kWindowTitle << mixed << false;
    QTest::newRow("empty name") << u""_s << kWindowTitle << mixed << false;
    // The pattern would match notes.txt, but an open takes the name literally and finds no such
    // file.
    QTest::newRow("wildcard that matches a file")
        << u"<dir>/*.txt"_s << kWindowTitle << mixed << false;
}

void TestEditorFiles::openFile()
{
    QFETCH(QString, name);
    QFETCH(QString, captionBefore);
    QFETCH(QByteArray, content);
    QFETCH(bool, loads);

    const QString dir = m_folder->path();
    QVERIFY(writeFile(dir + QStringLiteral("/notes.txt"), content));
    // The table is built before init() makes the folder, so its real path can only be filled in
    // here.
    name = expand(name, dir);
    captionBefore = expand(captionBefore, dir);
    // Tells apart the two ways of not loading: a file the caption already names is passed over in
    // silence, any other failure shows a box. The name is compared as passed, after the prefix
    // "Text Editor: ".
    const bool alreadyNamed = captionBefore == QStringLiteral("Text Editor: ") + name;

    Editor editor;
    editor.window.setWindowTitle(captionBefore);
    editor.report.setText("text before");
    MessageBoxes boxes;

    editor.files.openFile(name);

    if (loads) {
        QCOMPARE(editor.report.text(), content);
        QCOMPARE(editor.window.windowTitle(), QStringLiteral("Text Editor: ") + name);
        QCOMPARE(boxes.asked.size(), 0);
        return;
    }
    // Whatever the reason for not loading, the box and the caption must be as they were before the
    // call.
    QCOMPARE(editor.report.text(), QByteArray("text before"));
    QCOMPARE(editor.window.windowTitle(), captionBefore);
    if (alreadyNamed) {
        QCOMPARE(boxes.asked.size(), 0);
        return;
    }
    QCOMPARE(boxes.asked.size(), 1);
    QCOMPARE(boxes.asked[0].prompt, kOpenError);
    QCOMPARE(boxes.asked[0].style, 48);
    QCOMPARE(boxes.asked[0].title, QStringLiteral("Text Editor"));
}

void TestEditorFiles::openUnusualFile_data()
{
#ifdef Q_OS_UNIX
    unusualfiles::addKindRows();
#else
    QTest::addColumn<QString>("kind");
#endif
}

void TestEditorFiles::openUnusualFile()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, kind);
    unusualfiles::UnusualFile file(kind, m_folder->path());
    // Only a device node may be skipped. If a file of another kind cannot be made, the test fails
    // at the check below.
    if (!file.made && kind == QLatin1String("device node"))
        QSKIP("making a device node needs root");
    QVERIFY(file.made);

    Editor editor;
    editor.report.setText("text before");
    MessageBoxes boxes;
    // Has to be set up before the open: openFile() runs on this thread, and if it waited, as
    // opening a pipe without a writer can, no later line would be reached to end the wait.
    unusualfiles::Rescue rescue(file.rescue);
    editor.files.openFile(file.path);
    // True means that the rescue had to step in, so the open did wait. It is checked first, as the
    // results below mean little after a rescue.
    QVERIFY2(!rescue.finish(), "the open waited on the file");

    QCOMPARE(editor.report.text(), QByteArray("text before"));
    QCOMPARE(editor.window.windowTitle(), kWindowTitle);
    QCOMPARE(boxes.asked.size(), 1);
    QCOMPARE(boxes.asked[0].prompt, kOpenError);
    QCOMPARE(boxes.asked[0].style, 48);
    QCOMPARE(boxes.asked[0].title, QStringLiteral("Text Editor"));
#else
    QSKIP("pipes, sockets and devices of Unix");
#endif
}

void TestEditorFiles::openProcFileToItsEnd()
{
    // A file of /proc reports no size at all; its text is there all the same.
    const QString name = QStringLiteral("/proc/self/status");
    if (!QFile::exists(name))
        QSKIP("no /proc");
    // Makes sure the case is the one meant: a reader that trusted this size would load an empty
    // text and report no error.
    QCOMPARE(QFileInfo(name).size(), 0);
    Editor editor;
    MessageBoxes boxes;
    editor.files.openFile(name);
    QCOMPARE(boxes.asked.size(), 0);
    const QByteArray text = editor.report.text();
    // The contents can change from one read to the next, so two known fields are looked for
    // instead of comparing the whole text. Pid stands further down than Name, which shows that
    // reading went on past the first line.
    QVERIFY2(text.startsWith("Name:\t") && text.contains("\nPid:\t"), text.constData());
    QCOMPARE(editor.window.windowTitle(), QStringLiteral("Text Editor: ") + name);
}

void TestEditorFiles::openAroundTheLongest_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("sparse");
    QTest::addColumn<bool>("loads");
    // The limit itself still loads; one byte more, two rows below, does not.
    QTest::newRow("the longest file the box opens")
        << qint64(editor::kLongestFile) << false << true;
    QTest::newRow("a byte shorter") << qint64(editor::kLongestFile - 1) << false << true;
    QTest::newRow("a byte longer") << qint64(editor::kLongestFile + 1) << false << false;
    // 2147483648 bytes, one more than a 32-bit int holds. The shift is done in qint64 because it
    // would overflow an int.
    QTest::newRow("2 GB, never read whole") << (qint64(2) << 30) << true << false;
}

void TestEditorFiles::openAroundTheLongest()
{
    QFETCH(qint64, size);
    QFETCH(bool, sparse);
    QFETCH(bool, loads);
    const QString name = m_folder->filePath(QStringLiteral("long.txt"));
    QByteArray content;
    if (sparse) {
        QFile file(name);
        // Sets the size without writing any data, so where the file system has sparse files the
        // row takes hardly any disk space. content stays empty, as this row never loads and never
        // compares it.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
    } else {
        // Lines of 80 bytes are added until the size is reached or passed, then the surplus is cut
        // off: a size of 100 would grow to 160 and be cut to 100. The last line may so lack its
        // LF.
        QByteArray line(79, 'l');
        line += '\n';
        while (content.size() < size)
            content += line;
        content.truncate(size);
        QVERIFY(writeFile(name, content));
    }

    Editor editor;
    editor.report.setText("text before");
    MessageBoxes boxes;
    editor.files.openFile(name);

    if (loads) {
        QCOMPARE(boxes.asked.size(), 0);
        QVERIFY(editor.report.text() == content);
        QCOMPARE(editor.window.windowTitle(), QStringLiteral("Text Editor: ") + name);
    } else {
        QCOMPARE(boxes.asked.size(), 1);
        QCOMPARE(boxes.asked[0].prompt, kOpenError);
        QCOMPARE(editor.report.text(), QByteArray("text before"));
        QCOMPARE(editor.window.windowTitle(), kWindowTitle);
    }
}

void TestEditorFiles::saveFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("existing"); // files holding kOld before the save
    QTest::addColumn<int>("answer");           // to the overwrite question
    // Whether the overwrite question is expected. Where it is false, the answer in the row is
    // never used.
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("target"); // file checked afterwards
    QTest::addColumn<QByteArray>("targetAfter");

    // The report as it is on disk: the text in the box has no line end after "line", the save adds
    // the CR LF.
    const QByteArray saved = QByteArrayLiteral("report\r\nline\r\n");
    const QStringList old{QStringLiteral("old.txt")};
    const int yes = msgbox::Yes;
    const int no = msgbox::No;

    QTest::newRow("new file: written without a question")
        << u"<dir>/new.txt"_s << old << yes << false << true << u"new.txt"_s << saved;
    QTest::newRow("existing, Yes: overwritten")
        << u"<dir>/old.txt"_s << old << yes << true << true << u"old.txt"_s << saved;
    QTest::newRow("existing, No: nothing written")
        << u"<dir>/old.txt"_s << old << no << true << false << u"old.txt"_s << kOld;
    QTest::newRow("relative name, from the current folder")
        << u"old.txt"_s << old << yes << true << true << u"old.txt"_s << saved;
    QTest::newRow("hidden file counts as existing")
        << u"<dir>/.old"_s << QStringList{u".old"_s} << no << true << false << u".old"_s << kOld;
    QTest::newRow("wildcard matching a hidden file")
        << u"<dir>/.o*"_s << QStringList{u".old"_s} << no << true << false << u".old"_s << kOld;
    // Two boxes: the pattern finds old.txt, so the question comes, but after a Yes there is still
    // no file of that literal name to write.
    QTest::newRow("wildcard matching a file: asked, then the save fails")
        << u"<dir>/*.txt"_s << old << yes << true << false << u"old.txt"_s << kOld;
    QTest::newRow("wildcard matching a file, No: nothing more")
        << u"<dir>/o?d.txt"_s << old << no << true << false << u"old.txt"_s << kOld;
    QTest::newRow("wildcard match ignores case")
        << u"<dir>/OLD.*"_s << old << no << true << false << u"old.txt"_s << kOld;
    QTest::newRow("wildcard matching nothing: fails without a question")
        << u"<dir>/*.bat"_s << old << yes << false << false << u"old.txt"_s << kOld;
    // Read as a set of characters, [o] would match old.txt and bring up the question. Here a new
    // file with the brackets in its name is written beside it.
    QTest::newRow("brackets are part of the name")
        << u"<dir>/[o]ld.txt"_s << old << yes << false << true << u"[o]ld.txt"_s << saved;
    // The * makes this a pattern, yet its brackets still stand for themselves, so old.txt does not
    // match and no question is asked.
    QTest::newRow("brackets in a wildcard name match only brackets")
        << u"<dir>/[o]*"_s << old << yes << false << false << u"old.txt"_s << kOld;
    QTest::newRow("folder as target: fails, folder kept")
        << u"<dir>/sub"_s << old << yes << false << false << u"sub/keep.txt"_s << kOld;
    // The missing folder must not be created either: <missing> is what readFile() is expected to
    // give for a path with nothing to read.
    QTest::newRow("folder that does not exist: fails")
        << u"<dir>/nowhere/new.txt"_s << old << yes << false << false << u"nowhere"_s
        << QByteArray("<missing>");
    QTest::newRow("empty name: fails")
        << u""_s << old << yes << false << false << u"old.txt"_s << kOld;
}

void TestEditorFiles::saveFile()
{
    QFETCH(QString, name);
    QFETCH(QStringList, existing);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, saved);
    QFETCH(QString, target);
    QFETCH(QByteArray, targetAfter);

    const QString dir = m_folder->path();
    for (const QString &file : existing)
        QVERIFY(writeFile(dir + u'/' + file, kOld));
    QVERIFY(QDir(dir).mkdir(QStringLiteral("sub")));
    QVERIFY(writeFile(dir + QStringLiteral("/sub/keep.txt"), kOld));
    // Taken once all files of the row are in place, so that any later difference comes from the
    // save.
    QStringList entriesBefore = entries(dir);
    name = expand(name, dir);

    Editor editor;
    editor.report.setText("report\r\nline");
    MessageBoxes boxes;
    boxes.answers << answer;

    const QString kept = editor.files.saveFile(name);

    // A No to the question is no failure, just the end of the matter. For "*.txt" with Yes this is
    // true and the next line expects 1 + 1 boxes; for "old.txt" with No it is false and only the
    // question remains.
    const bool failed = !saved && !(asked && answer == msgbox::No);
    QCOMPARE(boxes.asked.size(), int(asked) + int(failed));
    if (asked) {
        QCOMPARE(boxes.asked[0].prompt, kOverwrite);
        QCOMPARE(boxes.asked[0].style, 292);
        QCOMPARE(boxes.asked[0].title, msgbox::kApplicationTitle);
    }
    if (failed) {
        // The failure is reported after any question, so it is the last box whether there is one
        // or two.
        QCOMPARE(boxes.asked.last().prompt, kCloseError);
        QCOMPARE(boxes.asked.last().style, 48);
        QCOMPARE(boxes.asked.last().title, msgbox::kApplicationTitle);
    }
    // The result tells the caller how it went: "Untitled" after a save, the name as passed after a
    // failure or a No.
    QCOMPARE(kept, saved ? QStringLiteral("Untitled") : name);
    QCOMPARE(readFile(dir + u'/' + target), targetAfter);
    // No half-written or temporary file is left behind.
    if (saved && !entriesBefore.contains(target))
        entriesBefore << target;
    // A new target was added at the end, so the list is sorted again to match the order of
    // entries().
    entriesBefore.sort();
    QCOMPARE(entries(dir), entriesBefore);
    QCOMPARE(entries(dir + QStringLiteral("/sub")), QStringList{QStringLiteral("keep.txt")});
}

void TestEditorFiles::openThenSaveTheSameName()
{
    const QString name = m_folder->filePath(QStringLiteral("edit.txt"));
    // A lone CR, a NUL and a byte that is no UTF-8 have to come through both the open and the save
    // unchanged.
    const QByteArray original = QByteArrayLiteral("one\r\ntwo\nthree\r\x00\xE9\r\n");
    QVERIFY(writeFile(name, original));

    Editor editor;
    MessageBoxes boxes;
    boxes.answers << msgbox::Yes;

    editor.files.openFile(name);
    editor.report.syncView();
    QCOMPARE(editor.files.saveFile(name), QStringLiteral("Untitled"));
    QCOMPARE(boxes.asked.size(), 1);
    QCOMPARE(boxes.asked[0].prompt, kOverwrite);
    // The save adds its CR LF even though the text already ends with one, so each round of open
    // and save makes the file two bytes longer.
    QCOMPARE(readFile(name), original + "\r\n");

    // The caption still names the file, so opening it again reads nothing.
    editor.report.setText("edited since");
    editor.files.openFile(name);
    // The edited text stays, which shows that the file was not read again over it.
    QCOMPARE(editor.report.text(), QByteArray("edited since"));
    QCOMPARE(boxes.asked.size(), 1);
}

void TestEditorFiles::failedWriteLeavesTheOldFileIntact_data()
{
    // The length of the report in bytes. Both rows must stay above the 4096 that the test allows
    // for a file, or the save would succeed.
    QTest::addColumn<int>("size");
    QTest::newRow("far past the limit") << 200000;
    // Smaller than a write buffer: the failure comes only when the tail is flushed.
    QTest::newRow("just past the limit") << 6000;
}

void TestEditorFiles::failedWriteLeavesTheOldFileIntact()
{
#ifdef Q_OS_UNIX
    QFETCH(int, size);
    // A limit on the size of files this process writes fails the save part-way,
    // as a full disk would; being root does not lift it.
    const QString name = m_folder->filePath(QStringLiteral("keep.txt"));
    // Written before the limit is set, so only the save can run into it.
    QVERIFY(writeFile(name, kOld));

    Editor editor;
    editor.report.setText(QByteArray(size, 'n'));
    MessageBoxes boxes;

    rlimit previous{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards without special rights.
    limited.rlim_cur = 4096;
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the save can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const QString kept = editor.files.saveFile(name);
    // The limit and the handler are put back before anything is checked: a failing QCOMPARE
    // returns at once and would leave the limit on for the tests that follow.
    const int restored = setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    QCOMPARE(restored, 0);

    // The question, then the failure. No answer was queued, yet the save went on to write.
    QCOMPARE(boxes.asked.size(), 2);
    QCOMPARE(boxes.asked[0].prompt, kOverwrite);
    QCOMPARE(boxes.asked[1].prompt, kCloseError);
    QCOMPARE(kept, name);
    // Part of the new text fits under the limit, so a save that wrote straight into the file would
    // have destroyed these bytes before it failed.
    QCOMPARE(readFile(name), kOld);
    // The unfinished new text must not stay behind under another name.
    QCOMPARE(entries(m_folder->path()), QStringList{QStringLiteral("keep.txt")});
#else
    QSKIP("needs a per-process file size limit");
#endif
}

// The editor has real widgets, so this needs the main function with an application for them, not
// the guiless one.
QTEST_MAIN(TestEditorFiles)
#include "tst_editorfiles.moc"
