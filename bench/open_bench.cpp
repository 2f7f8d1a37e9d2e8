// How long the window stalls while a file is opened for editing, against the
// file's size, for text of short lines and for a file of one long line: the
// file read, shown in the real main window's report box and painted once, on
// the offscreen platform. Beside it, the floor under it: a bare text view of
// the same size given the same text, decoded, and painted. From the figures it
// picks the longest file that opens within about a second in both shapes, and
// prints it beside the program's limit (editor::kLongestFile). It also times
// one key typed at the start of the text once it is shown, which lays out its
// first line again. Prints a table and one JSON line; each figure is the
// median of several rounds.

#include "editor/editorfiles.h"
#include "files/filerules.h"
#include "widgets/textbox.h"
#include "shell/mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRounds = 3;
constexpr double kStall = 1.0;  // seconds the window may stall
constexpr double kGiveUp = 2.0; // a shape slower than this is not measured further

enum Shape { ShortLines, OneLine };
const char *const kShapeNames[] = {"short lines", "one line"};

// Words and blanks; lines of about 60 to 100 bytes ending in LF, or none at all.
QByteArray makeText(qsizetype size, Shape shape)
{
    static const char *const words[] = {"echo",
                                        "the",
                                        "file",
                                        "$HOME",
                                        "while",
                                        "done",
                                        "report",
                                        "index",
                                        "-n",
                                        "<a>",
                                        "href=",
                                        "grep",
                                        "\xC3\xBC"
                                        "ber",
                                        "caf\xC3\xA9",
                                        "\t",
                                        "line"};
    QRandomGenerator random(20261220);
    QByteArray text;
    text.reserve(size + 128);
    qsizetype lineEnd = 60 + random.bounded(40);
    while (text.size() < size) {
        text += words[random.bounded(int(std::size(words)))];
        if (shape == ShortLines && text.size() >= lineEnd) {
            text += '\n';
            lineEnd = text.size() + 60 + random.bounded(40);
        } else {
            text += ' ';
        }
    }
    text.truncate(size);
    return text;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Point
{
    qsizetype size = 0;
    double total = 0; // read, shown and painted in the main window
    double read = 0;
    double view = 0;  // the text into the report box's document
    double paint = 0; // the first paint and what the event loop had left
    double bare = 0;  // a bare text view given the decoded text, painted
    double key = 0;   // a key typed at the start of the shown text, painted
};

QByteArray sizeName(qsizetype size)
{
    return size >= (1 << 20) ? QByteArray::number(double(size) / (1 << 20), 'g', 3) + " MB"
                             : QByteArray::number(size >> 10) + " KB";
}

// The report box as the window has it, shown with nothing in it.
void emptyBox(TextBox *box)
{
    box->setText(QByteArray());
    box->syncView();
    box->viewport()->repaint();
    QCoreApplication::processEvents();
}

Point measure(MainWindow &window, QPlainTextEdit &bare, const QString &path, qsizetype size)
{
    auto *box = window.findChild<TextBox *>(QStringLiteral("txtDocument"));
    std::vector<double> total, read, view, paint, floor, key;
    for (int round = 0; round < kRounds; ++round) {
        emptyBox(box);
        QElapsedTimer clock;
        clock.start();
        const QByteArray bytes = readAll(path);
        const qint64 afterRead = clock.nsecsElapsed();
        box->setText(bytes);
        box->syncView();
        const qint64 afterView = clock.nsecsElapsed();
        box->viewport()->repaint();
        QCoreApplication::processEvents();
        const qint64 end = clock.nsecsElapsed();
        total.push_back(end / 1e9);
        read.push_back(afterRead / 1e9);
        view.push_back((afterView - afterRead) / 1e9);
        paint.push_back((end - afterView) / 1e9);

        clock.restart();
        QTest::keyClick(box, Qt::Key_X);
        box->viewport()->repaint();
        QCoreApplication::processEvents();
        key.push_back(clock.nsecsElapsed() / 1e9);

        bare.setPlainText(QString());
        QCoreApplication::processEvents();
        clock.restart();
        bare.setPlainText(QString::fromUtf8(bytes));
        bare.viewport()->repaint();
        QCoreApplication::processEvents();
        floor.push_back(clock.nsecsElapsed() / 1e9);
    }
    emptyBox(box);
    bare.setPlainText(QString());
    return {size,          median(total), median(read), median(view),
            median(paint), median(floor), median(key)};
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "open_bench: no temporary folder\n");
        return 1;
    }

    MainWindow window(folder.path());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "open_bench: the window was not shown\n");
        return 1;
    }
    // The floor: a plain text view of the report box's size and settings.
    QPlainTextEdit bare;
    bare.setLineWrapMode(QPlainTextEdit::NoWrap);
    bare.resize(window.findChild<TextBox *>(QStringLiteral("txtDocument"))->size());
    bare.show();

    // 64 KB to 64 MB, each size 1.5 or 4/3 times the one before.
    std::vector<qsizetype> sizes;
    for (qsizetype size = qsizetype(64) << 10; size <= (qsizetype(64) << 20); size *= 2) {
        sizes.push_back(size);
        sizes.push_back(size + size / 2);
    }

    std::vector<Point> results[2];
    qsizetype within[2] = {0, 0}; // the largest size shown within kStall, and all below it
    for (const Shape shape : {ShortLines, OneLine}) {
        bool stillWithin = true;
        for (const qsizetype size : sizes) {
            const QString path = folder.filePath(QStringLiteral("text-%1").arg(size));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(makeText(size, shape)) != size) {
                std::fprintf(stderr, "open_bench: cannot write %s\n", qPrintable(path));
                return 1;
            }
            file.close();
            const Point p = measure(window, bare, path, size);
            QFile::remove(path);
            results[shape].push_back(p);
            stillWithin = stillWithin && p.total <= kStall;
            if (stillWithin)
                within[shape] = size;
            if (p.total > kGiveUp)
                break;
        }
    }
    const qsizetype chosen = std::min(within[ShortLines], within[OneLine]);

    std::printf("Opening a file for editing: read, shown in the report box and painted once, "
                "median of %d rounds, seconds\n",
                kRounds);
    for (const Shape shape : {ShortLines, OneLine}) {
        std::printf("\n%s\n%-8s %9s %9s %9s %9s %11s %7s %9s\n", kShapeNames[shape], "size",
                    "window s", "read", "view", "paint", "bare view", "ratio", "a key s");
        for (const Point &p : results[shape]) {
            std::printf("%-8s %9.3f %9.4f %9.3f %9.3f %11.3f %6.2fx %9.3f\n",
                        sizeName(p.size).constData(), p.total, p.read, p.view, p.paint, p.bare,
                        p.total / p.bare, p.key);
        }
    }
    std::printf("\nlargest file shown within %.1f s: %s of short lines, %s of one line\n", kStall,
                sizeName(within[ShortLines]).constData(), sizeName(within[OneLine]).constData());
    std::printf("chosen limit: %s (%lld bytes); the program's limit: %s (%lld bytes)%s\n\n",
                sizeName(chosen).constData(), static_cast<long long>(chosen),
                sizeName(editor::kLongestFile).constData(),
                static_cast<long long>(editor::kLongestFile),
                chosen == editor::kLongestFile ? "" : "  <- differs on this machine");

    std::printf("{\"benchmark\":\"open\",\"rounds\":%d,\"stall_s\":%.1f,\"shapes\":{", kRounds,
                kStall);
    for (const Shape shape : {ShortLines, OneLine}) {
        std::printf("%s\"%s\":[", shape == ShortLines ? "" : ",", kShapeNames[shape]);
        for (size_t i = 0; i < results[shape].size(); ++i) {
            const Point &p = results[shape][i];
            std::printf("%s{\"bytes\":%lld,\"window_s\":%.4f,\"read_s\":%.4f,\"view_s\":%.4f,"
                        "\"paint_s\":%.4f,\"bare_view_s\":%.4f,\"key_s\":%.4f}",
                        i ? "," : "", static_cast<long long>(p.size), p.total, p.read, p.view,
                        p.paint, p.bare, p.key);
        }
        std::printf("]");
    }
    std::printf("},\"within_short_lines\":%lld,\"within_one_line\":%lld,\"chosen_limit\":%lld,"
                "\"program_limit\":%lld}\n",
                static_cast<long long>(within[ShortLines]), static_cast<long long>(within[OneLine]),
                static_cast<long long>(chosen), static_cast<long long>(editor::kLongestFile));
    return 0;
}
