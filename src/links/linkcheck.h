#pragma once

#include "links/checkresult.h"
#include "links/checktable.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace links {

// Addresses for a check, handed over one at a time, so that a long list
// need not be held whole.
class AddressSource
{
public:
    virtual ~AddressSource() = default;
    // The next address; nothing once there is none left.
    virtual std::optional<QByteArray> next() = 0;
    // Starts over from the first address; false when the source cannot. A
    // check reads a source that can twice: first for the fragments wanted
    // of each page, so that the page is fetched once for all of them.
    virtual bool rewind() { return false; }
};

// How politely a check asks.
struct CheckSettings
{
    int perHost = 2;                              // requests at once to one host
    std::chrono::milliseconds delay{0};           // between the starts of two requests to one host
    std::chrono::milliseconds longestWait{60000}; // the most a Retry-After is waited for
    int tries = 3; // requests for one address at the most, retries included
};

// Checks addresses: HEAD, then GET where a server refuses HEAD (only its
// headers are read), redirects followed, at most MaxAtOnce at once and
// settings().perHost to one host, in the order given. Every address is
// checked once, repeats take the first one's result.
//
// A page that addresses point into with fragments is fetched once, with a
// GET whose body goes through an AnchorReader (at most 32 MiB of it, and no
// further than the last wanted fragment found); each such address gets the
// page's result with what was found of its fragment.
//
// A 429 or 503 is asked again after its Retry-After (seconds or a date; at
// most settings().longestWait), or without one after a back-off, the host
// holding back its requests meanwhile; any other 5xx, and a connection closed before an answer, are
// asked again after a back-off of their own (0.5 to 0.75 s, then 1 to
// 1.5 s); at most settings().tries requests for an address in all. A host
// that answered 429 gets one request at a time from then on. Other hosts
// go on meanwhile.
class LinkChecker : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxAtOnce = 8;
    // Addresses a check of a source reads ahead of its answers: a host that
    // answers slowly holds back others only once this many of its addresses wait.
    static constexpr qsizetype ReadAhead = 10'000;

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
    void setSettings(const CheckSettings &settings);
    const CheckSettings &settings() const;

    // Checks the addresses; index in `checked` is the position in this list.
    // Addresses that are not checkable are answered at once as such. A check
    // still running is cancelled first.
    void check(const QList<QByteArray> &addresses);
    // Checks the source's http and https addresses that the table has no
    // outcome of yet, each once, as they are read, and puts their outcomes
    // in the table, which must outlive the check. Memory holds no more than
    // ReadAhead of the addresses at a time. `checked` comes once for each
    // address fetched (each fragment of a page too), with its position in
    // the source; `progress` does not come. A source that can be rewound is
    // read twice: first for the fragments each page is wanted for. A check
    // still running is cancelled first.
    void check(std::unique_ptr<AddressSource> source, CheckTable *table);
    // Stops every check; those not done get no result. finished() comes
    // before this returns (and before a new check() starts its own).
    void cancel();
    bool isRunning() const;

signals:
    void checked(qsizetype index, const links::CheckResult &result);
    void progress(qsizetype done, qsizetype total);
    // The check holds back its requests to a host (its origin: scheme, host
    // and port) for this long, as the host asked (a 429 or 503, with its
    // Retry-After or a back-off); 0 once it asks again.
    void waiting(const QByteArray &host, qint64 milliseconds);
    // Once per check(), after the last result or a cancel.
    void finished();

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace links
