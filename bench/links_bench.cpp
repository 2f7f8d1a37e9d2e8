// Whether the main window keeps answering while the Links window fills with
// 100,000 rows and works out its rows shown anew: a 10 ms timer runs on the
// window's thread throughout, and the longest gap between two of its ticks
// (less its own 10 ms) is how long the main window could not have answered.
// The phases: the link file read and its addresses resolved (off the thread,
// handed over in batches), a filter typed one letter at a time, Unique on,
// Same host only on, both off, the filter cleared, all on the offscreen
// platform with the windows shown and painted. Prints a table and one JSON
// line; each figure is the median of several rounds, and the target is met
// when every round's longest gap is within 100 ms.

#include "shell/linkswindow.h"
#include "shell/linktablemodel.h"
#include "retrieval/folderfiles.h"
#include "shell/mainwindow.h"
#include "windowstall.h"
#include "benchstats.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using benchstats::median;
using windowstall::GapWatch;
using windowstall::kTickMs;
using windowstall::Phase;

constexpr int kRounds = 5;
constexpr qint64 kTargetMs = 100;

// Hyperlinks as pages write them: relative, root-relative, absolute, with
// queries and fragments, a few repeats.
QByteArray linkFile(int count)
{
    static const char *const forms[] = {"/docs/%1/index.html",
                                        "../shared/%1.css",
                                        "article-%1.html?ref=list&amp;page=2",
                                        "http://www.example.org/items/%1",
                                        "https://cdn.example.net/img/%1.png",
                                        "#section-%1",
                                        "//www.example.com/protocol-relative/%1",
                                        "mailto:someone-%1@example.com"};
    QRandomGenerator random(20261220);
    QByteArray bytes;
    bytes.reserve(qsizetype(count) * 48);
    for (int i = 0; i < count; ++i) {
        // One in ten repeats an earlier one, so Unique has something to fold.
        const int n = (i % 10 == 9) ? int(random.bounded(i)) : i;
        const QByteArray link = QByteArray(forms[random.bounded(int(std::size(forms)))])
                                    .replace("%1", QByteArray::number(n));
        bytes += "\r\n" + link + "\r\n";
    }
    return bytes;
}

bool settle(LinksWindow &links)
{
    return windowstall::settle(links, 60000);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "links_bench: no temporary folder\n");
        return 1;
    }
    const int rows = int(links::MaxRows);
    const QString path = folderfiles::linkFilePath(folder.path(), 1);
    {
        QFile file(path);
        const QByteArray bytes = linkFile(rows);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "links_bench: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }

    MainWindow window(folder.path());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "links_bench: the window was not shown\n");
        return 1;
    }
    window.findChild<QAction *>(QStringLiteral("mnuLinks"))->trigger();
    auto *links = window.findChild<LinksWindow *>(QStringLiteral("frmLinks"));
    if (!links || !QTest::qWaitForWindowExposed(links)) {
        std::fprintf(stderr, "links_bench: the Links window was not shown\n");
        return 1;
    }
    auto *filter = links->findChild<QLineEdit *>(QStringLiteral("txtFilter"));
    auto *unique = links->findChild<QCheckBox *>(QStringLiteral("chkUnique"));
    auto *sameHost = links->findChild<QCheckBox *>(QStringLiteral("chkSameHost"));
    const links::LinkSource source{1, path, QStringLiteral("http://www.example.com/list/page.html"),
                                   std::nullopt};

    const std::vector<Phase> phases = {
        {"load", [&](LinksWindow &w) { w.showRetrieval(source); }},
        {"filter typed",
         [&](LinksWindow &w) {
             for (const char *text : {"e", "ex", "exa", "exam", "examp", "exampl", "example"}) {
                 filter->setText(QString::fromLatin1(text));
                 QTest::qWait(30); // a person types slower than this
             }
             settle(w);
         }},
        {"unique", [&](LinksWindow &) { unique->setChecked(true); }},
        {"same host", [&](LinksWindow &) { sameHost->setChecked(true); }},
        {"both off",
         [&](LinksWindow &) {
             unique->setChecked(false);
             sameHost->setChecked(false);
         }},
        {"filter cleared", [&](LinksWindow &) { filter->clear(); }},
    };

    std::vector<std::vector<double>> gaps(phases.size()), times(phases.size());
    std::vector<double> worst;
    GapWatch watch;
    QElapsedTimer clock;
    for (int round = 0; round < kRounds; ++round) {
        double roundWorst = 0;
        for (size_t p = 0; p < phases.size(); ++p) {
            watch.start();
            clock.start();
            phases[p].act(*links);
            if (!settle(*links)) {
                std::fprintf(stderr, "links_bench: %s did not settle\n", phases[p].name);
                return 1;
            }
            times[p].push_back(double(clock.nsecsElapsed()) / 1e9);
            const double gap = watch.stop();
            gaps[p].push_back(gap);
            roundWorst = std::max(roundWorst, gap);
        }
        if (links->model()->rowsRead() != rows) {
            std::fprintf(stderr, "links_bench: %lld rows read, not %d\n",
                         static_cast<long long>(links->model()->rowsRead()), rows);
            return 1;
        }
        worst.push_back(roundWorst);
    }
    const double worstOfAll = *std::max_element(worst.begin(), worst.end());
    const bool met = worstOfAll <= kTargetMs;

    std::printf("The Links window with %d rows: the main window's longest stall (a %d ms timer's "
                "longest gap less %d ms), median of %d rounds\n\n",
                rows, kTickMs, kTickMs, kRounds);
    std::printf("%-16s %12s %12s\n", "phase", "stall ms", "takes s");
    for (size_t p = 0; p < phases.size(); ++p)
        std::printf("%-16s %12.1f %12.3f\n", phases[p].name, median(gaps[p]), median(times[p]));
    std::printf("\nlongest stall of any round: %.1f ms (target: at most %lld ms) %s\n\n",
                worstOfAll, static_cast<long long>(kTargetMs), met ? "met" : "NOT met");

    std::printf("{\"benchmark\":\"links\",\"rows\":%d,\"rounds\":%d,\"phases\":{", rows, kRounds);
    for (size_t p = 0; p < phases.size(); ++p) {
        std::printf("%s\"%s\":{\"stall_ms\":%.1f,\"takes_s\":%.4f}", p ? "," : "", phases[p].name,
                    median(gaps[p]), median(times[p]));
    }
    std::printf("},\"links_window_longest_stall_ms\":%.1f,\"links_window_target_ms\":%lld,"
                "\"links_window_met\":%s}\n",
                worstOfAll, static_cast<long long>(kTargetMs), met ? "true" : "false");
    return met ? 0 : 3;
}
