#pragma once

#include "net/transferresult.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

namespace links {

// Whether the checker fetches this address at all: http and https only.
bool isCheckable(QByteArrayView address);

// What a check of one address came to.
struct CheckResult
{
    int status = 0;    // the final answer's HTTP status; 0 when none came
    QByteArray reason; // its reason phrase, as sent
    QString failure;   // when no answer came: the transfer's failure text

    // What the status column shows: the code ("200", "404") or the failure text.
    QString text() const;
};

// Checks addresses: HEAD, then GET where a server refuses HEAD (only its
// headers are read), redirects followed, at most MaxAtOnce at once and
// MaxPerHost to one host. Every address is checked once, repeats take the
// first one's result.
class LinkChecker : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxAtOnce = 8;
    static constexpr int MaxPerHost = 2;

    explicit LinkChecker(QObject *parent = nullptr);
    ~LinkChecker() override;

    // Request header lines, "Name: value", sent with every check; one named
    // like a default (User-Agent) takes its place.
    void setHeaders(const QList<QByteArray> &headers);
    // The address the Authorization and Cookie headers were given for: they
    // go only to checks on its origin (scheme, host and port), not to every
    // host a page links to. Empty: to each checked address's own origin.
    void setCredentialsFor(const QString &address);
    void setLimits(const net::TransferLimits &limits);

    // Checks the addresses; index in `checked` is the position in this list.
    // Addresses that are not checkable are answered at once as such. A check
    // still running is cancelled first.
    void check(const QList<QByteArray> &addresses);
    // Stops every check; those not done get no result. finished() comes
    // before this returns (and before a new check() starts its own).
    void cancel();
    bool isRunning() const;

signals:
    void checked(qsizetype index, const links::CheckResult &result);
    void progress(qsizetype done, qsizetype total);
    // Once per check(), after the last result or a cancel.
    void finished();

private:
    class Private;
    Private *d;
};

} // namespace links
