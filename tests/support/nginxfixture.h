#pragma once

#include <QByteArray>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "support/testcertificates.h"

#include <memory>

// Debian's nginx as a real peer: a child process (no daemon) with a config of
// its own in a temporary folder, listening on 127.0.0.1 on free ports, one
// plain and one TLS server over the same document root.
//
//   /<file>            the file from the document root (fill it with writeFile)
//   /moved/<file>      302 to /<file>
//   /gzip/<file>       the file gzip-encoded (nginx compresses it on the fly)
//   /secure/<file>     (plain server only) 302 to the TLS server's /<file>
//   /insecure/<file>   (TLS server only) 302 to the plain server's /<file>
//   a missing file     404 with the body notFoundPage()
//
// The TLS server's certificate is signed by a test authority of its own, both
// made with the openssl command at start(); a client refuses it unless it
// trusts certificate(), the authority's, which authorityFile() holds in PEM.
// Further TLS servers over the same root, each with a certificate of its own
// (one that has expired, names another host, ...), are added before start().
// Works as root and as a normal user: everything nginx writes stays in the
// temporary folder.
class NginxFixture
{
public:
    // A further TLS server's certificate.
    struct TlsServer
    {
        enum Issuer {
            FixtureAuthority, // signed by certificate()
            SelfSigned,
            OtherAuthority, // signed by an authority the fixture trusts nowhere
        };
        Issuer issuer = FixtureAuthority;
        QStringList names{QStringLiteral("IP:127.0.0.1"), QStringLiteral("DNS:localhost")};
        TestCertificates::Validity validity = TestCertificates::Validity::current();
    };

    NginxFixture();
    ~NginxFixture();

    NginxFixture(const NginxFixture &) = delete;
    NginxFixture &operator=(const NginxFixture &) = delete;

    // Before start(): one more TLS server, serving the document root as the
    // first one does but without its redirects. Returns its index for
    // extraTlsPort() and extraTlsUrl().
    int addTlsServer(const TlsServer &server);

    // Starts nginx and waits until both ports answer. On failure returns false
    // and error() says why.
    bool start();
    void stop();
    bool isRunning() const;
    QString error() const { return m_error; }

    QString documentRoot() const;
    // Writes a file below the document root, making folders as needed.
    bool writeFile(const QString &relativePath, const QByteArray &bytes);

    quint16 port() const { return m_port; }
    quint16 tlsPort() const { return m_tlsPort; }
    // "http://127.0.0.1:port/path" and "https://127.0.0.1:tlsport/path".
    QString url(const QString &path = QStringLiteral("/")) const;
    QString tlsUrl(const QString &path = QStringLiteral("/")) const;
    quint16 extraTlsPort(int index) const { return m_extraPorts.value(index); }
    QString extraTlsUrl(int index, const QString &path = QStringLiteral("/")) const;

    // The authority that signed the TLS server's certificate.
    QSslCertificate certificate() const { return m_certificate; }
    // Its PEM file, for curl --cacert or SSL_CERT_FILE; there while the fixture lives.
    QString authorityFile() const;
    static QByteArray notFoundPage();

    // The error log, for a failing test to show.
    QByteArray errorLog() const;
    // One line per request, nginx's "combined" format ("GET /path HTTP/1.1" ...).
    QByteArray accessLog() const;

private:
    bool makeCertificates();
    bool writeConfig();
    bool waitUntilServing();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    QList<TlsServer> m_extraServers;
    QList<quint16> m_extraPorts;
    QSslCertificate m_certificate;
    QString m_error;
};
