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

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace {

QString nginxProgram()
{
    const QString found = QStandardPaths::findExecutable(
        QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    return found.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("nginx")) : found;
}

// Two ports nothing listens on right now. nginx binds them a moment later;
// start() tries again with others when that race is lost.
bool pickFreePorts(quint16 *a, quint16 *b)
{
    QTcpServer first;
    QTcpServer second;
    if (!first.listen(QHostAddress::LocalHost, 0) || !second.listen(QHostAddress::LocalHost, 0))
        return false;
    *a = first.serverPort();
    *b = second.serverPort();
    return true;
}

bool answers(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

// The extensions of the two certificates, as a browser or curl checks them.
const QByteArray kCertificateConfig = R"([req]
distinguished_name = name
prompt = no
[name]
CN = unused
[authority]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
)";

} // namespace

NginxFixture::NginxFixture() = default;

NginxFixture::~NginxFixture()
{
    stop();
}

QByteArray NginxFixture::notFoundPage()
{
    return "<html><head><title>Not here</title></head>\n"
           "<body><h1>404: no such page</h1><a href=\"/index.html\">Start</a></body></html>\n";
}

QString NginxFixture::documentRoot() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("www")) : QString();
}

bool NginxFixture::writeFile(const QString &relativePath, const QByteArray &bytes)
{
    if (!m_dir)
        return false;
    const QString path = QDir(documentRoot()).filePath(relativePath);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

QString NginxFixture::url(const QString &path) const
{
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
    QFile log(m_dir->filePath(QStringLiteral("logs/access.log")));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

bool NginxFixture::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

bool NginxFixture::start()
{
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
    QFile page(m_dir->filePath(QStringLiteral("errors/__notfound.html")));
    if (!page.open(QIODevice::WriteOnly) || page.write(notFoundPage()) != notFoundPage().size()) {
        m_error = QStringLiteral("cannot write the 404 page");
        return false;
    }
    page.close();
    if (!makeCertificate())
        return false;

    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!pickFreePorts(&m_port, &m_tlsPort)) {
            m_error = QStringLiteral("no free port on 127.0.0.1");
            return false;
        }
        if (!writeConfig())
            return false;
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
#ifdef Q_OS_LINUX
        // nginx must not outlive a test that crashes.
        m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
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

bool NginxFixture::runOpenssl(const QStringList &arguments)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.setWorkingDirectory(m_dir->path());
    openssl.start(
        QStringLiteral("openssl"),
        QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"),
                    QStringLiteral("certificates.cnf"), QStringLiteral("-newkey"),
                    QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                    QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                    QStringLiteral("-days"), QStringLiteral("7")}
            + arguments);
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit
        || openssl.exitCode() != 0) {
        m_error = QStringLiteral("openssl could not make a certificate: ") + openssl.errorString()
                  + QLatin1Char(' ') + QString::fromLocal8Bit(openssl.readAll());
        return false;
    }
    return true;
}

bool NginxFixture::makeCertificate()
{
    QFile config(m_dir->filePath(QStringLiteral("certificates.cnf")));
    if (!config.open(QIODevice::WriteOnly)
        || config.write(kCertificateConfig) != kCertificateConfig.size()) {
        m_error = QStringLiteral("cannot write certificates.cnf");
        return false;
    }
    config.close();
    if (!runOpenssl({QStringLiteral("-extensions"), QStringLiteral("authority"),
                     QStringLiteral("-keyout"), QStringLiteral("authority-key.pem"),
                     QStringLiteral("-out"), QStringLiteral("authority.pem"),
                     QStringLiteral("-subj"), QStringLiteral("/CN=Quorvane test authority")})
        || !runOpenssl({QStringLiteral("-extensions"), QStringLiteral("server"),
                        QStringLiteral("-CA"), QStringLiteral("authority.pem"),
                        QStringLiteral("-CAkey"), QStringLiteral("authority-key.pem"),
                        QStringLiteral("-keyout"), QStringLiteral("key.pem"),
                        QStringLiteral("-out"), QStringLiteral("cert.pem"), QStringLiteral("-subj"),
                        QStringLiteral("/CN=127.0.0.1")}))
        return false;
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
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(nginxProgram(), {QStringLiteral("-V")});
    probe.waitForFinished(10000);
    const QByteArray build = probe.readAll();

    QByteArray temps;
    for (const char *kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
        const QByteArray name(kind);
        const QByteArray option = name == "client_body" ? "--http-client-body-temp-path"
                                                        : "--http-" + name + "-temp-path";
        if (build.contains(option) || name == "client_body")
            temps += "    " + name + "_temp_path \"" + dir.toUtf8() + "/tmp/" + name + "\";\n";
    }
    const QByteArray http2 = build.contains("--with-http_v2_module") ? " http2" : "";

    // As root the workers would drop to "nobody", who cannot read our 0700
    // folder; as anyone else nginx cannot switch users and only warns.
    QByteArray user;
#ifdef Q_OS_UNIX
    if (::geteuid() == 0)
        user = "user root;\n";
#endif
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
        ssl_certificate "@DIR@/cert.pem";
        ssl_certificate_key "@DIR@/key.pem";
        root "@WWW@";
        error_page 404 /__notfound.html;
        location = /__notfound.html { root "@DIR@/errors"; internal; }
        location /moved/ { rewrite ^/moved/(.*)$ /$1 redirect; }
        location /insecure/ { rewrite ^/insecure/(.*)$ http://127.0.0.1:@PORT@/$1 redirect; }
    }
}
)";
    conf.replace("@USER@", user)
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
        if (m_process->state() != QProcess::Running)
            return false;
        if (answers(m_port) && answers(m_tlsPort))
            return true;
        m_process->waitForFinished(50); // returns early only when nginx exits
    }
    return false;
}
