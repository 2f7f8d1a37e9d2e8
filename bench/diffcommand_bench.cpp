// quorvane --diff of two retrievals of 1,000,000 hyperlinks each that differ
// in 1 % of them (every hundredth link of the first replaced by a new one in
// the second): the whole process's time and its peak resident size above that
// of the same command on two retrievals of ten links, and its answer checked
// against `comm` of the two sorted `--links N --format absolute` outputs.
//
// Prints a table and, last, one JSON line with the figures and whether the
// targets (under 1 s; at most 32 MiB above the small compare) are met; the
// exit code is 1 when a target is missed or the answer differs from comm's.
//
//   diffcommand_bench [--links N] [--rounds N]

#include "benchstats.h"
#include "programrun.h"
#include "retrieval/folderfiles.h"
#include "retrieval/journal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using programrun::ProgramRun;

using Clock = std::chrono::steady_clock;
constexpr double kMiB = 1024.0 * 1024.0;

// The hyperlinks of the two retrievals: the second has every hundredth link
// of the first replaced by one the first lacks.
QByteArray linkFile(qint64 links, bool changed)
{
    QByteArray bytes;
    bytes.reserve(links * 32);
    for (qint64 i = 0; i < links; ++i) {
        bytes += "\r\n";
        if (changed && i % 100 == 50)
            bytes += "/new/" + QByteArray::number(i) + ".html";
        else
            bytes += "/pages/" + QByteArray::number(i) + ".html";
        bytes += "\r\n";
    }
    return bytes;
}

// Two retrievals of one page, 1 and 2, as finds leave them.
bool storeRetrievals(const QString &folder, qint64 links)
{
    for (int number = 1; number <= 2; ++number) {
        QFile file(folderfiles::linkFilePath(folder, number));
        const QByteArray bytes = linkFile(links, number == 2);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
        JournalEntry entry;
        entry.number = number;
        entry.time = QDateTime::currentDateTime().addDays(number - 3);
        entry.typed = "http://bench.example/";
        entry.finalAddress = QStringLiteral("http://bench.example/");
        entry.status = 200;
        entry.bytes = bytes.size() * 2;
        entry.hyperlinks = links;
        if (!journal::append(folder, entry).isEmpty())
            return false;
    }
    return true;
}

// One run of the program to its end, its standard output into a file.
ProgramRun runProgram(const QStringList &arguments, const QString &outFile)
{
    return programrun::runProgram(QByteArrayLiteral(QUORVANE_PROGRAM), arguments, outFile);
}

// The lines of a shell pipeline's output, sorted.
QByteArrayList sortedLines(const QString &command)
{
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    shell.setProcessEnvironment(environment);
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
    if (!shell.waitForFinished(10 * 60 * 1000) || shell.exitCode() != 0)
        return {QByteArray("(failed: ") + command.toLocal8Bit() + ')'};
    QByteArrayList lines = shell.readAllStandardOutput().split('\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Whether the compare's "+" and "-" lines are what comm finds added and
// removed between the two sorted address lists, and it printed no other line.
bool matchesComm(const QString &folder, const QString &compared)
{
    const QString program = QStringLiteral(QUORVANE_PROGRAM);
    for (int number = 1; number <= 2; ++number) {
        if (!sortedLines(QStringLiteral("\"%1\" --folder \"%2\" --links %3 --format absolute | "
                                        "sort > \"%2/sorted%3\"")
                             .arg(program, folder)
                             .arg(number))
                 .isEmpty())
            return false;
    }
    const QByteArrayList added =
        sortedLines(QStringLiteral("comm -13 \"%1/sorted1\" \"%1/sorted2\"").arg(folder));
    const QByteArrayList removed =
        sortedLines(QStringLiteral("comm -23 \"%1/sorted1\" \"%1/sorted2\"").arg(folder));
    const QByteArrayList plus =
        sortedLines(QStringLiteral("grep '^+' \"%1\" | cut -f2- || true").arg(compared));
    const QByteArrayList minus =
        sortedLines(QStringLiteral("grep '^-' \"%1\" | cut -f2- || true").arg(compared));
    const QByteArrayList others =
        sortedLines(QStringLiteral("grep -v '^[-+]' \"%1\" || true").arg(compared));
    std::printf("comm: %lld added, %lld removed; --diff: %lld added, %lld removed, %lld other "
                "lines\n",
                qint64(added.size()), qint64(removed.size()), qint64(plus.size()),
                qint64(minus.size()), qint64(others.size()));
    return !added.isEmpty() && added == plus && removed == minus && others.isEmpty();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("quorvane --diff of two retrievals of many links, 1 % of them changed."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("links"), QStringLiteral("Hyperlinks of each retrieval (default 1000000)."),
         QStringLiteral("n")},
        {QStringLiteral("rounds"), QStringLiteral("Rounds (default 5)."), QStringLiteral("n")},
    });
    parser.process(app);
    const qint64 links = parser.isSet(QStringLiteral("links"))
                             ? parser.value(QStringLiteral("links")).toLongLong()
                             : 1000000;
    const int rounds =
        parser.isSet(QStringLiteral("rounds")) ? parser.value(QStringLiteral("rounds")).toInt() : 5;
    if (links < 200 || rounds <= 0) {
        std::fprintf(stderr, "diff_command_bench: --links takes 200 or more, --rounds 1 or more\n");
        return 2;
    }

    QTemporaryDir small;
    QTemporaryDir large;
    if (!small.isValid() || !large.isValid() || !storeRetrievals(small.path(), 10)
        || !storeRetrievals(large.path(), links)) {
        std::fprintf(stderr, "diff_command_bench: the retrievals could not be written\n");
        return 1;
    }
    const QString out = large.filePath(QStringLiteral("compared"));
    std::vector<double> times;
    qint64 peakKb = 0;
    qint64 smallPeakKb = 0;
    bool ran = true;
    // The small compare and the large one take turns, so that both see the
    // same machine.
    for (int round = 0; round < rounds && ran; ++round) {
        const ProgramRun idle =
            runProgram({QStringLiteral("--folder"), small.path(), QStringLiteral("--diff"),
                        QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("--format"),
                        QStringLiteral("absolute")},
                       small.filePath(QStringLiteral("compared")));
        const ProgramRun run =
            runProgram({QStringLiteral("--folder"), large.path(), QStringLiteral("--diff"),
                        QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("--format"),
                        QStringLiteral("absolute")},
                       out);
        ran = idle.exitCode == 0 && run.exitCode == 0;
        times.push_back(run.seconds);
        peakKb = std::max(peakKb, run.peakKb);
        smallPeakKb = std::max(smallPeakKb, idle.peakKb);
    }
    if (!ran) {
        std::fprintf(stderr, "diff_command_bench: quorvane --diff did not end with 0\n");
        return 1;
    }
    const bool same = matchesComm(large.path(), out);
    const double seconds = benchstats::median(times);
    const double least = *std::min_element(times.begin(), times.end());
    const double most = *std::max_element(times.begin(), times.end());
    const double above = double(peakKb - smallPeakKb) * 1024 / kMiB;
    const bool timeMet = seconds < 1.0;
    const bool memoryMet = above <= 32.0;
    std::printf("quorvane --diff of two retrievals of %lld hyperlinks, 1 %% changed (%d rounds)\n",
                links, rounds);
    std::printf("  time       %8.3f s (%.3f to %.3f)  target < 1 s: %s\n", seconds, least, most,
                timeMet ? "met" : "NOT MET");
    std::printf("  peak       %8.1f MiB, %.1f MiB above the compare of ten links (%.1f MiB)  "
                "target <= 32 MiB above: %s\n",
                double(peakKb) / 1024, above, double(smallPeakKb) / 1024,
                memoryMet ? "met" : "NOT MET");
    std::printf("  answer     %s comm's of the sorted --format absolute outputs\n",
                same ? "the same as" : "DIFFERS FROM");
    const QJsonObject json{
        {"diff_command_links", links},         {"diff_command_seconds", seconds},
        {"diff_command_seconds_least", least}, {"diff_command_seconds_most", most},
        {"diff_command_peak_kb", peakKb},      {"diff_command_small_peak_kb", smallPeakKb},
        {"diff_command_above_mib", above},     {"diff_command_matches_comm", same},
        {"diff_command_time_met", timeMet},    {"diff_command_memory_met", memoryMet},
    };
    std::printf("%s\n", QJsonDocument(json).toJson(QJsonDocument::Compact).constData());
    return same && timeMet && memoryMet ? 0 : 1;
}
