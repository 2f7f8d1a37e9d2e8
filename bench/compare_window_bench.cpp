// Whether the main window keeps answering while the Links window compares
// two retrievals of one page, 1,000,000 hyperlinks each with 1 % of them
// changed, and then shows the page's timeline: a 10 ms timer runs on the
// window's thread throughout, and the longest gap between two of its ticks
// (less its own 10 ms) is how long the main window could not have answered.
// The phases: the newer retrieval shown (its first 100,000 rows), the
// compare with the older one chosen under Compare with, a filter typed on
// the changes, the timeline tab. Prints a table and one JSON line; each
// figure is the median of the rounds, and the target is met when every
// round's longest gap is within 100 ms.

#include "links/linkdiff.h"
#include "retrieval/folderfiles.h"
#include "retrieval/journal.h"
#include "shell/changemodels.h"
#include "shell/linkswindow.h"
#include "shell/mainwindow.h"
#include "windowstall.h"
#include "benchstats.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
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

constexpr int kRounds = 3;
constexpr qint64 kTargetMs = 100;
constexpr int kLinks = 1'000'000;
const QString kPage = QStringLiteral("http://www.example.com/list/page.html");

// The page's hyperlinks at one retrieval: in the later one every hundredth
// link is another, so 1 % is added and 1 % removed.
QByteArray linkFile(bool later)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(kLinks) * 40);
    for (int i = 0; i < kLinks; ++i) {
        QByteArray link = "/docs/" + QByteArray::number(i) + "/index.html";
        if (later && i % 100 == 50)
            link = "/new/" + QByteArray::number(i) + ".html";
        bytes += "\r\n" + link + "\r\n";
    }
    return bytes;
}

bool storeRetrieval(const QString &folder, int number, bool later)
{
    QFile file(folderfiles::linkFilePath(folder, number));
    const QByteArray bytes = linkFile(later);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    JournalEntry entry;
    entry.number = number;
    entry.time = QDateTime::currentDateTime().addDays(number - 3);
    entry.typed = kPage.toUtf8();
    entry.finalAddress = kPage;
    entry.status = 200;
    entry.bytes = bytes.size() * 4;
    entry.hyperlinks = kLinks;
    return journal::append(folder, entry).isEmpty();
}

bool settle(LinksWindow &links)
{
    return windowstall::settle(links, 120000);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid() || !storeRetrieval(folder.path(), 1, false)
        || !storeRetrieval(folder.path(), 2, true)) {
        std::fprintf(stderr, "compare_window_bench: cannot write the retrievals\n");
        return 1;
    }

    MainWindow window(folder.path());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "compare_window_bench: the window was not shown\n");
        return 1;
    }
    window.findChild<QAction *>(QStringLiteral("mnuLinks"))->trigger();
    auto *links = window.findChild<LinksWindow *>(QStringLiteral("frmLinks"));
    if (!links || !QTest::qWaitForWindowExposed(links)) {
        std::fprintf(stderr, "compare_window_bench: the Links window was not shown\n");
        return 1;
    }
    auto *compare = links->findChild<QComboBox *>(QStringLiteral("cmbCompare"));
    auto *filter = links->findChild<QLineEdit *>(QStringLiteral("txtFilter"));
    auto *views = links->findChild<QTabWidget *>(QStringLiteral("tabViews"));
    const links::LinkSource newer{2, folderfiles::linkFilePath(folder.path(), 2), kPage,
                                  std::nullopt};

    const std::vector<Phase> phases = {
        {"show newer",
         [&](LinksWindow &w) {
             views->setCurrentIndex(0);
             filter->clear();
             w.showRetrieval(newer);
             if (!QTest::qWaitFor([&] { return w.compareChoices() == QList<int>{1}; }, 60000))
                 std::fprintf(stderr,
                              "compare_window_bench: the earlier retrieval is not listed\n");
         }},
        {"compare",
         [&](LinksWindow &) {
             compare->setFocus();
             QTest::keyClick(compare, Qt::Key_Down);
         }},
        {"filter typed",
         [&](LinksWindow &w) {
             for (const char *text : {"n", "ne", "new", "new/", "new/5"}) {
                 filter->setText(QString::fromLatin1(text));
                 QTest::qWait(30); // a person types slower than this
             }
             settle(w);
             filter->clear();
         }},
        {"timeline", [&](LinksWindow &) { views->setCurrentIndex(2); }},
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
                std::fprintf(stderr, "compare_window_bench: %s did not settle\n", phases[p].name);
                return 1;
            }
            times[p].push_back(double(clock.nsecsElapsed()) / 1e9);
            const double gap = watch.stop();
            gaps[p].push_back(gap);
            roundWorst = std::max(roundWorst, gap);
        }
        // 1 % added and as many removed, each a row of its own; the timeline
        // holds its first MaxRows links and counts the rest.
        if (links->changes()->heldRows() != 2 * kLinks / 100
            || links->timeline()->heldRows() != links::MaxRows
            || links->timeline()->rowsPassedOver() != kLinks + kLinks / 100 - links::MaxRows) {
            std::fprintf(stderr, "compare_window_bench: %lld changes and %lld timeline rows\n",
                         static_cast<long long>(links->changes()->heldRows()),
                         static_cast<long long>(links->timeline()->heldRows()));
            return 1;
        }
        worst.push_back(roundWorst);
    }
    const double worstOfAll = *std::max_element(worst.begin(), worst.end());
    const bool met = worstOfAll <= kTargetMs;

    std::printf("The Links window comparing two retrievals of %d links (1 %% changed): the main "
                "window's longest stall (a %d ms timer's longest gap less %d ms), median of %d "
                "rounds\n\n",
                kLinks, kTickMs, kTickMs, kRounds);
    std::printf("%-16s %12s %12s\n", "phase", "stall ms", "takes s");
    for (size_t p = 0; p < phases.size(); ++p)
        std::printf("%-16s %12.1f %12.3f\n", phases[p].name, median(gaps[p]), median(times[p]));
    std::printf("\nlongest stall of any round: %.1f ms (target: at most %lld ms) %s\n\n",
                worstOfAll, static_cast<long long>(kTargetMs), met ? "met" : "NOT met");

    std::printf("{\"benchmark\":\"compare_window\",\"links\":%d,\"rounds\":%d,\"phases\":{", kLinks,
                kRounds);
    for (size_t p = 0; p < phases.size(); ++p) {
        std::printf("%s\"%s\":{\"stall_ms\":%.1f,\"takes_s\":%.4f}", p ? "," : "", phases[p].name,
                    median(gaps[p]), median(times[p]));
    }
    std::printf("},\"compare_window_longest_stall_ms\":%.1f,\"compare_window_target_ms\":%lld,"
                "\"compare_window_met\":%s}\n",
                worstOfAll, static_cast<long long>(kTargetMs), met ? "true" : "false");
    return met ? 0 : 3;
}
