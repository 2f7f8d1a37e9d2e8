// Peak memory of a find through the real main window (offscreen) on pages
// that a hostile server could send: one hyperlink that never closes, hundreds
// of megabytes of short hyperlinks, a page of some gigabytes. The pages are
// generated as they are sent by a small server on 127.0.0.1 in this process,
// so they take no disk; each find runs in a fresh child process, which reports
// its peak resident memory before and after the find.
//
// Prints a table and, last, one JSON line with every figure and whether the
// target (at most 32 MiB above the idle program) is met.
//
//   memory_bench [--pages unclosed:1G,short:512M,page:3G]

#include "net/httpclient.h"
#include "widgets/messagebox.h"
#include "widgets/toolbar.h"
#include "shell/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

constexpr qint64 kMiB = qint64(1) << 20;
constexpr qint64 kTargetMiB = 32;

qint64 statusKb(const char *key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// One block of the page's body, repeated: the shapes a hostile or merely big
// page takes. The first block of "unclosed" opens its one hyperlink.
QByteArray blockOf(const QByteArray &kind, bool first)
{
    QByteArray block;
    block.reserve(kMiB);
    if (kind == "unclosed") {
        if (first)
            block = "<html><body><a href=";
        block.append(QByteArray(kMiB - block.size(), 'u'));
    } else if (kind == "short") {
        while (block.size() < kMiB)
            block.append("<a href=\"/s\">");
        block.truncate(kMiB);
    } else {
        const QByteArray paragraph = "<p>Some ordinary text of a page, with words in it, then a "
                                     "hyperlink to another page: <a href=\"/pages/0042.html\">"
                                     "see there</a> and more words until the end.</p>\n";
        while (block.size() < kMiB)
            block.append(paragraph);
        block.truncate(kMiB);
    }
    return block;
}

// Serves /<kind>/<bytes> with Content-Length, a block at a time as the
// socket drains, so that the server holds a few megabytes whatever the size.
class PageServer : public QTcpServer
{
public:
    PageServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection())
                serve(socket);
        });
    }

private:
    void serve(QTcpSocket *socket)
    {
        auto request = std::make_shared<QByteArray>();
        auto left = std::make_shared<qint64>(-1);
        auto kind = std::make_shared<QByteArray>();
        auto first = std::make_shared<bool>(true);
        auto pump = [socket, left, kind, first] {
            while (*left > 0 && socket->bytesToWrite() < 4 * kMiB) {
                const QByteArray block = blockOf(*kind, *first);
                *first = false;
                const qint64 n = qMin<qint64>(*left, block.size());
                socket->write(block.constData(), n);
                *left -= n;
            }
            if (*left == 0 && socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        };
        connect(socket, &QTcpSocket::readyRead, socket, [socket, request, left, kind, pump] {
            request->append(socket->readAll());
            if (*left >= 0 || !request->contains("\r\n\r\n"))
                return;
            const QList<QByteArray> parts = request->split(' ').value(1).split('/');
            *kind = parts.value(1);
            *left = parts.value(2).toLongLong();
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                          + QByteArray::number(*left) + "\r\nConnection: close\r\n\r\n");
            pump();
        });
        connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
};

// The child: one find through the window, then its figures as a JSON line.
int runChild(const QString &url)
{
    msgbox::setResponder([](const msgbox::Request &) { return int(msgbox::Ok); });
    QTemporaryDir folder;
    MainWindow window(folder.path());
    window.show();
    QCoreApplication::processEvents();
    auto *http = window.findChild<HttpClient *>(QStringLiteral("HTTP"));
    bool closed = false;
    QObject::connect(http, &HttpClient::StateChanged,
                     [&](short state) { closed = closed || state == HttpClient::Disconnected; });
    const qint64 idleKb = statusKb("VmHWM:");
    QElapsedTimer timer;
    timer.start();
    window.findChild<QComboBox *>(QStringLiteral("cmbURL"))->setEditText(url);
    window.findChild<Toolbar *>(QStringLiteral("Tools"))->button(1)->trigger();
    while (!closed)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    QCoreApplication::processEvents();
    const double seconds = timer.elapsed() / 1000.0;
    const QStringList files = QDir(folder.path()).entryList({QStringLiteral("*qvn.htm")});
    const QJsonObject result{
        {"idle_hwm_kb", idleKb},
        {"peak_hwm_kb", statusKb("VmHWM:")},
        {"seconds", seconds},
        {"state", http->StateString()},
        {"link_file_bytes",
         files.isEmpty() ? -1 : QFileInfo(folder.filePath(files.first())).size()},
    };
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}

qint64 parseSize(QString text)
{
    text = text.trimmed().toUpper();
    const qint64 unit = text.endsWith(u'G') ? kMiB * 1024 : text.endsWith(u'M') ? kMiB : 1;
    return (unit == 1 ? text : text.chopped(1)).toLongLong() * unit;
}

} // namespace

int main(int argc, char *argv[])
{
    bool isChild = false;
    for (int i = 1; i < argc; ++i)
        isChild = isChild || QByteArray(argv[i]) == "--child";
    if (isChild) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return runChild(app.arguments().value(2));
    }

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("pages"),
                      QStringLiteral("kind:size,... (default "
                                     "unclosed:1G,short:512M,page:3G)"),
                      QStringLiteral("list"), QStringLiteral("unclosed:1G,short:512M,page:3G")});
    parser.process(app);

    // The server runs on a thread of its own, so that it keeps sending while
    // this thread waits for the child.
    QThread serverThread;
    PageServer server;
    server.moveToThread(&serverThread);
    serverThread.start();
    quint16 port = 0;
    QMetaObject::invokeMethod(
        &server,
        [&] {
            server.listen(QHostAddress::LocalHost);
            port = server.serverPort();
        },
        Qt::BlockingQueuedConnection);

    QJsonArray rows;
    bool met = true;
    std::printf("%-10s %10s %10s %12s %12s %9s  %s\n", "page", "size MB", "seconds", "idle MB",
                "above MB", "target", "end");
    for (const QString &item : parser.value(QStringLiteral("pages")).split(u',')) {
        const QString kind = item.section(u':', 0, 0);
        const qint64 size = parseSize(item.section(u':', 1, 1));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"),
                     QStringLiteral("http://127.0.0.1:%1/%2/%3").arg(port).arg(kind).arg(size)});
        child.waitForFinished(-1);
        const QJsonObject r = QJsonDocument::fromJson(child.readAllStandardOutput()).object();
        const double aboveMiB = (r["peak_hwm_kb"].toDouble() - r["idle_hwm_kb"].toDouble()) / 1024;
        const bool ok = r["state"].toString() == QLatin1String("Disconnected")
                        && aboveMiB <= kTargetMiB;
        met = met && ok;
        std::printf("%-10s %10.0f %10.2f %12.1f %12.1f %9s  %s\n", qPrintable(kind),
                    double(size) / kMiB, r["seconds"].toDouble(),
                    r["idle_hwm_kb"].toDouble() / 1024, aboveMiB, ok ? "met" : "MISSED",
                    qPrintable(r["state"].toString()));
        QJsonObject row = r;
        row["page"] = kind;
        row["size_bytes"] = size;
        row["above_idle_mb"] = aboveMiB;
        row["target_above_idle_mb"] = double(kTargetMiB);
        row["met"] = ok;
        rows.append(row);
    }
    QMetaObject::invokeMethod(
        &server, [&] { server.close(); }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    const QJsonObject result{{"memory", rows}, {"memory_targets_met", met}};
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return met ? 0 : 1;
}
