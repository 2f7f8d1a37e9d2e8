#include "editor/editorfiles.h"
#include "files/filerules.h"
#include "support/filedialogdriver.h"
#include "editor/filemenu.h"
#include "support/unusualfiles.h"
#include "widgets/commondialog.h"
#include "widgets/messagebox.h"
#include "widgets/programend.h"
#include "widgets/statusbar.h"
#include "widgets/textbox.h"
#include "support/asuser.h"
#include "support/messageboxes.h"
#include "support/editedbytes.h"
#include "support/testfiles.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <optional>

using namespace Qt::StringLiterals;
using namespace filedialogdriver;

namespace {

// Opening a file must leave this title as it is; openForEdit() compares it after the command.
const QString kWindowTitle = u"QVN- Quorvane..."_s;
// Pairs of label and pattern, split by bars. Entries count from 1, so the index 2 expected below
// selects "Text Files (*.txt)".
const QString kMenuFilter =
    u"All Files (*.*)|*.*|Text Files (*.txt)|*.txt|Batch Files (*.bat)|*.bat"_s;
// Content of a file that already exists when a save starts. Finding these exact bytes afterwards
// shows that nothing was written.
const QByteArray kOld = QByteArrayLiteral("old text\r\n");

// The numbers are the indexes given to FileMenu::trigger(). They have to stay 1 to 4, since
// otherIndexDoesNothing() takes 0 and 5 as the nearest values with no command.
enum Item { OpenForEdit = 1, Save = 2, Clear = 3, Exit = 4 };

// What the main window holds for its File menu, set up the same way.
struct Window
{
    // Declared first so that it is destroyed last: the members below are its children but are not
    // on the heap, so they must be gone before the parent would delete them. The menu comes last
    // because it is built from the others.
    QWidget window;
    TextBox report{&window};
    CommonDialog fileDialog{&window};
    StatusBar statusBar{&window};
    EditorFiles files{&window, &report};
    FileMenu menu{&report, &fileDialog, files, &statusBar};

    Window()
    {
        window.setWindowTitle(kWindowTitle);
        configureLikeTheWindow(fileDialog);
        // Panels are read back by number from 1 in the order they are added, so the third one is
        // panelText(3), where the reason for a file not opened appears. The word given here is not
        // the panel's text: panels 1 and 2 are expected to read as empty.
        statusBar.addPanel(96, false, u"Connection"_s);
        statusBar.addPanel(96, false, u"Protocol"_s);
        statusBar.addPanel(0, true, u"Progress"_s);
    }
};

const QString kNoSuchFile = u"Not opened: no such file"_s;
const QString kNotRegular = u"Not opened: not a regular file"_s;
const QString kTooLarge = u"Not opened: larger than 1.5 MB"_s;

// Builds the expected text from the errno value through Qt, so the comparison follows the wording
// of the system the test runs on instead of a fixed English sentence.
QString inSystemWords(int error)
{
    return u"Not opened: "_s + qt_error_string(error);
}

// One showing of the dialog, as the seam saw it.
struct Showing
{
    CommonDialog::Mode mode;
    QString filter;
    int filterIndex;
    QString fileName;
};

// Answers the dialog with the next answer (Cancel when none is left).
struct DialogAnswers
{
    // Taken from the front, one for each showing. An empty optional in the list is a Cancel too,
    // which lets a test put a Cancel between two file names.
    QList<std::optional<QString>> answers;
    QList<Showing> showings;

    DialogAnswers()
    {
        // The lambda holds this object's address, so a DialogAnswers has to stay where it was
        // built. It records the showing before it picks the answer, so a cancelled dialog is
        // counted as well.
        CommonDialog::setAnswerer([this](const CommonDialog &d, CommonDialog::Mode mode) {
            showings << Showing{mode, d.filter(), d.filterIndex(), d.fileName()};
            return answers.isEmpty() ? std::nullopt : answers.takeFirst();
        });
    }
    // Takes the lambda away before the lists it writes to are destroyed.
    ~DialogAnswers() { CommonDialog::setAnswerer({}); }
};

// Counts requests to end the program in place of ending it, so the test process lives on to check
// the count. Like DialogAnswers, it hands out its own address and takes the handler back when
// destroyed.
struct EndCounter
{
    int ends = 0;
    EndCounter()
    {
        setEndProgramHandler([this] { ++ends; });
    }
    ~EndCounter() { setEndProgramHandler({}); }
};

// "<dir>" in a table stands for the test's folder; "<cancel>" for Cancel.
std::optional<QString> answerFor(const QString &text, const QString &folder)
{
    if (text == u"<cancel>"_s)
        return std::nullopt;
    return QString(text).replace(u"<dir>"_s, folder);
}

// Reduces the recorded message boxes to their texts, in the order asked. Comparing with an empty
// list therefore checks that no box appeared at all.
QStringList prompts(const QList<msgbox::Request> &asked)
{
    QStringList out;
    for (const msgbox::Request &r : asked)
        out << r.prompt;
    return out;
}

} // namespace

// Qt Test runs init() and cleanup() around every data row as well as every plain test, so no row
// sees files left by another.
class TestFileMenu : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openForEdit_data();
    void openForEdit();
    void openMissingThenExisting();
    void openForEditUnusualFile_data();
    void openForEditUnusualFile();
    void openForEditLongFile_data();
    void openForEditLongFile();
    void openForEditSaysWhyNotOpened_data();
    void openForEditSaysWhyNotOpened();
    void panelClearedOnlyOfItsOwnText();
    void save_data();
    void save();
    void filterIsSetBeforeEveryShowing_data();
    void filterIsSetBeforeEveryShowing();
    void clearThenSaveWritesOnlyALineEnd();
    void exitEndsTheProgram();
    void otherIndexDoesNothing_data();
    void otherIndexDoesNothing();
    void roundTripIsByteExact_data();
    void roundTripIsByteExact();
    void editedFileKeepsEveryUntouchedByte_data();
    void editedFileKeepsEveryUntouchedByte();
    void pastedCharactersSaveAsLoadedOnes();
    void realDialogOpenThenSave();
    void realDialogSaveOverExistingAsksOnlyOnce();

private:
    // Held by pointer so that each run can replace the folder; a QTemporaryDir deletes its folder
    // when it is destroyed.
    std::unique_ptr<QTemporaryDir> m_folder;
};

// A failure here keeps the test function from running, so the tests can use m_folder without
// checking it.
void TestFileMenu::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

void TestFileMenu::cleanup()
{
    // Runs after failed tests too, where a check has left the function early. The global hooks go
    // back to empty first, so that nothing below can reach a handler of the finished test.
    CommonDialog::setAnswerer({});
    msgbox::setResponder({});
    setEndProgramHandler({});
    // A real dialog that a failed test left open would block the next test. Each pass closes the
    // active modal widget, and the loop ends when none is left.
    while (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
    m_folder.reset();
}

// loads and namesIt are separate because a file that cannot be opened still gives its name to the
// menu, while a Cancel gives neither text nor name.
void TestFileMenu::openForEdit_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<bool>("namesIt");   // the file name takes the answer
    QTest::addColumn<QString>("status"); // the status bar's third panel afterwards

    QTest::newRow("existing file replaces the box")
        << u"<dir>/notes.txt"_s << true << true << QString();
    QTest::newRow("cancel changes nothing") << u"<cancel>"_s << false << false << QString();
    QTest::newRow("missing file: no box, name kept, the panel says why")
        << u"<dir>/missing.txt"_s << false << true << kNoSuchFile;
    // The bare "<dir>" answers with the temporary folder itself, a path that exists but is no
    // regular file.
    QTest::newRow("folder: no box, name kept, the panel says why")
        << u"<dir>"_s << false << true << kNotRegular;
}

// One choice in the Open dialog, checked on everything the command could touch. The box, the name
// and the title start with known values, so an unwanted change shows as well as a missing one.
void TestFileMenu::openForEdit()
{
    QFETCH(QString, answer);
    QFETCH(bool, loads);
    QFETCH(bool, namesIt);
    QFETCH(QString, status);

    // Mixes CR LF, a lone LF and a byte that is not valid UTF-8, so converting line ends or
    // decoding the text would change the comparison.
    const QByteArray content = QByteArrayLiteral("loaded\r\nbytes\n\xE9");
    QVERIFY(writeFile(m_folder->filePath(u"notes.txt"_s), content));

    Window w;
    w.report.setText("the report");
    w.menu.setFileName(u"before"_s);
    DialogAnswers dialog;
    dialog.answers << answerFor(answer, m_folder->path());
    MessageBoxes boxes;

    w.menu.trigger(OpenForEdit);

    QCOMPARE(dialog.showings.size(), 1);
    QCOMPARE(dialog.showings[0].mode, CommonDialog::Mode::Open);
    QCOMPARE(w.report.text(), loads ? content : QByteArray("the report"));
    // The answer is dereferenced only when namesIt is true. In the cancel row answerFor() gives an
    // empty optional, which must not be read.
    QCOMPARE(w.menu.fileName(), namesIt ? *answerFor(answer, m_folder->path()) : u"before"_s);
    QCOMPARE(w.window.windowTitle(), kWindowTitle);
    QCOMPARE(prompts(boxes.asked), QStringList());
    QCOMPARE(w.statusBar.panelText(3), status);
    QCOMPARE(w.statusBar.panelText(1), QString());
    QCOMPARE(w.statusBar.panelText(2), QString());
}

// A file that was not opened must not stop the next attempt: the first trigger keeps the old text,
// the second replaces it. The same menu and dialog serve both.
void TestFileMenu::openMissingThenExisting()
{
    const QString existing = m_folder->filePath(u"real.txt"_s);
    QVERIFY(writeFile(existing, "real\r\n"));

    Window w;
    w.report.setText("the report");
    DialogAnswers dialog;
    dialog.answers << m_folder->filePath(u"gone.txt"_s) << existing;
    MessageBoxes boxes;

    w.menu.trigger(OpenForEdit);
    QCOMPARE(w.report.text(), QByteArray("the report"));
    w.menu.trigger(OpenForEdit);
    QCOMPARE(w.report.text(), QByteArray("real\r\n"));
    QCOMPARE(w.menu.fileName(), existing);
    QCOMPARE(prompts(boxes.asked), QStringList());
}

void TestFileMenu::openForEditUnusualFile_data()
{
#ifdef Q_OS_UNIX
    unusualfiles::addKindRows();
#else
    QTest::addColumn<QString>("kind");
#endif
}

// Opens pipes, sockets, devices and the like, where the danger is less a wrong result than a
// command that hangs. Each must end at once, keep the box and put its reason in the panel.
void TestFileMenu::openForEditUnusualFile()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, kind);
    unusualfiles::UnusualFile file(kind, m_folder->path());
    // A device node may fail for lack of rights and is skipped. For the other kinds a file that
    // could not be made is a failure of the test.
    if (!file.made && kind == QLatin1String("device node"))
        QSKIP("making a device node needs root");
    QVERIFY(file.made);

    Window w;
    w.report.setText("the report");
    DialogAnswers dialog;
    dialog.answers << file.path;
    MessageBoxes boxes;
    // Armed just before the command, so that a command stuck on the file can be released. finish()
    // must come back false: true means the rescue was needed, and so the command had waited.
    unusualfiles::Rescue rescue(file.rescue);
    w.menu.trigger(OpenForEdit);
    QVERIFY2(!rescue.finish(), "the command waited on the file");

    // Ended without a message box, as for any file that cannot be read.
    QCOMPARE(w.report.text(), QByteArray("the report"));
    QCOMPARE(w.menu.fileName(), file.path);
    QCOMPARE(prompts(boxes.asked), QStringList());
    // A file of /proc looks regular, and says no when read.
    QCOMPARE(w.statusBar.panelText(3),
             kind.startsWith(u"/proc/"_s) ? inSystemWords(EIO) : kNotRegular);
#else
    QSKIP("pipes, sockets and devices of Unix");
#endif
}

// Both sides of the limit: a file of exactly kLongestFile bytes opens, and one more byte is
// refused. The limit itself is therefore allowed.
void TestFileMenu::openForEditLongFile_data()
{
    QTest::addColumn<qint64>("size");
    QTest::newRow("the longest file the box opens") << qint64(editor::kLongestFile);
    QTest::newRow("a byte longer") << qint64(editor::kLongestFile + 1);
}

void TestFileMenu::openForEditLongFile()
{
    QFETCH(qint64, size);
    const QString name = m_folder->filePath(u"long.txt"_s);
    // Every hundredth byte becomes a line end, at index 99, 199 and so on, which gives lines of 99
    // letters instead of one enormous line.
    QByteArray content(size, 'w');
    for (qsizetype i = 99; i < content.size(); i += 100)
        content[i] = '\n';
    QVERIFY(writeFile(name, content));

    Window w;
    w.report.setText("the report");
    DialogAnswers dialog;
    dialog.answers << name;
    MessageBoxes boxes;
    w.menu.trigger(OpenForEdit);

    const bool loads = size <= editor::kLongestFile;
    // A plain QVERIFY, so a failure reports the expression and not the long texts.
    QVERIFY(w.report.text() == (loads ? content : QByteArray("the report")));
    QCOMPARE(w.menu.fileName(), name);
    QCOMPARE(prompts(boxes.asked), QStringList());
    QCOMPARE(w.statusBar.panelText(3), loads ? QString() : kTooLarge);
}

// Each row pairs a path with the one reason it must produce. Most reasons are the system's own
// words for an errno value; the wildcard and the size have words of the program.
void TestFileMenu::openForEditSaysWhyNotOpened_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("status");

    QTest::newRow("a name inside a file")
        << u"<dir>/notes.txt/inner.txt"_s << inSystemWords(ENOTDIR);
    QTest::newRow("a link to itself") << u"<dir>/loop"_s << inSystemWords(ELOOP);
    QTest::newRow("a file the user may not read") << u"<dir>/secret.txt"_s << inSystemWords(EACCES);
    QTest::newRow("a file whose opening would wait")
        << u"<dir>/kmsg"_s << inSystemWords(EWOULDBLOCK);
    QTest::newRow("a wildcard") << u"<dir>/*.txt"_s << u"Not opened: * and ? are wildcards"_s;
    QTest::newRow("2 MB") << u"<dir>/long.txt"_s << kTooLarge;
}

// Every run makes all the files and the answer picks one of them. Besides the reason, each row
// checks that the box keeps its text, the name is taken and no message box appears.
void TestFileMenu::openForEditSaysWhyNotOpened()
{
#ifdef Q_OS_LINUX
    QFETCH(QString, answer);
    QFETCH(QString, status);
    const QString dir = m_folder->path();
    QVERIFY(writeFile(dir + u"/notes.txt"_s, "notes\r\n"));
    // 2 << 20 is 2097152 bytes, clearly over the 1.5 MB named in the message.
    QVERIFY(writeFile(dir + u"/long.txt"_s, QByteArray(2 << 20, 'x')));
    // The link's target is its own path, so following it never arrives and the system reports
    // ELOOP.
    QVERIFY(QFile::link(dir + u"/loop"_s, dir + u"/loop"_s));
    const QString secret = dir + u"/secret.txt"_s;
    QVERIFY(writeFile(secret, "secret\r\n"));
    // With the write bit alone even the owner may not read the file, so a run without root gets
    // EACCES directly.
    QVERIFY(QFile::setPermissions(secret, QFileDevice::WriteOwner));
    // Opening a file under a lease without blocking fails with EWOULDBLOCK, the errno this row
    // expects. Where the lease cannot be had, only this row is skipped.
    unusualfiles::WaitingFiles waiting(dir);
    if (answer.endsWith(u"/kmsg"_s) && !waiting.made)
        QSKIP("this file system takes no lease");

    Window w;
    w.report.setText("the report");
    DialogAnswers dialog;
    dialog.answers << answerFor(answer, dir);
    MessageBoxes boxes;
    // Root reads any file: the unreadable one is opened as another user, who
    // may go through the folder.
    std::optional<AsUser> other;
    if (answer.endsWith(u"/secret.txt"_s) && ::geteuid() == 0) {
        // A QTemporaryDir is open to its owner alone. Without this bit the other user would be
        // stopped at the folder, and EACCES would say nothing about the file.
        QVERIFY(QFile::setPermissions(dir, QFile::permissions(dir) | QFileDevice::ExeOther));
        other.emplace(65534);
        if (!other->isActive())
            QSKIP("cannot take on another user's file system identity");
    }
    w.menu.trigger(OpenForEdit);
    // Back to the test's own identity straight after the command, so that the checks and the
    // removal of the folder do not run as the other user.
    other.reset();

    QCOMPARE(w.statusBar.panelText(3), status);
    QCOMPARE(w.report.text(), QByteArray("the report"));
    QCOMPARE(w.menu.fileName(), *answerFor(answer, dir));
    QCOMPARE(prompts(boxes.asked), QStringList());
#else
    QSKIP("the system's words of Linux");
#endif
}

// The command may take away a reason it wrote itself, but not a text that something else has put
// in panel 3 since. The five answers are used up in order: missing, existing, Cancel, missing,
// existing.
void TestFileMenu::panelClearedOnlyOfItsOwnText()
{
    const QString existing = m_folder->filePath(u"real.txt"_s);
    QVERIFY(writeFile(existing, "real\r\n"));
    Window w;
    DialogAnswers dialog;
    dialog.answers << m_folder->filePath(u"gone.txt"_s) << existing << std::nullopt
                   << m_folder->filePath(u"gone.txt"_s) << existing;
    MessageBoxes boxes;

    // A file opened after one that was not takes the reason away.
    w.menu.trigger(OpenForEdit);
    QCOMPARE(w.statusBar.panelText(3), kNoSuchFile);
    w.menu.trigger(OpenForEdit);
    QCOMPARE(w.statusBar.panelText(3), QString());
    QCOMPARE(w.report.text(), QByteArray("real\r\n"));

    // Cancel leaves the panel alone.
    w.statusBar.setPanelText(3, u"Getting Doc... [100] of [200]"_s);
    w.menu.trigger(OpenForEdit);
    QCOMPARE(w.statusBar.panelText(3), u"Getting Doc... [100] of [200]"_s);

    // A find's progress that has replaced the reason stays.
    w.menu.trigger(OpenForEdit);
    QCOMPARE(w.statusBar.panelText(3), kNoSuchFile);
    w.statusBar.setPanelText(3, u"Getting Doc... [300] of [400]"_s);
    // The file does open this time, yet the panel no longer holds the command's own reason, so it
    // must be left as it is.
    w.menu.trigger(OpenForEdit);
    QCOMPARE(w.statusBar.panelText(3), u"Getting Doc... [300] of [400]"_s);
    QCOMPARE(prompts(boxes.asked), QStringList());
}

// Each row gives the dialog's answer, the reply to a possible question, the file to read
// afterwards with its expected bytes, and the exact messages. The saved text is "the report" plus
// the line end that Save adds.
void TestFileMenu::save_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("overwrite");  // answer to the question, if asked
    QTest::addColumn<QString>("target"); // file checked afterwards
    QTest::addColumn<QByteArray>("targetAfter");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("namesIt");

    const QByteArray saved = QByteArrayLiteral("the report\r\n");
    const QString overwrite = u"Overwrite existing file?"_s;
    const QString failed = u"Error occurred while trying to close file, please retry."_s;

    QTest::newRow("new file written without a question")
        << u"<dir>/new.txt"_s << int(msgbox::Yes) << u"new.txt"_s << saved << QStringList() << true;
    QTest::newRow("existing, Yes: overwritten")
        << u"<dir>/old.txt"_s << int(msgbox::Yes) << u"old.txt"_s << saved << QStringList{overwrite}
        << true;
    // The name is taken even though the user declined: namesIt is true while the file keeps its
    // old bytes.
    QTest::newRow("existing, No: nothing written")
        << u"<dir>/old.txt"_s << int(msgbox::No) << u"old.txt"_s << kOld << QStringList{overwrite}
        << true;
    QTest::newRow("bare name gets the default extension")
        << u"<dir>/report"_s << int(msgbox::Yes) << u"report.qvn"_s << saved << QStringList()
        << true;
    QTest::newRow("cancel: nothing written, nothing asked")
        << u"<cancel>"_s << int(msgbox::Yes) << u"old.txt"_s << kOld << QStringList() << false;
    // The folder "nowhere" does not exist, so the file cannot be created. "<missing>" is what
    // readFile() is expected to give for the absent path.
    QTest::newRow("failed save: its own message, name kept")
        << u"<dir>/nowhere/new.txt"_s << int(msgbox::Yes) << u"nowhere"_s << QByteArray("<missing>")
        << QStringList{failed} << true;
}

// Runs Save once against a folder that already holds old.txt. The box must keep its text without
// the added line end, which belongs to the file alone.
void TestFileMenu::save()
{
    QFETCH(QString, answer);
    QFETCH(int, overwrite);
    QFETCH(QString, target);
    QFETCH(QByteArray, targetAfter);
    QFETCH(QStringList, messages);
    QFETCH(bool, namesIt);

    QVERIFY(writeFile(m_folder->filePath(u"old.txt"_s), kOld));
    Window w;
    w.report.setText("the report");
    w.menu.setFileName(u"before"_s);
    DialogAnswers dialog;
    dialog.answers << answerFor(answer, m_folder->path());
    MessageBoxes boxes;
    // Queued in every row, but used only where the command asks; in the other rows the empty list
    // of messages shows it was not needed.
    boxes.answers << overwrite;

    w.menu.trigger(Save);

    QCOMPARE(dialog.showings.size(), 1);
    QCOMPARE(dialog.showings[0].mode, CommonDialog::Mode::Save);
    QCOMPARE(readFile(m_folder->filePath(target)), targetAfter);
    QCOMPARE(prompts(boxes.asked), messages);
    // The save goes through a copy, so the window keeps the chosen name, never "Untitled".
    QCOMPARE(w.menu.fileName(), namesIt ? w.fileDialog.fileName() : u"before"_s);
    if (namesIt)
        QVERIFY(w.menu.fileName().startsWith(m_folder->path()));
    QCOMPARE(w.report.text(), QByteArray("the report"));
}

void TestFileMenu::filterIsSetBeforeEveryShowing_data()
{
    QTest::addColumn<int>("item");
    QTest::newRow("Open For Edit") << int(OpenForEdit);
    QTest::newRow("Save") << int(Save);
}

// Both commands share one dialog, so its filter can have been changed between two showings. Two
// rounds show that the command sets it each time and not just the first.
void TestFileMenu::filterIsSetBeforeEveryShowing()
{
    QFETCH(int, item);
    Window w;
    w.fileDialog.setFileName(u"/last/chosen.txt"_s);
    DialogAnswers dialog;

    for (int round = 0; round < 2; ++round) {
        // Both settings are spoilt before each trigger; index 7 lies beyond the three entries of
        // the menu's filter. No answers are queued, so each showing is cancelled and the chosen
        // name stays for the second round.
        w.fileDialog.setFilter(u"changed|*.x"_s);
        w.fileDialog.setFilterIndex(7);
        w.menu.trigger(item);
    }

    QCOMPARE(dialog.showings.size(), 2);
    for (const Showing &s : dialog.showings) {
        QCOMPARE(s.filter, kMenuFilter);
        QCOMPARE(s.filterIndex, 2);
        QCOMPARE(s.fileName, u"/last/chosen.txt"_s);
    }
    // The command changes only the filter and its entry.
    QCOMPARE(w.fileDialog.title(), u"QVN- Quorvane "_s);
    QCOMPARE(w.fileDialog.initialFolder(), u"c:\\temp"_s);
    QCOMPARE(w.fileDialog.defaultSuffix(), u"*.qvn"_s);
    QVERIFY(w.fileDialog.cancelIsError());
}

// Clear empties the box without touching the name or the title, and a Save after it still writes a
// file: no text plus the added CR LF, two bytes in all.
void TestFileMenu::clearThenSaveWritesOnlyALineEnd()
{
    const QString name = m_folder->filePath(u"empty.txt"_s);
    Window w;
    w.report.setText("a report to throw away");
    w.menu.setFileName(u"kept name"_s);
    w.window.setWindowTitle(u"Text Editor: somewhere"_s);
    DialogAnswers dialog;
    dialog.answers << name;
    MessageBoxes boxes;

    w.menu.trigger(Clear);
    QCOMPARE(w.report.text(), QByteArray());
    QCOMPARE(w.menu.fileName(), u"kept name"_s);
    QCOMPARE(w.window.windowTitle(), u"Text Editor: somewhere"_s);
    // Clear must not show the dialog; if it did, it would also use up the one answer meant for the
    // Save below.
    QCOMPARE(dialog.showings.size(), 0);

    w.menu.trigger(Save);
    QCOMPARE(readFile(name), QByteArray("\r\n"));
    QCOMPARE(prompts(boxes.asked), QStringList());
}

// Exit ends the program at once, with text still in the box: no dialog and no question comes
// first.
void TestFileMenu::exitEndsTheProgram()
{
    Window w;
    w.report.setText("unsaved");
    DialogAnswers dialog;
    MessageBoxes boxes;
    EndCounter end;

    w.menu.trigger(Exit);
    QCOMPARE(end.ends, 1);
    QCOMPARE(dialog.showings.size(), 0);
    QCOMPARE(prompts(boxes.asked), QStringList());
}

// The values just outside the valid range 1 to 4, a negative one and a large one.
void TestFileMenu::otherIndexDoesNothing_data()
{
    QTest::addColumn<int>("item");
    QTest::newRow("0") << 0;
    QTest::newRow("5") << 5;
    QTest::newRow("-1") << -1;
    QTest::newRow("32767") << 32767;
}

void TestFileMenu::otherIndexDoesNothing()
{
    QFETCH(int, item);
    Window w;
    w.report.setText("the report");
    w.menu.setFileName(u"before"_s);
    DialogAnswers dialog;
    // An answer is ready although no dialog is expected. Should an index wrongly reach Save, a
    // file x.txt would turn up in the folder, which the last check requires to be empty.
    dialog.answers << m_folder->filePath(u"x.txt"_s);
    MessageBoxes boxes;
    EndCounter end;

    w.menu.trigger(item);
    QCOMPARE(w.report.text(), QByteArray("the report"));
    QCOMPARE(w.menu.fileName(), u"before"_s);
    QCOMPARE(dialog.showings.size(), 0);
    QCOMPARE(end.ends, 0);
    QCOMPARE(prompts(boxes.asked), QStringList());
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
}

// Contents that a conversion of text, line ends or encoding would damage. Each must come back from
// the box and from the disk byte for byte.
void TestFileMenu::roundTripIsByteExact_data()
{
    QTest::addColumn<QByteArray>("file");

    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));
    QByteArray large;
    // Adds numbered lines until the size passes 70000 bytes, then a tail with no line end, so the
    // text is long and its last line is unended.
    for (int line = 0; large.size() <= 70000; ++line)
        large += "line " + QByteArray::number(line) + "\r\n";
    large += "tail without a line end";

    QTest::newRow("CR LF lines") << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("lone LF") << QByteArray("one\ntwo\n");
    QTest::newRow("lone CR") << QByteArray("one\rtwo\r");
    QTest::newRow("LF CR, reversed") << QByteArray("one\n\rtwo");
    // The length 6 has to be given: without it the array would stop at the first NUL and hold just
    // "a".
    QTest::newRow("NUL bytes") << QByteArray("a\0b\0\0c", 6);
    QTest::newRow("Latin-1 letters") << QByteArray("caf\xE9 na\xEFve \xC4\xD6\xDC\xDF");
    QTest::newRow("invalid UTF-8") << QByteArray("\xC3(\xA0\xA1\xF0\x28\x8C\xBC\xFF\xFE");
    QTest::newRow("valid UTF-8") << QByteArray("gr\xC3\xBC\xC3\x9F \xE2\x82\xAC");
    QTest::newRow("bytes shown as private-use characters")
        << QByteArray("\xF4\x8F\xBE\x80\xF4\x8F\xBF\xBF");
    QTest::newRow("every byte value") << everyByte;
    QTest::newRow("tabs and trailing blanks") << QByteArray("\tcol\t \r\n  ");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("over 65000 bytes") << large;
}

// Opens, saves under a second name and opens that file again, which uses the three answers in that
// order. The two names keep the loaded file apart from the saved one, so no overwrite question is
// due.
void TestFileMenu::roundTripIsByteExact()
{
    QFETCH(QByteArray, file);
    const QString loaded = m_folder->filePath(u"loaded.txt"_s);
    const QString saved = m_folder->filePath(u"saved.txt"_s);
    QVERIFY(writeFile(loaded, file));

    Window w;
    w.window.show();
    DialogAnswers dialog;
    dialog.answers << loaded << saved << saved;
    MessageBoxes boxes;

    w.menu.trigger(OpenForEdit);
    QCOMPARE(w.report.text(), file);
    // Let the box show the text, as it does before the user can choose Save.
    QCoreApplication::processEvents();
    w.report.syncView();
    w.menu.trigger(Save);
    // Save adds a CR LF even when the text already ends in one: "one\r\ntwo\r\n" is saved as
    // "one\r\ntwo\r\n\r\n", and the empty file as a single line end.
    QCOMPARE(readFile(saved), file + "\r\n");

    // Loading the saved file back gives one more line end than was saved.
    w.menu.trigger(OpenForEdit);
    QCOMPARE(w.report.text(), file + "\r\n");
    QCOMPARE(prompts(boxes.asked), QStringList());
}

// The samples carry a mark at the place to edit. The test takes the mark out before writing the
// file and keeps its byte offset.
void TestFileMenu::editedFileKeepsEveryUntouchedByte_data()
{
    QTest::addColumn<QByteArray>("marked");
    for (const editedbytes::File &file : editedbytes::files())
        QTest::newRow(file.name) << file.marked;
}

namespace {

// A file opened For Edit through the File menu in a window on screen; the
// dialog names the same file again for the Save that follows.
struct OpenedForEdit
{
    Window w;
    DialogAnswers dialog;
    MessageBoxes boxes;

    // The members are built before this body runs, so the dialog's answers and the message boxes
    // are in place when the command is triggered.
    explicit OpenedForEdit(const QString &name)
    {
        w.window.show();
        dialog.answers << name << name;
        w.menu.trigger(OpenForEdit);
        // Lets the window and the box handle their pending events before a test sends keys or
        // moves the cursor.
        QCoreApplication::processEvents();
    }
};

} // namespace

// Types into a file at three places and requires every other byte to survive the save, whatever
// its encoding or line ends.
void TestFileMenu::editedFileKeepsEveryUntouchedByte()
{
    QFETCH(QByteArray, marked);
    const QByteArray file = editedbytes::unmarked(marked);
    const qsizetype middle = editedbytes::markAt(marked);
    const QString name = m_folder->filePath(u"edited.txt"_s);
    QVERIFY(writeFile(name, file));
    OpenedForEdit opened(name);
    Window &w = opened.w;

    // Edited at the start, in the middle and at the end, then saved over itself.
    TextBox &box = w.report;
    // The middle is edited first, while the offset from the unedited file still holds; a letter
    // typed at the start would shift it. The other two places are reached by Ctrl+Home and
    // Ctrl+End, which need no offset.
    editedbytes::placeCursor(box, editedbytes::viewPosition(file, middle));
    QTest::keyClicks(&box, "M");
    QTest::keyClick(&box, Qt::Key_Return);
    QTest::keyClick(&box, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(&box, "A");
    QTest::keyClick(&box, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&box, Qt::Key_Return);
    QTest::keyClicks(&box, "Z");
    w.menu.trigger(Save);

    // No reply is queued here, so the responder's own reply has to let the overwriting go on for
    // the check of the bytes to pass.
    QCOMPARE(prompts(opened.boxes.asked), QStringList{u"Overwrite existing file?"_s});
    // For the bytes "ab" with the mark after "a" the result is "Aa", "M", CR LF, "b", CR LF, "Z",
    // CR LF. Return gives the first two line ends and Save the last one.
    const QByteArray expected =
        "A" + file.first(middle) + "M\r\n" + file.sliced(middle) + "\r\nZ" + "\r\n";
    QCOMPARE(readFile(name), expected);
}

// The characters whose code points the box keeps for bytes and breaks, loaded
// from a file and pasted after them, are saved as the same UTF-8 both times.
void TestFileMenu::pastedCharactersSaveAsLoadedOnes()
{
    const QString characters = QString::fromUcs4(U"\U0010FF01\U0010FF80 \U0010FFFF");
    const QByteArray file = characters.toUtf8();
    const QString name = m_folder->filePath(u"reserved.txt"_s);
    QVERIFY(writeFile(name, file));
    OpenedForEdit opened(name);
    Window &w = opened.w;
    // The cursor goes behind the loaded text, so the file must hold the loaded characters first
    // and the pasted ones after them.
    w.report.moveCursor(QTextCursor::End);
    QGuiApplication::clipboard()->setText(characters);
    w.report.paste();
    w.menu.trigger(Save);

    QCOMPARE(prompts(opened.boxes.asked), QStringList{u"Overwrite existing file?"_s});
    // Three characters of four bytes and a blank make 13 bytes; loaded, pasted and ended with CR
    // LF, the file has 28.
    QCOMPARE(readFile(name), file + file + "\r\n");
}

// No DialogAnswers here, so the commands show the real QFileDialog. One window runs Open and then
// Save, which shows that the name chosen in the first dialog carries over to the second.
void TestFileMenu::realDialogOpenThenSave()
{
    const QString loaded = m_folder->filePath(u"notes.txt"_s);
    const QString saved = m_folder->filePath(u"saved.bat"_s);
    const QByteArray content = QByteArrayLiteral("echo one\r\necho \xE9\n");
    QVERIFY(writeFile(loaded, content));

    Window w;
    w.window.show();
    MessageBoxes boxes;

    Seen open;
    // Arranged before the trigger because the command does not return until the dialog is closed.
    // The hook fills the Seen, which must outlive the command, and then types the name and
    // accepts.
    whenDialogShown(open, [&](QFileDialog *d) { typeAndAccept(d, loaded); });
    w.menu.trigger(OpenForEdit);

    QVERIFY(open.shown);
    QCOMPARE(open.objectName, u"CMDialog1"_s);
    QCOMPARE(open.acceptMode, QFileDialog::AcceptOpen);
    QCOMPARE(open.title, u"QVN- Quorvane "_s);
    QCOMPARE(open.types, (QStringList{u"All Files (*.*)"_s, u"Text Files (*.txt)"_s,
                                      u"Batch Files (*.bat)"_s}));
    QCOMPARE(open.selectedType, u"Text Files (*.txt)"_s);
    // The dialog is set up with the folder c:\temp; the real one is expected to open in the
    // system's temporary folder instead.
    QCOMPARE(open.directory, QDir(QDir::tempPath()).absolutePath());
    QCOMPARE(open.nameBox, QString());
    QCOMPARE(w.menu.fileName(), loaded);
    QCOMPARE(w.report.text(), content);

    Seen save;
    whenDialogShown(save, [&](QFileDialog *d) { typeAndAccept(d, saved); });
    w.menu.trigger(Save);

    QVERIFY(save.shown);
    QCOMPARE(save.acceptMode, QFileDialog::AcceptSave);
    QCOMPARE(save.title, u"QVN- Quorvane "_s);
    QCOMPARE(save.selectedType, u"Text Files (*.txt)"_s);
    // It opens on the name chosen in the Open dialog.
    QCOMPARE(save.directory, QDir(m_folder->path()).absolutePath());
    QCOMPARE(save.nameBox, u"notes.txt"_s);
    QCOMPARE(save.selectedFiles, QStringList{loaded});
    // The target is a new file, so the dialog itself must have nothing to ask either.
    QVERIFY(!save.askedSomething);
    QCOMPARE(readFile(saved), content + "\r\n");
    QCOMPARE(w.menu.fileName(), saved);
    QCOMPARE(prompts(boxes.asked), QStringList());
}

// QFileDialog can ask about overwriting by itself, and the command asks too. The dialog's own
// question must be off, or the user would have to answer twice for one file.
void TestFileMenu::realDialogSaveOverExistingAsksOnlyOnce()
{
    const QString existing = m_folder->filePath(u"old.txt"_s);
    QVERIFY(writeFile(existing, kOld));

    Window w;
    w.report.setText("new text");
    MessageBoxes boxes;
    boxes.answers << msgbox::No;

    Seen save;
    whenDialogShown(save, [&](QFileDialog *d) { typeAndAccept(d, existing); });
    w.menu.trigger(Save);

    QVERIFY(save.shown);
    QVERIFY(!save.askedSomething);
    QCOMPARE(prompts(boxes.asked), QStringList{u"Overwrite existing file?"_s});
    QCOMPARE(boxes.asked[0].style, 292);
    QCOMPARE(readFile(existing), kOld);
    // The chosen name stays in the menu although No kept the file from being written.
    QCOMPARE(w.menu.fileName(), existing);
}

// The tests need widgets, keys and the clipboard, so this main creates a full QApplication. The
// .moc include has to follow because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestFileMenu)
#include "tst_filemenu.moc"
