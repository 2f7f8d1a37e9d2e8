// Many finds in a row in one main window against nginx: each one stores its
// link file, and the process neither piles up open files and sockets nor
// keeps growing in memory.

#include "net/httpclient.h"
#include "widgets/messagebox.h"
#include "widgets/mousepointer.h"
#include "widgets/toolbar.h"
#include "shell/mainwindow.h"
#include "support/nginxfixture.h"
#include "support/testfiles.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#if defined(__SANITIZE_ADDRESS__)
#define QUORVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVANE_ASAN 1
#endif
#endif

namespace {

constexpr int kFinds = 500;
// Qt sets up its connection pool, caches and fonts on the first finds; the
// counts that must not grow are taken once that is done.
constexpr int kWarmUp = 50;
// A leak of one document per find (each page below is about 20 KB) would add
// some 9 MB over the finds after the warm-up, one of the report (about 1 KB)
// only 0.5 MB; the growth measured here is under 100 KB, allocator slack.
constexpr qint64 kMemoryGrowthKb = 4 * 1024;

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

// Resident memory in KB.
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

QByteArray recordsOf(const QByteArrayList &links)
{
    QByteArray records;
    for (const QByteArray &link : links)
        records += "\r\n" + link + "\r\n";
    return records;
}

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void manyFindsInOneWindow();

private:
    NginxFixture m_nginx;
};

void TestSoak::initTestCase()
{
#ifndef Q_OS_LINUX
    QSKIP("counts open files and memory through /proc");
#endif
    QVERIFY2(m_nginx.start(), qPrintable(m_nginx.error()));
}

void TestSoak::cleanupTestCase()
{
    m_nginx.stop();
}

void TestSoak::manyFindsInOneWindow()
{
    QByteArrayList links;
    QByteArray page = "<html><body>\n";
    for (int i = 0; i < 40; ++i) {
        links << "/article/" + QByteArray::number(i) + ".html";
        page +=
            "<p><a href=\"" + links.last() + "\">Article</a> " + QByteArray(400, 'w') + "</p>\n";
    }
    QVERIFY(m_nginx.writeFile("page.html", page + "</body></html>\n"));

    // Plain, unpacked on the way, reached by a redirect, and an error page.
    const struct
    {
        QString address;
        QByteArray records;
    } kinds[] = {
        {m_nginx.url("/page.html"), recordsOf(links)},
        {m_nginx.url("/gzip/page.html"), recordsOf(links)},
        {m_nginx.url("/moved/page.html"), recordsOf(links)},
        {m_nginx.url("/missing.html"), "\r\n/index.html\r\n"},
    };

    QTemporaryDir folder;
    MainWindow window(folder.path());
    QStringList messages;
    msgbox::setResponder([&](const msgbox::Request &request) {
        messages << request.prompt;
        return int(msgbox::Ok);
    });
    auto *http = window.findChild<HttpClient *>("HTTP");
    auto *address = window.findChild<QComboBox *>("cmbURL");
    QAction *find = window.findChild<Toolbar *>("Tools")->button(1);
    int closes = 0;
    QObject::connect(http, &HttpClient::StateChanged, &window, [&](short state) {
        if (state == HttpClient::Disconnected)
            ++closes;
    });

    int warmFds = 0;
    qint64 warmKb = 0;
    int peakFds = 0;
    for (int n = 1; n <= kFinds; ++n) {
        const auto &kind = kinds[(n - 1) % std::size(kinds)];
        address->setEditText(kind.address);
        find->trigger();
        QVERIFY2(QTest::qWaitFor([&] { return closes == n; }, 15000),
                 qPrintable(QStringLiteral("find %1 did not end").arg(n)));
        QCOMPARE(readFile(folder.filePath(QStringLiteral("%1qvn.htm").arg(n))), kind.records);

        const int fds = openDescriptors();
        if (n <= kWarmUp) {
            warmFds = qMax(warmFds, fds);
            warmKb = residentKb();
        } else {
            peakFds = qMax(peakFds, fds);
        }
    }
    QCOMPARE(readFile(folder.filePath("data.dat")), " " + QByteArray::number(kFinds) + " \r\n");
    QCOMPARE(messages, QStringList());
    QCOMPARE(mousepointer::current(), int(mousepointer::Default));
    QCOMPARE(address->count(), 3); // page.html (also by the redirect), gzip/page.html, missing.html

    QVERIFY2(peakFds <= warmFds,
             qPrintable(
                 QStringLiteral("open descriptors grew from %1 to %2").arg(warmFds).arg(peakFds)));

    const qint64 endKb = residentKb();
    qInfo("after %d finds: %d descriptors, %lld KB resident; after %d: at most %d, %lld KB",
          kWarmUp, warmFds, warmKb, kFinds, peakFds, endKb);
#ifdef QUORVANE_ASAN
    // Freed memory waits in the sanitizer's quarantine, so resident memory
    // says nothing about leaks here; the leak checker at exit does.
    qInfo("memory bound not checked under AddressSanitizer");
#else
    QVERIFY(warmKb > 0 && endKb > 0);
    QVERIFY2(endKb - warmKb < kMemoryGrowthKb,
             qPrintable(QStringLiteral("resident memory grew by %1 KB").arg(endKb - warmKb)));
#endif
    msgbox::setResponder({});
}

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
