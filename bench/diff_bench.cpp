// The compare of two retrievals and a page's timeline, timed on large link
// files, each run in a process of its own that reads its resident size
// before it starts and its peak at the end:
// - two link files of 1,000,000 hyperlinks each (relative, root-relative,
//   ../ and absolute on 50 hosts), the second with 1 % of the links
//   replaced by new ones and 0.1 % moved half the page away: the compare by
//   address and by hyperlink, its time and its peak above the idle process;
//   its added and removed addresses checked against `comm` of the two
//   address lists as LinkRowReader resolves them, sorted by `sort -u`, and
//   its moved links against those moved;
// - the timeline of a page with 100 retrievals of 10,000 links, each with
//   100 links of its own.
//
// Prints a table and, last, one JSON line with the figures and whether the
// targets (the compare within 1 s and 32 MiB above idle) are met; the exit
// code is 1 when a target is missed or an answer is wrong.
//
//   diff_bench [--links N] [--rounds N] [--folder DIR]   (DIR keeps the pages, for a profiler:
//   diff_bench --child compare DIR/compare address, or --child timeline DIR/timeline)

#include "benchstats.h"
#include "links/linkdiff.h"
#include "links/linktimeline.h"
#include "retrieval/folderfiles.h"
#include "retrieval/journal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <numeric>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using benchstats::median;
using benchstats::seconds;

constexpr double kCompareSeconds = 1.0;
constexpr double kCompareMiB = 32;
constexpr double kMiB = 1024.0 * 1024.0;
const QString kPage = QStringLiteral("http://bench.example/dir/page.html");
const QDateTime kStart(QDate(2027, 1, 1), QTime(12, 0), Qt::OffsetFromUTC, 3600);

// A field of /proc/self/status, in KB.
qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The hyperlink of link id in the generated pages: ids past `links` are new.
QByteArray hyperlinkOf(qint64 id, qint64 links)
{
    const QByteArray n = QByteArray::number(id);
    if (id >= links)
        return "/new/" + n + ".html";
    switch (id % 4) {
    case 0:
        return "/s/" + n + ".html";
    case 1:
        return "rel/" + n + ".html";
    case 2:
        return "http://h" + QByteArray::number(id % 50) + ".example/p/" + n;
    default:
        return "../up/" + n + "?q=" + n;
    }
}

bool writeLinkFile(const QString &path, const std::vector<qint64> &ids, qint64 links)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes;
    for (const qint64 id : ids) {
        bytes += "\r\n" + hyperlinkOf(id, links) + "\r\n";
        if (bytes.size() > (1 << 20)) {
            if (file.write(bytes) != bytes.size())
                return false;
            bytes.clear();
        }
    }
    return file.write(bytes) == bytes.size();
}

bool storeRetrieval(const QString &folder, int number, const std::vector<qint64> &ids, qint64 links,
                    const QDateTime &time)
{
    if (!writeLinkFile(folderfiles::linkFilePath(folder, number), ids, links))
        return false;
    JournalEntry entry;
    entry.number = number;
    entry.time = time;
    entry.typed = kPage.toUtf8();
    entry.finalAddress = kPage;
    entry.status = 200;
    entry.bytes = 0;
    entry.hyperlinks = qint64(ids.size());
    return journal::append(folder, entry).isEmpty();
}

// The two pages of the compare: 1 and 2. Returns how many links were moved.
qint64 writeComparePages(const QString &folder, qint64 links)
{
    std::vector<qint64> before(static_cast<size_t>(links));
    for (qint64 i = 0; i < links; ++i)
        before[size_t(i)] = i;
    // Every 100th replaced by a new link; every 1000th moved half the page away.
    std::vector<std::vector<qint64>> movedTo(static_cast<size_t>(links));
    qint64 moved = 0;
    for (qint64 i = 500; i < links; i += 1000) {
        movedTo[size_t((i + links / 2) % links)].push_back(i);
        ++moved;
    }
    std::vector<qint64> after;
    after.reserve(size_t(links));
    for (qint64 i = 0; i < links; ++i) {
        for (const qint64 id : movedTo[size_t(i)])
            after.push_back(id);
        if (i % 1000 == 500)
            continue;
        after.push_back(i % 100 == 7 ? links + i : i);
    }
    if (!storeRetrieval(folder, 1, before, links, kStart)
        || !storeRetrieval(folder, 2, after, links, kStart.addDays(7)))
        return -1;
    return moved;
}

// The page of the timeline: retrievals 10 to 109 of `links` links each, the
// links at places r, r + 100, ... of retrieval r its own.
bool writeTimelinePages(const QString &folder, qint64 retrievals, qint64 links)
{
    for (qint64 r = 0; r < retrievals; ++r) {
        std::vector<qint64> ids(static_cast<size_t>(links));
        for (qint64 i = 0; i < links; ++i)
            ids[size_t(i)] = i % 100 == r % 100 ? links * (r + 1) + i : i;
        // The ids past `links` are written as new links, each its own.
        if (!storeRetrieval(folder, int(10 + r), ids, links, kStart.addDays(r)))
            return false;
    }
    return true;
}

// The child: one compare or timeline, its figures as a JSON line.
int runChild(const QStringList &arguments)
{
    const QString what = arguments.value(0);
    const QString folder = arguments.value(1);
    const qint64 idleKb = statusKb("VmRSS:");
    // The peak from here on: /proc/self/clear_refs sets it to the present size.
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
    }
    QJsonObject out;
    const Clock::time_point start = Clock::now();
    if (what == QLatin1String("compare")) {
        const links::MatchBy by = arguments.value(2) == QLatin1String("hyperlink")
                                      ? links::MatchBy::Hyperlink
                                      : links::MatchBy::Address;
        const links::RetrievalsFound found = links::findRetrievals(folder, {1, 2});
        if (!found.retrievals.at(0) || !found.retrievals.at(1))
            return 2;
        QFile added(folder + QStringLiteral("/added.txt"));
        QFile removed(folder + QStringLiteral("/removed.txt"));
        if (!added.open(QIODevice::WriteOnly) || !removed.open(QIODevice::WriteOnly))
            return 2;
        qint64 moved = 0;
        const links::CompareEnd end = links::compareRetrievals(
            *found.retrievals.at(0), *found.retrievals.at(1), {by, nullptr},
            [&](links::LinkChange change) {
                if (change.kind == links::ChangeKind::Added)
                    added.write(change.after.address + '\n');
                else if (change.kind == links::ChangeKind::Removed)
                    removed.write(change.before.address + '\n');
                if (change.moved)
                    ++moved;
            },
            [] { return false; });
        if (!end.problem.isEmpty())
            return 2;
        out[QStringLiteral("added")] = end.changes[int(links::ChangeKind::Added)];
        out[QStringLiteral("removed")] = end.changes[int(links::ChangeKind::Removed)];
        out[QStringLiteral("moved")] = moved;
        out[QStringLiteral("rows")] =
            qint64(std::accumulate(std::begin(end.changes), std::end(end.changes), qint64(0)));
    } else {
        qint64 rows = 0;
        const links::TimelineEnd end = links::pageTimeline(
            folder, kPage.toUtf8(), {}, nullptr, [&](links::TimelineLink) { ++rows; },
            [] { return false; });
        if (!end.problem.isEmpty())
            return 2;
        out[QStringLiteral("retrievals")] = qint64(end.retrievals.size());
        out[QStringLiteral("links")] = qint64(end.links);
        out[QStringLiteral("rows")] = rows;
    }
    out[QStringLiteral("seconds")] = seconds(Clock::now() - start);
    out[QStringLiteral("idle_kb")] = idleKb;
    out[QStringLiteral("peak_kb")] = statusKb("VmHWM:");
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return 0;
}

QJsonObject runInChild(const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QStringLiteral("--child")} + arguments);
    if (!child.waitForFinished(10 * 60 * 1000) || child.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(child.readAllStandardOutput().trimmed()).object();
}

// The addresses of a link file as LinkRowReader resolves them, a line each.
bool writeAddresses(const QString &folder, int number, const QString &path)
{
    const links::RetrievalsFound found = links::findRetrievals(folder, {number});
    if (!found.retrievals.at(0))
        return false;
    links::LinkRowReader rows(found.retrievals.at(0)->source);
    QFile out(path);
    if (!rows.open() || !out.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes;
    while (std::optional<links::LinkRow> row = rows.next())
        bytes += row->address + '\n';
    return out.write(bytes) == bytes.size();
}

// What a shell command prints.
QByteArray shell(const QString &command)
{
    QProcess process;
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    process.waitForFinished(10 * 60 * 1000);
    return process.readAllStandardOutput();
}

// Whether the compare's added and removed addresses are comm's.
bool matchesComm(const QString &folder)
{
    const QString d = folder;
    if (!writeAddresses(d, 1, d + QStringLiteral("/1.txt"))
        || !writeAddresses(d, 2, d + QStringLiteral("/2.txt")))
        return false;
    const QString sorted =
        QStringLiteral(
            "cd '%1' && export LC_ALL=C && sort -u 1.txt >1.sorted && sort -u 2.txt >2.sorted && ")
            .arg(d);
    const QByteArray onlyBefore =
        shell(sorted + QStringLiteral("comm -23 1.sorted 2.sorted | md5sum"));
    const QByteArray onlyAfter =
        shell(sorted + QStringLiteral("comm -13 1.sorted 2.sorted | md5sum"));
    const QByteArray removed =
        shell(QStringLiteral("cd '%1' && LC_ALL=C sort removed.txt | md5sum").arg(d));
    const QByteArray added =
        shell(QStringLiteral("cd '%1' && LC_ALL=C sort added.txt | md5sum").arg(d));
    return !onlyBefore.isEmpty() && onlyBefore == removed && onlyAfter == added;
}

double rounded(double value)
{
    return std::round(value * 1000) / 1000;
}

struct Figures
{
    std::vector<double> seconds;
    double peakMiB = 0; // above idle, the most of the rounds
    QJsonObject last;
};

Figures rounds(int count, const QStringList &arguments)
{
    Figures figures;
    for (int i = 0; i < count; ++i) {
        const QJsonObject run = runInChild(arguments);
        if (run.isEmpty())
            return {};
        figures.seconds.push_back(run.value(QStringLiteral("seconds")).toDouble());
        const double above = double(run.value(QStringLiteral("peak_kb")).toInteger()
                                    - run.value(QStringLiteral("idle_kb")).toInteger())
                             * 1024 / kMiB;
        figures.peakMiB = std::max(figures.peakMiB, above);
        figures.last = run;
    }
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.value(1) == QLatin1String("--child"))
        return runChild(arguments.mid(2));

    QCommandLineParser parser;
    parser.addOption({QStringLiteral("links"), QStringLiteral("Hyperlinks of each compared file."),
                      QStringLiteral("N"), QStringLiteral("1000000")});
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("Runs of each."),
                      QStringLiteral("N"), QStringLiteral("5")});
    parser.addOption({QStringLiteral("folder"), QStringLiteral("Keeps the pages in this folder."),
                      QStringLiteral("DIR")});
    parser.process(app);
    const qint64 links = parser.value(QStringLiteral("links")).toLongLong();
    const int roundCount = qMax(1, parser.value(QStringLiteral("rounds")).toInt());

    QTemporaryDir temporary;
    const QString folder = parser.isSet(QStringLiteral("folder"))
                               ? parser.value(QStringLiteral("folder"))
                               : temporary.path();
    const QString compareFolder = folder + QStringLiteral("/compare");
    const QString timelineFolder = folder + QStringLiteral("/timeline");
    const bool made = QDir().mkpath(compareFolder) && QDir().mkpath(timelineFolder);
    const qint64 moved = made ? writeComparePages(compareFolder, links) : -1;
    if (moved < 0 || !writeTimelinePages(timelineFolder, 100, 10000)) {
        std::fprintf(stderr, "diff_bench: the pages could not be written\n");
        return 1;
    }

    const Figures byAddress =
        rounds(roundCount, {QStringLiteral("compare"), compareFolder, QStringLiteral("address")});
    const bool comm = !byAddress.last.isEmpty() && matchesComm(compareFolder);
    const Figures byHyperlink =
        rounds(roundCount, {QStringLiteral("compare"), compareFolder, QStringLiteral("hyperlink")});
    const Figures timeline = rounds(roundCount, {QStringLiteral("timeline"), timelineFolder});
    if (byAddress.last.isEmpty() || byHyperlink.last.isEmpty() || timeline.last.isEmpty()) {
        std::fprintf(stderr, "diff_bench: a run failed\n");
        return 1;
    }
    const qint64 replaced = (links - 7 + 99) / 100;
    const bool answers = comm && byAddress.last.value(QStringLiteral("moved")).toInteger() == moved
                         && byAddress.last.value(QStringLiteral("added")).toInteger() == replaced
                         && byHyperlink.last.value(QStringLiteral("moved")).toInteger() == moved
                         && timeline.last.value(QStringLiteral("links")).toInteger() == 20000;

    const double compareSeconds = median(byAddress.seconds);
    const bool timeMet = compareSeconds <= kCompareSeconds;
    const bool memoryMet = byAddress.peakMiB <= kCompareMiB && byHyperlink.peakMiB <= kCompareMiB;

    std::printf(
        "Compare of two link files of %lld hyperlinks (%lld replaced, %lld moved), %d rounds:\n",
        links, replaced, moved, roundCount);
    std::printf("%-26s %10s %10s %10s %14s\n", "", "median s", "least s", "most s",
                "peak MiB above");
    auto line = [](const char *name, const Figures &f) {
        std::printf("%-26s %10.3f %10.3f %10.3f %14.1f\n", name, median(f.seconds),
                    *std::min_element(f.seconds.begin(), f.seconds.end()),
                    *std::max_element(f.seconds.begin(), f.seconds.end()), f.peakMiB);
    };
    line("by address", byAddress);
    line("by hyperlink", byHyperlink);
    line("timeline, 100 x 10,000", timeline);
    std::printf("added and removed as comm says: %s; moved %lld of %lld\n", comm ? "yes" : "NO",
                byAddress.last.value(QStringLiteral("moved")).toInteger(), moved);

    QJsonObject json{
        {QStringLiteral("diff_links"), links},
        {QStringLiteral("diff_compare_seconds"), rounded(compareSeconds)},
        {QStringLiteral("diff_compare_peak_mib"), rounded(byAddress.peakMiB)},
        {QStringLiteral("diff_hyperlink_seconds"), rounded(median(byHyperlink.seconds))},
        {QStringLiteral("diff_hyperlink_peak_mib"), rounded(byHyperlink.peakMiB)},
        {QStringLiteral("diff_timeline_seconds"), rounded(median(timeline.seconds))},
        {QStringLiteral("diff_timeline_peak_mib"), rounded(timeline.peakMiB)},
        {QStringLiteral("diff_matches_comm"), comm},
        {QStringLiteral("diff_answers_right"), answers},
        {QStringLiteral("diff_target_seconds"), kCompareSeconds},
        {QStringLiteral("diff_target_mib"), kCompareMiB},
        {QStringLiteral("diff_time_met"), timeMet},
        {QStringLiteral("diff_memory_met"), memoryMet},
    };
    std::printf("%s\n", QJsonDocument(json).toJson(QJsonDocument::Compact).constData());
    return answers && timeMet && memoryMet ? 0 : 1;
}
