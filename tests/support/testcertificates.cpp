/*
 * Makes keys and certificates by running the openssl command inside one folder. Authorities and
 * server certificates take the same path through make(): prepare openssl's files once, create a
 * key and a signing request, then have "openssl ca" sign it with the certificate's own key or the
 * issuer's. An issuer is given by name and must have been made in the same folder before. Failures
 * come back as false, with the reason in m_error.
 */
#include "support/testcertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

// openssl's own books, kept in a folder of their own beside the certificates.
const QString kWork = QStringLiteral(".openssl");

// "openssl ca" signs with dates given outright (this OpenSSL's x509 -req
// knows only -days); it wants a database, kept in kWork, and a policy.
const QByteArray kConfig = R"([req]
distinguished_name = name
prompt = no
[name]
CN = unused
[ca]
default_ca = signer
[signer]
database = .openssl/index.txt
new_certs_dir = .openssl/issued
rand_serial = yes
unique_subject = no
copy_extensions = none
default_md = sha256
policy = anything
[anything]
commonName = supplied
)";

// make() writes these to a file of their own for the signing step. CA:true and keyCertSign are
// what let a client accept this certificate as the signer of others.
const QByteArray kAuthorityExtensions = R"([extensions]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
)";

// The extensions a browser or curl checks on a server's certificate.
const QByteArray kServerExtensions = R"([extensions]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
)";

// The closing Z says UTC, hence the conversion first: 3 January 2030, 04:05:06 UTC becomes
// "20300103040506Z".
QString asn1Time(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")) + QLatin1Char('Z');
}

// Empty input counts as success, 0 bytes written of 0, which prepare() needs for the empty
// database.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(bytes) == bytes.size();
}

} // namespace

TestCertificates::Validity TestCertificates::Validity::current()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Starting an hour back makes the certificate valid at once, even for a clock that runs
    // slightly behind.
    return {now.addSecs(-3600), now.addDays(7)};
}

TestCertificates::Validity TestCertificates::Validity::expired()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A span of 30 days that ended a day ago, so only the end date is wrong.
    return {now.addDays(-31), now.addDays(-1)};
}

TestCertificates::Validity TestCertificates::Validity::notYetValid()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return {now.addDays(1), now.addDays(8)};
}

TestCertificates::TestCertificates(const QString &folder)
    : m_folder(folder)
{
}

QString TestCertificates::certificateFile(const QString &name) const
{
    // "server" gives server.pem here and server-key.pem from keyFile(). openssl runs inside
    // m_folder and receives this path as it is, so m_folder has to be absolute.
    return QDir(m_folder).filePath(name + QStringLiteral(".pem"));
}

QString TestCertificates::keyFile(const QString &name) const
{
    return QDir(m_folder).filePath(name + QStringLiteral("-key.pem"));
}

bool TestCertificates::makeAuthority(const QString &name, const QString &commonName,
                                     const Validity &validity)
{
    return make(name, commonName, QString(), kAuthorityExtensions, validity);
}

bool TestCertificates::makeServer(const QString &name, const QString &issuer,
                                  const QStringList &names, const Validity &validity)
{
    if (names.isEmpty()) {
        m_error = QStringLiteral("a server certificate needs a name");
        return false;
    }
    QByteArray extensions =
        kServerExtensions + "subjectAltName = " + names.join(", ").toUtf8() + '\n';
    // A self-signed certificate names no other key as its signer.
    if (!issuer.isEmpty())
        extensions += "authorityKeyIdentifier = keyid\n";
    const QString first = names.first();
    return make(name, first.mid(first.indexOf(QLatin1Char(':')) + 1), issuer, extensions, validity);
}

bool TestCertificates::prepare()
{
    if (m_prepared)
        return true;
    // The folders must exist before the files are written into them. The database starts empty and
    // then collects an entry for each certificate signed; writing it again would drop those.
    const QDir folder(m_folder);
    if (!folder.mkpath(kWork + QStringLiteral("/issued"))
        || !writeAll(folder.filePath(kWork + QStringLiteral("/openssl.cnf")), kConfig)
        || !writeAll(folder.filePath(kWork + QStringLiteral("/index.txt")), QByteArray())) {
        m_error = QStringLiteral("cannot write openssl's files in ") + m_folder;
        return false;
    }
    // Set only on success, so that a failed attempt is repeated by the next call.
    m_prepared = true;
    return true;
}

bool TestCertificates::make(const QString &name, const QString &commonName, const QString &issuer,
                            const QByteArray &extensions, const Validity &validity)
{
    m_error.clear();
    if (!prepare())
        return false;
    // These paths are relative to m_folder, where run() starts openssl, as are those inside
    // kConfig. Our own writeAll() runs elsewhere and needs the full path.
    const QString config = kWork + QStringLiteral("/openssl.cnf");
    const QString request = kWork + QLatin1Char('/') + name + QStringLiteral(".csr");
    const QString extensionFile = kWork + QLatin1Char('/') + name + QStringLiteral(".ext");
    if (!writeAll(QDir(m_folder).filePath(extensionFile), extensions)) {
        m_error = QStringLiteral("cannot write ") + extensionFile;
        return false;
    }
    // Creates the key and the request together. -nodes leaves the key without a passphrase, so a
    // server can load it unattended, and -subj takes the place of the config's "unused" name.
    if (!run({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-config"), config,
              QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
              QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
              QStringLiteral("-keyout"), keyFile(name), QStringLiteral("-out"), request,
              QStringLiteral("-subj"), QStringLiteral("/CN=") + commonName}))
        return false;
    // -batch signs without asking for confirmation, which nobody would answer here. -notext keeps
    // the readable dump out of the file, leaving just the PEM block.
    QStringList sign{QStringLiteral("ca"),
                     QStringLiteral("-batch"),
                     QStringLiteral("-notext"),
                     QStringLiteral("-config"),
                     config,
                     QStringLiteral("-in"),
                     request,
                     QStringLiteral("-out"),
                     certificateFile(name),
                     QStringLiteral("-startdate"),
                     asn1Time(validity.notBefore),
                     QStringLiteral("-enddate"),
                     asn1Time(validity.notAfter),
                     QStringLiteral("-extfile"),
                     extensionFile,
                     QStringLiteral("-extensions"),
                     QStringLiteral("extensions")};
    // Self-signing uses the key made a moment ago; otherwise the issuer's certificate and key must
    // both be in the folder already.
    if (issuer.isEmpty())
        sign << QStringLiteral("-selfsign") << QStringLiteral("-keyfile") << keyFile(name);
    else
        sign << QStringLiteral("-cert") << certificateFile(issuer) << QStringLiteral("-keyfile")
             << keyFile(issuer);
    return run(sign);
}

bool TestCertificates::run(const QStringList &arguments)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.setWorkingDirectory(m_folder);
    openssl.start(QStringLiteral("openssl"), arguments);
    // waitForFinished() also fails when openssl could not be started or takes longer than a
    // minute, so a missing program ends up here as well.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit
        || openssl.exitCode() != 0) {
        // The first argument is the subcommand, "req" or "ca", which tells in the message whether
        // the request or the signing failed.
        m_error = QStringLiteral("openssl ") + arguments.first()
                  + QStringLiteral(" could not make a certificate: ") + openssl.errorString()
                  + QLatin1Char(' ') + QString::fromLocal8Bit(openssl.readAll());
        return false;
    }
    return true;
}
