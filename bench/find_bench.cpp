// Whole finds through the real main window on the offscreen platform, against
// nginx on 127.0.0.1: from Enter in the address box until the link file is
// written and the report box holds its text (the connection's close after the
// end of the document), side by side with curl -o /dev/null (a whole process),
// a whole quorvane --find process and a curl | rg pipeline writing the values
// to a file; rg alone on the page's file for the scan's sake; the CPU of each
// (every thread of a find); the longest the window's event loop did not turn
// during a find; the peak resident memory of a find in a fresh process; the
// time per megabyte at each size; the 400 MB page over HTTPS against curl
// --cacert, in the window and as --find; a thousand small finds in one process.
//
// Every window find runs in a child process of this program (--child=find or
// --child=soak), so that each peak memory figure is that of a fresh process.
// The pages are generated into nginx's temporary document root and go with it.
// The steps of a round take turns, in an order that turns from round to round,
// and every ratio is taken within its round: each figure is the median of the
// rounds' ratios, shown with the least and the most of them.
//
// Prints tables and, last, one JSON line with every figure, every ratio and
// whether each target is met. Given the scan benchmark's JSON line
// (--scan-json), it takes that benchmark's figures and targets into its own;
// given the figures of an earlier HTTP engine (--landed), it shows them beside
// this run's and keeps them in its JSON line.

#include "benchdocument.h"
#include "benchstats.h"

#include "text/displaytext.h"
#include "net/httpclient.h"
#include "widgets/messagebox.h"
#include "widgets/textbox.h"
#include "report/hyperlinkreport.h"
#include "report/hyperlinkscan.h"
#include "retrieval/folderfiles.h"
#include "retrieval/linkstore.h"
#include "shell/mainwindow.h"
#include "support/nginxfixture.h"
#include "support/referencescan.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <vector>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The targets, as ratios within one run.
constexpr double kScanGBps = 4.0;
constexpr double kScanToPlain = 2.5;
constexpr double kFindToCurl = 1.05;       // 400 MB, in the window
constexpr double kCommandToCurl = 1.05;    // 400 MB, a whole --find process
constexpr double kSmallFindToCurl = 1.0;   // 4 MB in the window, against curl's whole process
constexpr double kTlsFindToCurl = 1.10;    // 400 MB over HTTPS, in the window
constexpr double kTlsCommandToCurl = 1.05; // 400 MB over HTTPS, a whole --find process
constexpr double kFindToPipeline = 0.4;
constexpr double kPeakToDocument = 1.3;
constexpr double kGrowth = 1.25;
constexpr double kSoakRssGrowthMB = 5.0;
constexpr double kLongestStallMs = 50; // 400 MB in the window: below it

// What rg extracts: the marker, the one character after it, an opening quote
// and the value up to a double quote or ">". rg works line by line, so a value
// that runs over a line break ends there.
const QString kRgPattern = QStringLiteral(R"(href."?[^">]*)");

constexpr qint64 kKB = 1024;
constexpr qint64 kMB = 1024 * 1024;

std::atomic<bool> g_interrupted{false};

using benchstats::median;
using benchstats::seconds;

// Rounded so that the JSON line stays short; the machines' noise is far larger.
double rounded(double value, int digits = 4)
{
    if (value == 0 || !std::isfinite(value))
        return value;
    const double scale = std::pow(10.0, digits - 1 - int(std::floor(std::log10(std::fabs(value)))));
    return std::round(value * scale) / scale;
}

// A "Vm..." line of /proc/self/status, in kB; 0 where there is none.
qint64 statusKb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

int openFileDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

// What each open file descriptor refers to ("socket:[1234]", a path, ...).
QStringList fileDescriptorTargets()
{
    QStringList targets;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd :
         fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[256] = {};
        const ssize_t n =
            ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target - 1);
        if (n > 0) // not the descriptor of the listing itself, closed by now
            targets << fd + QLatin1Char('=') + QString::fromLocal8Bit(target, n);
    }
    return targets;
}

// The names of the process's threads.
QStringList threadNames()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromLocal8Bit(comm.readAll().trimmed());
    }
    return names;
}

double clockSeconds(clockid_t clock)
{
    timespec t{};
    if (clock_gettime(clock, &t) != 0)
        return 0;
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU time the calling thread has used, in seconds.
double threadCpuSeconds()
{
    return clockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

// CPU time of the whole process, every thread's, those that have ended too.
double processCpuSeconds()
{
    return clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

// CPU time of the children this process has waited for, in seconds.
double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QByteArray sha1(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
}

QString sizeName(qint64 size)
{
    return size >= kMB ? QStringLiteral("%1 MB").arg(size / kMB)
                       : QStringLiteral("%1 KB").arg(size / kKB);
}

// ------------------------------------------------------------------ the child

QStringList g_messages; // message boxes the window showed

// How long the window's event loop went without turning: the longest gap
// between two ticks of a 1 ms timer, less the timer's own interval.
class StallWatch
{
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }

    void start()
    {
        m_longest = {};
        m_last = Clock::now();
        m_timer.start();
    }

    // The longest stall since start(), in milliseconds, up to this moment.
    double stop()
    {
        tick();
        m_timer.stop();
        return std::max(0.0, 1000 * seconds(m_longest) - kTickMs);
    }

private:
    void tick()
    {
        const Clock::time_point now = Clock::now();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }

    static constexpr int kTickMs = 1;
    QTimer m_timer;
    Clock::time_point m_last;
    Clock::duration m_longest{};
};

// Drives finds through the window as a person would: the address typed into
// the address box (cmbURL), then Enter.
class Finder
{
public:
    explicit Finder(MainWindow &window)
        : m_window(window)
        , m_http(window.findChild<HttpClient *>(QStringLiteral("HTTP")))
        , m_address(window.findChild<QComboBox *>(QStringLiteral("cmbURL")))
        , m_report(window.findChild<TextBox *>(QStringLiteral("txtDocument")))
    {
        // Connected after the window's own handlers, so these run after them.
        QObject::connect(m_http, &HttpClient::DocOutput, m_http, [this](HttpDocOutput &doc) {
            if (doc.State() == HttpDocument::Data) {
                m_lastData = Clock::now();
                if (m_chunks++ == 0)
                    m_firstData = m_lastData;
            } else if (doc.State() == HttpDocument::End) {
                m_endHandled = Clock::now();
                m_sawEnd = true;
            }
        });
        QObject::connect(m_http, &HttpClient::StateChanged, m_http, [this](short state) {
            if (state == HttpClient::Disconnected && m_waiting) {
                m_end = Clock::now();
                m_closed = true;
                m_loop.quit();
            }
        });
    }

    struct Expected
    {
        qint64 linkFileSize = -1;
        QByteArray linkFileSha1;
        QByteArray reportSha1; // "big": the message for a big document
    };

    // One find of url. Returns the seconds it took, or a negative number when
    // it went wrong (problem() says how). The link file is checked and removed
    // afterwards, outside the time.
    double find(const QString &url, const Expected &expected)
    {
        m_sawEnd = false;
        m_closed = false;
        m_waiting = true;
        m_chunks = 0;
        const double mainCpuStart = threadCpuSeconds();
        const double processCpuStart = processCpuSeconds();
        m_stalls.start();
        const Clock::time_point start = Clock::now();
        m_firstData = m_lastData = m_endHandled = start;
        m_address->setEditText(url);
        QTest::keyClick(m_address->lineEdit(), Qt::Key_Return);
        if (!m_closed) {
            QTimer guard;
            guard.setSingleShot(true);
            QObject::connect(&guard, &QTimer::timeout, &m_loop, &QEventLoop::quit);
            guard.start(10 * 60 * 1000);
            m_loop.exec();
        }
        m_waiting = false;
        m_longestStallMs = m_stalls.stop();
        if (!m_closed)
            return fail(QStringLiteral("no end of the find within 10 minutes"));
        const double took = seconds(m_end - start);
        m_phases = {seconds(m_firstData - start), seconds(m_lastData - m_firstData),
                    seconds(m_endHandled - m_lastData), seconds(m_end - m_endHandled)};
        m_mainCpu = threadCpuSeconds() - mainCpuStart;
        m_processCpu = processCpuSeconds() - processCpuStart;
        // Queued work of the find (a message box, the view catching up with the text).
        QCoreApplication::processEvents();

        if (!m_sawEnd)
            return fail(QStringLiteral("the connection closed without the end of the document: ")
                        + m_http->StateString());
        if (!g_messages.isEmpty())
            return fail(QStringLiteral("message box: ") + g_messages.join(QLatin1String(" | ")));
        if (!checkAndRemoveLinkFile(expected))
            return -1;
        return took;
    }

    QString problem() const { return m_problem; }

    // Where the last find's time went, in seconds: until the first chunk was
    // handled, until the last one was, the end of the document (the counter, the
    // link file, the report), and from there until the connection's close.
    struct Phases
    {
        double untilFirstChunk = 0;
        double chunks = 0;
        double endOfDocument = 0;
        double untilClose = 0;
    };
    Phases phases() const { return m_phases; }
    // CPU time of the last find on the window's thread and on all threads.
    double mainCpu() const { return m_mainCpu; }
    double processCpu() const { return m_processCpu; }
    // The longest the window's event loop did not turn during the last find, ms.
    double longestStallMs() const { return m_longestStallMs; }
    int chunks() const { return m_chunks; }

private:
    double fail(const QString &problem)
    {
        m_problem = problem;
        return -1;
    }

    bool checkAndRemoveLinkFile(const Expected &expected)
    {
        const QString folder = m_window.programFolder();
        const QStringList names = QDir(folder).entryList({QStringLiteral("*qvn.htm")}, QDir::Files);
        if (names.size() != 1) {
            fail(QStringLiteral("%1 link files in the program folder").arg(names.size()));
            return false;
        }
        const QString path = folderfiles::linkFilePath(folder, names[0].chopped(7).toInt());
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("cannot read the link file ") + path);
            return false;
        }
        const QByteArray records = file.readAll();
        file.close();
        QFile::remove(path);
        if (records.size() != expected.linkFileSize || sha1(records) != expected.linkFileSha1) {
            fail(QStringLiteral("link file of %1 bytes, not the %2 expected")
                     .arg(records.size())
                     .arg(expected.linkFileSize));
            return false;
        }
        const QByteArray report = m_report->text();
        const bool reportRight = expected.reportSha1 == "big"
                                     ? report == tooBigMessage(text::fromDisplay(path))
                                     : sha1(report) == expected.reportSha1;
        if (!reportRight) {
            fail(QStringLiteral("the report box holds another text: ")
                 + QString::fromLatin1(report.left(200)));
            return false;
        }
        return true;
    }

    MainWindow &m_window;
    HttpClient *m_http;
    QComboBox *m_address;
    TextBox *m_report;
    QEventLoop m_loop;
    bool m_waiting = false;
    bool m_closed = false;
    bool m_sawEnd = false;
    Clock::time_point m_end;
    Clock::time_point m_firstData;
    Clock::time_point m_lastData;
    Clock::time_point m_endHandled;
    int m_chunks = 0;
    Phases m_phases;
    StallWatch m_stalls;
    double m_mainCpu = 0;
    double m_processCpu = 0;
    double m_longestStallMs = 0;
    QString m_problem;
};

void printJson(const QJsonObject &object)
{
    std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

int childFailed(const QString &problem)
{
    printJson({{"ok", false}, {"problem", problem}});
    return 1;
}

// Takes the hyperlinks of a scan as a find's link file does, streamed and not
// kept, and counts what that file would hold.
class CountingSink final : public HyperlinkSink
{
public:
    void linkBegun() override
    {
        ++m_links;
        m_recordBytes += 4; // CR LF before and after
    }
    void linkContinues(QByteArrayView more) override { m_recordBytes += more.size(); }
    void reset() { m_links = m_recordBytes = 0; }

    qint64 links() const { return m_links; }
    qint64 recordBytes() const { return m_recordBytes; }

private:
    qint64 m_links = 0;
    qint64 m_recordBytes = 0;
};

// --child=receive: --repeats downloads of url by the HTTP component alone, in
// a window-less process, every chunk taken and dropped: what the network
// stack costs before the program does anything with the bytes. With scan,
// every chunk is scanned as a find scans it, its hyperlinks streamed to a sink,
// before it is dropped.
int runReceiveChild(const QString &url, int repeats, bool scan)
{
    HttpClient client;
    HyperlinkScanner scanner;
    CountingSink sink;
    scanner.setSink(&sink);
    QEventLoop loop;
    bool complete = false;
    qint64 received = 0;
    QObject::connect(&client, &HttpClient::DocOutput, &client, [&](HttpDocOutput &doc) {
        QByteArray chunk;
        if (doc.State() == HttpDocument::Data) {
            doc.GetData(chunk);
            received += chunk.size();
            if (scan)
                scanner.feed(chunk);
        } else if (doc.State() == HttpDocument::End) {
            if (scan)
                scanner.finish();
            complete = true;
        }
    });
    QObject::connect(&client, &HttpClient::StateChanged, &client, [&](short state) {
        if (state == HttpClient::Disconnected)
            loop.quit();
    });
    QJsonArray times;
    std::vector<double> all, cpu;
    for (int i = 0; i <= repeats; ++i) { // the first one warms up
        complete = false;
        received = 0;
        scanner.reset();
        sink.reset();
        const double cpuStart = processCpuSeconds();
        const Clock::time_point start = Clock::now();
        client.GetDoc(url);
        loop.exec();
        const double took = seconds(Clock::now() - start);
        if (!complete)
            return childFailed(QStringLiteral("download ended early: ") + client.StateString());
        if (i == 0)
            continue;
        times.append(rounded(took));
        all.push_back(took);
        cpu.push_back(processCpuSeconds() - cpuStart);
    }
    printJson({{"ok", true},
               {"seconds", times},
               {"median_seconds", median(all)},
               {"bytes", received},
               {"links", sink.links()},
               {"link_file_bytes", sink.recordBytes()},
               {"cpu_s", median(cpu)}});
    return 0;
}

// --child=find: a warm-up find of a small page, then --repeats finds of --url.
// --child=soak: a first find of --url, then --repeats more in a row.
int runChild(const QCommandLineParser &options)
{
    const QString mode = options.value(QStringLiteral("child"));
    const QString url = options.value(QStringLiteral("url"));
    const int repeats = options.value(QStringLiteral("repeats")).toInt();
    Finder::Expected expected;
    expected.linkFileSize = options.value(QStringLiteral("links-size")).toLongLong();
    expected.linkFileSha1 = options.value(QStringLiteral("links-sha1")).toLatin1();
    expected.reportSha1 = options.value(QStringLiteral("report-sha1")).toLatin1();
    Finder::Expected warmExpected;
    warmExpected.linkFileSize = options.value(QStringLiteral("warm-links-size")).toLongLong();
    warmExpected.linkFileSha1 = options.value(QStringLiteral("warm-links-sha1")).toLatin1();
    warmExpected.reportSha1 = options.value(QStringLiteral("warm-report-sha1")).toLatin1();

    if (mode == QLatin1String("receive") || mode == QLatin1String("receive-scan"))
        return runReceiveChild(url, repeats, mode == QLatin1String("receive-scan"));

    msgbox::setResponder([](const msgbox::Request &request) {
        g_messages << request.prompt;
        return int(msgbox::Ok);
    });
    QTemporaryDir folder;
    if (!folder.isValid())
        return childFailed(QStringLiteral("no temporary program folder"));
    MainWindow window(folder.path());
    window.show();
    QCoreApplication::processEvents();
    Finder finder(window);

    if (mode == QLatin1String("find")) {
        if (finder.find(options.value(QStringLiteral("warm-url")), warmExpected) < 0)
            return childFailed(QStringLiteral("warm-up find: ") + finder.problem());
        const qint64 rssBefore = statusKb("VmRSS");
        const qint64 hwmBefore = statusKb("VmHWM");
        QJsonArray times;
        std::vector<double> all;
        std::vector<double> phases[4];
        std::vector<double> mainCpu, processCpu;
        double longestStallMs = 0;
        for (int i = 0; i < repeats; ++i) {
            const double took = finder.find(url, expected);
            if (took < 0)
                return childFailed(finder.problem());
            times.append(rounded(took));
            all.push_back(took);
            const Finder::Phases p = finder.phases();
            phases[0].push_back(p.untilFirstChunk);
            phases[1].push_back(p.chunks);
            phases[2].push_back(p.endOfDocument);
            phases[3].push_back(p.untilClose);
            mainCpu.push_back(finder.mainCpu());
            processCpu.push_back(finder.processCpu());
            longestStallMs = std::max(longestStallMs, finder.longestStallMs());
        }
        printJson({{"ok", true},
                   {"seconds", times},
                   {"median_seconds", median(all)},
                   {"chunks", finder.chunks()},
                   {"phase_until_first_chunk_s", median(phases[0])},
                   {"phase_chunks_s", median(phases[1])},
                   {"phase_end_of_document_s", median(phases[2])},
                   {"phase_until_close_s", median(phases[3])},
                   {"cpu_main_s", median(mainCpu)},
                   {"cpu_process_s", median(processCpu)},
                   {"longest_stall_ms", longestStallMs},
                   {"rss_before_kb", rssBefore},
                   {"hwm_before_kb", hwmBefore},
                   {"hwm_kb", statusKb("VmHWM")}});
        return 0;
    }

    if (mode == QLatin1String("soak")) {
        if (finder.find(url, expected) < 0)
            return childFailed(QStringLiteral("first find: ") + finder.problem());
        // Qt's painting hands work to the global thread pool, whose threads
        // (an event descriptor each) stay for 30 s after their last task, up to
        // one per core. The run starts with none, and at its end the count is
        // taken with them and again once they are gone: the second is what the
        // finds themselves left open.
        QThreadPool::globalInstance()->waitForDone();
        const qint64 rssStart = statusKb("VmRSS");
        const int fdsStart = openFileDescriptors();
        const QStringList targetsStart = fileDescriptorTargets();
        const QStringList threadsStart = threadNames();
        QJsonArray rssEvery100;
        QJsonArray fdsEvery100;
        std::vector<double> all;
        for (int i = 1; i <= repeats; ++i) {
            const double took = finder.find(url, expected);
            if (took < 0)
                return childFailed(QStringLiteral("find %1: ").arg(i) + finder.problem());
            all.push_back(took);
            if (i % 100 == 0) {
                rssEvery100.append(statusKb("VmRSS"));
                fdsEvery100.append(openFileDescriptors());
            }
        }
        QCoreApplication::processEvents();
        // Named, so that a growing count shows what kind of descriptor piles up.
        QJsonArray fdsAdded;
        for (const QString &target : fileDescriptorTargets()) {
            if (!targetsStart.contains(target))
                fdsAdded.append(target);
        }
        const int fdsEnd = openFileDescriptors();
        const qint64 rssEnd = statusKb("VmRSS");
        const QStringList threadsEnd = threadNames();
        QThreadPool::globalInstance()->waitForDone();
        // Every find's draft becomes its link file or goes: none may pile up.
        const qsizetype draftsLeft =
            QDir(folder.path())
                .entryList({QStringLiteral(".quorvane-*.part")}, QDir::Files | QDir::Hidden)
                .size();
        printJson({{"ok", true},
                   {"finds", repeats},
                   {"drafts_left", draftsLeft},
                   {"fds_added", fdsAdded},
                   {"threads_start", QJsonArray::fromStringList(threadsStart)},
                   {"threads_end", QJsonArray::fromStringList(threadsEnd)},
                   {"fds_after_pool_released", openFileDescriptors()},
                   {"threads_after_pool_released", int(threadNames().size())},
                   {"median_seconds", median(all)},
                   {"rss_start_kb", rssStart},
                   {"rss_end_kb", rssEnd},
                   {"rss_kb_every_100", rssEvery100},
                   {"fds_start", fdsStart},
                   {"fds_end", fdsEnd},
                   {"fds_every_100", fdsEvery100},
                   {"hwm_kb", statusKb("VmHWM")}});
        return 0;
    }
    return childFailed(QStringLiteral("unknown child mode ") + mode);
}

// ------------------------------------------------------------------ the parent

// A generated page below nginx's document root, with what a find of it must give.
struct Page
{
    Page(const QString &fileName, qint64 bytes)
        : name(fileName)
        , size(bytes)
    {
    }

    QString name;
    qint64 size = 0;
    QString path;
    QString url;
    qint64 links = 0;
    qint64 linkFileSize = 0;
    QByteArray linkFileSha1;
    QByteArray reportSha1;    // fetched from url
    QByteArray tlsReportSha1; // fetched over HTTPS
};

bool preparePage(Page &page, const NginxFixture &nginx)
{
    page.path = QDir(nginx.documentRoot()).filePath(page.name);
    page.url = nginx.url(QLatin1Char('/') + page.name);
    if (!benchdocument::write(page.path, page.size))
        return false;
    // The tests' reference scan of the file gives what the link file and the
    // report box must hold.
    QFile file(page.path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> links = referencescan::links(file.readAll());
    const QByteArray records = referencescan::linkFileRecords(links);
    page.links = links.size();
    page.linkFileSize = records.size();
    page.linkFileSha1 = sha1(records);
    // The report names the address it was fetched from.
    auto reportSha1 = [&](const QString &url) {
        return isTooBigForReport(page.size)
                   ? QByteArray("big")
                   : sha1(composeReport(url.toLatin1(), referencescan::reportLines(links)));
    };
    page.reportSha1 = reportSha1(page.url);
    page.tlsReportSha1 = reportSha1(nginx.tlsUrl(QLatin1Char('/') + page.name));
    return true;
}

QStringList expectArguments(const Page &page, bool tls, const QString &prefix = QString())
{
    return {QStringLiteral("--%1links-size=%2").arg(prefix).arg(page.linkFileSize),
            QStringLiteral("--%1links-sha1=%2").arg(prefix, QString::fromLatin1(page.linkFileSha1)),
            QStringLiteral("--%1report-sha1=%2")
                .arg(prefix, QString::fromLatin1(tls ? page.tlsReportSha1 : page.reportSha1))};
}

// Runs this program as a child and returns its JSON line. The child trusts the
// test authority in authorityFile, by the variable that curl and OpenSSL read.
QJsonObject runChildProcess(const QStringList &arguments, const QString &authorityFile)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("SSL_CERT_FILE"), authorityFile);
    child.setProcessEnvironment(environment);
    // A profiler, for instance, may run each child: QUORVANE_BENCH_WRAP="perf record -g --".
    QStringList command =
        QString::fromLocal8Bit(qgetenv("QUORVANE_BENCH_WRAP")).split(u' ', Qt::SkipEmptyParts);
    command << QCoreApplication::applicationFilePath() << arguments;
    child.start(command.takeFirst(), command);
    if (!child.waitForFinished(30 * 60 * 1000)) {
        child.kill();
        child.waitForFinished();
        return {{"ok", false}, {"problem", "the child did not end"}};
    }
    QJsonObject result;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith('{'))
            result = QJsonDocument::fromJson(line).object();
    }
    if (result.isEmpty()) {
        result = {{"ok", false},
                  {"problem", QStringLiteral("child ended with %1: %2")
                                  .arg(child.exitCode())
                                  .arg(QString::fromLocal8Bit(child.readAllStandardError()))}};
    }
    return result;
}

// Wall time of one command, from its start to its end; negative when it fails.
double timeCommand(const QString &program, const QStringList &arguments,
                   const QString &outputFile = QString())
{
    QProcess process;
    process.setStandardOutputFile(outputFile.isEmpty() ? QProcess::nullDevice() : outputFile);
    process.setStandardErrorFile(QProcess::nullDevice());
    return benchstats::timeProcess(process, program, arguments);
}

qint64 countLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    qint64 lines = 0;
    while (!file.atEnd())
        lines += file.read(4 * kMB).count('\n');
    return lines;
}

const char *const kPhaseKeys[4] = {"phase_until_first_chunk_s", "phase_chunks_s",
                                   "phase_end_of_document_s", "phase_until_close_s"};

// The figures of one page size, one entry per round.
struct Series
{
    std::vector<double> find;       // seconds of a find (the child's median of its repeats)
    std::vector<double> curl;       // curl -s -o /dev/null
    std::vector<double> pipeline;   // curl -s | rg -o -i ... > file
    std::vector<double> rg;         // rg -o -i ... file > file
    std::vector<double> hwmKb;      // the find child's peak resident memory
    std::vector<double> baseKb;     // its peak before the measured finds
    std::vector<double> phases[4];  // the find's phases, as the child's Finder::Phases
    std::vector<double> cpuMain;    // CPU of a find on the window's thread
    std::vector<double> cpuFind;    // and on all its threads (the scan's among them)
    std::vector<double> stallMs;    // the longest the window's event loop did not turn
    std::vector<double> cpuCurl;    // CPU of curl -o /dev/null
    std::vector<double> command;    // a whole quorvane --find process
    std::vector<double> cpuCommand; // and its CPU
    std::vector<double> receive;    // the HTTP component alone, the bytes dropped
    std::vector<double> cpuReceive; // its CPU
    std::vector<double> receiveToCurl;
    std::vector<double> receiveScan; // the same with every chunk scanned
    std::vector<double> receiveScanToCurl;
    int chunks = 0;
    std::vector<double> findToCurl;
    std::vector<double> commandToCurl;
    std::vector<double> cpuFindToCurl;
    std::vector<double> cpuCommandToCurl;
    std::vector<double> findToPipeline;
    qint64 rgValues = 0;

    // The ratios of one round, once each of its steps is in.
    void addRatios()
    {
        const size_t r = find.size() - 1;
        findToCurl.push_back(find[r] / curl[r]);
        commandToCurl.push_back(command[r] / curl[r]);
        cpuFindToCurl.push_back(cpuFind[r] / cpuCurl[r]);
        cpuCommandToCurl.push_back(cpuCommand[r] / cpuCurl[r]);
        receiveToCurl.push_back(receive[r] / curl[r]);
    }
};

// The median of a figure's rounds and the least and most of them.
struct Spread
{
    double median = 0;
    double least = 0;
    double most = 0;
};

Spread spreadOf(const std::vector<double> &values)
{
    if (values.empty())
        return {};
    const auto [least, most] = std::minmax_element(values.begin(), values.end());
    return {median(values), *least, *most};
}

QJsonObject spreadJson(const std::vector<double> &values)
{
    const Spread spread = spreadOf(values);
    return {{"median", rounded(spread.median)},
            {"min", rounded(spread.least)},
            {"max", rounded(spread.most)},
            {"rounds", int(values.size())}};
}

QJsonArray jsonArray(const std::vector<double> &values)
{
    QJsonArray array;
    for (double v : values)
        array.append(rounded(v));
    return array;
}

struct Options
{
    int rounds = 15;
    int soakFinds = 1000;
    std::vector<qint64> sizes{64 * kKB, 4 * kMB, 64 * kMB, 400 * kMB};
    QJsonObject scan;
    bool haveScan = false;
    QJsonObject landed; // an earlier engine's figures, from --landed
    bool haveLanded = false;
};

// One line of progress on standard error: "find_bench: what".
void showProgress(const QString &what)
{
    std::fprintf(stderr, "find_bench: %s\n", qPrintable(what));
    std::fflush(stderr);
}

// Finds and downloads of a page in one child process: enough of a small page
// for a steady median, one of a big one.
int repeatsFor(const Page &page)
{
    return int(std::clamp<qint64>(256 * kMB / page.size, 1, 15));
}

// What the steps of a round share: the server, the warm-up page, the outputs
// and the program folder of the --find processes.
struct Bench
{
    const NginxFixture &nginx;
    const Page &warm;
    QString pipeOut;
    QString rgOut;
    QString commandFolder;
};

// Finds of url (the page, maybe over HTTPS) in a fresh window after a warm-up
// find of the small page by the same scheme. Returns the median seconds,
// negative when a find failed.
double findStep(const Bench &bench, const Page &page, const QString &url, Series &s)
{
    const bool tls = url.startsWith(QLatin1String("https:"));
    const QString warmUrl = tls ? bench.nginx.tlsUrl(QLatin1Char('/') + bench.warm.name)
                                : bench.warm.url;
    const QJsonObject r = runChildProcess(
        QStringList{QStringLiteral("--child=find"), "--url=" + url, "--warm-url=" + warmUrl,
                    QStringLiteral("--repeats=%1").arg(repeatsFor(page))}
            + expectArguments(page, tls)
            + expectArguments(bench.warm, tls, QStringLiteral("warm-")),
        bench.nginx.authorityFile());
    if (!r.value("ok").toBool()) {
        std::fprintf(stderr, "find_bench: find of %s failed: %s\n", qPrintable(url),
                     qPrintable(r.value("problem").toString()));
        return -1;
    }
    s.hwmKb.push_back(r.value("hwm_kb").toDouble());
    s.baseKb.push_back(r.value("hwm_before_kb").toDouble());
    s.chunks = r.value("chunks").toInt();
    for (int k = 0; k < 4; ++k)
        s.phases[k].push_back(r.value(QLatin1String(kPhaseKeys[k])).toDouble());
    s.cpuMain.push_back(r.value("cpu_main_s").toDouble());
    s.cpuFind.push_back(r.value("cpu_process_s").toDouble());
    s.stallMs.push_back(r.value("longest_stall_ms").toDouble());
    return r.value("median_seconds").toDouble();
}

// One whole quorvane --find process for url, timed as curl is, in a program
// folder of its own; its CPU goes to s. The link file it wrote must hold the
// page's records; it is checked and removed afterwards, outside the time.
// Negative when the find failed.
double commandStep(const Bench &bench, const Page &page, const QString &url, Series &s)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SSL_CERT_FILE"), bench.nginx.authorityFile());
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    QStringList command =
        QString::fromLocal8Bit(qgetenv("QUORVANE_BENCH_WRAP")).split(u' ', Qt::SkipEmptyParts);
    command << QStringLiteral(QUORVANE_PROGRAM) << QStringLiteral("--folder") << bench.commandFolder
            << QStringLiteral("--find") << url;
    const double cpuBefore = childrenCpuSeconds();
    const double took = benchstats::timeProcess(process, command.takeFirst(), command);
    s.cpuCommand.push_back(childrenCpuSeconds() - cpuBefore);
    const QByteArray errors = process.readAllStandardError();
    if (took < 0) {
        std::fprintf(stderr, "find_bench: quorvane --find %s failed (%d): %s\n", qPrintable(url),
                     process.exitCode(), errors.constData());
        return -1;
    }
    const QDir folder(bench.commandFolder);
    const QStringList names = folder.entryList({QStringLiteral("*qvn.htm")}, QDir::Files);
    QFile file(names.size() == 1 ? folder.filePath(names[0]) : QString());
    const QByteArray records = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    for (const QString &name : names)
        QFile::remove(folder.filePath(name));
    if (names.size() != 1) {
        std::fprintf(stderr, "find_bench: quorvane --find %s left %d link files, not one\n",
                     qPrintable(url), int(names.size()));
        return -1;
    }
    if (records.size() != page.linkFileSize || sha1(records) != page.linkFileSha1) {
        std::fprintf(stderr,
                     "find_bench: quorvane --find %s wrote %lld bytes of records, "
                     "not the %lld expected\n",
                     qPrintable(url), static_cast<long long>(records.size()),
                     static_cast<long long>(page.linkFileSize));
        return -1;
    }
    return took;
}

// One whole curl -o /dev/null process for url, trusting the test authority for
// HTTPS; its CPU time goes to s. Negative when curl failed.
double curlStep(const Bench &bench, const QString &url, Series &s)
{
    QStringList arguments{QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                          url};
    if (url.startsWith(QLatin1String("https:")))
        arguments =
            QStringList{QStringLiteral("--cacert"), bench.nginx.authorityFile()} + arguments;
    const double cpuBefore = childrenCpuSeconds();
    const double took = timeCommand(QStringLiteral("curl"), arguments);
    s.cpuCurl.push_back(childrenCpuSeconds() - cpuBefore);
    return took;
}

// Downloads of url by the HTTP component alone, dropped or scanned (the
// scanned ones must stream the page's hyperlinks whole). Returns the median
// seconds, negative when a download failed.
double receiveStep(const Bench &bench, const Page &page, const QString &url, bool scan, Series &s)
{
    const QJsonObject r = runChildProcess(
        {scan ? QStringLiteral("--child=receive-scan") : QStringLiteral("--child=receive"),
         "--url=" + url, QStringLiteral("--repeats=%1").arg(repeatsFor(page))},
        bench.nginx.authorityFile());
    QString problem;
    if (!r.value("ok").toBool())
        problem = r.value("problem").toString();
    else if (r.value("bytes").toInteger() != page.size)
        problem = QStringLiteral("%1 bytes arrived").arg(r.value("bytes").toInteger());
    else if (scan
             && (r.value("links").toInteger() != page.links
                 || r.value("link_file_bytes").toInteger() != page.linkFileSize))
        problem = QStringLiteral("the sink took %1 hyperlinks, not %2")
                      .arg(r.value("links").toInteger())
                      .arg(page.links);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "find_bench: download of %s failed: %s\n", qPrintable(url),
                     qPrintable(problem));
        return -1;
    }
    if (!scan)
        s.cpuReceive.push_back(r.value("cpu_s").toDouble());
    return r.value("median_seconds").toDouble();
}

int runBenchmark(const Options &options)
{
    QTemporaryDir outputs;
    NginxFixture nginx;
    if (!outputs.isValid() || !nginx.start()) {
        std::fprintf(stderr, "find_bench: cannot start: %s\n", qPrintable(nginx.error()));
        return 2;
    }

    Page warm(QStringLiteral("warm.html"), 2 * kKB);
    Page soak(QStringLiteral("soak.html"), 20 * kKB);
    std::vector<Page> pages;
    for (qint64 size : options.sizes)
        pages.emplace_back(QStringLiteral("page-%1.html").arg(size), size);
    for (Page *page : {&warm, &soak}) {
        if (!preparePage(*page, nginx)) {
            std::fprintf(stderr, "find_bench: cannot write %s\n", qPrintable(page->path));
            return 2;
        }
    }
    for (Page &page : pages) {
        showProgress(QStringLiteral("generating the page of ") + sizeName(page.size));
        if (!preparePage(page, nginx)) {
            std::fprintf(stderr, "find_bench: cannot write %s\n", qPrintable(page.path));
            return 2;
        }
    }

    // Each round takes every size once, each tool once per size, in an order
    // that turns from round to round, so that a noisy moment hits all alike.
    // The 400 MB page over HTTPS closes each round.
    std::vector<Series> series(pages.size());
    Series tls;
    const Page *tlsPage = nullptr;
    for (const Page &page : pages) {
        if (page.size == 400 * kMB)
            tlsPage = &page;
    }
    const QString tlsUrl = tlsPage ? nginx.tlsUrl(QLatin1Char('/') + tlsPage->name) : QString();
    const QString commandFolder = outputs.filePath(QStringLiteral("program"));
    if (!QDir().mkpath(commandFolder)) {
        std::fprintf(stderr, "find_bench: cannot make %s\n", qPrintable(commandFolder));
        return 2;
    }
    const Bench bench{nginx, warm, outputs.filePath(QStringLiteral("pipeline-values.txt")),
                      outputs.filePath(QStringLiteral("rg-values.txt")), commandFolder};
    for (int round = 0; round < options.rounds && !g_interrupted; ++round) {
        showProgress(QStringLiteral("round %1 of %2").arg(round + 1).arg(options.rounds));
        for (size_t p = 0; p < pages.size() && !g_interrupted; ++p) {
            const Page &page = pages[p];
            Series &s = series[p];
            double find = -1, curl = -1, pipeline = -1, rg = -1, receive = -1, receiveScan = -1,
                   command = -1;
            for (int step = 0; step < 7; ++step) {
                switch ((step + round) % 7) {
                case 0:
                    if ((find = findStep(bench, page, page.url, s)) < 0)
                        return 3;
                    break;
                case 1:
                    curl = curlStep(bench, page.url, s);
                    break;
                case 2:
                    pipeline = timeCommand(
                        QStringLiteral("bash"),
                        {QStringLiteral("-c"),
                         QStringLiteral(
                             R"(set -o pipefail; curl -s "$1" | rg -o -i -e "$2" > "$3")"),
                         QStringLiteral("find_bench"), page.url, kRgPattern, bench.pipeOut});
                    break;
                case 3:
                    rg = timeCommand(QStringLiteral("rg"),
                                     {QStringLiteral("-o"), QStringLiteral("-i"),
                                      QStringLiteral("-e"), kRgPattern, page.path},
                                     bench.rgOut);
                    break;
                case 4:
                    if ((receive = receiveStep(bench, page, page.url, false, s)) < 0)
                        return 3;
                    break;
                case 5:
                    if ((receiveScan = receiveStep(bench, page, page.url, true, s)) < 0)
                        return 3;
                    break;
                case 6:
                    if ((command = commandStep(bench, page, page.url, s)) < 0)
                        return 3;
                    break;
                }
            }
            if (curl < 0 || pipeline < 0 || rg < 0) {
                std::fprintf(stderr, "find_bench: curl or rg failed on %s\n", qPrintable(page.url));
                return 3;
            }
            if (round == 0)
                s.rgValues = countLines(bench.pipeOut);
            s.find.push_back(find);
            s.curl.push_back(curl);
            s.command.push_back(command);
            s.pipeline.push_back(pipeline);
            s.rg.push_back(rg);
            s.receive.push_back(receive);
            s.addRatios();
            s.receiveScan.push_back(receiveScan);
            s.receiveScanToCurl.push_back(receiveScan / curl);
            s.findToPipeline.push_back(find / pipeline);
        }
        if (!tlsPage || g_interrupted)
            continue;
        double find = -1, curl = -1, receive = -1, command = -1;
        for (int step = 0; step < 4; ++step) {
            switch ((step + round) % 4) {
            case 0:
                if ((find = findStep(bench, *tlsPage, tlsUrl, tls)) < 0)
                    return 3;
                break;
            case 1:
                if ((curl = curlStep(bench, tlsUrl, tls)) < 0) {
                    std::fprintf(stderr, "find_bench: curl failed on %s\n", qPrintable(tlsUrl));
                    return 3;
                }
                break;
            case 2:
                if ((receive = receiveStep(bench, *tlsPage, tlsUrl, false, tls)) < 0)
                    return 3;
                break;
            case 3:
                if ((command = commandStep(bench, *tlsPage, tlsUrl, tls)) < 0)
                    return 3;
                break;
            }
        }
        tls.find.push_back(find);
        tls.curl.push_back(curl);
        tls.command.push_back(command);
        tls.receive.push_back(receive);
        tls.addRatios();
    }
    if (g_interrupted)
        return 130;

    showProgress(QStringLiteral("%1 finds of a %2 page in one process")
                     .arg(options.soakFinds)
                     .arg(sizeName(soak.size)));
    const QJsonObject soakResult =
        runChildProcess(QStringList{QStringLiteral("--child=soak"), "--url=" + soak.url,
                                    QStringLiteral("--repeats=%1").arg(options.soakFinds)}
                            + expectArguments(soak, false),
                        nginx.authorityFile());
    if (!soakResult.value("ok").toBool()) {
        std::fprintf(stderr, "find_bench: soak failed: %s\n",
                     qPrintable(soakResult.value("problem").toString()));
        return 3;
    }

    // ---- figures
    auto perMB = [&](size_t p, size_t round) {
        return series[p].find[round] / (double(pages[p].size) / kMB);
    };
    auto indexOf = [&](qint64 size) -> int {
        for (size_t p = 0; p < pages.size(); ++p) {
            if (pages[p].size == size)
                return int(p);
        }
        return -1;
    };
    const int at4 = indexOf(4 * kMB);
    const int at400 = indexOf(400 * kMB);
    std::vector<double> growth;
    if (at4 >= 0 && at400 >= 0) {
        for (size_t r = 0; r < series[size_t(at400)].find.size(); ++r)
            growth.push_back(perMB(size_t(at400), r) / perMB(size_t(at4), r));
    }

    const double soakRssGrowthMB =
        (soakResult.value("rss_end_kb").toDouble() - soakResult.value("rss_start_kb").toDouble())
        / 1024.0;
    // The target counts what the finds leave open; the idle threads Qt's
    // painting keeps in its pool (at most one per core, gone after 30 s) are
    // shown beside it.
    const int soakFdGrowthWithPool =
        soakResult.value("fds_end").toInt() - soakResult.value("fds_start").toInt();
    const int soakFdGrowth =
        soakResult.value("fds_after_pool_released").toInt() - soakResult.value("fds_start").toInt();

    // The scan benchmark's 64 MB figures.
    double scanGBps = 0, scanToPlain = 0;
    std::vector<double> scanBySize(pages.size(), 0);
    if (options.haveScan) {
        for (const QJsonValue v : options.scan.value("results").toArray()) {
            const QJsonObject r = v.toObject();
            const qint64 size = r.value("size_bytes").toInteger();
            if (size == 64 * kMB) {
                scanGBps = r.value("scan_gbps").toDouble();
                scanToPlain = r.value("ratio_scan_to_plain").toDouble();
            }
            if (const int p = indexOf(size); p >= 0)
                scanBySize[size_t(p)] = r.value("scan_gbps").toDouble();
        }
    }

    // ---- table
    std::printf(
        "\nWhole finds through the main window against nginx on 127.0.0.1, median of %d "
        "rounds\n(1 MB = 2^20 bytes; curl and rg timed from their start to their end, "
        "the find from Enter in the address box to the close after the end of the document)\n\n",
        options.rounds);
    std::printf("%-7s %7s %9s %9s %9s %8s %8s %9s %9s %9s %8s\n", "size", "links", "find s",
                "curl s", "pipe s", "find/", "find/", "find", "peak RSS", "peak/", "rg alone");
    std::printf("%-7s %7s %9s %9s %9s %8s %8s %9s %9s %9s %8s\n", "", "", "", "-o null", "curl|rg",
                "curl", "pipe", "ms/MB", "MB", "size", "GB/s");
    for (size_t p = 0; p < pages.size(); ++p) {
        const Series &s = series[p];
        const double mb = double(pages[p].size) / kMB;
        std::printf("%-7s %7lld %9.4f %9.4f %9.4f %8.2f %8.2f %9.3f %9.1f %9.2f %8.2f\n",
                    qPrintable(sizeName(pages[p].size)), static_cast<long long>(pages[p].links),
                    median(s.find), median(s.curl), median(s.pipeline), median(s.findToCurl),
                    median(s.findToPipeline), 1000 * median(s.find) / mb, median(s.hwmKb) / 1024,
                    median(s.hwmKb) * 1024 / pages[p].size, pages[p].size / 1e9 / median(s.rg));
    }
    std::printf("\nWhere a find's time goes, ms (median of the rounds)\n\n");
    std::printf("%-7s %7s %13s %10s %11s %9s %10s %10s %9s %9s\n", "size", "chunks", "to 1st chunk",
                "chunks", "end of doc", "to close", "CPU main", "CPU all", "CPU curl", "stall");
    for (size_t p = 0; p < pages.size(); ++p) {
        const Series &s = series[p];
        std::printf("%-7s %7d %13.3f %10.3f %11.3f %9.3f %10.1f %10.1f %9.1f %9.1f\n",
                    qPrintable(sizeName(pages[p].size)), s.chunks, 1000 * median(s.phases[0]),
                    1000 * median(s.phases[1]), 1000 * median(s.phases[2]),
                    1000 * median(s.phases[3]), 1000 * median(s.cpuMain), 1000 * median(s.cpuFind),
                    1000 * median(s.cpuCurl), median(s.stallMs));
    }
    std::printf("(CPU main: the window's thread; CPU all: every thread of the find, the scan's "
                "among them;\n CPU curl: the whole curl -o /dev/null; stall: the longest the "
                "window's event loop did not turn)\n");
    std::printf("\nWhole quorvane --find processes against curl -o /dev/null, median of %d "
                "rounds\n\n",
                options.rounds);
    std::printf("%-7s %10s %9s %10s %13s %9s %10s\n", "size", "--find s", "curl s", "find/curl",
                "CPU --find ms", "CPU curl", "CPU ratio");
    for (size_t p = 0; p < pages.size(); ++p) {
        const Series &s = series[p];
        std::printf("%-7s %10.4f %9.4f %10.2f %13.1f %9.1f %10.2f\n",
                    qPrintable(sizeName(pages[p].size)), median(s.command), median(s.curl),
                    median(s.commandToCurl), 1000 * median(s.cpuCommand), 1000 * median(s.cpuCurl),
                    median(s.cpuCommandToCurl));
    }
    std::printf("\nThe HTTP component alone, every chunk dropped (no window or file), "
                "and the same with every chunk scanned:\nthe floor under a find\n\n");
    std::printf("%-7s %10s %10s %13s %13s %8s %13s\n", "size", "receive s", "curl s",
                "receive/curl", "CPU ms", "+scan s", "+scan/curl");
    for (size_t p = 0; p < pages.size(); ++p) {
        const Series &s = series[p];
        std::printf("%-7s %10.4f %10.4f %13.2f %13.1f %8.4f %13.2f\n",
                    qPrintable(sizeName(pages[p].size)), median(s.receive), median(s.curl),
                    median(s.receiveToCurl), 1000 * median(s.cpuReceive), median(s.receiveScan),
                    median(s.receiveScanToCurl));
    }
    std::printf("\npeak RSS of a fresh process before its measured finds: %.1f MB\n",
                median(series[0].baseKb) / 1024);
    std::printf("%d finds of a %s page in one process: median %.2f ms per find, resident memory "
                "%+.2f MB (%.1f to %.1f MB)\n",
                soakResult.value("finds").toInt(), qPrintable(sizeName(soak.size)),
                1000 * soakResult.value("median_seconds").toDouble(), soakRssGrowthMB,
                soakResult.value("rss_start_kb").toDouble() / 1024,
                soakResult.value("rss_end_kb").toDouble() / 1024);
    std::printf("  open file descriptors: %d at the start, %d at the end with Qt's idle painting "
                "threads (%+d),\n  %d once those have gone (%+d)\n",
                soakResult.value("fds_start").toInt(), soakResult.value("fds_end").toInt(),
                soakFdGrowthWithPool, soakResult.value("fds_after_pool_released").toInt(),
                soakFdGrowth);

    const bool haveTls = !tls.find.empty();
    if (haveTls) {
        std::printf("\nThe 400 MB page over HTTPS (nginx, a certificate of the test authority; "
                    "curl --cacert), median of %d rounds\n\n",
                    options.rounds);
        std::printf("%-7s %9s %9s %10s %10s %10s %10s %13s %10s %10s %9s %9s %9s\n", "size",
                    "find s", "--find s", "curl s", "find/curl", "--find/", "receive s",
                    "receive/curl", "CPU main", "CPU all", "CPU curl", "peak RSS", "stall");
        std::printf("%-7s %9.4f %9.4f %10.4f %10.2f %10.2f %10.4f %13.2f %10.1f %10.1f %9.1f "
                    "%9.1f %9.1f\n",
                    qPrintable(sizeName(tlsPage->size)), median(tls.find), median(tls.command),
                    median(tls.curl), median(tls.findToCurl), median(tls.commandToCurl),
                    median(tls.receive), median(tls.receiveToCurl), 1000 * median(tls.cpuMain),
                    1000 * median(tls.cpuFind), 1000 * median(tls.cpuCurl),
                    median(tls.hwmKb) / 1024, median(tls.stallMs));
    }

    const bool have4 = at4 >= 0, have400 = at400 >= 0;
    const Series *big = have400 ? &series[size_t(at400)] : nullptr;
    const Series *small = have4 ? &series[size_t(at4)] : nullptr;

    // ---- each ratio to its peer of the same round, and how far the rounds spread
    struct Ratio
    {
        const char *name;
        const char *what;
        const std::vector<double> *rounds;
    };
    std::vector<Ratio> ratios;
    if (big) {
        ratios.insert(
            ratios.end(),
            {{"find_to_curl_400mb", "400 MB, window / curl -o /dev/null", &big->findToCurl},
             {"command_to_curl_400mb", "400 MB, --find / curl -o /dev/null", &big->commandToCurl},
             {"cpu_find_to_curl_400mb", "400 MB, window CPU / curl CPU", &big->cpuFindToCurl},
             {"cpu_command_to_curl_400mb", "400 MB, --find CPU / curl CPU",
              &big->cpuCommandToCurl}});
    }
    if (haveTls) {
        ratios.insert(ratios.end(),
                      {{"find_to_curl_https_400mb", "400 MB HTTPS, window / curl --cacert",
                        &tls.findToCurl},
                       {"command_to_curl_https_400mb", "400 MB HTTPS, --find / curl --cacert",
                        &tls.commandToCurl},
                       {"cpu_find_to_curl_https_400mb", "400 MB HTTPS, window CPU / curl CPU",
                        &tls.cpuFindToCurl},
                       {"cpu_command_to_curl_https_400mb", "400 MB HTTPS, --find CPU / curl CPU",
                        &tls.cpuCommandToCurl}});
    }
    if (small) {
        ratios.insert(
            ratios.end(),
            {{"find_to_curl_4mb", "4 MB, window / curl process", &small->findToCurl},
             {"command_to_curl_4mb", "4 MB, --find / curl process", &small->commandToCurl},
             {"cpu_command_to_curl_4mb", "4 MB, --find CPU / curl CPU", &small->cpuCommandToCurl}});
    }
    if (big)
        ratios.push_back(
            {"stall_400mb_ms", "400 MB, the window's longest stall, ms", &big->stallMs});
    if (haveTls)
        ratios.push_back(
            {"stall_https_400mb_ms", "400 MB HTTPS, the window's longest stall, ms", &tls.stallMs});
    std::printf("\nEach find beside its peer of the same round (curl started as a whole "
                "process), %d rounds\n\n",
                options.rounds);
    std::printf("%-46s %8s %8s %8s\n", "ratio", "median", "min", "max");
    QJsonObject ratiosJson;
    for (const Ratio &ratio : ratios) {
        const Spread spread = spreadOf(*ratio.rounds);
        std::printf("%-46s %8.3f %8.3f %8.3f\n", ratio.what, spread.median, spread.least,
                    spread.most);
        ratiosJson.insert(QLatin1String(ratio.name), spreadJson(*ratio.rounds));
    }

    // ---- the figures an engine is judged by, beside an earlier engine's
    struct Figure
    {
        const char *name;
        const char *what;
        double value;
        bool known;
    };
    const std::vector<Figure> figures{
        {"find_400mb_s", "400 MB find, s", big ? median(big->find) : 0, have400},
        {"curl_400mb_s", "400 MB curl -o /dev/null, s", big ? median(big->curl) : 0, have400},
        {"find_to_curl_400mb", "400 MB find / curl", big ? median(big->findToCurl) : 0, have400},
        {"find_cpu_400mb_ms", "400 MB find, CPU ms (all threads)",
         big ? 1000 * median(big->cpuFind) : 0, have400},
        {"command_400mb_s", "400 MB --find process, s", big ? median(big->command) : 0, have400},
        {"command_to_curl_400mb", "400 MB --find / curl", big ? median(big->commandToCurl) : 0,
         have400},
        {"find_stall_400mb_ms", "400 MB find, window's longest stall, ms",
         big ? median(big->stallMs) : 0, have400},
        {"receive_to_curl_400mb", "400 MB component alone / curl",
         big ? median(big->receiveToCurl) : 0, have400},
        {"receive_scan_to_curl_400mb", "400 MB component + scan / curl",
         big ? median(big->receiveScanToCurl) : 0, have400},
        {"find_4mb_ms", "4 MB find, ms", small ? 1000 * median(small->find) : 0, have4},
        {"find_to_curl_4mb", "4 MB find / curl process", small ? median(small->findToCurl) : 0,
         have4},
        {"command_to_curl_4mb", "4 MB --find / curl process",
         small ? median(small->commandToCurl) : 0, have4},
        {"find_https_400mb_s", "400 MB HTTPS find, s", median(tls.find), haveTls},
        {"find_to_curl_https_400mb", "400 MB HTTPS find / curl", median(tls.findToCurl), haveTls},
        {"find_cpu_https_400mb_ms", "400 MB HTTPS find, CPU ms (all threads)",
         1000 * median(tls.cpuFind), haveTls},
        {"command_to_curl_https_400mb", "400 MB HTTPS --find / curl", median(tls.commandToCurl),
         haveTls},
        {"receive_to_curl_https_400mb", "400 MB HTTPS component alone / curl",
         median(tls.receiveToCurl), haveTls},
    };
    QJsonObject figuresJson;
    for (const Figure &f : figures) {
        if (f.known)
            figuresJson.insert(QLatin1String(f.name), rounded(f.value));
    }
    if (options.haveLanded) {
        const QJsonObject landed = options.landed.value("figures").toObject();
        std::printf("\nBeside the landed figures of %s, measured %s on %d cores\n\n",
                    qPrintable(options.landed.value("engine").toString()),
                    qPrintable(options.landed.value("date").toString()),
                    options.landed.value("cores").toInt());
        std::printf("%-40s %10s %10s\n", "figure", "landed", "this run");
        for (const Figure &f : figures) {
            const QJsonValue before = landed.value(QLatin1String(f.name));
            std::printf("%-40s %10s %10s\n", f.what,
                        before.isDouble() ? qPrintable(QString::number(before.toDouble())) : "-",
                        f.known ? qPrintable(QString::number(rounded(f.value))) : "-");
        }
    }

    // ---- targets
    struct Target
    {
        const char *name;
        const char *rule;
        double value;
        double limit;
        bool atMost; // otherwise: at least
        bool known;
        bool strict = false;
    };
    std::vector<Target> targets{
        {"scan_gbps_64mb", "scan of 64 MB, GB/s", scanGBps, kScanGBps, false, options.haveScan},
        {"scan_to_plain_64mb", "scan / plain byte loop, 64 MB", scanToPlain, kScanToPlain, false,
         options.haveScan},
        {"find_to_curl_400mb", "window / curl -o /dev/null, 400 MB",
         big ? median(big->findToCurl) : 0, kFindToCurl, true, have400},
        {"command_to_curl_400mb", "--find / curl -o /dev/null, 400 MB",
         big ? median(big->commandToCurl) : 0, kCommandToCurl, true, have400},
        {"find_to_curl_4mb", "window / curl process, 4 MB", small ? median(small->findToCurl) : 0,
         kSmallFindToCurl, true, have4},
        {"find_to_curl_https_400mb", "window / curl --cacert, HTTPS 400 MB", median(tls.findToCurl),
         kTlsFindToCurl, true, haveTls},
        {"command_to_curl_https_400mb", "--find / curl --cacert, HTTPS 400 MB",
         median(tls.commandToCurl), kTlsCommandToCurl, true, haveTls},
        {"find_stall_400mb_ms", "window's longest stall, 400 MB, ms",
         big ? median(big->stallMs) : 0, kLongestStallMs, true, have400, true},
        {"find_to_pipeline_400mb", "find / curl | rg, 400 MB",
         big ? median(big->findToPipeline) : 0, kFindToPipeline, true, have400},
        {"peak_rss_to_size_400mb", "peak RSS / page size, 400 MB",
         big ? median(big->hwmKb) * 1024 / (400.0 * kMB) : 0, kPeakToDocument, true, have400},
        {"per_mb_400mb_to_4mb", "time per MB, 400 MB / 4 MB", median(growth), kGrowth, true,
         have4 && have400},
        {"soak_rss_growth_mb", "RSS growth over the finds, MB", soakRssGrowthMB, kSoakRssGrowthMB,
         true, options.soakFinds >= 1000, true},
        {"soak_fd_growth", "fds left open by the finds", double(soakFdGrowth), 0, true,
         options.soakFinds >= 1000},
        {"soak_drafts_left", "drafts left by the finds", soakResult.value("drafts_left").toDouble(),
         0, true, options.soakFinds >= 1000},
    };
    std::printf("\n%-38s %10s %9s  %s\n", "target", "measured", "limit", "");
    bool allMet = true;
    QJsonObject targetsJson;
    for (const Target &t : targets) {
        const bool met = t.known
                         && (t.atMost ? (t.strict ? t.value < t.limit : t.value <= t.limit)
                                      : t.value >= t.limit);
        allMet = allMet && met;
        std::printf("%-38s %10.3f %2s %6.2f  %s\n", t.rule, t.value,
                    t.atMost ? (t.strict ? "<" : "<=") : ">=", t.limit,
                    !t.known ? "not measured"
                    : met    ? "met"
                             : "NOT met");
        targetsJson.insert(QLatin1String(t.name),
                           QJsonObject{{"value", rounded(t.value)},
                                       {"limit", t.limit},
                                       {"rule", t.atMost ? (t.strict ? "<" : "<=") : ">="},
                                       {"measured", t.known},
                                       {"met", met}});
    }
    std::printf("\nall targets met: %s\n\n", allMet ? "yes" : "NO");

    // ---- the JSON line
    QJsonArray sizesJson;
    for (size_t p = 0; p < pages.size(); ++p) {
        const Series &s = series[p];
        const double mb = double(pages[p].size) / kMB;
        QJsonObject entry{
            {"size_bytes", pages[p].size},
            {"links", pages[p].links},
            {"link_file_bytes", pages[p].linkFileSize},
            {"rg_values", s.rgValues},
            {"find_s", rounded(median(s.find))},
            {"curl_s", rounded(median(s.curl))},
            {"pipeline_s", rounded(median(s.pipeline))},
            {"rg_alone_s", rounded(median(s.rg))},
            {"rg_alone_gbps", rounded(pages[p].size / 1e9 / median(s.rg))},
            {"find_to_curl", rounded(median(s.findToCurl))},
            {"command_s", rounded(median(s.command))},
            {"command_to_curl", rounded(median(s.commandToCurl))},
            {"cpu_find_to_curl", rounded(median(s.cpuFindToCurl))},
            {"cpu_command_to_curl", rounded(median(s.cpuCommandToCurl))},
            {"longest_stall_ms", rounded(median(s.stallMs))},
            {"receive_s", rounded(median(s.receive))},
            {"receive_to_curl", rounded(median(s.receiveToCurl))},
            {"receive_cpu_ms", rounded(1000 * median(s.cpuReceive))},
            {"receive_scan_s", rounded(median(s.receiveScan))},
            {"receive_scan_to_curl", rounded(median(s.receiveScanToCurl))},
            {"find_to_pipeline", rounded(median(s.findToPipeline))},
            {"find_ms_per_mb", rounded(1000 * median(s.find) / mb)},
            {"curl_ms_per_mb", rounded(1000 * median(s.curl) / mb)},
            {"peak_rss_mb", rounded(median(s.hwmKb) / 1024)},
            {"peak_rss_before_find_mb", rounded(median(s.baseKb) / 1024)},
            {"peak_rss_to_size", rounded(median(s.hwmKb) * 1024 / pages[p].size)},
            {"chunks", s.chunks},
            {"find_phases_ms",
             QJsonObject{{"until_first_chunk", rounded(1000 * median(s.phases[0]))},
                         {"chunks", rounded(1000 * median(s.phases[1]))},
                         {"end_of_document", rounded(1000 * median(s.phases[2]))},
                         {"until_close", rounded(1000 * median(s.phases[3]))}}},
            {"cpu_ms", QJsonObject{{"find_main_thread", rounded(1000 * median(s.cpuMain))},
                                   {"find_all_threads", rounded(1000 * median(s.cpuFind))},
                                   {"command", rounded(1000 * median(s.cpuCommand))},
                                   {"curl", rounded(1000 * median(s.cpuCurl))}}},
            {"find_s_rounds", jsonArray(s.find)},
            {"command_s_rounds", jsonArray(s.command)},
            {"curl_s_rounds", jsonArray(s.curl)},
            {"pipeline_s_rounds", jsonArray(s.pipeline)},
        };
        if (scanBySize[p] > 0)
            entry.insert("scan_to_rg_alone",
                         rounded(scanBySize[p] / (pages[p].size / 1e9 / median(s.rg))));
        sizesJson.append(entry);
    }
    QJsonObject soakJson = soakResult;
    soakJson.remove("ok");
    soakJson.insert("page_bytes", soak.size);
    soakJson.insert("median_ms", rounded(1000 * soakResult.value("median_seconds").toDouble()));
    soakJson.insert("rss_growth_mb", rounded(soakRssGrowthMB));
    soakJson.insert("fd_growth", soakFdGrowth);
    soakJson.insert("fd_growth_with_idle_pool_threads", soakFdGrowthWithPool);
    soakJson.remove("median_seconds");

    QJsonObject line{
        {"benchmark", "quorvane"},
        {"date", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {"cores", QThread::idealThreadCount()},
        {"rounds", options.rounds},
        {"rg_pattern", kRgPattern},
        {"find", sizesJson},
        {"soak", soakJson},
        {"per_mb_400mb_to_4mb_rounds", jsonArray(growth)},
        {"figures", figuresJson},
        {"ratios", ratiosJson},
        {"targets", targetsJson},
        {"all_targets_met", allMet},
    };
    if (haveTls) {
        line.insert("https_400mb",
                    QJsonObject{
                        {"find_s", rounded(median(tls.find))},
                        {"curl_s", rounded(median(tls.curl))},
                        {"find_to_curl", rounded(median(tls.findToCurl))},
                        {"command_s", rounded(median(tls.command))},
                        {"command_to_curl", rounded(median(tls.commandToCurl))},
                        {"cpu_find_to_curl", rounded(median(tls.cpuFindToCurl))},
                        {"cpu_command_to_curl", rounded(median(tls.cpuCommandToCurl))},
                        {"longest_stall_ms", rounded(median(tls.stallMs))},
                        {"receive_s", rounded(median(tls.receive))},
                        {"receive_to_curl", rounded(median(tls.receiveToCurl))},
                        {"peak_rss_mb", rounded(median(tls.hwmKb) / 1024)},
                        {"cpu_ms",
                         QJsonObject{{"find_main_thread", rounded(1000 * median(tls.cpuMain))},
                                     {"find_all_threads", rounded(1000 * median(tls.cpuFind))},
                                     {"command", rounded(1000 * median(tls.cpuCommand))},
                                     {"curl", rounded(1000 * median(tls.cpuCurl))}}},
                        {"find_s_rounds", jsonArray(tls.find)},
                        {"command_s_rounds", jsonArray(tls.command)},
                        {"curl_s_rounds", jsonArray(tls.curl)},
                    });
    }
    if (options.haveScan)
        line.insert("scan", options.scan);
    if (options.haveLanded)
        line.insert("qnam_landed", options.landed);
    printJson(line);
    return 0;
}

void onInterrupt(int)
{
    g_interrupted = true;
}

} // namespace

int main(int argc, char *argv[])
{
    // The children show the window; the platform is set before the application exists.
    bool child = false;
    for (int i = 1; i < argc; ++i)
        child = child || QByteArray(argv[i]).startsWith("--child=");
    if (child && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    std::unique_ptr<QCoreApplication> app;
    if (child)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Whole finds through the main window against nginx, curl and rg."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("scan-json"), QStringLiteral("The scan benchmark's JSON line."),
         QStringLiteral("line")},
        {QStringLiteral("landed"),
         QStringLiteral("The figures of an earlier HTTP engine, to show beside this run's."),
         QStringLiteral("file")},
        {QStringLiteral("rounds"), QStringLiteral("Rounds over all sizes (default 15)."),
         QStringLiteral("n")},
        {QStringLiteral("soak-finds"), QStringLiteral("Small finds in one process (default 1000)."),
         QStringLiteral("n")},
        {QStringLiteral("sizes"), QStringLiteral("Page sizes, e.g. 64K,4M,64M,400M (the default)."),
         QStringLiteral("list")},
        {QStringLiteral("child"), QStringLiteral("Internal: find or soak."),
         QStringLiteral("mode")},
        {QStringLiteral("url"), QStringLiteral("Internal."), QStringLiteral("url")},
        {QStringLiteral("warm-url"), QStringLiteral("Internal."), QStringLiteral("url")},
        {QStringLiteral("repeats"), QStringLiteral("Internal."), QStringLiteral("n")},
        {QStringLiteral("links-size"), QStringLiteral("Internal."), QStringLiteral("n")},
        {QStringLiteral("links-sha1"), QStringLiteral("Internal."), QStringLiteral("hex")},
        {QStringLiteral("report-sha1"), QStringLiteral("Internal."), QStringLiteral("hex")},
        {QStringLiteral("warm-links-size"), QStringLiteral("Internal."), QStringLiteral("n")},
        {QStringLiteral("warm-links-sha1"), QStringLiteral("Internal."), QStringLiteral("hex")},
        {QStringLiteral("warm-report-sha1"), QStringLiteral("Internal."), QStringLiteral("hex")},
    });
    parser.process(*app);

    if (child)
        return runChild(parser);

    Options options;
    if (parser.isSet(QStringLiteral("rounds")))
        options.rounds = std::max(1, parser.value(QStringLiteral("rounds")).toInt());
    if (parser.isSet(QStringLiteral("soak-finds")))
        options.soakFinds = std::max(1, parser.value(QStringLiteral("soak-finds")).toInt());
    if (parser.isSet(QStringLiteral("sizes"))) {
        options.sizes.clear();
        for (const QString &item : parser.value(QStringLiteral("sizes")).split(u',')) {
            const QString t = item.trimmed().toUpper();
            const qint64 unit = t.endsWith(u'M') ? kMB : t.endsWith(u'K') ? kKB : 1;
            const qint64 size = (unit == 1 ? t : t.chopped(1)).toLongLong() * unit;
            if (size < benchdocument::kTail.size()) {
                std::fprintf(stderr, "find_bench: bad size %s\n", qPrintable(item));
                return 2;
            }
            options.sizes.push_back(size);
        }
        std::sort(options.sizes.begin(), options.sizes.end());
    }
    if (parser.isSet(QStringLiteral("scan-json"))) {
        const QJsonDocument scan =
            QJsonDocument::fromJson(parser.value(QStringLiteral("scan-json")).toUtf8());
        options.scan = scan.object();
        options.haveScan = scan.isObject();
    }
    if (parser.isSet(QStringLiteral("landed"))) {
        QFile file(parser.value(QStringLiteral("landed")));
        const QJsonDocument landed =
            QJsonDocument::fromJson(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        if (!landed.isObject()) {
            std::fprintf(stderr, "find_bench: %s holds no figures\n", qPrintable(file.fileName()));
            return 2;
        }
        options.landed = landed.object();
        options.haveLanded = true;
    }
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    return runBenchmark(options);
}
