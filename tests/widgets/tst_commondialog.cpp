/*
 * Checks a file dialog class and its icon provider, from the pure string and index rules up to
 * real dialogs on screen. The tests that show a dialog first register with whenDialogShown what is
 * to be done in it, then make the blocking show call, and afterwards compare what was noted in a
 * Seen with the dialog's own state. The tests on listing, icons and shared settings also watch
 * folders through the kernel, so that an unwanted open is noticed even when it does no visible
 * harm. The answerer and the settings folder are shared by the whole process: initTestCase
 * redirects the folder before the first dialog, and cleanup resets the answerer after each test.
 */
#include "widgets/commondialog.h"
#include "widgets/filekindiconprovider.h"

#include "support/filedialogdriver.h"
#include "support/testfiles.h"
#include "support/unusualfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>

#ifdef Q_OS_LINUX
#include <sys/inotify.h>
#include <unistd.h>
#endif

using namespace filedialogdriver;

namespace {

// Pairs of description and pattern, split by bars. The filter index counts pairs from 1, so the
// index 2 that many tests set means the text files.
const QString kEditorFilter =
    QStringLiteral("All Files (*.*)|*.*|Text Files (*.txt)|*.txt|Batch Files (*.bat)|*.bat");
// Neither pattern matches a file made in the listing test, so with this filter just the subfolder
// stays visible there.
const QString kExportFilter = QStringLiteral("CSV files (*.csv)|*.csv|JSON files (*.json)|*.json");

#ifdef Q_OS_LINUX
// Notes every file opened in a folder while it lives (the kernel tells, as
// the open happens): folders listed, and files opened by name.
class OpenedInFolder
{
public:
    // The watch covers the folder itself and its direct entries, not what lies inside its
    // subfolders. Opens made before this constructor runs are not seen, so a test creates its
    // files first and starts watching afterwards.
    explicit OpenedInFolder(const QString &folder)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // Stays false if either the inotify descriptor or the watch could not be had.
        m_watching = m_fd >= 0
                     && ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN)
                            >= 0;
    }
    ~OpenedInFolder()
    {
        // Closing the descriptor also drops the watch and the events not read yet.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    OpenedInFolder(const OpenedInFolder &) = delete;
    OpenedInFolder &operator=(const OpenedInFolder &) = delete;

    // To be checked before relying on files() or folderListed(): without a watch both report
    // nothing, which looks just like a passed test.
    bool isWatching() const { return m_watching; }

    // The entries opened so far that are no folders, sorted, each once.
    QStringList files() { return collect(false); }
    // Whether the folder itself was opened, to be listed.
    bool folderListed() { return collect(true).contains(QString()); }

private:
    // Empties the kernel's queue into both lists, then returns the one asked for. Because the
    // lists are members and keep growing, files() and folderListed() can be called repeatedly and
    // in either order without one losing the events the other has read.
    QStringList collect(bool folders)
    {
        // Events are read in place through a cast, so the buffer needs their alignment. It must
        // also hold at least one event with the longest file name, or the read fails.
        alignas(inotify_event) char buffer[8192];
        // Ends when the queue is empty: with IN_NONBLOCK the read then returns -1 instead of
        // waiting for the next open.
        for (ssize_t got; (got = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                // One read can return several events, packed one after the other.
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // An event about the watched folder itself carries no name (len is 0). It is
                // stored as an empty string, which is what folderListed() looks for.
                const QString name = event->len ? QFile::decodeName(event->name) : QString();
                // The folder itself is flagged IN_ISDIR too, so its empty name lands among the
                // folders and does not show up in files().
                QStringList &into = event->mask & IN_ISDIR ? m_folders : m_files;
                if (!into.contains(name))
                    into << name;
                // The records vary in length: len counts the name with its padding zeros. With a
                // header of 16 bytes and a len of 16, the next event starts 32 bytes on.
                at += qsizetype(sizeof(inotify_event)) + event->len;
            }
        }
        // A copy, so that sorting leaves the collected order alone.
        QStringList names = folders ? m_folders : m_files;
        names.sort();
        return names;
    }

    // -1 when inotify could not be started; reads then fail at once and the lists stay empty.
    int m_fd;
    bool m_watching = false;
    QStringList m_files;
    // Holds an empty string once the watched folder itself has been opened.
    QStringList m_folders;
};
#endif

} // namespace

// Qt Test runs the private slots in the order declared, and a slot once for each row of the slot
// with the same name and _data. A row is fetched by column name and type, so a change to a column
// must be made in both.
class TestCommonDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void nameFilters_data();
    void nameFilters();
    void selectedFilter_data();
    void selectedFilter();
    void startFolder_data();
    void startFolder();
    void withDefaultSuffix_data();
    void withDefaultSuffix();

    void answererSeesSettingsAndItsAnswerIsTaken_data();
    void answererSeesSettingsAndItsAnswerIsTaken();

    void shownDialogCarriesTheSettings_data();
    void shownDialogCarriesTheSettings();
    void openAcceptsANameThatDoesNotExist();
    void saveOverAnExistingFileAsksNothing();
    void cancel_data();
    void cancel();
    void opensWithTheNameChosenLast();
    void firstFolderAndName_data();
    void firstFolderAndName();
    void allFilesListsNamesWithoutExtension();

    void listingOpensNoFileAndWaitsOnNone_data();
    void listingOpensNoFileAndWaitsOnNone();
    void iconProviderLooksAtNoContent();
    void sharedSettingsAreNeitherFollowedNorWritten();
    void viewAndHistoryCarryToTheNextShowing();

private:
    // A member, so that the folder outlives every test and is deleted with the test object.
    QTemporaryDir m_config; // the desktop's settings folder, for this test's Qt
};

void TestCommonDialog::initTestCase()
{
    // Before any dialog asks where the shared settings are.
    QVERIFY(m_config.isValid());
    // Keeps the tests away from the settings of whoever runs them. The variable holds raw bytes,
    // hence encodeName.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
}

// Runs after each row, also after one that failed, since a failed check merely returns from the
// test function.
void TestCommonDialog::cleanup()
{
    // The answerer belongs to the class, not to one dialog. Left set, it would answer in place of
    // the dialogs that later tests want shown, and through references to locals of a test that has
    // ended.
    CommonDialog::setAnswerer({});
    // A dialog left open by a failed test would block every later one.
    while (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
}

// The result is in Qt's form, with the patterns in a last pair of parentheses, separated by
// spaces.
void TestCommonDialog::nameFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");

    // The description keeps the pattern written in it and gets a second pair of parentheses behind
    // it. "*.*" turns into "*", because to Qt "*.*" asks for a dot in the name and would hide a
    // file such as README.
    QTest::newRow("editor's three entries")
        << kEditorFilter
        << QStringList{QStringLiteral("All Files (*.*) (*)"),
                       QStringLiteral("Text Files (*.txt) (*.txt)"),
                       QStringLiteral("Batch Files (*.bat) (*.bat)")};
    QTest::newRow("description without its pattern in it")
        << QStringLiteral("Reports|*.qvn") << QStringList{QStringLiteral("Reports (*.qvn)")};
    QTest::newRow("several patterns split by semicolons")
        << QStringLiteral("Scripts|*.bat;*.cmd")
        << QStringList{QStringLiteral("Scripts (*.bat *.cmd)")};
    // Without a bar there is no pair of description and pattern, so no entry comes out.
    QTest::newRow("stored setting without a pattern") << QStringLiteral("*.*") << QStringList{};
    QTest::newRow("empty") << QString() << QStringList{};
    // Three parts make one pair and a rest; the pair is kept and the rest dropped.
    QTest::newRow("description left over at the end")
        << QStringLiteral("Text|*.txt|Orphan") << QStringList{QStringLiteral("Text (*.txt)")};
}

void TestCommonDialog::nameFilters()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(CommonDialog::nameFilters(filter), expected);
}

// The index set counts from 1 and the result from 0: 2 gives 1. Whatever lies outside 1 to the
// number of entries gives 0.
void TestCommonDialog::selectedFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<int>("expected");

    QTest::newRow("index 2 is the second entry") << kEditorFilter << 2 << 1;
    QTest::newRow("index 1 is the first entry") << kEditorFilter << 1 << 0;
    QTest::newRow("last entry") << kEditorFilter << 3 << 2;
    QTest::newRow("0 falls back to the first") << kEditorFilter << 0 << 0;
    // The filter has three entries, so 4 is the first index too far.
    QTest::newRow("past the end falls back to the first") << kEditorFilter << 4 << 0;
    QTest::newRow("negative falls back to the first") << kEditorFilter << -1 << 0;
    // Here 0 is no valid position, as the list is empty; a caller has to look at the list before
    // using it.
    QTest::newRow("no entries at all") << QStringLiteral("*.*") << 2 << 0;
}

void TestCommonDialog::selectedFilter()
{
    QFETCH(QString, filter);
    QFETCH(int, filterIndex);
    QFETCH(int, expected);
    CommonDialog dialog;
    dialog.setFilter(filter);
    dialog.setFilterIndex(filterIndex);
    QCOMPARE(dialog.selectedFilter(), expected);
}

// The existing folder is made only when the test runs, so its row passes a flag instead of a path.
void TestCommonDialog::startFolder_data()
{
    QTest::addColumn<bool>("initDirExists");
    QTest::addColumn<QString>("initDir");

    QTest::newRow("existing folder is used") << true << QString();
    QTest::newRow("stored c:\\temp falls back to the temporary folder")
        << false << QStringLiteral("c:\\temp");
    QTest::newRow("missing folder falls back")
        << false << QStringLiteral("/no/such/folder/for/quorvane");
    QTest::newRow("empty falls back") << false << QString();
}

void TestCommonDialog::startFolder()
{
    QFETCH(bool, initDirExists);
    QFETCH(QString, initDir);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    CommonDialog dialog;
    dialog.setInitialFolder(initDirExists ? folder.path() : initDir);
    // A folder that exists comes back as it was set; anything else, the empty string included,
    // gives the system's temporary folder.
    QCOMPARE(dialog.startFolder(), initDirExists ? folder.path() : QDir::tempPath());
}

// The default extension may come as "*.qvn", ".qvn" or "qvn", and each form adds the same ".qvn".
void TestCommonDialog::withDefaultSuffix_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("defaultExt");
    QTest::addColumn<QString>("expected");

    QTest::newRow("stored *.qvn added to a bare name")
        << QStringLiteral("/tmp/report") << QStringLiteral("*.qvn")
        << QStringLiteral("/tmp/report.qvn");
    QTest::newRow("plain qvn") << QStringLiteral("report") << QStringLiteral("qvn")
                               << QStringLiteral("report.qvn");
    QTest::newRow(".qvn") << QStringLiteral("report") << QStringLiteral(".qvn")
                          << QStringLiteral("report.qvn");
    QTest::newRow("own extension kept")
        << QStringLiteral("/tmp/report.txt") << QStringLiteral("*.qvn")
        << QStringLiteral("/tmp/report.txt");
    // The dot alone settles it: the result is neither "report.qvn" nor "report..qvn".
    QTest::newRow("trailing dot counts as an extension")
        << QStringLiteral("/tmp/report.") << QStringLiteral("*.qvn")
        << QStringLiteral("/tmp/report.");
    // Only a dot behind the last slash counts, so "my.folder" does not pass for an extension of
    // "report".
    QTest::newRow("dot in the folder only")
        << QStringLiteral("/tmp/my.folder/report") << QStringLiteral("*.qvn")
        << QStringLiteral("/tmp/my.folder/report.qvn");
    QTest::newRow("no default extension")
        << QStringLiteral("/tmp/report") << QString() << QStringLiteral("/tmp/report");
    // Stripped like "*.qvn", the default "*.*" would leave a "*" to add, which is no extension.
    QTest::newRow("wildcard-only default adds nothing")
        << QStringLiteral("/tmp/report") << QStringLiteral("*.*") << QStringLiteral("/tmp/report");
    QTest::newRow("empty path stays empty") << QString() << QStringLiteral("*.qvn") << QString();
}

void TestCommonDialog::withDefaultSuffix()
{
    QFETCH(QString, path);
    QFETCH(QString, defaultExt);
    QFETCH(QString, expected);
    QCOMPARE(CommonDialog::withDefaultSuffix(path, defaultExt), expected);
}

// The default extension is added when saving and not when opening, where the name may mean an
// existing file without one.
void TestCommonDialog::answererSeesSettingsAndItsAnswerIsTaken_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("expectedFileName");

    QTest::newRow("open takes the name as typed")
        << false << QStringLiteral("/tmp/notes") << QStringLiteral("/tmp/notes");
    QTest::newRow("save adds the default extension")
        << true << QStringLiteral("/tmp/notes") << QStringLiteral("/tmp/notes.qvn");
    QTest::newRow("save keeps an extension")
        << true << QStringLiteral("/tmp/notes.txt") << QStringLiteral("/tmp/notes.txt");
}

void TestCommonDialog::answererSeesSettingsAndItsAnswerIsTaken()
{
    QFETCH(bool, save);
    QFETCH(QString, answer);
    QFETCH(QString, expectedFileName);

    CommonDialog dialog;
    configureLikeTheWindow(dialog);
    dialog.setFilter(kEditorFilter);
    dialog.setFilterIndex(2);
    dialog.setFileName(QStringLiteral("/tmp/before.txt"));

    // What the answerer sees is copied out here and compared after the call, because a failing
    // QCOMPARE inside it could not return from the test.
    int calls = 0;
    // Open is also the value expected in the open row, so the count of calls is what proves there
    // that the answerer ran.
    CommonDialog::Mode seenMode = CommonDialog::Mode::Open;
    QString seenFileName;
    QString seenFilter;
    int seenFilterIndex = -1;
    // Setting an answerer takes the place of showing a dialog, so this test needs nobody to press
    // a button.
    CommonDialog::setAnswerer([&](const CommonDialog &d, CommonDialog::Mode mode) {
        ++calls;
        seenMode = mode;
        seenFileName = d.fileName();
        seenFilter = d.filter();
        seenFilterIndex = d.filterIndex();
        return std::optional<QString>(answer);
    });

    QVERIFY(save ? dialog.showSaveDialog() : dialog.showOpenDialog());
    QCOMPARE(calls, 1);
    QCOMPARE(seenMode, save ? CommonDialog::Mode::Save : CommonDialog::Mode::Open);
    // The answerer sees the name from before its own answer; the answer becomes the file name
    // after it has returned.
    QCOMPARE(seenFileName, QStringLiteral("/tmp/before.txt"));
    QCOMPARE(seenFilter, kEditorFilter);
    QCOMPARE(seenFilterIndex, 2);
    QCOMPARE(dialog.fileName(), expectedFileName);
}

void TestCommonDialog::shownDialogCarriesTheSettings_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("Open") << false;
    QTest::newRow("Save") << true;
}

void TestCommonDialog::shownDialogCarriesTheSettings()
{
    QFETCH(bool, save);
    QWidget window;
    CommonDialog dialog(&window);
    configureLikeTheWindow(dialog);
    dialog.setFilter(kEditorFilter);
    dialog.setFilterIndex(2);

    Seen seen;
    // Has to be arranged before the show call, which does not return until the dialog is closed.
    whenDialogShown(seen, pressCancel);
    // A cancelled dialog returns false here, as cancel() shows for a dialog whose cancel counts as
    // an error.
    QVERIFY(!(save ? dialog.showSaveDialog() : dialog.showOpenDialog()));

    QVERIFY(seen.shown);
    QCOMPARE(seen.objectName, QStringLiteral("CMDialog1"));
    QCOMPARE(seen.title, QStringLiteral("QVN- Quorvane "));
    QCOMPARE(seen.acceptMode, save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // The types read as the user sees them: the second pair of parentheses that nameFilters()
    // adds, as in "All Files (*.*) (*)", is not on display.
    QCOMPARE(seen.types,
             (QStringList{QStringLiteral("All Files (*.*)"), QStringLiteral("Text Files (*.txt)"),
                          QStringLiteral("Batch Files (*.bat)")}));
    // Index 2 counted from 1, thus the second entry.
    QCOMPARE(seen.selectedType, QStringLiteral("Text Files (*.txt)"));
    // "c:\temp" does not exist here.
    QCOMPARE(seen.directory, QDir(QDir::tempPath()).absolutePath());
    QCOMPARE(seen.nameBox, QString());
}

void TestCommonDialog::openAcceptsANameThatDoesNotExist()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Only the path is made up; no such file is created, and the last check makes sure that the
    // dialog did not create it either.
    const QString missing = folder.filePath(QStringLiteral("not-there.txt"));

    CommonDialog dialog;
    configureLikeTheWindow(dialog);
    dialog.setFilter(kEditorFilter);
    dialog.setFilterIndex(2);

    Seen seen;
    whenDialogShown(seen, [&](QFileDialog *d) { typeAndAccept(d, missing); });
    QVERIFY(dialog.showOpenDialog());
    QVERIFY(seen.shown);
    QCOMPARE(dialog.fileName(), QDir::toNativeSeparators(missing));
    QVERIFY(!QFile::exists(missing));
}

void TestCommonDialog::saveOverAnExistingFileAsksNothing()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString existing = folder.filePath(QStringLiteral("old.txt"));
    // The content is known, so that the end of the test can tell an untouched file from one
    // emptied or rewritten.
    QVERIFY(writeFile(existing, "old\r\n"));

    CommonDialog dialog;
    configureLikeTheWindow(dialog);
    dialog.setFilter(kEditorFilter);
    dialog.setFilterIndex(2);

    Seen seen;
    whenDialogShown(seen, [&](QFileDialog *d) { typeAndAccept(d, existing); });
    QVERIFY(dialog.showSaveDialog());
    QVERIFY(seen.shown);
    // A question about overwriting would show up here.
    QVERIFY(!seen.askedSomething);
    QCOMPARE(dialog.fileName(), QDir::toNativeSeparators(existing));
    // The dialog only names the file; writing it is its caller's business.
    QCOMPARE(readFile(existing), QByteArray("old\r\n"));
}

void TestCommonDialog::cancel_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<bool>("cancelError");

    QTest::newRow("Open, cancel is a failure") << false << true;
    QTest::newRow("Save, cancel is a failure") << true << true;
    QTest::newRow("Open, cancel returns normally") << false << false;
    QTest::newRow("Save, cancel returns normally") << true << false;
}

void TestCommonDialog::cancel()
{
    QFETCH(bool, save);
    QFETCH(bool, cancelError);

    CommonDialog dialog;
    configureLikeTheWindow(dialog);
    dialog.setFilter(kEditorFilter);
    dialog.setFilterIndex(2);
    // Comes after configureLikeTheWindow so that the row's value is the one in force.
    dialog.setCancelIsError(cancelError);
    dialog.setFileName(QDir::tempPath() + QStringLiteral("/kept.txt"));
    // Read back from the dialog instead of using the string above, so the comparison holds in
    // whatever form the dialog keeps the name.
    const QString before = dialog.fileName();

    Seen seen;
    whenDialogShown(seen, [](QFileDialog *d) {
        // A name typed and then cancelled must not be taken.
        if (auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            QTest::keyClicks(edit, QStringLiteral("typed-then-cancelled"));
        pressCancel(d);
    });
    const bool result = save ? dialog.showSaveDialog() : dialog.showOpenDialog();
    QVERIFY(seen.shown);
    // When cancel is no error the call returns true although nothing was chosen. The caller then
    // cannot tell a cancel from a choice by the result; the file name is simply the old one.
    QCOMPARE(result, !cancelError);
    QCOMPARE(dialog.fileName(), before);
}

// One dialog object is shown three times, as open, save and open again, and each showing must
// start from the name the one before it left.
void TestCommonDialog::opensWithTheNameChosenLast()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString first = folder.filePath(QStringLiteral("chosen.txt"));
    const QString second = folder.filePath(QStringLiteral("second.bat"));

    CommonDialog dialog;
    configureLikeTheWindow(dialog);
    dialog.setFilter(kEditorFilter);
    dialog.setFilterIndex(2);

    Seen open;
    whenDialogShown(open, [&](QFileDialog *d) { typeAndAccept(d, first); });
    QVERIFY(dialog.showOpenDialog());
    QCOMPARE(dialog.fileName(), QDir::toNativeSeparators(first));

    Seen save;
    whenDialogShown(save, [&](QFileDialog *d) { typeAndAccept(d, second); });
    QVERIFY(dialog.showSaveDialog());
    QVERIFY(save.shown);
    // The folder of the last name wins over the initial folder once there is such a name.
    QCOMPARE(save.directory, QDir(folder.path()).absolutePath());
    QCOMPARE(save.nameBox, QStringLiteral("chosen.txt"));
    // The name box shows the bare name, while the selection holds the full path. The file need not
    // exist for either.
    QCOMPARE(save.selectedFiles, QStringList{first});
    QCOMPARE(dialog.fileName(), QDir::toNativeSeparators(second));

    Seen again;
    whenDialogShown(again, pressCancel);
    QVERIFY(!dialog.showOpenDialog());
    // The name chosen for saving is offered when opening too: both modes share one file name.
    QCOMPARE(again.nameBox, QStringLiteral("second.bat"));
    QCOMPARE(again.selectedFiles, QStringList{second});
}

void TestCommonDialog::firstFolderAndName_data()
{
    QTest::addColumn<QString>("fileName"); // "<dir>" stands for an existing folder
    QTest::addColumn<bool>("inThatFolder");
    QTest::addColumn<QString>("nameBox");

    QTest::newRow("no name yet") << QString() << false << QString();
    QTest::newRow("name in an existing folder")
        << QStringLiteral("<dir>/last.txt") << true << QStringLiteral("last.txt");
    // Folder and name are treated apart: the folder falls back to the temporary one, and
    // "last.txt" is still offered.
    QTest::newRow("name whose folder is gone")
        << QStringLiteral("/no/such/folder/for/quorvane/last.txt") << false
        << QStringLiteral("last.txt");
}

void TestCommonDialog::firstFolderAndName()
{
    QFETCH(QString, fileName);
    QFETCH(bool, inThatFolder);
    QFETCH(QString, nameBox);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    CommonDialog dialog;
    configureLikeTheWindow(dialog);
    dialog.setFilter(kEditorFilter);
    dialog.setFilterIndex(2);
    // The marker is replaced here because the temporary folder has no path until the test runs.
    dialog.setFileName(QString(fileName).replace(QStringLiteral("<dir>"), folder.path()));

    Seen seen;
    whenDialogShown(seen, pressCancel);
    QVERIFY(!dialog.showSaveDialog());
    QVERIFY(seen.shown);
    QCOMPARE(seen.directory, QDir(inThatFolder ? folder.path() : QDir::tempPath()).absolutePath());
    QCOMPARE(seen.nameBox, nameBox);
}

void TestCommonDialog::allFilesListsNamesWithoutExtension()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(writeFile(folder.filePath(QStringLiteral("README")), "x"));
    QVERIFY(writeFile(folder.filePath(QStringLiteral("notes.txt")), "x"));
    QVERIFY(writeFile(folder.filePath(QStringLiteral("run.bat")), "x"));
    // A link file, for Open For Edit: there under "All Files (*.*)".
    QVERIFY(writeFile(folder.filePath(QStringLiteral("1qvn.htm")), "x"));

    CommonDialog dialog;
    configureLikeTheWindow(dialog);
    dialog.setInitialFolder(folder.path());
    dialog.setFilter(kEditorFilter);

    // Indexed by entry - 1. The names stand in the order of their character codes: digits,
    // capitals, small letters.
    const QStringList expected[] = {
        {QStringLiteral("1qvn.htm"), QStringLiteral("README"), QStringLiteral("notes.txt"),
         QStringLiteral("run.bat")},
        {QStringLiteral("notes.txt")},
        {QStringLiteral("run.bat")},
    };
    for (int entry = 1; entry <= 3; ++entry) {
        dialog.setFilterIndex(entry);
        // A failed check inside the lambda returns from the lambda alone, so this flag tells the
        // test whether the end of it was reached.
        bool checked = false;
        Seen seen;
        whenDialogShown(seen, [&](QFileDialog *d) {
            auto *list = d->findChild<QListView *>(QStringLiteral("listView"));
            // Without this, a renamed or missing view would be used as a null pointer below.
            QVERIFY(list);
            // The folder is read in the background.
            QTRY_COMPARE(listedNames(list), expected[entry - 1]);
            checked = true;
        });
        QVERIFY(!dialog.showOpenDialog());
        QVERIFY(seen.shown);
        QVERIFY2(checked, qPrintable(QStringLiteral("type entry %1").arg(entry)));
    }
}

void TestCommonDialog::listingOpensNoFileAndWaitsOnNone_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("detailView");
    // Names expected in the view, folders included; a type filter hides files but not folders.
    QTest::addColumn<QStringList>("listed");

    // The pipe and the socket are looked at, and not shown, as before.
    const QStringList everything{QStringLiteral("README"),    QStringLiteral("data"),
                                 QStringLiteral("kmsg"),      QStringLiteral("link"),
                                 QStringLiteral("notes.txt"), QStringLiteral("sub")};
    QTest::newRow("Open For Edit, all files, list")
        << false << kEditorFilter << false << everything;
    QTest::newRow("Open For Edit, all files, details")
        << false << kEditorFilter << true << everything;
    // Hidden by its types, every file is still looked at by the model.
    QTest::newRow("the Links window's Export")
        << true << kExportFilter << false << QStringList{QStringLiteral("sub")};
}

// A folder like /proc, or a home folder with a pipe in it: listing it opens
// none of its files and waits on none, and the window's thread goes on.
void TestCommonDialog::listingOpensNoFileAndWaitsOnNone()
{
#ifdef Q_OS_LINUX
    QFETCH(bool, save);
    QFETCH(QString, filter);
    QFETCH(bool, detailView);
    QFETCH(QStringList, listed);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Lays out the pipe and the leased kmsg, and starts the thread that frees whatever waits on
    // them. A dialog that opens either one therefore fails the test instead of hanging it.
    unusualfiles::WaitingFiles waiting(folder.path());
    if (!waiting.made)
        QSKIP("this file system takes no lease");
    // The files are written before the folder is watched, since writing them opens them and would
    // be counted against the dialog.
    QVERIFY(writeFile(folder.filePath(QStringLiteral("notes.txt")), "notes\r\n"));
    QVERIFY(writeFile(folder.filePath(QStringLiteral("README")), "read me\n"));
    QVERIFY(writeFile(folder.filePath(QStringLiteral("data")), "no extension\n"));
    // Leads to the leased file, so whoever follows the link to read the content waits as on kmsg
    // itself.
    QVERIFY(QFile::link(waiting.leased, folder.filePath(QStringLiteral("link"))));
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub")));
    const int socket = unusualfiles::makeSocket(folder.filePath(QStringLiteral("socket")));
    QVERIFY(socket >= 0);
    // Runs on every way out, including the early return of a failed check.
    const auto closeSocket = qScopeGuard([socket] { ::close(socket); });
    // From here on opens count. The thread in WaitingFiles keeps trying the pipe, but as long as
    // nobody reads it those tries fail, and a failed open raises no event.
    OpenedInFolder opened(folder.path());
    QVERIFY(opened.isWatching());

    QWidget window;
    CommonDialog dialog(&window);
    configureLikeTheWindow(dialog);
    dialog.setInitialFolder(folder.path());
    dialog.setFilter(filter);
    dialog.setFilterIndex(1);

    // The window's clock, as it were.
    int ticks = 0;
    // Ticks on the window's own thread, so it stands still whenever that thread is blocked.
    QTimer clock;
    connect(&clock, &QTimer::timeout, [&ticks] { ++ticks; });
    clock.start(10);

    bool checked = false;
    Seen seen;
    whenDialogShown(seen, [&](QFileDialog *d) {
        // The details view shows a type column as well, and finding a type is a likely reason to
        // open a file.
        if (detailView) {
            auto *details = d->findChild<QToolButton *>(QStringLiteral("detailModeButton"));
            QVERIFY(details);
            QTest::mouseClick(details, Qt::LeftButton);
            QCOMPARE(d->viewMode(), QFileDialog::Detail);
        }
        auto *list = d->findChild<QListView *>(QStringLiteral("listView"));
        QVERIFY(list);
        // Tries again for some seconds while events are handled, because the folder is read in the
        // background.
        QTRY_COMPARE(listedNames(list), listed);
        if (detailView) {
            // The type column holds a type for every file, as far as its name tells.
            auto *tree = d->findChild<QTreeView *>(QStringLiteral("treeView"));
            QVERIFY(tree);
            const QModelIndex root = tree->rootIndex();
            // Column 2 of Qt's file system model is the type. The rows are counted below the
            // view's root, the folder shown, and not below the model's own top.
            for (int row = 0; row < tree->model()->rowCount(root); ++row)
                QVERIFY(!tree->model()->index(row, 2, root).data().toString().isEmpty());
        }
        const int before = ticks;
        // Five more ticks at 10 ms each need about 50 ms of a running event loop: with 12 ticks so
        // far, it waits for 17.
        QTRY_VERIFY(ticks >= before + 5);
        checked = true;
        pressCancel(d);
    });
    QVERIFY(!(save ? dialog.showSaveDialog() : dialog.showOpenDialog()));
    QVERIFY(seen.shown);
    QCOMPARE(seen.directory, QDir(folder.path()).absolutePath());
    // Catches a lambda that gave up half way, before the empty lists below could be taken for a
    // good result.
    QVERIFY(checked);
    // Ends the watching thread and gives back the lease. An empty list means that nothing waited
    // on the pipe or on kmsg.
    QCOMPARE(waiting.finish(), QStringList());
    // Goes further than the check before it: the ordinary files must not have been opened either.
    // Folders are left out, as listing one has to open it.
    QCOMPARE(opened.files(), QStringList());
#else
    QSKIP("leases, pipes and inotify of Linux");
#endif
}

// Qt's own provider and the theme guess a type from the first bytes; this one
// says what the kind and the name tell, for every kind of entry.
void TestCommonDialog::iconProviderLooksAtNoContent()
{
#ifdef Q_OS_LINUX
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    unusualfiles::WaitingFiles waiting(folder.path());
    if (!waiting.made)
        QSKIP("this file system takes no lease");
    QVERIFY(writeFile(folder.filePath(QStringLiteral("notes.txt")), "notes\r\n"));
    // The first bytes are those of a shell script, so a type guessed from the content would differ
    // from the one expected below.
    QVERIFY(writeFile(folder.filePath(QStringLiteral("data")), "#!/bin/sh\n"));
    QVERIFY(QFile::link(waiting.leased, folder.filePath(QStringLiteral("link"))));
    // A link whose target does not exist; the provider must still give an icon for it.
    QVERIFY(QFile::link(folder.filePath(QStringLiteral("gone")),
                        folder.filePath(QStringLiteral("broken"))));
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub")));
    OpenedInFolder opened(folder.path());
    QVERIFY(opened.isWatching());

    FileKindIconProvider provider;
    QStringList types;
    // The order matters: the checks below pick the types by position, from 0 for notes.txt to 6
    // for sub.
    for (const QString &name :
         {QStringLiteral("notes.txt"), QStringLiteral("data"), QStringLiteral("kmsg"),
          QStringLiteral("pipe"), QStringLiteral("link"), QStringLiteral("broken"),
          QStringLiteral("sub")}) {
        const QFileInfo info(folder.filePath(name));
        // Asks for the icon as well as the type, since either could lead to a look into the file.
        QVERIFY2(!provider.icon(info).isNull(), qPrintable(name));
        types << provider.type(info);
    }
    QCOMPARE(waiting.finish(), QStringList());
    QCOMPARE(opened.files(), QStringList());

    // By the name alone: a text file by its extension, a file without one as
    // nothing in particular, whatever its first bytes say; kmsg and the link to it alike.
    const QMimeDatabase mime;
    // The expected words come from the same MIME database and not from a literal, because these
    // descriptions depend on the system's language.
    QCOMPARE(types[0], mime.mimeTypeForName(QStringLiteral("text/plain")).comment());
    QCOMPARE(types[1], mime.mimeTypeForName(QStringLiteral("application/octet-stream")).comment());
    QCOMPARE(types[2], types[1]);
    QCOMPARE(types[4], types[1]);
    // For a folder, Qt's own provider serves as the measure, as there are no first bytes to guess
    // from.
    QCOMPARE(types[6], QFileIconProvider().type(QFileInfo(folder.filePath(QStringLiteral("sub")))));
#else
    QSKIP("leases, pipes and inotify of Linux");
#endif
}

// Any Qt program's dialog leaves its last folder in the desktop's shared
// settings; this one starts where the program says, and leaves them as they are.
void TestCommonDialog::sharedSettingsAreNeitherFollowedNorWritten()
{
#ifdef Q_OS_LINUX
    QTemporaryDir elsewhere;
    QTemporaryDir ours;
    QVERIFY(elsewhere.isValid() && ours.isValid());
    const QString settingsFile = m_config.filePath(QStringLiteral("QtProject.conf"));
    // Names the other folder both as visited and as the last one, so a dialog that follows these
    // settings would start there or list it in its history.
    const QByteArray settings = "[FileDialog]\nhistory=file://"
                                + QFile::encodeName(elsewhere.path()) + "\nlastVisited=file://"
                                + QFile::encodeName(elsewhere.path()) + "\n";
    QVERIFY(writeFile(settingsFile, settings));
    // Leaves the settings folder empty again for later tests, also when a check fails.
    const auto removeSettings = qScopeGuard([&] { QFile::remove(settingsFile); });
    // Started after the settings were written, so that this write is not noted.
    OpenedInFolder settingsOpened(m_config.path());
    OpenedInFolder elsewhereOpened(elsewhere.path());
    QVERIFY(settingsOpened.isWatching() && elsewhereOpened.isWatching());

    CommonDialog dialog;
    configureLikeTheWindow(dialog);
    dialog.setInitialFolder(ours.path());
    dialog.setFilter(kEditorFilter);
    for (const bool save : {false, true}) {
        Seen seen;
        QStringList history;
        whenDialogShown(seen, [&](QFileDialog *d) {
            // Taken while the dialog is open, as the QFileDialog is not at hand after the show
            // call.
            history = d->history();
            pressCancel(d);
        });
        QVERIFY(!(save ? dialog.showSaveDialog() : dialog.showOpenDialog()));
        QVERIFY(seen.shown);
        QCOMPARE(seen.directory, QDir(ours.path()).absolutePath());
        QVERIFY2(!history.contains(QDir(elsewhere.path()).absolutePath()),
                 qPrintable(history.join(u' ')));
    }
    // Must come before the readFile below, which opens the file itself. The settings may not even
    // be read, let alone written.
    QCOMPARE(settingsOpened.files(), QStringList());
    QVERIFY(!elsewhereOpened.folderListed());
    QCOMPARE(readFile(settingsFile), settings);
    // Hidden entries are included, so a lock file or a temporary copy left behind would be found
    // as well.
    QCOMPARE(
        QDir(m_config.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{QStringLiteral("QtProject.conf")});
#else
    QSKIP("inotify of Linux");
#endif
}

// What the shared settings kept between showings, the dialog keeps itself for
// as long as the program runs: the view chosen and the folders visited.
void TestCommonDialog::viewAndHistoryCarryToTheNextShowing()
{
    QTemporaryDir first;
    QTemporaryDir second;
    QVERIFY(first.isValid() && second.isValid());

    CommonDialog dialog;
    configureLikeTheWindow(dialog);
    dialog.setInitialFolder(first.path());
    dialog.setFilter(kEditorFilter);

    Seen shown;
    whenDialogShown(shown, [&](QFileDialog *d) {
        auto *details = d->findChild<QToolButton *>(QStringLiteral("detailModeButton"));
        QVERIFY(details);
        // Switches to details, which differs from the list view the next showing would be checked
        // against by default.
        QTest::mouseClick(details, Qt::LeftButton);
        pressCancel(d);
    });
    QVERIFY(!dialog.showOpenDialog());
    QVERIFY(shown.shown);

    // With a new start folder, the first one can be in the history only if it was carried over
    // from the showing before.
    dialog.setInitialFolder(second.path());
    Seen again;
    // Starts as the view that is not expected, so the check below cannot pass unless the lambda
    // has run and found details.
    QFileDialog::ViewMode view = QFileDialog::List;
    QStringList history;
    whenDialogShown(again, [&](QFileDialog *d) {
        view = d->viewMode();
        history = d->history();
        pressCancel(d);
    });
    // Shown for saving after opening, so the view and the history have to carry over between the
    // two modes.
    QVERIFY(!dialog.showSaveDialog());
    QVERIFY(again.shown);
    QCOMPARE(again.directory, QDir(second.path()).absolutePath());
    QCOMPARE(view, QFileDialog::Detail);
    QVERIFY2(history.contains(QDir(first.path()).absolutePath()), qPrintable(history.join(u' ')));
}

// Creates the QApplication that widgets need; the plain application-less main would not do for
// dialogs.
QTEST_MAIN(TestCommonDialog)
#include "tst_commondialog.moc"
