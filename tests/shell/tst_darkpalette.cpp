/*
 * Measures how well texts can be read by drawing each control twice, with its text and without it,
 * and comparing the two images pixel by pixel. The dark palette is set on the application before
 * any window exists. Each data row then builds a fresh set of windows, asks it by name for a
 * control and a function that shows or hides the text, and passes the two grabs to the contrast
 * measure. Two further tests draw no program window: one checks the change colours by arithmetic
 * alone, the other checks the measure on a line edit with known colours.
 */
#include "widgets/statusbar.h"
#include "widgets/textbox.h"
#include "widgets/wraplabel.h"
#include "links/linkdiff.h"
#include "shell/aboutbox.h"
#include "shell/changemodels.h"
#include "shell/linkswindow.h"
#include "shell/mainwindow.h"
#include "support/storedretrievals.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

// Every text of the windows drawn on a dark desktop palette: each reads
// against its own background (a contrast of at least 4.5 to 1), the boxes
// with a fixed grey background too.
class TestDarkPalette : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void textReadsOnItsBackground_data();
    void textReadsOnItsBackground();
    void changeColoursStandOutOnLightAndDark();
    void contrastMeasureTellsInkFromBackground();
};

namespace {

// The pairs are chosen well apart: text E8 on base 1C has a contrast of about 13.9, and the dimmer
// disabled ink A0 still has about 6.5 there. The Base colour also serves as the dark background in
// the change colour test, so altering it moves that test's bounds too.
QPalette darkPalette()
{
    QPalette dark;
    const QColor window(0x2B, 0x2B, 0x2B), base(0x1C, 0x1C, 0x1C), text(0xE8, 0xE8, 0xE8);
    // A palette holds separate colours for each group, so a role set for the active group alone
    // would leave inactive windows and disabled controls without the dark colours.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor ink = group == QPalette::Disabled ? QColor(0xA0, 0xA0, 0xA0) : text;
        dark.setColor(group, QPalette::Window, window);
        dark.setColor(group, QPalette::WindowText, ink);
        dark.setColor(group, QPalette::Base, base);
        dark.setColor(group, QPalette::AlternateBase, window);
        dark.setColor(group, QPalette::Text, ink);
        dark.setColor(group, QPalette::Button, QColor(0x3A, 0x3A, 0x3A));
        dark.setColor(group, QPalette::ButtonText, ink);
        dark.setColor(group, QPalette::ToolTipBase, base);
        dark.setColor(group, QPalette::ToolTipText, ink);
        dark.setColor(group, QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
        dark.setColor(group, QPalette::Light, QColor(0x50, 0x50, 0x50));
        dark.setColor(group, QPalette::Midlight, QColor(0x44, 0x44, 0x44));
        dark.setColor(group, QPalette::Mid, QColor(0x30, 0x30, 0x30));
        dark.setColor(group, QPalette::Dark, QColor(0x18, 0x18, 0x18));
        dark.setColor(group, QPalette::Shadow, Qt::black);
        dark.setColor(group, QPalette::Highlight, QColor(0x2A, 0x60, 0xA0));
        dark.setColor(group, QPalette::HighlightedText, Qt::white);
        dark.setColor(group, QPalette::BrightText, Qt::white);
    }
    return dark;
}

// Relative luminance, from 0 for black to 1 for white; the alpha of the pixel plays no part.
double luminance(QRgb rgb)
{
    // Undoes the sRGB curve of one channel. Values up to 10 take the straight part (10 / 255 is
    // about 0.0392), and from 11 on the power applies.
    auto channel = [](int v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The three weights add up to 1, which keeps white at exactly 1.
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb))
           + 0.0722 * channel(qBlue(rgb));
}

// The order of the arguments does not matter, as the lighter colour is put on top. Equal colours
// give 1, black and white give 1.05 / 0.05 = 21, and the added 0.05 keeps black from causing a
// division by zero.
double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of a text against its own background: the pixels that differ
// between the control drawn with its text and without it are the text; the
// most common colour of the empty drawing there is its background, and the
// text's strongest pixel its ink. 0 when no pixel differs.
double textContrast(const QImage &withText, const QImage &without, QString *found)
{
    QHash<QRgb, int> backgrounds;
    QList<QRgb> inks;
    for (int y = 0; y < withText.height(); ++y) {
        for (int x = 0; x < withText.width(); ++x) {
            // Both images must have the same size, since the loops run over the first one and read
            // the second at the same place.
            const QRgb a = withText.pixel(x, y), b = without.pixel(x, y);
            if (a == b)
                continue;
            // Only places where the text changed something are counted, so a frame or an empty
            // area elsewhere in the control has no say in what the background is.
            ++backgrounds[b];
            inks << a;
        }
    }
    // A text that is not drawn at all thus falls below every threshold instead of passing unseen.
    // The found string is left as it was.
    if (inks.isEmpty())
        return 0;
    // There is at least one entry here, because each ink pixel was counted together with a
    // background.
    QRgb background = backgrounds.begin().key();
    for (auto it = backgrounds.begin(); it != backgrounds.end(); ++it) {
        if (it.value() > backgrounds.value(background))
            background = it.key();
    }
    // Smoothed glyph edges blend ink and background, so the pixel furthest from the background
    // comes closest to the real text colour.
    QRgb ink = inks.first();
    for (QRgb candidate : inks) {
        if (contrast(candidate, background) > contrast(ink, background))
            ink = candidate;
    }
    *found = QStringLiteral("ink %1 on %2").arg(QColor(ink).name(), QColor(background).name());
    return contrast(ink, background);
}

// A text of a window: the control that draws it, and how to set it or take it away.
struct Spot
{
    // Stays null when the control or its content could not be had; the test checks this before it
    // calls show.
    QWidget *widget = nullptr;
    std::function<void(bool shown)> show;
};

// The order of the members matters. The folder is made before the main window that takes its path,
// and members are destroyed in reverse, so the links window goes before the stored retrievals it
// reads, and the folder goes last.
struct Windows
{
    QTemporaryDir folder;
    MainWindow main{folder.path()};
    // A child of the main window, which owns it; it is not deleted here.
    AboutBox *about = nullptr;
    StoredRetrievals stored;
    std::unique_ptr<LinksWindow> links;

    Windows()
    {
        main.show();
        main.findChild<QAction *>(QStringLiteral("hlp"))->trigger();
        about = main.findChild<AboutBox *>(QStringLiteral("Form1"));
    }

    // Finds a control by its object name, and by its Index property when several share the name. A
    // negative index takes the first match. A control without that property counts as index 0,
    // because an invalid variant converts to 0.
    template<typename T>
    T *in(QWidget *window, const char *name, int index = -1)
    {
        for (T *widget : window->findChildren<T *>(QLatin1String(name))) {
            if (index < 0 || widget->property("Index").toInt() == index)
                return widget;
        }
        return nullptr;
    }

    // Maps a row name of the test data to its control. The returned function holds raw pointers
    // into these windows, so it may only be called while this object lives.
    Spot spot(const QString &which)
    {
        const QString sample = QStringLiteral("Sample text 123");
        // A label is measured with the text it already has, which is kept here and put back; an
        // input line gets the sample text instead.
        auto label = [sample](QLabel *l) {
            const QString kept = l->text();
            return Spot{l, [l, kept](bool shown) { l->setText(shown ? kept : QString()); }};
        };
        auto line = [sample](QLineEdit *l) {
            return Spot{l, [l, sample](bool shown) { l->setText(shown ? sample : QString()); }};
        };
        if (which == QLatin1String("address label"))
            return label(in<QLabel>(&main, "Label1", 0));
        if (which == QLatin1String("version label"))
            return label(in<QLabel>(&main, "Label1", 1));
        if (which == QLatin1String("address box")) {
            auto *box = in<QComboBox>(&main, "cmbURL");
            return Spot{box, [box, sample](bool shown) {
                            box->setEditText(shown ? sample : QString());
                            box->lineEdit()->setCursorPosition(0);
                            // Selected text would be drawn in the highlight colours, and the
                            // measure would then judge those instead of the normal text.
                            box->lineEdit()->deselect();
                        }};
        }
        if (which == QLatin1String("version box"))
            return line(in<QLineEdit>(&main, "txtFileName"));
        if (which == QLatin1String("clock")) {
            auto *clock = in<QLineEdit>(&main, "Text1");
            return Spot{clock, [clock, sample](bool shown) {
                            // Signals are blocked so that nothing connected to this line reacts to
                            // the swapped text.
                            clock->blockSignals(true);
                            clock->setText(shown ? sample : QString());
                            clock->blockSignals(false);
                        }};
        }
        if (which == QLatin1String("report box")) {
            auto *report = in<TextBox>(&main, "txtDocument");
            return Spot{report, [report](bool shown) {
                            report->setText(shown ? QByteArray("The following hyperlinks") : "");
                            report->syncView();
                        }};
        }
        if (which == QLatin1String("hint")) {
            auto *hint = in<WrapLabel>(&main, "Label2");
            const QString kept = hint->text();
            return Spot{hint,
                        [hint, kept](bool shown) { hint->setText(shown ? kept : QString()); }};
        }
        if (which.startsWith(QLatin1String("panel "))) {
            auto *bar = in<StatusBar>(&main, "Status");
            // The prefix is six characters long, so "panel 2" leaves "2" and gives index 2.
            const int index = which.mid(6).toInt();
            return Spot{bar->panel(index), [bar, index, sample](bool shown) {
                            bar->setPanelText(index, shown ? sample : QString());
                        }};
        }
        if (which == QLatin1String("menu bar")) {
            QMenuBar *bar = main.menuBar();
            QList<QPair<QAction *, QString>> kept;
            for (QAction *action : bar->actions())
                kept.append({action, action->text()});
            return Spot{bar, [kept](bool shown) {
                            for (const auto &[action, text] : kept)
                                action->setText(shown ? text : QStringLiteral(" "));
                        }};
        }
        if (which == QLatin1String("changes table")) {
            // A compare's rows, their words with a colour beside each; a
            // filter that matches none takes the text away.
            const QString page = QStringLiteral("http://a.test/p");
            if (!stored.store(1, {"/gone", "/b", "/b"}, page)
                || !stored.store(2, {"/b", "/added"}, page))
                return {};
            links = std::make_unique<LinksWindow>(stored.path());
            links->show();
            auto *compare = in<QComboBox>(links.get(), "cmbCompare");
            // The window fills its choices while events run, so the key press below has to wait
            // until retrieval 1 is on offer.
            if (!QTest::qWaitFor([this] { return links->compareChoices() == QList<int>{1}; }))
                return {};
            compare->setFocus();
            QTest::keyClick(compare, Qt::Key_Down);
            LinksWindow *window = links.get();
            auto settled = [window] {
                return QTest::qWaitFor([window] { return !window->isBusy(); });
            };
            // Three rows are expected, one per distinct link: /gone is only in the first
            // retrieval, /added only in the second, and /b goes from two to one. Anything else
            // returns an empty spot, which fails the row.
            if (!settled() || window->changes()->rowCount() != 3)
                return {};
            auto *table = in<QTableView>(window, "tblChanges");
            auto *filter = in<QLineEdit>(window, "txtFilter");
            // The viewport is grabbed rather than the table, which leaves the headers out of the
            // measure. Each change of the filter waits until the window is no longer busy, so that
            // the grab does not catch the old rows.
            return Spot{table->viewport(), [filter, settled](bool shown) {
                            filter->setText(shown ? QString() : QStringLiteral("no such row"));
                            settled();
                        }};
        }
        if (which == QLatin1String("about product"))
            return label(in<QLabel>(about, "Label1"));
        if (which == QLatin1String("about help text")) {
            auto *help = in<QPlainTextEdit>(about, "Text1");
            const QString kept = help->toPlainText();
            return Spot{help,
                        [help, kept](bool shown) { help->setPlainText(shown ? kept : QString()); }};
        }
        if (which == QLatin1String("about close button")) {
            auto *close = in<QPushButton>(about, "Command1");
            return Spot{close, [close](bool shown) {
                            close->setText(shown ? QStringLiteral("Close") : QString());
                        }};
        }
        // Reached for a name that no branch knows.
        return {};
    }
};

} // namespace

// Runs once, ahead of the other tests, so that the windows they build start out with the dark
// palette.
void TestDarkPalette::initTestCase()
{
    QApplication::setPalette(darkPalette());
}

// Each name must match a branch of Windows::spot() exactly; it serves both as the row's title and
// as its value.
void TestDarkPalette::textReadsOnItsBackground_data()
{
    QTest::addColumn<QString>("which");
    for (const char *which :
         {"address label", "address box", "report box", "version label", "version box", "hint",
          "clock", "panel 1", "panel 2", "panel 3", "menu bar", "about product", "about help text",
          "about close button", "changes table"})
        QTest::newRow(which) << QString::fromLatin1(which);
}

void TestDarkPalette::textReadsOnItsBackground()
{
    QFETCH(QString, which);

    // New windows for each row, so a text changed by one row cannot affect the next.
    Windows windows;
    QVERIFY(QTest::qWaitForWindowExposed(&windows.main));
    Spot spot = windows.spot(which);
    QVERIFY2(spot.widget, qPrintable(which));

    spot.show(false);
    // Both grabs are brought to a format without transparency, so a differing pixel means a
    // differing colour.
    const QImage without = spot.widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    spot.show(true);
    const QImage withText = spot.widget->grab().toImage().convertToFormat(QImage::Format_RGB32);

    QString found;
    const double ratio = textContrast(withText, without, &found);
    QVERIFY2(
        ratio >= 4.5,
        qPrintable(
            QStringLiteral("%1: contrast %2, %3").arg(which).arg(ratio, 0, 'f', 2).arg(found)));
}

// The colour beside each change's word marks it apart from the table's
// background on a light and a dark palette alike (3 to 1, as for a control's
// parts): the word says the change, the colour helps the eye find it.
void TestDarkPalette::changeColoursStandOutOnLightAndDark()
{
    const QRgb dark = darkPalette().color(QPalette::Base).rgb();
    const QRgb light = qRgb(0xFF, 0xFF, 0xFF);
    for (auto kind :
         {links::ChangeKind::Added, links::ChangeKind::Removed, links::ChangeKind::Changed,
          links::ChangeKind::More, links::ChangeKind::Fewer, links::ChangeKind::Moved}) {
        const QRgb colour = links::changeColour(kind).rgb();
        for (QRgb background : {dark, light}) {
            const double ratio = contrast(colour, background);
            QVERIFY2(ratio >= 3.0,
                     qPrintable(QStringLiteral("%1: %2 on %3, contrast %4")
                                    .arg(links::changeWord(kind), QColor(colour).name(),
                                         QColor(background).name())
                                    .arg(ratio, 0, 'f', 2)));
        }
    }
}

// The measure itself: light grey text on the fixed grey is found wanting,
// black on it passes.
void TestDarkPalette::contrastMeasureTellsInkFromBackground()
{
    QLineEdit box;
    box.resize(120, 22);
    QPalette palette = box.palette();
    palette.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
    // On C0 grey, ink E8 has a contrast of only about 1.5, while black has about 11.5, so the two
    // cases lie well to either side of 4.5.
    for (const auto &[ink, passes] :
         {std::pair{QColor(0xE8, 0xE8, 0xE8), false}, std::pair{QColor(Qt::black), true}}) {
        palette.setColor(QPalette::Text, ink);
        box.setPalette(palette);
        // The empty drawing is taken anew for each ink, after the palette is set, so that the text
        // is the only difference between the two grabs.
        box.setText(QString());
        const QImage without = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
        box.setText(QStringLiteral("2.01"));
        const QImage withText = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QString found;
        QCOMPARE(textContrast(withText, without, &found) >= 4.5, passes);
    }
}

// Creates the QApplication that widgets need and runs the test slots. The moc output is included
// below because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestDarkPalette)
#include "tst_darkpalette.moc"
