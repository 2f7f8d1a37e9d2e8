// A check of 10,000 distinct links on nginx at 127.0.0.1 by the link checker
// (HEAD, at most 8 at once and 2 per host: here one host, so 2 at once),
// from check() to finished(), against `xargs -P8 -n1 curl -s -I -o /dev/null`
// over the same list, in the same run, the two taken in turn each round.
//
// Fragments: the same 10,000 links of which 2,000 carry fragments (one in ten
// of them missing) into 50 pages, against the same links without their
// fragments, taken in turn each round: the GETs each of the 50 pages got
// (target: 1) and the time against the check without fragments (target: at
// most 1.3 x).
//
// Throttling: three hosts of the fault server, each answering every third
// request 429 with "Retry-After: 1", 20 links each: links reported broken
// (target: 0), requests that came before a host's wait was over (target: 0),
// and the wall time against the floor the hosts' waits set (the longest
// union of one host's waits; target: at most 1.5 x).
//
// Known answers: a fixture site of the fault server with present and missing
// fragments, redirect chains, 401, 403, 404, 410, 429, 503 and a host that
// never answers, each row listed with the class Quorvane gives it beside the
// right one (target: all agree). Its transfers are cut off after 3 s without
// a byte, so that the silent host does not hold the run for the usual 15 s.
//
// Then the memory of `quorvane --find PAGE --format absolute --check` on pages
// of 200,000 and 1,000,000 distinct links, and of 200,000 links each
// redirected: the process's peak resident size above that of the same
// command on a page of ten links, and its time.
//
// Prints a table and, last, one JSON line with the figures, their ratio and
// whether the targets (the checker in at most half curl's time; at most
// 32 MiB above the small find for 200,000 links and 64 MiB for 1,000,000; the
// ones above) are met; the exit code is 1 when a target is missed or a check
// went wrong (an address not answered 200).
//
//   check_bench [--links N] [--rounds N] [--memory-links N,N,...]
//               [--redirected-links N,N,...]

#include "benchstats.h"
#include "programrun.h"
#include "links/linkcheck.h"
#include "support/checkhelpers.h"
#include "support/closedport.h"
#include "support/faultserver.h"
#include "support/nginxfixture.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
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
#include <functional>
#include <limits>
#include <memory>
#include <cstdio>
#include <vector>

namespace {

using programrun::ProgramRun;

using Clock = std::chrono::steady_clock;

constexpr double kCheckToCurl = 0.5;
constexpr double kFragmentsToPlain = 1.3;
constexpr double kThrottledToFloor = 1.5;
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

// A check by a checker of its own, to its end: the seconds it took, each
// result handed to `seen`.
double timedCheck(const QList<QByteArray> &addresses, const links::CheckSettings &settings,
                  const net::TransferLimits *limits,
                  const std::function<void(qsizetype, const links::CheckResult &)> &seen)
{
    links::LinkChecker checker;
    checker.setSettings(settings);
    if (limits)
        checker.setLimits(*limits);
    QEventLoop loop;
    QObject::connect(&checker, &links::LinkChecker::checked, &loop, seen);
    QObject::connect(&checker, &links::LinkChecker::finished, &loop, &QEventLoop::quit);
    const Clock::time_point start = Clock::now();
    checker.check(addresses);
    loop.exec();
    return seconds(Clock::now() - start);
}

struct FragmentRound
{
    double seconds = -1;
    qsizetype found = 0;
    qsizetype missing = 0;
    qsizetype wrong = 0; // not 200, or a verdict other than the page's
};

// The list with fragments: its seconds and what it said of them. A link
// "#sN" is present when N < kIdsPresent.
constexpr int kIdsPresent = 36;
FragmentRound fragmentRound(const QList<QByteArray> &addresses)
{
    FragmentRound round;
    round.seconds =
        timedCheck(addresses, {}, nullptr, [&](qsizetype index, const links::CheckResult &r) {
            const QByteArray &address = addresses.at(index);
            const qsizetype hash = address.indexOf('#');
            bool right = r.status == 200;
            if (hash < 0) {
                right = right && r.fragment == links::FragmentState::NotAsked;
            } else if (address.mid(hash + 2).toInt() < kIdsPresent) {
                right = right && r.fragment == links::FragmentState::Found;
                ++round.found;
            } else {
                right = right && r.fragment == links::FragmentState::Missing;
                ++round.missing;
            }
            round.wrong += right ? 0 : 1;
        });
    return round;
}

// One host's waits, as its server set them: each 429 it sent (every third
// request) asks for a second; overlapping waits count once.
double throttleFloorSeconds(const FaultHttpServer &server)
{
    qint64 total = 0;
    qint64 coveredUntil = 0;
    const QList<FaultHttpServer::Request> &requests = server.requests();
    for (qsizetype i = 2; i < requests.size(); i += 3) {
        const qint64 from = qMax(requests.at(i).receivedMs, coveredUntil);
        const qint64 until = requests.at(i).receivedMs + 1000;
        if (until > from)
            total += until - from;
        coveredUntil = qMax(coveredUntil, until);
    }
    return double(total) / 1000;
}

struct KnownAnswer
{
    QByteArray address;
    links::CheckClass right;
};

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
ProgramRun runProgram(const QStringList &arguments, const QString &outFile)
{
    return programrun::runProgram(QByteArrayLiteral(QUORVANE_PROGRAM), arguments, outFile);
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
        // "200", or "302 → 200" after a redirect.
        const QByteArray status = line.left(line.indexOf('\t'));
        if (status == "200" || status.endsWith(" 200"))
            ++ok;
    }
    return {ok, all};
}

// A page of `links` distinct hyperlinks, each to the one small page with a
// query of its own (nginx serves the file whatever the query).
QByteArray pageOfLinks(qint64 links, const QByteArray &folder = "/")
{
    QByteArray page = "<html><body>\n";
    page.reserve(links * 46 + 64);
    for (qint64 i = 0; i < links; ++i)
        page += "<a href=\"" + folder + "page.html?n=" + QByteArray::number(i) + "\">x</a>\n";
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
        {QStringLiteral("redirected-links"),
         QStringLiteral("Distinct links of the pages whose every link is redirected, checked by "
                        "the program for its memory (default 200000; 0 for none)."),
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
    QList<qint64> redirectedLinks{200000};
    if (parser.isSet(QStringLiteral("redirected-links"))) {
        redirectedLinks.clear();
        for (const QString &n : parser.value(QStringLiteral("redirected-links")).split(u',')) {
            if (n.toLongLong() > 0)
                redirectedLinks << n.toLongLong();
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

    // Fragments: one link in five carries one, into 50 pages of 36 ids each.
    constexpr int kTargets = 50;
    QByteArray sectionText = "<p>";
    sectionText += QByteArray(300, 'w') + "</p>\n";
    for (int t = 0; t < kTargets; ++t) {
        QByteArray target = "<html><body>\n";
        for (int n = 0; n < kIdsPresent; ++n)
            target += "<h2 id=\"s" + QByteArray::number(n) + "\">s</h2>\n" + sectionText;
        target += "</body></html>\n";
        if (!nginx.writeFile(QStringLiteral("frag/target%1.html").arg(t), target)) {
            std::fprintf(stderr, "check_bench: cannot write the fragments' pages\n");
            return 1;
        }
    }
    QList<QByteArray> withFragments;
    QList<QByteArray> withoutFragments;
    for (int i = 0; i < links; ++i) {
        if (i % 5 != 4) {
            withFragments << addresses.at(i);
            withoutFragments << addresses.at(i);
            continue;
        }
        const int j = i / 5;
        const QByteArray target =
            nginx.url(QStringLiteral("/frag/target%1.html").arg(j % kTargets)).toLatin1();
        withFragments << target + "#s" + QByteArray::number(j / kTargets);
        withoutFragments << target;
    }
    std::vector<double> fragmentTimes, plainTimes, fragmentRatio;
    int mostGets = 0;
    int leastGets = std::numeric_limits<int>::max();
    FragmentRound lastFragments;
    for (int round = 0; round < rounds; ++round) {
        FragmentRound f;
        double plain = -1;
        qsizetype plainWrong = 0;
        auto plainOnce = [&] {
            plain = timedCheck(withoutFragments, {}, nullptr,
                               [&](qsizetype, const links::CheckResult &r) {
                                   plainWrong += r.status == 200 ? 0 : 1;
                               });
        };
        auto fragmentsOnce = [&] {
            const qsizetype logBefore = nginx.accessLog().size();
            f = fragmentRound(withFragments);
            const QByteArray log = nginx.accessLog().mid(logBefore);
            for (int t = 0; t < kTargets; ++t) {
                const int gets =
                    int(log.count("\"GET /frag/target" + QByteArray::number(t) + ".html "));
                mostGets = std::max(mostGets, gets);
                leastGets = std::min(leastGets, gets);
            }
        };
        if (round % 2 == 0) {
            fragmentsOnce();
            plainOnce();
        } else {
            plainOnce();
            fragmentsOnce();
        }
        if (f.wrong > 0 || plainWrong > 0 || f.found + f.missing != links / 5) {
            std::fprintf(stderr,
                         "check_bench: the check with fragments went wrong: %lld wrong, %lld "
                         "found, %lld missing; %lld wrong without them\n",
                         qlonglong(f.wrong), qlonglong(f.found), qlonglong(f.missing),
                         qlonglong(plainWrong));
            return 1;
        }
        lastFragments = f;
        fragmentTimes.push_back(f.seconds);
        plainTimes.push_back(plain);
        fragmentRatio.push_back(f.seconds / plain);
    }
    const double fragmentsToPlain = median(fragmentRatio);
    const bool fragmentsMet = mostGets == 1 && leastGets == 1
                              && fragmentsToPlain <= kFragmentsToPlain;

    // Throttling: three hosts, each 429 with "Retry-After: 1" to every third request.
    std::vector<std::unique_ptr<FaultHttpServer>> throttling;
    QList<QByteArray> throttled;
    for (int h = 0; h < 3; ++h) {
        throttling.push_back(std::make_unique<FaultHttpServer>());
        if (!throttling.back()->listen()) {
            std::fprintf(stderr, "check_bench: the fault server does not listen\n");
            return 1;
        }
        throttling.back()->throttleEvery(3, 1);
    }
    for (int n = 0; n < 20; ++n) {
        for (const auto &server : throttling) {
            const QByteArray path = "/t" + QByteArray::number(n);
            server->route(path, headAnswer(200, "OK"));
            throttled << server->url(path).toLatin1();
        }
    }
    qsizetype throttledBroken = 0;
    qsizetype throttledNotOk = 0;
    const double throttledSeconds =
        timedCheck(throttled, {}, nullptr, [&](qsizetype, const links::CheckResult &r) {
            throttledBroken += r.checkClass() == links::CheckClass::Broken ? 1 : 0;
            throttledNotOk += r.status == 200 ? 0 : 1;
        });
    int tooSoon = 0;
    int mostWhileThrottling = 0;
    int throttledAnswers = 0;
    double throttleFloor = 0;
    for (const auto &server : throttling) {
        tooSoon += server->tooSoon();
        mostWhileThrottling = std::max(mostWhileThrottling, server->mostAtOnceWhileThrottling());
        throttledAnswers += server->throttled();
        throttleFloor = std::max(throttleFloor, throttleFloorSeconds(*server));
    }
    const double throttledToFloor = throttleFloor > 0 ? throttledSeconds / throttleFloor : 0;
    const bool throttlingMet = throttledBroken == 0 && tooSoon == 0 && mostWhileThrottling <= 1
                               && throttleFloor > 0 && throttledToFloor <= kThrottledToFloor;

    // Known answers: a site whose every row has a right class.
    FaultHttpServer site;
    FaultHttpServer silent;
    if (!site.listen() || !silent.listen()) {
        std::fprintf(stderr, "check_bench: the fault server does not listen\n");
        return 1;
    }
    site.route("/page.html", FaultResponse::ok("<html><body><h1 id=\"present\">p</h1>"
                                               "<p><a name=\"named\">n</a></p></body></html>"));
    site.route("/text.txt", FaultResponse::status(200, "OK", "id=\"x\"", "text/plain"));
    site.route("/chain", FaultResponse::redirect(301, "/chain2"));
    site.route("/chain2", FaultResponse::redirect(301, "/page.html"));
    site.route("/moved", FaultResponse::redirect(302, "/page.html"));
    site.route("/moved-away", FaultResponse::redirect(301, "/nothere"));
    site.route("/auth", FaultResponse::status(401, "Unauthorized", "who?"));
    site.route("/wall", FaultResponse::status(403, "Forbidden", "no robots"));
    site.route("/gone", FaultResponse::status(410, "Gone", "gone"));
    site.route("/busy", FaultResponse::tryLater(429, "1"));
    site.route("/down", FaultResponse::tryLater(503, QByteArray()));
    silent.route("/", FaultResponse().stall());
    using links::CheckClass;
    const auto at = [&](const QByteArray &path) { return site.url(path).toLatin1(); };
    const QList<KnownAnswer> known{
        {at("/page.html#present"), CheckClass::Ok},
        {at("/page.html#named"), CheckClass::Ok},
        {at("/page.html#absent"), CheckClass::FragmentMissing},
        {at("/page.html#!/app"), CheckClass::Ok},
        {at("/page.html#top"), CheckClass::Ok},
        {at("/text.txt#x"), CheckClass::Ok},
        {at("/chain"), CheckClass::Redirected},
        {at("/moved"), CheckClass::Ok},
        {at("/moved-away"), CheckClass::Broken},
        {at("/auth"), CheckClass::Warning},
        {at("/wall"), CheckClass::Warning},
        {at("/nothere"), CheckClass::Broken},
        {at("/gone"), CheckClass::Broken},
        {at("/busy"), CheckClass::Warning},
        {at("/down"), CheckClass::Broken},
        {silent.url("/").toLatin1(), CheckClass::Broken},
        {QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()).toLatin1(), CheckClass::Broken},
    };
    QList<QByteArray> knownAddresses;
    for (const KnownAnswer &k : known)
        knownAddresses << k.address;
    net::TransferLimits fixtureLimits;
    fixtureLimits.connect = std::chrono::seconds(3);
    fixtureLimits.lowSpeedBytes = 1;
    fixtureLimits.lowSpeedWindow = std::chrono::seconds(3);
    fixtureLimits.total = std::chrono::seconds(10);
    std::vector<links::CheckResult> verdicts(size_t(known.size()),
                                             links::CheckResult::notChecked());
    timedCheck(knownAddresses, {}, &fixtureLimits,
               [&](qsizetype index, const links::CheckResult &r) { verdicts[size_t(index)] = r; });
    int agreed = 0;
    QJsonArray knownRows;
    std::vector<QString> knownLines;
    for (qsizetype i = 0; i < known.size(); ++i) {
        const links::CheckResult &verdict = verdicts[size_t(i)];
        const bool agrees = verdict.checkClass() == known.at(i).right;
        agreed += agrees ? 1 : 0;
        const QString address = QString::fromLatin1(known.at(i).address);
        knownLines.push_back(QStringLiteral("%1 %2 %3 %4")
                                 .arg(address, -40)
                                 .arg(links::classWord(known.at(i).right), -17)
                                 .arg(links::classWord(verdict.checkClass()) + QStringLiteral(" (")
                                          + verdict.text() + u')',
                                      -30)
                                 .arg(agrees ? QStringLiteral("agrees") : QStringLiteral("WRONG")));
        knownRows.append(
            QJsonObject{{"address", address},
                        {"right", QString::fromLatin1(className(known.at(i).right))},
                        {"verdict", QString::fromLatin1(className(verdict.checkClass()))},
                        {"text", verdict.text()}});
    }
    const bool knownMet = agreed == known.size();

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
    if ((!memoryLinks.isEmpty() || !redirectedLinks.isEmpty())
        && !checkPage(QStringLiteral("small.html"), 10, &small))
        return 1;
    QJsonArray memoryRuns;
    bool memoryMet = true;
    std::vector<QString> memoryLines;
    // The memory of a check of a page of `count` links, each redirected
    // when asked (each result keeps its final address too).
    auto measureMemory = [&](qint64 count, bool redirected) {
        const QString name =
            (redirected ? QStringLiteral("redirected%1.html") : QStringLiteral("check%1.html"))
                .arg(count);
        if (!nginx.writeFile(name,
                             redirected ? pageOfLinks(count, "/moved/") : pageOfLinks(count))) {
            std::fprintf(stderr, "check_bench: cannot write %s\n", qPrintable(name));
            return false;
        }
        ProgramRun run;
        if (!checkPage(name, count, &run))
            return false;
        const double above = double(run.peakKb - small.peakKb) * 1024 / kMiB;
        const bool met = above <= memoryTargetMiB(count);
        memoryMet = memoryMet && met;
        memoryLines.push_back(QStringLiteral("%1 %2 %3 %4   (%5target <= %6 MiB: %7)")
                                  .arg(count, 10)
                                  .arg(double(run.peakKb) / 1024, 12, 'f', 1)
                                  .arg(above, 12, 'f', 1)
                                  .arg(run.seconds, 10, 'f', 2)
                                  .arg(redirected ? QStringLiteral("each redirected; ") : QString())
                                  .arg(memoryTargetMiB(count))
                                  .arg(met ? QStringLiteral("met") : QStringLiteral("MISSED")));
        QJsonObject figures{{"links", count},
                            {"peak_kb", run.peakKb},
                            {"above_small_mib", rounded(above)},
                            {"seconds", rounded(run.seconds)},
                            {"target_mib", memoryTargetMiB(count)},
                            {"met", met}};
        if (redirected)
            figures.insert(QStringLiteral("redirected"), true);
        memoryRuns.append(figures);
        nginx.writeFile(name, QByteArray()); // its room back
        return true;
    };
    for (const qint64 count : std::as_const(memoryLinks)) {
        if (!measureMemory(count, false))
            return 1;
    }
    for (const qint64 count : std::as_const(redirectedLinks)) {
        if (!measureMemory(count, true))
            return 1;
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
    std::printf("Fragments: %d links, %d of them with fragments into %d pages (%lld present, "
                "%lld missing, all judged right)\n\n",
                links, links / 5, kTargets, qlonglong(lastFragments.found),
                qlonglong(lastFragments.missing));
    std::printf("%-28s %10.3f\n", "with fragments", median(fragmentTimes));
    std::printf("%-28s %10.3f\n", "the same without them", median(plainTimes));
    std::printf("%-28s %10.3f   (target <= %.2f)\n", "with / without", fragmentsToPlain,
                kFragmentsToPlain);
    std::printf("%-28s %6d to %d   (target: 1)   %s\n\n", "GETs of each page", leastGets, mostGets,
                fragmentsMet ? "met" : "MISSED");
    std::printf("Throttling: 3 hosts, 20 links each, 429 with Retry-After: 1 to every third "
                "request\n\n");
    std::printf("%-28s %10lld   (target 0)\n", "links reported broken", qlonglong(throttledBroken));
    std::printf("%-28s %10lld\n", "links not 200 in the end", qlonglong(throttledNotOk));
    std::printf("%-28s %10d\n", "429s sent", throttledAnswers);
    std::printf("%-28s %10d   (target 0)\n", "requests before the wait", tooSoon);
    std::printf("%-28s %10d   (target 1)\n", "most at once after a 429", mostWhileThrottling);
    std::printf("%-28s %10.3f\n", "wall seconds", throttledSeconds);
    std::printf("%-28s %10.3f\n", "floor of the waits", throttleFloor);
    std::printf("%-28s %10.3f   (target <= %.2f)   %s\n\n", "wall / floor", throttledToFloor,
                kThrottledToFloor, throttlingMet ? "met" : "MISSED");
    std::printf("Known answers: %d of %lld agree\n\n", agreed, qlonglong(known.size()));
    std::printf("%-40s %-17s %-30s\n", "address", "right", "Quorvane");
    for (const QString &line : knownLines)
        std::printf("%s\n", qPrintable(line));
    std::printf("\n");
    if (!memoryLinks.isEmpty() || !redirectedLinks.isEmpty()) {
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
        {"fragment_links", links / 5},
        {"fragment_pages", kTargets},
        {"fragment_gets_per_page_most", mostGets},
        {"fragment_gets_per_page_least", leastGets},
        {"fragment_s", rounded(median(fragmentTimes))},
        {"fragment_plain_s", rounded(median(plainTimes))},
        {"fragment_to_plain", rounded(fragmentsToPlain)},
        {"fragment_to_plain_target", kFragmentsToPlain},
        {"fragment_met", fragmentsMet},
        {"throttle_broken", throttledBroken},
        {"throttle_too_soon", tooSoon},
        {"throttle_most_at_once", mostWhileThrottling},
        {"throttle_s", rounded(throttledSeconds)},
        {"throttle_floor_s", rounded(throttleFloor)},
        {"throttle_to_floor", rounded(throttledToFloor)},
        {"throttle_to_floor_target", kThrottledToFloor},
        {"throttle_met", throttlingMet},
        {"known_agreed", agreed},
        {"known_rows", knownRows},
        {"known_met", knownMet},
    };
    std::printf("%s\n", QJsonDocument(json).toJson(QJsonDocument::Compact).constData());
    return met && memoryMet && fragmentsMet && throttlingMet && knownMet ? 0 : 1;
}
