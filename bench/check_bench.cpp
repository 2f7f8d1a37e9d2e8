// A check of 10,000 distinct links on nginx at 127.0.0.1 by the link checker
// (HEAD, at most 8 at once and 2 per host: here one host, so 2 at once),
// from check() to finished(), against `xargs -P8 -n1 curl -s -I -o /dev/null`
// over the same list, in the same run, the two taken in turn each round.
// Then the memory of `quorvane --find PAGE --format absolute --check` on pages
// of 200,000 and 1,000,000 distinct links: the process's peak resident size
// above that of the same command on a page of ten links, and its time.
//
// Prints a table and, last, one JSON line with the figures, their ratio and
// whether the targets (the checker in at most half curl's time; at most
// 32 MiB above the small find for 200,000 links and 64 MiB for 1,000,000) are
// met; the exit code is 1 when a target is missed or a check went wrong (an
// address not answered 200).
//
//   check_bench [--links N] [--rounds N] [--memory-links N,N,...]

#include "benchstats.h"
#include "links/linkcheck.h"
#include "support/nginxfixture.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kCheckToCurl = 0.5;
// The most a check may take above a small find, by its distinct links.
constexpr double kMiB = 1024.0 * 1024.0;
double memoryTargetMiB(qint64 links)
{
    return links <= 200000 ? 32 : 64;
}

using benchstats::median;
using benchstats::seconds;

double rounded(double value)
{
    return std::round(value * 1000) / 1000;
}

QJsonArray jsonArray(const std::vector<double> &values)
{
    QJsonArray out;
    for (const double v : values)
        out.append(rounded(v));
    return out;
}

// The checker over the list; the seconds, negative when an address did not
// come back 200 (the problem in *problem).
double checkOnce(const QList<QByteArray> &addresses, QString *problem)
{
    links::LinkChecker checker;
    qsizetype answered = 0;
    qsizetype bad = -1;
    links::CheckResult badResult;
    QEventLoop loop;
    QObject::connect(&checker, &links::LinkChecker::checked, &loop,
                     [&](qsizetype index, const links::CheckResult &result) {
                         ++answered;
                         if (result.status != 200 && bad < 0) {
                             bad = index;
                             badResult = result;
                         }
                     });
    QObject::connect(&checker, &links::LinkChecker::finished, &loop, &QEventLoop::quit);
    const Clock::time_point start = Clock::now();
    checker.check(addresses);
    loop.exec();
    const double took = seconds(Clock::now() - start);
    if (answered != addresses.size()) {
        *problem =
            QStringLiteral("%1 of %2 addresses answered").arg(answered).arg(addresses.size());
        return -1;
    }
    if (bad >= 0) {
        *problem =
            QStringLiteral("%1: %2").arg(QString::fromLatin1(addresses.at(bad)), badResult.text());
        return -1;
    }
    return took;
}

// xargs running curl -I over the list file; negative when it failed.
double curlOnce(const QString &listFile)
{
    QProcess process;
    process.setStandardInputFile(listFile);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return benchstats::timeProcess(
        process, QStringLiteral("xargs"),
        {QStringLiteral("-P8"), QStringLiteral("-n1"), QStringLiteral("curl"), QStringLiteral("-s"),
         QStringLiteral("-I"), QStringLiteral("-o"), QStringLiteral("/dev/null")});
}

// The longest the event loop waits on the checker, in milliseconds, over the
// first two seconds of a check of n distinct addresses on a thousand closed
// ports (queued, then refused eight at once): what a window showing the
// check would feel of it.
double longestTurnMs(int n)
{
    QList<QByteArray> addresses;
    addresses.reserve(n);
    for (int i = 0; i < n; ++i)
        addresses << QStringLiteral("http://127.0.0.1:%1/page%2.html#s")
                         .arg(20000 + i % 1000)
                         .arg(i)
                         .toLatin1();
    links::LinkChecker checker;
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(0);
    Clock::time_point last = Clock::now();
    double longest = 0;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, 1000 * seconds(now - last));
        last = now;
    });
    QObject::connect(&checker, &links::LinkChecker::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    tick.start();
    last = Clock::now();
    checker.check(addresses);
    loop.exec();
    checker.cancel();
    return longest;
}

// One run of the program to its end, its standard output into a file.
struct ProgramRun
{
    int exitCode = -1; // -1: it did not start or did not end by itself
    double seconds = 0;
    qint64 peakKb = 0; // its peak resident size
};

// VmHWM of a running process, in KB; 0 once it has gone.
qint64 peakResidentKb(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The child's own peak is read from /proc while it runs: the rusage of a
// spawned child also counts the peak of the process that spawned it, which
// here holds the generated pages.
ProgramRun runProgram(const QStringList &arguments, const QString &outFile)
{
    ProgramRun run;
    std::vector<QByteArray> bytes;
    bytes.push_back(QByteArrayLiteral(QUORVANE_PROGRAM));
    for (const QString &argument : arguments)
        bytes.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray out = QFile::encodeName(outFile);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const Clock::time_point start = Clock::now();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    for (;;) {
        // The peak only grows: a late reading holds every earlier one.
        run.peakKb = std::max(run.peakKb, peakResidentKb(pid));
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            break;
        if (ended < 0)
            return run;
        usleep(2000);
    }
    run.seconds = seconds(Clock::now() - start);
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

// How many lines of the file say 200 and how many lines it has.
QPair<qint64, qint64> countAnswers(const QString &path)
{
    QFile file(path);
    qint64 ok = 0;
    qint64 all = 0;
    if (!file.open(QIODevice::ReadOnly))
        return {-1, -1};
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        ++all;
        if (line.startsWith("200\t"))
            ++ok;
    }
    return {ok, all};
}

// A page of `links` distinct hyperlinks, each to the one small page with a
// query of its own (nginx serves the file whatever the query).
QByteArray pageOfLinks(qint64 links)
{
    QByteArray page = "<html><body>\n";
    page.reserve(links * 40 + 64);
    for (qint64 i = 0; i < links; ++i)
        page += "<a href=\"/page.html?n=" + QByteArray::number(i) + "\">x</a>\n";
    page += "</body></html>\n";
    return page;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A check of distinct links on nginx, against xargs -P8 curl -I."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("links"), QStringLiteral("Distinct links (default 10000)."),
         QStringLiteral("n")},
        {QStringLiteral("rounds"), QStringLiteral("Rounds (default 3)."), QStringLiteral("n")},
        {QStringLiteral("memory-links"),
         QStringLiteral("Distinct links of the pages checked by the program for its memory "
                        "(default 200000,1000000; 0 for none)."),
         QStringLiteral("n,n")},
    });
    parser.process(app);
    const int links = parser.isSet(QStringLiteral("links"))
                          ? parser.value(QStringLiteral("links")).toInt()
                          : 10000;
    const int rounds =
        parser.isSet(QStringLiteral("rounds")) ? parser.value(QStringLiteral("rounds")).toInt() : 3;
    QList<qint64> memoryLinks{200000, 1000000};
    if (parser.isSet(QStringLiteral("memory-links"))) {
        memoryLinks.clear();
        for (const QString &n : parser.value(QStringLiteral("memory-links")).split(u',')) {
            if (n.toLongLong() > 0)
                memoryLinks << n.toLongLong();
        }
    }
    if (links <= 0 || rounds <= 0) {
        std::fprintf(stderr, "check_bench: --links and --rounds take a positive number\n");
        return 2;
    }

    NginxFixture nginx;
    if (!nginx.start()) {
        std::fprintf(stderr, "check_bench: %s\n", qPrintable(nginx.error()));
        return 1;
    }
    // Small pages, each its own address: the check's cost is the request's.
    QList<QByteArray> addresses;
    QByteArray list;
    const QByteArray page = "<html><body><a href=\"/\">home</a></body></html>\n";
    for (int i = 0; i < links; ++i) {
        const QString path = QStringLiteral("/links/%1/page%2.html").arg(i / 1000).arg(i);
        if (!nginx.writeFile(path.mid(1), page)) {
            std::fprintf(stderr, "check_bench: cannot write %s\n", qPrintable(path));
            return 1;
        }
        addresses << nginx.url(path).toLatin1();
        list += addresses.last() + '\n';
    }
    QTemporaryDir dir;
    const QString listFile = dir.filePath(QStringLiteral("links.txt"));
    {
        QFile file(listFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(list) != list.size()) {
            std::fprintf(stderr, "check_bench: cannot write the list\n");
            return 1;
        }
    }

    std::vector<double> check, curl, ratio;
    for (int round = 0; round < rounds; ++round) {
        // Turn about, so that neither always goes first on a warm server.
        QString problem;
        double c = -1, x = -1;
        if (round % 2 == 0) {
            c = checkOnce(addresses, &problem);
            x = curlOnce(listFile);
        } else {
            x = curlOnce(listFile);
            c = checkOnce(addresses, &problem);
        }
        if (c < 0) {
            std::fprintf(stderr, "check_bench: the check went wrong: %s\n", qPrintable(problem));
            return 1;
        }
        if (x < 0) {
            std::fprintf(stderr, "check_bench: xargs curl failed\n");
            return 1;
        }
        check.push_back(c);
        curl.push_back(x);
        ratio.push_back(c / x);
    }

    // The program's memory: a check of many distinct links against one of ten.
    if (!nginx.writeFile(QStringLiteral("page.html"), page)
        || !nginx.writeFile(QStringLiteral("small.html"), pageOfLinks(10))) {
        std::fprintf(stderr, "check_bench: cannot write the pages\n");
        return 1;
    }
    auto checkPage = [&](const QString &name, qint64 count, ProgramRun *run) -> bool {
        QTemporaryDir folder;
        const QString out = dir.filePath(QStringLiteral("out.txt"));
        *run = runProgram({QStringLiteral("--folder"), folder.path(), QStringLiteral("--find"),
                           nginx.url(QStringLiteral("/") + name), QStringLiteral("--format"),
                           QStringLiteral("absolute"), QStringLiteral("--check")},
                          out);
        const auto [ok, all] = countAnswers(out);
        QFile::remove(out);
        if (run->exitCode != 0 || ok != count || all != count) {
            std::fprintf(stderr,
                         "check_bench: the check of %s ended with %d, %lld of %lld lines 200\n",
                         qPrintable(name), run->exitCode, ok, all);
            return false;
        }
        return true;
    };
    ProgramRun small;
    if (!memoryLinks.isEmpty() && !checkPage(QStringLiteral("small.html"), 10, &small))
        return 1;
    QJsonArray memoryRuns;
    bool memoryMet = true;
    std::vector<QString> memoryLines;
    for (const qint64 count : std::as_const(memoryLinks)) {
        const QString name = QStringLiteral("check%1.html").arg(count);
        if (!nginx.writeFile(name, pageOfLinks(count))) {
            std::fprintf(stderr, "check_bench: cannot write %s\n", qPrintable(name));
            return 1;
        }
        ProgramRun run;
        if (!checkPage(name, count, &run))
            return 1;
        const double above = double(run.peakKb - small.peakKb) * 1024 / kMiB;
        const bool met = above <= memoryTargetMiB(count);
        memoryMet = memoryMet && met;
        memoryLines.push_back(QStringLiteral("%1 %2 %3 %4   (target <= %5 MiB: %6)")
                                  .arg(count, 10)
                                  .arg(double(run.peakKb) / 1024, 12, 'f', 1)
                                  .arg(above, 12, 'f', 1)
                                  .arg(run.seconds, 10, 'f', 2)
                                  .arg(memoryTargetMiB(count))
                                  .arg(met ? QStringLiteral("met") : QStringLiteral("MISSED")));
        memoryRuns.append(QJsonObject{{"links", count},
                                      {"peak_kb", run.peakKb},
                                      {"above_small_mib", rounded(above)},
                                      {"seconds", rounded(run.seconds)},
                                      {"target_mib", memoryTargetMiB(count)},
                                      {"met", met}});
        nginx.writeFile(name, QByteArray()); // its room back
    }

    constexpr int kStartAddresses = 100000;
    const double longestTurn = longestTurnMs(kStartAddresses);
    const double checkToCurl = median(ratio);
    const bool met = checkToCurl <= kCheckToCurl;
    std::printf("Check of %d distinct links on nginx (127.0.0.1), median of %d rounds\n\n", links,
                rounds);
    std::printf("%-28s %10s\n", "", "seconds");
    std::printf("%-28s %10.3f\n", "LinkChecker (HEAD)", median(check));
    std::printf("%-28s %10.3f\n", "xargs -P8 -n1 curl -s -I", median(curl));
    std::printf("%-28s %10.3f   (target <= %.2f: %s)\n\n", "check / curl", checkToCurl,
                kCheckToCurl, met ? "met" : "MISSED");
    std::printf("A check of %d addresses on 1000 hosts holds the event loop at most %.1f ms\n\n",
                kStartAddresses, longestTurn);
    if (!memoryLinks.isEmpty()) {
        std::printf("quorvane --find PAGE --format absolute --check (a page of ten links: peak "
                    "%.1f MiB, %.2f s)\n\n",
                    double(small.peakKb) / 1024, small.seconds);
        std::printf("%10s %12s %12s %10s\n", "links", "peak MiB", "above MiB", "seconds");
        for (const QString &line : memoryLines)
            std::printf("%s\n", qPrintable(line));
        std::printf("\n");
    }

    const QJsonObject json{
        {"check_links", links},
        {"check_s", rounded(median(check))},
        {"check_curl_xargs_s", rounded(median(curl))},
        {"check_to_curl", rounded(checkToCurl)},
        {"check_to_curl_target", kCheckToCurl},
        {"check_to_curl_met", met},
        {"check_longest_turn_100000_ms", rounded(longestTurn)},
        {"check_s_rounds", jsonArray(check)},
        {"check_curl_xargs_s_rounds", jsonArray(curl)},
        {"check_small_peak_kb", small.peakKb},
        {"check_memory", memoryRuns},
        {"check_memory_met", memoryMet},
    };
    std::printf("%s\n", QJsonDocument(json).toJson(QJsonDocument::Compact).constData());
    return met && memoryMet ? 0 : 1;
}
