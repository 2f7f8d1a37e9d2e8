// cli_bench: the command line's many finds in one run against many curl
// processes. A thousand addresses of a 100 KB page from nginx on 127.0.0.1,
// read with --input and found eight at once (--jobs 8), each stored under its
// own number, against `xargs -P8 -n1 curl -s -o /dev/null` over the same list,
// in the same run, rounds taken in turn. Prints a table and, last, one JSON
// line of its figures and whether the target (faster than curl) is met.
//
//   cli_bench [--rounds N] [--addresses N]

#include "benchdocument.h"
#include "support/nginxfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr qint64 kPageBytes = 100 * 1024;
constexpr int kJobs = 8;

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Wall time of the command run by the shell, from its start to its end;
// negative when it did not end with 0.
double timeShell(const QString &script, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral("/bin/sh"),
                  QStringList{QStringLiteral("-c"), script, QStringLiteral("cli_bench")}
                      + arguments);
    if (!process.waitForFinished(30 * 60 * 1000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    const double took = double(clock.nsecsElapsed()) / 1e9;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? took : -1;
}

QJsonArray array(const std::vector<double> &values)
{
    QJsonArray out;
    for (const double value : values)
        out.append(value);
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int rounds = 3;
    int addresses = 1000;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--rounds"))
            rounds = qMax(1, arguments[i + 1].toInt());
        else if (arguments[i] == QLatin1String("--addresses"))
            addresses = qMax(1, arguments[i + 1].toInt());
    }

    NginxFixture nginx;
    if (!nginx.start()) {
        std::fprintf(stderr, "cli_bench: cannot start nginx: %s\n", qPrintable(nginx.error()));
        return 1;
    }
    if (!nginx.writeFile(QStringLiteral("page.html"), benchdocument::make(kPageBytes))) {
        std::fprintf(stderr, "cli_bench: cannot write the page\n");
        return 1;
    }
    QTemporaryDir work;
    // Each address its own, as a list of pages would be; nginx serves the
    // one page for all of them.
    QByteArray list;
    for (int i = 0; i < addresses; ++i)
        list += nginx.url(QStringLiteral("/page.html?n=%1").arg(i)).toLatin1() + '\n';
    const QString listFile = work.filePath(QStringLiteral("list.txt"));
    QFile file(listFile);
    if (!work.isValid() || !file.open(QIODevice::WriteOnly) || file.write(list) != list.size()) {
        std::fprintf(stderr, "cli_bench: cannot write the list of addresses\n");
        return 1;
    }
    file.close();

    const QString program = QStringLiteral(QUORVANE_PROGRAM);
    std::vector<double> report, links, curl;
    for (int round = 0; round < rounds; ++round) {
        const QString folder = work.filePath(QStringLiteral("round%1").arg(round));
        QDir().mkpath(folder + QStringLiteral("/report"));
        QDir().mkpath(folder + QStringLiteral("/links"));
        const double r = timeShell(QStringLiteral("exec \"$1\" --folder \"$2\" --input \"$3\" "
                                                  "--jobs \"$4\" >/dev/null"),
                                   {program, folder + QStringLiteral("/report"), listFile,
                                    QString::number(kJobs)});
        const double l = timeShell(QStringLiteral("exec \"$1\" --folder \"$2\" --input \"$3\" "
                                                  "--jobs \"$4\" --format links >/dev/null"),
                                   {program, folder + QStringLiteral("/links"), listFile,
                                    QString::number(kJobs)});
        const double c =
            timeShell(QStringLiteral("xargs -P\"$2\" -n1 curl -s -o /dev/null <\"$1\""),
                      {listFile, QString::number(kJobs)});
        if (r < 0 || l < 0 || c < 0) {
            std::fprintf(stderr, "cli_bench: a run failed (quorvane %.3f, links %.3f, curl %.3f)\n",
                         r, l, c);
            return 1;
        }
        // Every address took its number.
        if (!QFile::exists(folder + QStringLiteral("/links/%1qvn.htm").arg(addresses))) {
            std::fprintf(stderr, "cli_bench: not every find was stored\n");
            return 1;
        }
        report.push_back(r);
        links.push_back(l);
        curl.push_back(c);
        QDir(folder).removeRecursively();
    }

    const double ratioReport = median(report) / median(curl);
    const double ratioLinks = median(links) / median(curl);
    std::printf("%d addresses of a %lld KB page from nginx, %d at once (median of %d rounds)\n\n",
                addresses, kPageBytes / 1024, kJobs, rounds);
    std::printf("%-46s %9s %9s\n", "", "seconds", "/ curl");
    std::printf("%-46s %9.3f %9.2f\n", "quorvane --input --jobs 8 (report)", median(report),
                ratioReport);
    std::printf("%-46s %9.3f %9.2f\n", "quorvane --input --jobs 8 --format links", median(links),
                ratioLinks);
    std::printf("%-46s %9.3f %9.2f\n", "xargs -P8 -n1 curl -s -o /dev/null", median(curl), 1.0);
    std::printf("(target: both below 1.00, faster than curl)\n\n");

    const bool met = ratioReport < 1.0 && ratioLinks < 1.0;
    const QJsonObject result{
        {"cli_addresses", addresses},      {"cli_jobs", kJobs},
        {"cli_report_s", array(report)},   {"cli_links_s", array(links)},
        {"cli_curl_s", array(curl)},       {"cli_report_to_curl", ratioReport},
        {"cli_links_to_curl", ratioLinks}, {"cli_faster_than_curl", met},
    };
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return met ? 0 : 1;
}
