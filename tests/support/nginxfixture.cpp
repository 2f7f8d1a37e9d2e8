/*
 * Runs a private nginx for a test. start() builds a fresh temporary folder, has the certificates
 * made, picks ports, writes nginx.conf from a template, launches nginx as a child process and
 * waits until its ports accept connections. Servers added beforehand are tied by their index to a
 * port, a certificate file and a server block. The folder exists from start() on and outlives
 * stop(), so files can be written only after start(), while the logs stay readable after nginx has
 * gone. A new start() replaces the folder and what was in it.
 */
#include "support/nginxfixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <vector>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace {

QString nginxProgram()
{
    // The sbin folders come first because a normal user's PATH often leaves them out. PATH is the
    // fallback, and an empty string means nginx was found in neither.
    const QString found = QStandardPaths::findExecutable(
        QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    return found.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("nginx")) : found;
}

// Ports nothing listens on right now, all different. nginx binds them a
// moment later; start() tries again with others when that race is lost.
bool pickFreePorts(qsizetype count, QList<quint16> *ports)
{
    // Each server keeps its port until the function returns. Closing one before asking for the
    // next could let the system hand out the same port twice.
    std::vector<std::unique_ptr<QTcpServer>> held;
    ports->clear();
    for (qsizetype i = 0; i < count; ++i) {
        held.push_back(std::make_unique<QTcpServer>());
        if (!held.back()->listen(QHostAddress::LocalHost, 0))
            return false;
        ports->append(held.back()->serverPort());
    }
    return true;
}

bool answers(quint16 port)
{
    // Being able to connect is enough here: nothing is sent and no TLS handshake is made, so one
    // check serves plain and TLS ports alike. It waits at most 200 ms for the connection.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

} // namespace

NginxFixture::NginxFixture() = default;

NginxFixture::~NginxFixture()
{
    // nginx has to be gone before the members are destroyed, since m_dir then removes the folder
    // nginx writes its logs and pid file to.
    stop();
}

QByteArray NginxFixture::notFoundPage()
{
    return "<html><head><title>Not here</title></head>\n"
           "<body><h1>404: no such page</h1><a href=\"/index.html\">Start</a></body></html>\n";
}

QString NginxFixture::documentRoot() const
{
    // Null until start() has created the folder; the path changes with each start().
    return m_dir ? m_dir->filePath(QStringLiteral("www")) : QString();
}

bool NginxFixture::writeFile(const QString &relativePath, const QByteArray &bytes)
{
    if (!m_dir)
        return false;
    // For "a/b.html" this makes www/a first, then the file. QSaveFile puts the bytes in place only
    // on commit(), so a running nginx does not serve a half-written page, and a failed write
    // leaves an earlier file as it was.
    const QString path = QDir(documentRoot()).filePath(relativePath);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

QString NginxFixture::url(const QString &path) const
{
    // The path follows the port directly, so it must begin with a slash. The port is filled in
    // first and the path last, because arg() would take an escape in the path such as "%20" for a
    // place marker if another arg() followed.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QString NginxFixture::authorityFile() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("authority.pem")) : QString();
}

QString NginxFixture::tlsUrl(const QString &path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(m_tlsPort).arg(path);
}

QString NginxFixture::extraTlsUrl(int index, const QString &path) const
{
    // An index without a port, or a call before start() has picked the ports, gives port 0 in the
    // address.
    return QStringLiteral("https://127.0.0.1:%1%2").arg(extraTlsPort(index)).arg(path);
}

int NginxFixture::addTlsServer(const TlsServer &server)
{
    // The position in this list is the index: the first server added gets 0. Its port is picked
    // and its certificate made in start(), so adding one to a running fixture takes effect at the
    // next start(). The list is kept across restarts.
    m_extraServers.append(server);
    return int(m_extraServers.size() - 1);
}

QByteArray NginxFixture::errorLog() const
{
    if (!m_dir)
        return QByteArray();
    QFile log(m_dir->filePath(QStringLiteral("logs/error.log")));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

QByteArray NginxFixture::accessLog() const
{
    if (!m_dir)
        return QByteArray();
    // nginx logs a request when it has finished with it, so a client may hold the reply a moment
    // before its line shows up here.
    QFile log(m_dir->filePath(QStringLiteral("logs/access.log")));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

bool NginxFixture::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

bool NginxFixture::start()
{
    // A second start() is a restart: the old nginx must end before its folder is replaced below.
    stop();
    m_error.clear();
    const QString program = nginxProgram();
    if (program.isEmpty()) {
        m_error = QStringLiteral("nginx not found (Debian package nginx-light)");
        return false;
    }
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("no temporary folder: ") + m_dir->errorString();
        return false;
    }
    for (const char *sub : {"www", "errors", "logs", "tmp"}) {
        if (!QDir(m_dir->path()).mkpath(QString::fromLatin1(sub))) {
            m_error = QStringLiteral("cannot make folders in ") + m_dir->path();
            return false;
        }
    }
    // The page lies outside www, so the document root holds only what the test puts there. The
    // config reaches it through an internal location that clients cannot request directly.
    QFile page(m_dir->filePath(QStringLiteral("errors/__notfound.html")));
    if (!page.open(QIODevice::WriteOnly) || page.write(notFoundPage()) != notFoundPage().size()) {
        m_error = QStringLiteral("cannot write the 404 page");
        return false;
    }
    page.close();
    if (!makeCertificates())
        return false;

    // A new round is worthwhile only when another process took a port between pickFreePorts() and
    // nginx's own bind. Ports and config are made anew each time; the folder and the certificates
    // are kept.
    for (int attempt = 0; attempt < 5; ++attempt) {
        QList<quint16> ports;
        if (!pickFreePorts(2 + m_extraServers.size(), &ports)) {
            m_error = QStringLiteral("no free port on 127.0.0.1");
            return false;
        }
        // The order gives the roles: with two extra servers four ports are picked, the first for
        // plain HTTP, the second for TLS, and the remaining two for extra servers 0 and 1.
        m_port = ports.takeFirst();
        m_tlsPort = ports.takeFirst();
        m_extraPorts = ports;
        if (!writeConfig())
            return false;
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
#ifdef Q_OS_LINUX
        // nginx must not outlive a test that crashes.
        m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
        // With -e nginx logs to our folder even before it has read the config, so errorLog() also
        // shows complaints about the config itself.
        m_process->start(program,
                         {QStringLiteral("-p"), m_dir->path() + QLatin1Char('/'),
                          QStringLiteral("-e"), m_dir->filePath(QStringLiteral("logs/error.log")),
                          QStringLiteral("-c"), m_dir->filePath(QStringLiteral("nginx.conf"))});
        if (!m_process->waitForStarted(10000)) {
            m_error = QStringLiteral("cannot start ") + program + QStringLiteral(": ")
                      + m_process->errorString();
            m_process.reset();
            return false;
        }
        if (waitUntilServing())
            return true;
        // The log and the process output are collected before stop(), which destroys the process
        // object along with its unread output.
        const bool lostPortRace = errorLog().contains("Address already in use");
        m_error = QStringLiteral("nginx did not start: ")
                  + QString::fromLocal8Bit(m_process->readAll() + errorLog());
        stop();
        if (!lostPortRace)
            return false;
    }
    return false;
}

void NginxFixture::stop()
{
    // Does nothing without a process, so start() and the destructor can call it in any state.
    // m_dir is left alone.
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        // SIGTERM: nginx's fast shutdown, the master takes its worker along.
        m_process->terminate();
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
}

bool NginxFixture::makeCertificates()
{
    // The names chosen here become file names that authorityFile() and writeConfig() spell out
    // again, such as authority.pem and server-key.pem; they have to change together.
    TestCertificates certificates(m_dir->path());
    const QString authority = QStringLiteral("authority");
    const QString other = QStringLiteral("other-authority");
    bool made = certificates.makeAuthority(authority, QStringLiteral("Quorvane test authority"))
                && certificates.makeServer(QStringLiteral("server"), authority, TlsServer().names);
    bool otherMade = false;
    // The loop ends at the first failure, so certificates.error() still describes the step that
    // failed. The second authority is made once, when the first server needs it, and signs for
    // later ones too.
    for (qsizetype i = 0; made && i < m_extraServers.size(); ++i) {
        const TlsServer &server = m_extraServers.at(i);
        if (server.issuer == TlsServer::OtherAuthority && !otherMade) {
            made = certificates.makeAuthority(other, QStringLiteral("Quorvane other authority"));
            otherMade = true;
        }
        // An empty issuer asks makeServer() for a self-signed certificate.
        const QString issuer = server.issuer == TlsServer::FixtureAuthority ? authority
                               : server.issuer == TlsServer::OtherAuthority ? other
                                                                            : QString();
        made = made
               && certificates.makeServer(QStringLiteral("extra-%1").arg(i), issuer, server.names,
                                          server.validity);
    }
    if (!made) {
        m_error = certificates.error();
        return false;
    }
    // Reading the file back gives tests the authority as an object to trust, and shows that Qt can
    // parse what openssl wrote.
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(authorityFile());
    if (certs.isEmpty()) {
        m_error = QStringLiteral("openssl wrote no readable certificate");
        return false;
    }
    m_certificate = certs.first();
    return true;
}

bool NginxFixture::writeConfig()
{
    const QString dir = m_dir->path();
    const QString www = documentRoot();

    // Which modules this build has decides which directives it knows; every
    // temporary path it has must point into our folder, or nginx tries
    // /var/lib/nginx, which a normal user cannot write.
    QProcess probe;
    // nginx prints its -V text to the error channel, so readAll() would find nothing without
    // merging.
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(nginxProgram(), {QStringLiteral("-V")});
    probe.waitForFinished(10000);
    const QByteArray build = probe.readAll();

    QByteArray temps;
    // For "proxy" the build text must contain "--http-proxy-temp-path", which leads to a
    // proxy_temp_path line; an unknown directive would keep nginx from starting. client_body is
    // written regardless, and is treated apart because its option uses hyphens where the directive
    // has an underscore.
    for (const char *kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
        const QByteArray name(kind);
        const QByteArray option = name == "client_body" ? "--http-client-body-temp-path"
                                                        : "--http-" + name + "-temp-path";
        if (build.contains(option) || name == "client_body")
            temps += "    " + name + "_temp_path \"" + dir.toUtf8() + "/tmp/" + name + "\";\n";
    }
    // The leading space belongs to the value: "ssl@HTTP2@" becomes "ssl http2" or plain "ssl".
    const QByteArray http2 = build.contains("--with-http_v2_module") ? " http2" : "";

    // As root the workers would drop to "nobody", who cannot read our 0700
    // folder; as anyone else nginx cannot switch users and only warns.
    QByteArray user;
#ifdef Q_OS_UNIX
    if (::geteuid() == 0)
        user = "user root;\n";
#endif
    // Names between @ signs are filled in below. "daemon off" keeps the master as our direct
    // child, so that QProcess sees its exit and can signal it. Under /gzip/ the type "*" and the
    // minimum length 0 have even tiny files of any type compressed, for clients that accept gzip.
    QByteArray conf = R"(@USER@daemon off;
master_process on;
worker_processes 1;
pid "@DIR@/nginx.pid";
error_log "@DIR@/logs/error.log" warn;
events { worker_connections 128; }
http {
    access_log "@DIR@/logs/access.log";
@TEMPS@    types { text/html html htm; text/plain txt; application/octet-stream bin; }
    default_type application/octet-stream;
    sendfile on;
    keepalive_timeout 10;
    server {
        listen 127.0.0.1:@PORT@;
        root "@WWW@";
        error_page 404 /__notfound.html;
        location = /__notfound.html { root "@DIR@/errors"; internal; }
        location /moved/ { rewrite ^/moved/(.*)$ /$1 redirect; }
        location /secure/ { rewrite ^/secure/(.*)$ https://127.0.0.1:@TLSPORT@/$1 redirect; }
        location /gzip/ { alias "@WWW@/"; gzip on; gzip_types *; gzip_min_length 0; }
    }
    server {
        listen 127.0.0.1:@TLSPORT@ ssl@HTTP2@;
        ssl_certificate "@DIR@/server.pem";
        ssl_certificate_key "@DIR@/server-key.pem";
        root "@WWW@";
        error_page 404 /__notfound.html;
        location = /__notfound.html { root "@DIR@/errors"; internal; }
        location /moved/ { rewrite ^/moved/(.*)$ /$1 redirect; }
        location /insecure/ { rewrite ^/insecure/(.*)$ http://127.0.0.1:@PORT@/$1 redirect; }
    }
@EXTRA@}
)";
    QByteArray extra;
    for (qsizetype i = 0; i < m_extraPorts.size(); ++i) {
        // Entry i pairs port i with the files makeCertificates() named extra-i, so extra server 0
        // uses extra-0.pem and extra-0-key.pem.
        const QByteArray name = "@DIR@/extra-" + QByteArray::number(i);
        extra += "    server {\n"
                 "        listen 127.0.0.1:"
                 + QByteArray::number(m_extraPorts.at(i)) + " ssl@HTTP2@;\n"
                 + "        ssl_certificate \"" + name + ".pem\";\n"
                 + "        ssl_certificate_key \"" + name + "-key.pem\";\n"
                 + "        root \"@WWW@\";\n"
                   "        error_page 404 /__notfound.html;\n"
                   "        location = /__notfound.html { root \"@DIR@/errors\"; internal; }\n"
                   "    }\n";
    }
    // @EXTRA@ must go in first, since its blocks contain @HTTP2@, @WWW@ and @DIR@, which the later
    // replacements fill in.
    conf.replace("@EXTRA@", extra)
        .replace("@USER@", user)
        .replace("@TEMPS@", temps)
        .replace("@HTTP2@", http2)
        .replace("@TLSPORT@", QByteArray::number(m_tlsPort))
        .replace("@PORT@", QByteArray::number(m_port))
        .replace("@WWW@", www.toUtf8())
        .replace("@DIR@", dir.toUtf8());

    QSaveFile file(m_dir->filePath(QStringLiteral("nginx.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(conf) != conf.size() || !file.commit()) {
        m_error = QStringLiteral("cannot write nginx.conf");
        return false;
    }
    return true;
}

bool NginxFixture::waitUntilServing()
{
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        // An nginx that has given up ends the wait at once, so start() can look at the log without
        // sitting out the 15 seconds.
        if (m_process->state() != QProcess::Running)
            return false;
        // The checks stop at the first port that does not answer, so a round early in the startup
        // costs one failed connect and not one for each server.
        bool all = answers(m_port) && answers(m_tlsPort);
        for (const quint16 port : m_extraPorts)
            all = all && answers(port);
        if (all)
            return true;
        // This wait also lets QProcess notice the exit, as no event loop may be running; state()
        // would otherwise stay at Running.
        m_process->waitForFinished(50); // returns early only when nginx exits
    }
    return false;
}
