// cli_bench: the command line against curl, whole processes timed from
// outside, start-up and exit included, against nginx on 127.0.0.1:
//
//   - a 2 KB page: one `quorvane --find` process against one `curl` process,
//     and `quorvane --version` beside it, the program's start and exit alone;
//   - a thousand --find processes one after another against a thousand curl
//     processes, each address its own, all stored in one folder;
//   - a thousand addresses of a 100 KB page read with --input and found eight
//     at once (--jobs 8), as the report and as links, against
//     `xargs -P8 -n1 curl -s -o /dev/null` over the same list.
//
// The two sides of a figure run in turn in every round, which goes first
// changing from round to round. Each figure is the ratio of the two sides'
// times in a round: the median and the least and greatest of the rounds, of
// the wall time and of the processor time (user and system, of the process
// and every process it waited for). Prints a table and, last, one JSON line
// of its figures, the machine's load and whether each target is met.
//
//   cli_bench [--rounds N] [--addresses N] [--program PATH]
//
// --program times another build of quorvane (an earlier one, say) in its place.

#include "benchdocument.h"
#include "benchstats.h"
#include "support/nginxfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr qint64 kSmallPage = 2 * 1024;
constexpr qint64 kLargePage = 100 * 1024;
constexpr int kJobs = 8;
// A single process is over in milliseconds: more rounds for the same care.
constexpr int kSingleRoundsPerRound = 5;

constexpr double kSingleTarget = 1.5;
constexpr double kRunsTarget = 1.5;
constexpr double kInputTarget = 0.5;

// What running a command took; wall < 0 when it failed.
struct Usage
{
    double wall = -1;
    double cpu = 0;
};

using Command = std::vector<std::string>;

// Runs the command to its end with nothing on its standard streams.
Usage run(const Command &command)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv;
    for (const std::string &argument : command)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);

    Usage usage;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return usage;
    int status = 0;
    rusage used{};
    if (::wait4(pid, &status, 0, &used) != pid)
        return usage;
    const double wall = benchstats::seconds(std::chrono::steady_clock::now() - start);
    usage.cpu = double(used.ru_utime.tv_sec + used.ru_stime.tv_sec)
                + double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        usage.wall = wall;
    return usage;
}

// Runs the commands one after another: their times added up; failed when one fails.
Usage runEach(const std::vector<Command> &commands)
{
    Usage total{0, 0};
    for (const Command &command : commands) {
        const Usage one = run(command);
        if (one.wall < 0)
            return Usage{};
        total.wall += one.wall;
        total.cpu += one.cpu;
    }
    return total;
}

// One figure: the two sides' times round by round.
struct Figure
{
    QString name;
    QString peer;
    double target = 0;
    std::vector<double> wall{}, cpu{}, peerWall{}, peerCpu{};

    std::vector<double> ratios(const std::vector<double> &a, const std::vector<double> &b) const
    {
        std::vector<double> out;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            out.push_back(b[i] > 0 ? a[i] / b[i] : 0);
        return out;
    }
    std::vector<double> wallRatios() const { return ratios(wall, peerWall); }
    std::vector<double> cpuRatios() const { return ratios(cpu, peerCpu); }
    // A figure without a target is shown for what it tells about the others.
    bool met() const { return target <= 0 || benchstats::median(wallRatios()) <= target; }
};

// Both sides in turn, the first of them changing from round to round.
bool measure(Figure &figure, int round, const std::function<Usage()> &ours,
             const std::function<Usage()> &theirs)
{
    // What earlier rounds wrote goes to the disk now, not while this one's
    // finds wait for their own writes to be durable.
    ::sync();
    Usage a, b;
    if (round % 2 == 0) {
        a = ours();
        b = theirs();
    } else {
        b = theirs();
        a = ours();
    }
    if (a.wall < 0 || b.wall < 0) {
        std::fprintf(stderr, "cli_bench: %s failed in round %d (%s)\n", qPrintable(figure.name),
                     round + 1, a.wall < 0 ? "quorvane" : qPrintable(figure.peer));
        return false;
    }
    figure.wall.push_back(a.wall);
    figure.cpu.push_back(a.cpu);
    figure.peerWall.push_back(b.wall);
    figure.peerCpu.push_back(b.cpu);
    return true;
}

QString seconds(double value)
{
    return value < 1 ? QStringLiteral("%1 ms").arg(value * 1000, 0, 'f', 1)
                     : QStringLiteral("%1 s").arg(value, 0, 'f', 2);
}

QString spread(const std::vector<double> &values)
{
    const auto [least, most] = std::minmax_element(values.begin(), values.end());
    return QStringLiteral("%1 [%2-%3]")
        .arg(benchstats::median(values), 0, 'f', 2)
        .arg(*least, 0, 'f', 2)
        .arg(*most, 0, 'f', 2);
}

QJsonArray array(const std::vector<double> &values)
{
    QJsonArray out;
    for (const double value : values)
        out.append(value);
    return out;
}

// The machine's load over the last minute, as the system counts it.
double loadAverage()
{
    double load[1] = {-1};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int rounds = 15;
    int addresses = 1000;
    std::string program = QUORVANE_PROGRAM;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--rounds"))
            rounds = qMax(1, arguments[i + 1].toInt());
        else if (arguments[i] == QLatin1String("--addresses"))
            addresses = qMax(1, arguments[i + 1].toInt());
        else if (arguments[i] == QLatin1String("--program"))
            program = QFile::encodeName(arguments[i + 1]).toStdString();
    }
    const std::string curl =
        QFile::encodeName(QStandardPaths::findExecutable("curl")).toStdString();
    if (curl.empty()) {
        std::fprintf(stderr, "cli_bench: no curl on the path\n");
        return 1;
    }

    NginxFixture nginx;
    if (!nginx.start()) {
        std::fprintf(stderr, "cli_bench: cannot start nginx: %s\n", qPrintable(nginx.error()));
        return 1;
    }
    if (!nginx.writeFile(QStringLiteral("small.html"), benchdocument::make(kSmallPage))
        || !nginx.writeFile(QStringLiteral("page.html"), benchdocument::make(kLargePage))) {
        std::fprintf(stderr, "cli_bench: cannot write the pages\n");
        return 1;
    }
    QTemporaryDir work;
    // Each address its own, as a list of pages would be; nginx serves the
    // one page for all of them.
    std::vector<std::string> small, large;
    QByteArray list;
    for (int i = 0; i < addresses; ++i) {
        small.push_back(nginx.url(QStringLiteral("/small.html?n=%1").arg(i)).toStdString());
        large.push_back(nginx.url(QStringLiteral("/page.html?n=%1").arg(i)).toStdString());
        list += QByteArray::fromStdString(large.back()) + '\n';
    }
    const QString listFile = work.filePath(QStringLiteral("list.txt"));
    QFile file(listFile);
    if (!work.isValid() || !file.open(QIODevice::WriteOnly) || file.write(list) != list.size()) {
        std::fprintf(stderr, "cli_bench: cannot write the list of addresses\n");
        return 1;
    }
    file.close();
    const std::string listPath = QFile::encodeName(listFile).toStdString();
    const std::string jobs = std::to_string(kJobs);

    auto freshFolder = [&work](const QString &name) {
        const QString path = work.filePath(name);
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        return QFile::encodeName(path).toStdString();
    };
    auto curlOf = [&curl](const std::string &address) {
        return Command{curl, "-s", "-o", "/dev/null", address};
    };

    Figure single{QStringLiteral("--find, a 2 KB page"), QStringLiteral("curl"), kSingleTarget};
    // The program's start and exit alone, for what of a find they take.
    Figure start{QStringLiteral("--version"), QStringLiteral("curl, 2 KB page"), 0};
    Figure runs{QStringLiteral("%1 --find runs one after another").arg(addresses),
                QStringLiteral("%1 curl runs").arg(addresses), kRunsTarget};
    Figure report{QStringLiteral("--input --jobs 8, %1 pages of 100 KB").arg(addresses),
                  QStringLiteral("xargs -P8 curl"), kInputTarget};
    Figure links{QStringLiteral("--input --jobs 8 --format links"),
                 QStringLiteral("xargs -P8 curl"), kInputTarget};
    const Command xargsCurl{
        "/bin/sh",   "-c",     "exec xargs -P\"$2\" -n1 curl -s -o /dev/null <\"$1\"",
        "cli_bench", listPath, jobs};

    const double loadBefore = loadAverage();
    // Once each, unmeasured: the files the programs read are in memory.
    const std::string warmFolder = freshFolder(QStringLiteral("warm"));
    run({program, "--folder", warmFolder, "--find", small.front()});
    run(curlOf(small.front()));

    const std::string singleFolder = freshFolder(QStringLiteral("single"));
    for (int round = 0; round < rounds * kSingleRoundsPerRound; ++round) {
        const std::string &address = small[size_t(round) % small.size()];
        if (!measure(
                single, round,
                [&] {
                    return run({program, "--folder", singleFolder, "--find", address});
                },
                [&] { return run(curlOf(address)); })
            || !measure(
                start, round,
                [&] {
                    return run({program, "--version"});
                },
                [&] { return run(curlOf(address)); }))
            return 1;
    }

    for (int round = 0; round < rounds; ++round) {
        const std::string folder = freshFolder(QStringLiteral("runs"));
        std::vector<Command> ours, theirs;
        for (const std::string &address : small) {
            ours.push_back({program, "--folder", folder, "--find", address});
            theirs.push_back(curlOf(address));
        }
        if (!measure(
                runs, round, [&] { return runEach(ours); }, [&] { return runEach(theirs); }))
            return 1;
        // Every run took a number of its own.
        if (!QFile::exists(QFile::decodeName(QByteArray::fromStdString(folder))
                           + QStringLiteral("/%1qvn.htm").arg(addresses))) {
            std::fprintf(stderr, "cli_bench: not every --find run was stored\n");
            return 1;
        }

        for (Figure *figure : {&report, &links}) {
            const std::string inputFolder = freshFolder(QStringLiteral("input"));
            Command command{program, "--folder", inputFolder, "--input", listPath, "--jobs", jobs};
            if (figure == &links)
                command.insert(command.end(), {"--format", "links"});
            if (!measure(
                    *figure, round, [&] { return run(command); }, [&] { return run(xargsCurl); }))
                return 1;
            if (!QFile::exists(QFile::decodeName(QByteArray::fromStdString(inputFolder))
                               + QStringLiteral("/%1qvn.htm").arg(addresses))) {
                std::fprintf(stderr, "cli_bench: not every address of --input was stored\n");
                return 1;
            }
        }
    }
    const double loadAfter = loadAverage();

    std::printf("The command line against curl, whole processes, nginx on 127.0.0.1 "
                "(load %.2f before, %.2f after)\n\n",
                loadBefore, loadAfter);
    std::printf("%-40s %-18s %6s %9s %9s %17s %17s %6s\n", "", "against", "rounds", "quorvane",
                "peer", "wall ratio", "cpu ratio", "target");
    bool met = true;
    QJsonObject result{{"cli_addresses", addresses},
                       {"cli_jobs", kJobs},
                       {"cli_load_before", loadBefore},
                       {"cli_load_after", loadAfter}};
    const struct
    {
        const Figure &figure;
        const char *key;
    } figures[] = {{single, "cli_find"},
                   {start, "cli_version"},
                   {runs, "cli_runs"},
                   {report, "cli_report"},
                   {links, "cli_links"}};
    for (const auto &[figure, key] : figures) {
        const std::vector<double> wallRatios = figure.wallRatios();
        const std::vector<double> cpuRatios = figure.cpuRatios();
        std::printf("%-40s %-18s %6zu %9s %9s %17s %17s %6s\n", qPrintable(figure.name),
                    qPrintable(figure.peer), figure.wall.size(),
                    qPrintable(seconds(benchstats::median(figure.wall))),
                    qPrintable(seconds(benchstats::median(figure.peerWall))),
                    qPrintable(spread(wallRatios)), qPrintable(spread(cpuRatios)),
                    qPrintable(figure.target > 0 ? QString::number(figure.target, 'f', 2)
                                                 : QStringLiteral("-")));
        met = met && figure.met();
        const QString name = QString::fromLatin1(key);
        const auto [least, most] = std::minmax_element(wallRatios.begin(), wallRatios.end());
        result.insert(name + QStringLiteral("_s"), array(figure.wall));
        result.insert(name + QStringLiteral("_peer_s"), array(figure.peerWall));
        result.insert(name + QStringLiteral("_to_peer"), benchstats::median(wallRatios));
        result.insert(name + QStringLiteral("_to_peer_range"), QJsonArray{*least, *most});
        result.insert(name + QStringLiteral("_cpu_to_peer"), benchstats::median(cpuRatios));
        if (figure.target > 0) {
            result.insert(name + QStringLiteral("_target"), figure.target);
            result.insert(name + QStringLiteral("_met"), figure.met());
        }
    }
    std::printf("(each ratio: the median [least-greatest] of the rounds; the target is the "
                "median wall ratio's; --version is the start and exit alone)\n\n");
    result.insert(QStringLiteral("cli_targets_met"), met);
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return met ? 0 : 1;
}
