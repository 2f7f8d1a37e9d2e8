/*
 * Checks CommonDialog at three depths. The functions that turn its settings into filters, a start
 * folder and a file name are called directly from data tables. One test then puts an answerer in
 * place of the dialog, and the others let a real QFileDialog appear. In those, the action to take
 * is registered with whenDialogShown before the show call, because that call returns only once the
 * dialog has been closed; what the dialog looked like is read from a Seen record afterwards. The
 * answerer is shared by the whole class, so cleanup() takes it away between tests.
 */
#include "widgets/commondialog.h"

#include "support/filedialogdriver.h"
#include "support/testfiles.h"

#include <QFile>
#include <QTemporaryDir>

using namespace filedialogdriver;

namespace {

// Descriptions and patterns alternate, split by "|", and two pieces make one entry. Filter indexes
// count from 1: 1 is All Files, 2 Text, 3 Batch. Most tests below choose 2, so that a wrong fall
// back to the first entry shows up.
const QString kEditorFilter =
    QStringLiteral("All Files (*.*)|*.*|Text Files (*.txt)|*.txt|Batch Files (*.bat)|*.bat");

} // namespace

// Qt Test finds the tests by their slots: a slot ending in _data fills a table, and the slot of
// the same name without the ending runs once for each row. QFETCH looks columns up by name, so a
// column and the variable that fetches it must keep the same name and type.
class TestCommonDialog : public QObject
{
    Q_OBJECT

private slots:
    // Not a test: Qt Test calls a slot of this name after each test function and each data row,
    // also when a check failed and the test returned early.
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
};

void TestCommonDialog::cleanup()
{
    // The answerer set by a test captures that test's local variables by reference. Left in place,
    // it would be called with dangling references by the next test that shows a dialog.
    CommonDialog::setAnswerer({});
    // A dialog left open by a failed test would block every later one.
    while (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
}

void TestCommonDialog::nameFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");

    // The description keeps its own brackets, and the pattern follows in a second pair, from which
    // Qt reads it. "*.*" must become "*": as a wildcard the former needs a dot in the name and
    // would hide a file such as README.
    QTest::newRow("editor's three entries")
        << kEditorFilter
        << QStringList{QStringLiteral("All Files (*.*) (*)"),
                       QStringLiteral("Text Files (*.txt) (*.txt)"),
                       QStringLiteral("Batch Files (*.bat) (*.bat)")};
    QTest::newRow("description without its pattern in it")
        << QStringLiteral("Reports|*.qvn") << QStringList{QStringLiteral("Reports (*.qvn)")};
    // Qt separates the patterns of one filter with spaces, so the semicolon has to go.
    QTest::newRow("several patterns split by semicolons")
        << QStringLiteral("Scripts|*.bat;*.cmd")
        << QStringList{QStringLiteral("Scripts (*.bat *.cmd)")};
    // Without a "|" there is no pair, and so no entry.
    QTest::newRow("stored setting without a pattern") << QStringLiteral("*.*") << QStringList{};
    QTest::newRow("empty") << QString() << QStringList{};
    // Three pieces make one pair and a rest; the rest has no pattern and is dropped.
    QTest::newRow("description left over at the end")
        << QStringLiteral("Text|*.txt|Orphan") << QStringList{QStringLiteral("Text (*.txt)")};
}

void TestCommonDialog::nameFilters()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(CommonDialog::nameFilters(filter), expected);
}

// Maps the index counted from 1 to a position counted from 0: index 3 of three entries gives 2.
// What lies outside 1 to 3 gives 0.
void TestCommonDialog::selectedFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<int>("expected");

    QTest::newRow("index 2 is the second entry") << kEditorFilter << 2 << 1;
    QTest::newRow("index 1 is the first entry") << kEditorFilter << 1 << 0;
    QTest::newRow("last entry") << kEditorFilter << 3 << 2;
    QTest::newRow("0 falls back to the first") << kEditorFilter << 0 << 0;
    QTest::newRow("past the end falls back to the first") << kEditorFilter << 4 << 0;
    QTest::newRow("negative falls back to the first") << kEditorFilter << -1 << 0;
    // The result is 0 here too, although there is no entry at that position.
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

void TestCommonDialog::startFolder_data()
{
    QTest::addColumn<bool>("initDirExists");
    QTest::addColumn<QString>("initDir");

    // The path is left empty because the test makes the folder itself: a QTemporaryDir created in
    // this function would be deleted again before the row runs.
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
    QCOMPARE(dialog.startFolder(), initDirExists ? folder.path() : QDir::tempPath());
}

// The default extension may be written "*.qvn", ".qvn" or "qvn"; the three mean the same. It is
// added only if the last part of the path has no dot.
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
    QTest::newRow("trailing dot counts as an extension")
        << QStringLiteral("/tmp/report.") << QStringLiteral("*.qvn")
        << QStringLiteral("/tmp/report.");
    // Only the part after the last slash counts. A search for a dot in the whole path would find
    // the one in "my.folder" and add nothing.
    QTest::newRow("dot in the folder only")
        << QStringLiteral("/tmp/my.folder/report") << QStringLiteral("*.qvn")
        << QStringLiteral("/tmp/my.folder/report.qvn");
    QTest::newRow("no default extension")
        << QStringLiteral("/tmp/report") << QString() << QStringLiteral("/tmp/report");
    // Taking off the "*." would leave "*", which is no extension to put on a file.
    QTest::newRow("wildcard-only default adds nothing")
        << QStringLiteral("/tmp/report") << QStringLiteral("*.*") << QStringLiteral("/tmp/report");
    // An empty path must not turn into a file called ".qvn".
    QTest::newRow("empty path stays empty") << QString() << QStringLiteral("*.qvn") << QString();
}

void TestCommonDialog::withDefaultSuffix()
{
    QFETCH(QString, path);
    QFETCH(QString, defaultExt);
    QFETCH(QString, expected);
    QCOMPARE(CommonDialog::withDefaultSuffix(path, defaultExt), expected);
}

void TestCommonDialog::answererSeesSettingsAndItsAnswerIsTaken_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("expectedFileName");

    // The default extension is for saving only: the same answer, "/tmp/notes", stays bare here and
    // becomes "/tmp/notes.qvn" in the next row.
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
    // A name unlike any answer, so that the checks can tell the name the answerer was shown from
    // the one taken afterwards.
    dialog.setFileName(QStringLiteral("/tmp/before.txt"));

    // The count is needed besides the recorded values: seenMode starts as Open, so in the Open row
    // it would look right even if the answerer was never called.
    int calls = 0;
    CommonDialog::Mode seenMode = CommonDialog::Mode::Open;
    QString seenFileName;
    QString seenFilter;
    int seenFilterIndex = -1;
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

    // The record and the action must be in place before the show call, which does not return until
    // something closes the dialog.
    Seen seen;
    whenDialogShown(seen, pressCancel);
    // Cancel makes the call return false under these settings; cancel() below covers both ways.
    QVERIFY(!(save ? dialog.showSaveDialog() : dialog.showOpenDialog()));

    // Checked first, since the other fields mean nothing if no dialog came up.
    QVERIFY(seen.shown);
    QCOMPARE(seen.objectName, QStringLiteral("CMDialog1"));
    QCOMPARE(seen.title, QStringLiteral("QVN- Quorvane "));
    QCOMPARE(seen.acceptMode, save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // The type box leaves out the pattern that nameFilters() appends: "Text Files (*.txt) (*.txt)"
    // is shown as "Text Files (*.txt)". The brackets around the list keep its commas from
    // splitting the macro's arguments.
    QCOMPARE(seen.types,
             (QStringList{QStringLiteral("All Files (*.*)"), QStringLiteral("Text Files (*.txt)"),
                          QStringLiteral("Batch Files (*.bat)")}));
    QCOMPARE(seen.selectedType, QStringLiteral("Text Files (*.txt)"));
    // "c:\temp" does not exist here.
    QCOMPARE(seen.directory, QDir(QDir::tempPath()).absolutePath());
    // No file name was set, so none is proposed.
    QCOMPARE(seen.nameBox, QString());
}

void TestCommonDialog::openAcceptsANameThatDoesNotExist()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString missing = folder.filePath(QStringLiteral("not-there.txt"));

    CommonDialog dialog;
    configureLikeTheWindow(dialog);
    dialog.setFilter(kEditorFilter);
    dialog.setFilterIndex(2);

    Seen seen;
    whenDialogShown(seen, [&](QFileDialog *d) { typeAndAccept(d, missing); });
    QVERIFY(dialog.showOpenDialog());
    QVERIFY(seen.shown);
    // The chosen name is handed back with the platform's own separators, while QFile and
    // folder.filePath() use forward slashes.
    QCOMPARE(dialog.fileName(), QDir::toNativeSeparators(missing));
    // Accepting a new name must not create the file either.
    QVERIFY(!QFile::exists(missing));
}

void TestCommonDialog::saveOverAnExistingFileAsksNothing()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString existing = folder.filePath(QStringLiteral("old.txt"));
    QVERIFY(writeFile(existing, "old\r\n"));

    CommonDialog dialog;
    configureLikeTheWindow(dialog);
    dialog.setFilter(kEditorFilter);
    dialog.setFilterIndex(2);

    Seen seen;
    whenDialogShown(seen, [&](QFileDialog *d) { typeAndAccept(d, existing); });
    QVERIFY(dialog.showSaveDialog());
    QVERIFY(seen.shown);
    // No question about replacing the file may come from the dialog, though old.txt exists.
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
    // Set after configureLikeTheWindow(), so that the value from the row is the one in force.
    dialog.setCancelIsError(cancelError);
    dialog.setFileName(QDir::tempPath() + QStringLiteral("/kept.txt"));
    // Read back instead of built again, so the last check holds whatever form setFileName()
    // stores.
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
    // With cancelError false the call returns true after Cancel, so true alone does not tell a
    // caller that a name was chosen.
    QCOMPARE(result, !cancelError);
    QCOMPARE(dialog.fileName(), before);
}

// One CommonDialog is shown three times, because the subject is what it carries from one showing
// to the next, between Open and Save as well. Neither file is ever created: the proposal rests on
// the name alone.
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
    // The folder of the chosen file now wins over the start folder from the settings.
    QCOMPARE(save.directory, QDir(folder.path()).absolutePath());
    QCOMPARE(save.nameBox, QStringLiteral("chosen.txt"));
    QCOMPARE(save.selectedFiles, QStringList{first});
    QCOMPARE(dialog.fileName(), QDir::toNativeSeparators(second));

    // The name taken by Save is proposed by Open in turn. second.bat has an extension, so none was
    // added to it.
    Seen again;
    whenDialogShown(again, pressCancel);
    QVERIFY(!dialog.showOpenDialog());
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
    // Folder and name are judged apart: the missing folder gives way to the temporary one, but
    // "last.txt" is still proposed.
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
    // The marker is replaced here because the folder's path is known only now; names without it
    // pass unchanged.
    dialog.setFileName(QString(fileName).replace(QStringLiteral("<dir>"), folder.path()));

    Seen seen;
    whenDialogShown(seen, pressCancel);
    QVERIFY(!dialog.showSaveDialog());
    QVERIFY(seen.shown);
    QCOMPARE(seen.directory, QDir(inThatFolder ? folder.path() : QDir::tempPath()).absolutePath());
    QCOMPARE(seen.nameBox, nameBox);
}

// Lists one folder under each type entry in turn. README is the telling file: it has no dot, so it
// appears only if "*.*" was passed on as "*".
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
    // Replaces the start folder from the settings, so the dialog opens where the four files are.
    dialog.setInitialFolder(folder.path());
    dialog.setFilter(kEditorFilter);

    // One list for each type entry, in the order of kEditorFilter. The order within a list matters
    // too, as lists are compared item by item; README stands before notes.txt because capitals
    // sort first here.
    const QStringList expected[] = {
        {QStringLiteral("1qvn.htm"), QStringLiteral("README"), QStringLiteral("notes.txt"),
         QStringLiteral("run.bat")},
        {QStringLiteral("notes.txt")},
        {QStringLiteral("run.bat")},
    };
    // Entries count from 1 and the array from 0: entry 2, Text Files, is compared with
    // expected[1], which holds notes.txt alone.
    for (int entry = 1; entry <= 3; ++entry) {
        dialog.setFilterIndex(entry);
        // A failed QVERIFY or QTRY_COMPARE inside the lambda returns from the lambda only, and the
        // loop would carry on. The flag is set after the last of them, so the check below can end
        // the test and name the entry.
        bool checked = false;
        Seen seen;
        whenDialogShown(seen, [&](QFileDialog *d) {
            auto *list = d->findChild<QListView *>(QStringLiteral("listView"));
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

// Supplies main() with the application object that widgets need. The moc file is included after it
// because a class with Q_OBJECT defined in a .cpp file needs its generated code in the same file.
QTEST_MAIN(TestCommonDialog)
#include "tst_commondialog.moc"
