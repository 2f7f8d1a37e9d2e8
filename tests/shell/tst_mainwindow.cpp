/*
 * Opens a real MainWindow for every test and checks what a user would meet: where controls stand,
 * their captions and pictures, the ticking clock, the menu commands and the about box. Controls
 * are looked up by object name and type, so those names are part of what is checked. The windows
 * all work on one temporary folder, and files left there by one test are still present in the
 * next. The dialog answerer and the end-program handler outlive a single window, so a test sets
 * them before the action that needs them and clears them when done.
 */
#include "widgets/commondialog.h"
#include "net/httpclient.h"
#include "widgets/programend.h"
#include "widgets/statusbar.h"
#include "widgets/textbox.h"
#include "widgets/toolbar.h"
#include "widgets/wraplabel.h"
#include "shell/aboutbox.h"
#include "shell/clock.h"
#include "shell/mainwindow.h"
#include "support/testfiles.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cmath>

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and data row; a failed check here keeps that
    // test from running.
    void init();

    // A slot ending in _data is not run as a test: Qt Test finds it by name and calls it for the
    // rows of its partner, so the two must be renamed together.
    void controlsStandWhereTheyBelong_data();
    void controlsStandWhereTheyBelong();
    void windowOpensWithItsInitialContent();
    void clientAreaHasItsSizeAndPlace();
    void windowCannotBeResized();
    void toolbarShowsFindAndCancelOnly();
    void picturesAreDrawnForThePixelRatio_data();
    void picturesAreDrawnForThePixelRatio();
    void menusCarryTheirCaptions();
    void clockTicks();
    void typedClockTextIsReplaced();
    void closeBoxEndsTheProgram();
    void fileMenuCommandsReachTheEditor();
    void publicEditorMembersWork();

    void helpShowsOneAboutBox();
    void aboutBoxClosesOnlyThroughItsButton();
    void aboutBoxHelpTextIsOutOfReach();
    void aboutBoxHelpTextCanBeRead();

private:
    // Lives as long as the test object and is removed with it. Tests that write files here use
    // different names so that they do not read each other's content.
    QTemporaryDir m_folder;
};

void TestMainWindow::init()
{
    QVERIFY(m_folder.isValid());
}

void TestMainWindow::controlsStandWhereTheyBelong_data()
{
    // Rectangles are x, y, width and height inside the central widget. Status ends at 379 + 18 =
    // 397, the bottom of the client area, while Tools ends at 496 + 75 = 571, past its right edge
    // at 542.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index"); // -1: not part of a control array
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("Label1(0)") << "Label1" << 0 << QRect(6, 6, 41, 13);
    QTest::newRow("cmbURL") << "cmbURL" << -1 << QRect(48, 2, 441, 21);
    QTest::newRow("Status") << "Status" << -1 << QRect(0, 379, 542, 18);
    QTest::newRow("Tools") << "Tools" << -1 << QRect(496, 0, 75, 26);
    QTest::newRow("txtDocument") << "txtDocument" << -1 << QRect(0, 33, 542, 304);
    QTest::newRow("Label1(1)") << "Label1" << 1 << QRect(16, 352, 43, 17);
    QTest::newRow("txtFileName") << "txtFileName" << -1 << QRect(64, 352, 65, 19);
    QTest::newRow("Label2") << "Label2" << -1 << QRect(144, 344, 393, 33);
    QTest::newRow("Text1") << "Text1" << -1 << QRect(296, 360, 105, 19);
}

void TestMainWindow::controlsStandWhereTheyBelong()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(QRect, geometry);
    MainWindow window(m_folder.path());
    QWidget *control = nullptr;
    for (QWidget *w : window.findChildren<QWidget *>(name)) {
        // With -1 the name alone decides. Otherwise the Index property picks one of the controls
        // sharing a name: "Label1" with 1 is the label at (16, 352), not the one at (6, 6).
        if (index < 0 || w->property("Index").toInt() == index)
            control = w;
    }
    QVERIFY2(control, qPrintable(name));
    // geometry() is relative to the parent, so the numbers mean something only if the parent is
    // the central widget.
    QCOMPARE(control->parentWidget(), window.centralWidget());
    QCOMPARE(control->geometry(), geometry);
}

void TestMainWindow::windowOpensWithItsInitialContent()
{
    MainWindow window(m_folder.path());
    window.show();
    window.activateWindow();
    // A widget has the focus only in an active window, so the focus check further down depends on
    // this wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QCOMPARE(window.windowTitle(), QStringLiteral("QVN- Quorvane..."));
    QVERIFY(!window.windowIcon().isNull());

    auto *clock = window.findChild<QLineEdit *>("Text1");
    QVERIFY(!clock->text().isEmpty());

    auto *http = window.findChild<HttpClient *>("HTTP");
    auto *status = window.findChild<StatusBar *>("Status");
    QCOMPARE(status->panelCount(), 3);
    // Without this check, two empty strings would satisfy the comparison with the client's own
    // text on the next line. Panels are numbered from 1.
    QVERIFY(!status->panelText(1).isEmpty());
    QCOMPARE(status->panelText(1), http->StateString());
    QCOMPARE(status->panelText(2), http->ProtocolStateString());
    QCOMPARE(status->panelText(3), QString());
    QCOMPARE(status->panel(1)->width(), 96);
    QCOMPARE(status->panel(2)->width(), 96);
    // The first two panels take 2 * 96 = 192 of the 542 pixels, which leaves the third at most
    // 350; borders and gaps may take some of that, hence a lower bound instead of an exact width.
    QVERIFY(status->panel(3)->width() > 300);

    QCOMPARE(window.findChild<TextBox *>("txtDocument")->text(), QByteArray());
    QCOMPARE(window.findChild<QLineEdit *>("txtFileName")->text(), QStringLiteral("2.01"));
    auto *address = window.findChild<QComboBox *>("cmbURL");
    QCOMPARE(address->currentText(), QStringLiteral(QUORVANE_START_ADDRESS));
    QVERIFY(address->currentText().startsWith(QStringLiteral("http://")));
    // The start address stands in the edit field alone; the drop-down list is still empty.
    QCOMPARE(address->count(), 0);
    // In an editable combo box either the box or its inner line edit may report the focus, and it
    // arrives through the event loop, so the check is repeated for a while.
    QTRY_VERIFY(address->hasFocus() || address->lineEdit()->hasFocus());

    auto labels = window.findChildren<QLabel *>("Label1");
    QStringList captions;
    for (QLabel *label : labels)
        captions << label->text();
    // Both labels share one object name; sorting makes the comparison independent of the order in
    // which they were created.
    captions.sort();
    QCOMPARE(captions, QStringList({"Address:", "Version"}));
    QCOMPARE(window.findChild<QLabel *>("Label2")->text(),
             QStringLiteral("Quorvane") + QString(48, u' ')
                 + QStringLiteral("Hint: You can edit the Listed Files."));
    // Wrapped in its width: the product name, then the hint.
    QCOMPARE(window.findChild<WrapLabel *>("Label2")->lines(),
             QStringList({"Quorvane", "Hint: You can edit the Listed Files."}));
}

void TestMainWindow::clientAreaHasItsSizeAndPlace()
{
    MainWindow window(m_folder.path());
    window.show();
    // The position on screen is settled only once the window system has shown the window.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget *client = window.centralWidget();
    QCOMPARE(client->size(), QSize(542, 397));
    QCOMPARE(client->mapToGlobal(QPoint(0, 0)), QPoint(69, 59));
    // QRect::bottom() is the last row inside the rectangle: a bar at top 0 with height 20 has
    // bottom 19. Adding 1 gives the first row below it, where the client area must begin.
    QCOMPARE(window.menuBar()->geometry().bottom() + 1, client->geometry().top());
}

void TestMainWindow::windowCannotBeResized()
{
    MainWindow window(m_folder.path());
    window.show();
    // Equal limits are what fix the size: the resize() below is clamped to them, so the window
    // keeps its old size.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    const QSize before = window.size();
    window.resize(before + QSize(100, 100));
    QCOMPARE(window.size(), before);
    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
}

void TestMainWindow::picturesAreDrawnForThePixelRatio_data()
{
    QTest::addColumn<int>("button"); // 0: the window icon
    // Side is in logical pixels, so the picture must measure side times ratio: icon 16 at 3x needs
    // 48 pixels, icon 32 at 3x needs 96.
    QTest::addColumn<int>("side");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QString>("picture");

    QTest::newRow("find 1x") << 1 << 16 << 1.0 << ":/find.bmp";
    QTest::newRow("find 2x") << 1 << 16 << 2.0 << ":/find@2x.png";
    QTest::newRow("find 3x") << 1 << 16 << 3.0 << ":/find@3x.png";
    QTest::newRow("cancel 2x") << 2 << 16 << 2.0 << ":/cancel@2x.png";
    QTest::newRow("cancel 3x") << 2 << 16 << 3.0 << ":/cancel@3x.png";
    QTest::newRow("send 2x") << 3 << 16 << 2.0 << ":/send@2x.png";
    QTest::newRow("icon 16 1x") << 0 << 16 << 1.0 << ":/icon16.bmp";
    QTest::newRow("icon 16 2x") << 0 << 16 << 2.0 << ":/icon32.bmp";
    QTest::newRow("icon 16 3x") << 0 << 16 << 3.0 << ":/icons/quorvane-48.png";
    QTest::newRow("icon 32 2x") << 0 << 32 << 2.0 << ":/icons/quorvane-64.png";
    QTest::newRow("icon 32 3x") << 0 << 32 << 3.0 << ":/icons/quorvane-96.png";
}

// At each pixel ratio the toolbar and the window take the picture drawn for
// it: the same pixels, not a smaller picture scaled up.
void TestMainWindow::picturesAreDrawnForThePixelRatio()
{
    QFETCH(int, button);
    QFETCH(int, side);
    QFETCH(qreal, ratio);
    QFETCH(QString, picture);

    MainWindow window(m_folder.path());
    auto *tools = window.findChild<Toolbar *>("Tools");
    // The icon is read from the action and not from the screen, so the window need not be shown
    // and the hidden third button can be tested too.
    const QIcon icon = button ? tools->button(button)->icon() : window.windowIcon();
    const QImage got =
        icon.pixmap(QSize(side, side), ratio).toImage().convertToFormat(QImage::Format_ARGB32);
    QImage want(picture);
    // A picture missing from the resources loads as a null image; this names it before any pixel
    // is compared.
    QVERIFY2(!want.isNull(), qPrintable(picture));
    want = want.convertToFormat(QImage::Format_ARGB32);
    // Equal sizes also keep the pixel reads below inside both images.
    QCOMPARE(got.size(), want.size());
    for (int y = 0; y < want.height(); ++y) {
        for (int x = 0; x < want.width(); ++x) {
            // A fully transparent pixel may carry any colour, so it is accepted where the file is
            // transparent or magenta; the OR sets the alpha bits so that only the colour is
            // compared with magenta. Other pixels must match exactly.
            const QRgb w = want.pixel(x, y), g = got.pixel(x, y);
            // The small bitmaps' magenta is masked out.
            if (qAlpha(g) == 0 && (qAlpha(w) == 0 || (w | 0xFF000000u) == qRgb(0xFF, 0, 0xFF)))
                continue;
            QVERIFY2(g == w, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }
}

void TestMainWindow::toolbarShowsFindAndCancelOnly()
{
    MainWindow window(m_folder.path());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *tools = window.findChild<Toolbar *>("Tools");
    QCOMPARE(tools->buttonCount(), 3);
    // The trailing space belongs to the expected text.
    QCOMPARE(tools->button(1)->toolTip(), QStringLiteral("Connect and Find HyperLinks "));
    QCOMPARE(tools->button(2)->toolTip(), QStringLiteral("Cancel Find"));
    QCOMPARE(tools->button(3)->toolTip(), QStringLiteral("Send Document"));
    for (int i = 1; i <= 3; ++i) {
        QWidget *button = tools->widgetForAction(tools->button(i));
        QVERIFY(button);
        // The third button exists with its icon and tooltip but is hidden. isVisible() is also
        // false for children of a window not yet shown, hence the wait above.
        QCOMPARE(button->isVisible(), i != 3);
        QVERIFY(!tools->button(i)->icon().isNull());
        QVERIFY(tools->button(i)->text().isEmpty());
    }
    QCOMPARE(tools->widgetForAction(tools->button(1))->size(), QSize(24, 22));
}

void TestMainWindow::menusCarryTheirCaptions()
{
    MainWindow window(m_folder.path());
    auto *files = window.findChild<QMenu *>("Files");
    QVERIFY(files);
    QCOMPARE(files->title(), QStringLiteral("&File"));
    QStringList captions;
    QList<int> indexes;
    for (QAction *item : files->actions()) {
        // The four items share one object name and are told apart by Index, 1 to 4 from top to
        // bottom. The loop covers all actions of the menu, so an added separator would have to
        // pass these checks as well.
        QCOMPARE(item->objectName(), QStringLiteral("mnuFileItem"));
        captions << item->text();
        indexes << item->property("Index").toInt();
        QVERIFY(item->shortcut().isEmpty());
        QVERIFY(item->isEnabled() && item->isVisible() && !item->isCheckable());
    }
    QCOMPARE(captions, QStringList({"&Open For Edit", "&Save", "&Clear", "&Exit"}));
    QCOMPARE(indexes, QList<int>({1, 2, 3, 4}));

    auto *help = window.findChild<QAction *>("hlp");
    QVERIFY(help);
    QCOMPARE(help->text(), QStringLiteral("Help"));
    // Help sits directly on the menu bar without a submenu, so a click triggers the action itself.
    QVERIFY(!help->menu());
    QVERIFY(window.menuBar()->actions().contains(help));
}

void TestMainWindow::clockTicks()
{
    MainWindow window(m_folder.path());
    auto *clock = window.findChild<QLineEdit *>("Text1");
    auto *timer = window.findChild<QTimer *>("Timer1");
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 1000);
    // The constructor has already written a time, so a change from this text proves that a tick
    // came. The window is not shown, as the timer needs just the event loop that the wait below
    // runs.
    const QString first = clock->text();
    // Each tick writes the time again; seconds move on, so the text changes.
    QTRY_VERIFY_WITH_TIMEOUT(clock->text() != first, 5000);
    // The text was written in the last tick, at most one interval ago; a
    // loaded machine may also have moved to the next second since.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList recent;
    // At 12:00:05 the texts for 12:00:03, 12:00:04 and 12:00:05 pass. Going back on the full date
    // and time also works across midnight, where 00:00:01 accepts 23:59:59 of the day before.
    for (int back = 2; back >= 0; --back)
        recent << clockText(now.addSecs(-back));
    QVERIFY2(recent.contains(clock->text()),
             qPrintable(clock->text() + " not in " + recent.join(", ")));
    // The box is too narrow for the whole text: it shows its start, the date.
    QCOMPARE(clock->cursorPosition(), 0);
}

void TestMainWindow::typedClockTextIsReplaced()
{
    MainWindow window(m_folder.path());
    window.show();
    auto *clock = window.findChild<QLineEdit *>("Text1");
    clock->clear();
    QTest::keyClicks(clock, "typed by hand");
    QCOMPARE(clock->text(), QStringLiteral("typed by hand"));
    QTRY_VERIFY_WITH_TIMEOUT(clock->text() != QStringLiteral("typed by hand"), 5000);
    // The tick must replace the whole text: a time added before or after the typed words would
    // pass the wait above but not this check.
    QVERIFY(!clock->text().contains(QStringLiteral("typed")));
}

void TestMainWindow::closeBoxEndsTheProgram()
{
    int ended = 0;
    // The handler counts the requests to end, so the test can go on after the window has closed.
    setEndProgramHandler([&] { ++ended; });
    {
        MainWindow window(m_folder.path());
        window.show();
        // With the about box open, another window is still visible when the main one closes; the
        // end must come once all the same.
        window.findChild<QAction *>("hlp")->trigger();
        QVERIFY(window.close());
        QCOMPARE(ended, 1);
    }
    // The handler refers to a local variable, so it must not stay set after this function returns.
    setEndProgramHandler({});
}

void TestMainWindow::fileMenuCommandsReachTheEditor()
{
    MainWindow window(m_folder.path());
    auto *report = window.findChild<TextBox *>("txtDocument");
    // Indexed directly by the Index property, 1 to 4; slot 0 stays null.
    QAction *items[5] = {};
    for (QAction *item : window.findChildren<QAction *>("mnuFileItem"))
        items[item->property("Index").toInt()] = item;

    const QString saved = m_folder.filePath("saved.txt");
    QList<CommonDialog::Mode> modes;
    // Answers in place of a user and records each mode in order. If the settings differ it gives
    // no file name, so the comparisons after the command fail.
    CommonDialog::setAnswerer([&](const CommonDialog &dialog, CommonDialog::Mode mode) {
        modes << mode;
        // The window's stored settings reach the dialog.
        if (dialog.objectName() != QLatin1String("CMDialog1")
            || dialog.title() != QLatin1String("QVN- Quorvane ") || dialog.filterIndex() != 2)
            return std::optional<QString>();
        return std::optional<QString>(saved);
    });

    report->setText("report text");
    items[2]->trigger(); // Save
    // Saving adds one CR LF to the text in the box.
    QCOMPARE(readFile(saved), QByteArray("report text\r\n"));
    QCOMPARE(window.fileName(), saved);

    items[3]->trigger(); // Clear
    QCOMPARE(report->text(), QByteArray());

    items[1]->trigger(); // Open For Edit
    // Opening keeps the line end that saving added, so the box now holds two bytes more than was
    // first set.
    QCOMPARE(report->text(), QByteArray("report text\r\n"));
    // Opening from the menu leaves the title alone, unlike openFile(), which puts the file name
    // there.
    QCOMPARE(window.windowTitle(), QStringLiteral("QVN- Quorvane..."));
    QCOMPARE(modes,
             QList<CommonDialog::Mode>({CommonDialog::Mode::Save, CommonDialog::Mode::Open}));

    // A file it does not open leaves the box, and the third panel says why.
    QVERIFY(QFile::remove(saved));
    items[1]->trigger(); // Open For Edit
    QCOMPARE(report->text(), QByteArray("report text\r\n"));
    QCOMPARE(window.findChild<StatusBar *>("Status")->panelText(3),
             QStringLiteral("Not opened: no such file"));
    // The answerer captures the local list and path by reference, so it is removed before they go
    // away.
    CommonDialog::setAnswerer({});

    int ended = 0;
    setEndProgramHandler([&] { ++ended; });
    items[4]->trigger(); // Exit
    QCOMPARE(ended, 1);
    setEndProgramHandler({});
}

void TestMainWindow::publicEditorMembersWork()
{
    MainWindow window(m_folder.path());
    auto *report = window.findChild<TextBox *>("txtDocument");
    const QString name = m_folder.filePath("notes.txt");
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("line\n");
    // Closing writes the buffered bytes to disk before the window reads the file.
    file.close();

    window.openFile(name);
    QCOMPARE(report->text(), QByteArray("line\n"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Text Editor: ") + name);

    // The result is "Untitled" although a file name was given, and the text is still written under
    // that name with a CR LF added after its own line end.
    QCOMPARE(window.saveFile(m_folder.filePath("copy.txt")), QStringLiteral("Untitled"));
    QCOMPARE(readFile(m_folder.filePath("copy.txt")), QByteArray("line\n\r\n"));
}

void TestMainWindow::helpShowsOneAboutBox()
{
    MainWindow window(m_folder.path());
    window.show();
    QAction *help = window.findChild<QAction *>("hlp");
    // The box is not created with the window but on the first use of Help; the second trigger must
    // reuse it.
    QVERIFY(window.findChildren<AboutBox *>().isEmpty());
    help->trigger();
    help->trigger();
    const auto boxes = window.findChildren<AboutBox *>();
    QCOMPARE(boxes.size(), 1);
    AboutBox *about = boxes.first();
    QCOMPARE(about->objectName(), QStringLiteral("Form1"));
    QVERIFY(about->isVisible());
    QCOMPARE(about->loadCount(), 1);
    QCOMPARE(about->windowTitle(), QStringLiteral("About Quorvane"));
    QCOMPARE(about->size(), QSize(233, 163));
    QCOMPARE(about->findChild<QLabel *>("Label1")->text(), QStringLiteral("Quorvane V2.96"));
    QCOMPARE(about->findChild<QPlainTextEdit *>("Text1")->toPlainText(),
             QStringLiteral("For Online help ") + QStringLiteral(QUORVANE_HELP_ADDRESS));

    // The main window stays usable while the box is shown.
    QVERIFY(!about->isModal());
    QVERIFY(window.isEnabled());

    // The button hides the box without deleting it, so the pointer stays valid, and showing it
    // again leaves loadCount() at 1.
    about->findChild<QPushButton *>("Command1")->click();
    QVERIFY(!about->isVisible());
    help->trigger();
    QVERIFY(about->isVisible());
    QCOMPARE(about->loadCount(), 1);
    QCOMPARE(window.findChildren<AboutBox *>().size(), 1);
}

void TestMainWindow::aboutBoxClosesOnlyThroughItsButton()
{
    MainWindow window(m_folder.path());
    window.show();
    window.findChild<QAction *>("hlp")->trigger();
    auto *about = window.findChild<AboutBox *>("Form1");
    QVERIFY(QTest::qWaitForWindowExposed(about));

    const Qt::WindowFlags flags = about->windowFlags();
    QVERIFY(!(flags & Qt::WindowCloseButtonHint));
    QVERIFY(!(flags & Qt::WindowSystemMenuHint));
    QVERIFY(!(flags & Qt::WindowMinMaxButtonsHint));
    QVERIFY(flags & Qt::WindowTitleHint);

    // close() returns false when the widget refuses to close. Escape, which dismisses an ordinary
    // QDialog, must have no effect either.
    QVERIFY(!about->close());
    QVERIFY(about->isVisible());
    QTest::keyClick(about, Qt::Key_Escape);
    QVERIFY(about->isVisible());
}

void TestMainWindow::aboutBoxHelpTextIsOutOfReach()
{
    MainWindow window(m_folder.path());
    window.show();
    window.findChild<QAction *>("hlp")->trigger();
    auto *about = window.findChild<AboutBox *>("Form1");
    auto *text = about->findChild<QPlainTextEdit *>("Text1");
    auto *close = about->findChild<QPushButton *>("Command1");
    QVERIFY(!text->isEnabled());
    QCOMPARE(text->focusPolicy(), Qt::NoFocus);
    // The colour is read from the Disabled group because that is the one used to draw a disabled
    // widget.
    QCOMPARE(text->palette().color(QPalette::Disabled, QPalette::Base), QColor(0xC0, 0xC0, 0xC0));
    // Tab cannot reach the text; the Close button keeps the focus.
    about->activateWindow();
    // The focus arrives only after the activation is processed; a Tab sent earlier would prove
    // nothing.
    QTRY_VERIFY(close->hasFocus());
    QTest::keyClick(close, Qt::Key_Tab);
    QVERIFY(!text->hasFocus());
}

// Relative luminance of a colour as the contrast of text on screen is measured.
static double luminance(QRgb rgb)
{
    // Turns a channel value of 0 to 255 into linear light. The weights below add up to 1, so a
    // grey keeps its channel's value: 0xC0 is 192 / 255 = 0.753 and gives about 0.527; black gives
    // 0 and white 1.
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb))
           + 0.0722 * channel(qBlue(rgb));
}

void TestMainWindow::aboutBoxHelpTextCanBeRead()
{
    MainWindow window(m_folder.path());
    window.show();
    window.findChild<QAction *>("hlp")->trigger();
    auto *about = window.findChild<AboutBox *>("Form1");
    QVERIFY(QTest::qWaitForWindowExposed(about));
    auto *text = about->findChild<QPlainTextEdit *>("Text1");
    QVERIFY(!text->isEnabled());

    // On the box as drawn: its grey, and the darkest of the text's pixels.
    const QImage shot = text->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x)
            ++counts[shot.pixel(x, y)];
    }
    // The commonest colour is taken as the background, which holds while the text covers less of
    // the box than the grey does.
    const QRgb background = std::max_element(counts.cbegin(), counts.cend()).key();
    QCOMPARE(QColor(background), QColor(0xC0, 0xC0, 0xC0));
    QRgb darkest = background;
    int textPixels = 0;
    // Inside the frame, where the text is.
    for (int y = 4; y < shot.height() - 4; ++y) {
        // Leaves out 4 pixels on each side, as dark frame lines would otherwise count as text and
        // be taken for its colour.
        for (int x = 4; x < shot.width() - 4; ++x) {
            const QRgb pixel = shot.pixel(x, y);
            textPixels += pixel != background;
            // Smoothed glyph edges are mixed with the background and so lighter; the darkest pixel
            // comes closest to the real text colour.
            if (luminance(pixel) < luminance(darkest))
                darkest = pixel;
        }
    }
    // With nothing drawn, darkest would still equal the background and the contrast would be 1;
    // this reports the actual cause.
    QVERIFY2(textPixels > 100, "no help text drawn");
    // On the 0xC0 grey, black would reach about 0.577 / 0.05 = 11.5. A ratio of 4.5 allows a text
    // luminance up to about 0.078, and with the last check the text has to lie between 0.01 and
    // that.
    const double contrast = (luminance(background) + 0.05) / (luminance(darkest) + 0.05);
    QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("text %1 on %2: contrast %3 to 1")
                                             .arg(QColor(darkest).name(), QColor(background).name())
                                             .arg(contrast, 0, 'f', 2)));
    // A grey, not black: it still looks disabled.
    QVERIFY2(luminance(darkest) > 0.01, qPrintable(QColor(darkest).name()));
}

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header; without it the program would not link.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
