#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// Keys and X.509 certificates for TLS tests, made with the openssl command in
// a folder the caller owns: NAME.pem holds a certificate and NAME-key.pem its
// key (EC P-256), both PEM. Every certificate gets explicit dates, so a test
// can make one that has expired or is not valid yet.
class TestCertificates
{
public:
    struct Validity
    {
        QDateTime notBefore;
        QDateTime notAfter;

        // From an hour ago for a week: valid now even if clocks differ a little.
        static Validity current();
        // A month long, ended a day ago.
        static Validity expired();
        // Begins in a day.
        static Validity notYetValid();
    };

    explicit TestCertificates(const QString &folder);

    // A self-signed authority that can sign server certificates made here.
    bool makeAuthority(const QString &name, const QString &commonName,
                       const Validity &validity = Validity::current());
    // A TLS server's certificate for the subjectAltName entries in names
    // ("IP:127.0.0.1", "DNS:localhost"), its common name the first of them,
    // signed by the authority issuer made here before, or self-signed when
    // issuer is empty.
    bool makeServer(const QString &name, const QString &issuer, const QStringList &names,
                    const Validity &validity = Validity::current());

    QString certificateFile(const QString &name) const;
    QString keyFile(const QString &name) const;
    // Why the last make failed, with openssl's own words.
    QString error() const { return m_error; }

private:
    bool prepare();
    bool make(const QString &name, const QString &commonName, const QString &issuer,
              const QByteArray &extensions, const Validity &validity);
    bool run(const QStringList &arguments);

    QString m_folder;
    QString m_error;
    bool m_prepared = false;
};
