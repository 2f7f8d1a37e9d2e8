// A check of 10,000 distinct links on nginx at 127.0.0.1 by the link checker
// (HEAD, at most 8 at once and 2 per host: here one host, so 2 at once),
// from check() to finished(), against `xargs -P8 -n1 curl -s -I -o /dev/null`
// over the same list, in the same run, the two taken in turn each round.
//
// Prints a table and, last, one JSON line with the figures, their ratio and
// whether the target (the checker in at most half curl's time) is met; the
// exit code is 1 when the target is missed or a check went wrong (an address
// not answered 200).
//
//   check_bench [--links N] [--rounds N]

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

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kCheckToCurl = 0.5;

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
    });
    parser.process(app);
    const int links = parser.isSet(QStringLiteral("links"))
                          ? parser.value(QStringLiteral("links")).toInt()
                          : 10000;
    const int rounds =
        parser.isSet(QStringLiteral("rounds")) ? parser.value(QStringLiteral("rounds")).toInt() : 3;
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
    };
    std::printf("%s\n", QJsonDocument(json).toJson(QJsonDocument::Compact).constData());
    return met ? 0 : 1;
}
