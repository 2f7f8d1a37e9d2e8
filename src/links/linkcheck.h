#pragma once

#include "links/checkresult.h"
#include "links/keytable.h"
#include "net/transferresult.h"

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

// Whether the checker fetches this address at all: http and https only.
bool isCheckable(QByteArrayView address);

// The addresses a check of a list asks, each once (page.html#a and
// page.html#b are one: CheckTable::keyOf()) in the order given, and those
// it does not fetch, each once too (other schemes; the empty address of a
// row not resolved).
struct CheckList
{
    QList<QByteArray> fetched;
    QList<QByteArray> notFetched;
};
CheckList checkList(const QList<QByteArray> &addresses);

// What a check came to, as a CheckTable keeps it for each address. Four
// bytes; what a check says beyond this (the reason phrase) is not kept.
struct CheckOutcome
{
    quint16 status = 0;  // the final answer's status; 0 when none came
    quint16 failure = 0; // when none came: the table's number for the failure's text
};

// The outcomes of checks by address, in a few bytes each: a 64-bit hash of
// the address as it is fetched (its fragment is no part of it) with its
// CheckOutcome; the addresses themselves are not kept. A failure's text is
// kept once for every address that failed so: the transfer's usual words,
// and up to a thousand texts of its own (curl's messages), past which such
// a failure reads as the plain "Failed".
class CheckTable
{
public:
    CheckTable();

    // The key an address is kept under: page.html#a and page.html#b are one.
    static quint64 keyOf(QByteArrayView address);

    qsizetype size() const { return m_outcomes.size(); }
    // Room for so many outcomes in all.
    void reserve(qsizetype count) { m_outcomes.reserve(count); }
    bool contains(quint64 key) const { return m_outcomes.contains(key); }
    // The first outcome of a key stays.
    void insert(quint64 key, const CheckResult &result);
    // The outcome of a later check of the key takes the place of the one before.
    void assign(quint64 key, const CheckResult &result);
    std::optional<CheckOutcome> outcome(quint64 key) const;
    // The whole result the table keeps for the key, as it was inserted.
    std::optional<CheckResult> result(quint64 key) const;
    // Forgets every outcome.
    void clear();

    // What the status column shows for the address: its outcome's text, or
    // notCheckedText() when the table has none.
    QString text(QByteArrayView address) const;
    QString text(const CheckOutcome &outcome) const;

private:
    quint16 number(const QString &failure);
    CheckOutcome outcomeOf(const CheckResult &result);

    KeyTable<CheckOutcome> m_outcomes;
    QStringList m_failures; // the texts of the failures, each once; a number is its index + 1
    QHash<QString, quint16> m_failureNumbers;
    qsizetype m_commonFailures = 0; // the first ones, the transfer's usual words
};

// Addresses for a check, handed over one at a time, so that a long list
// need not be held whole.
class AddressSource
{
public:
    virtual ~AddressSource() = default;
    // The next address; nothing once there is none left.
    virtual std::optional<QByteArray> next() = 0;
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
// settings().perHost to one host, in the order given. Every address is checked once,
// repeats take the first one's result.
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
    // address fetched, with its position in the source; `progress` does not
    // come. A check still running is cancelled first.
    void check(std::unique_ptr<AddressSource> source, CheckTable *table);
    // Stops every check; those not done get no result. finished() comes
    // before this returns (and before a new check() starts its own).
    void cancel();
    bool isRunning() const;

signals:
    void checked(qsizetype index, const links::CheckResult &result);
    void progress(qsizetype done, qsizetype total);
    // The check holds back its requests to a host (its origin: scheme, host
    // and port) for this long, as the host asked (a 429 or 503 with
    // Retry-After) or after a failure that may pass; 0 once it asks again.
    void waiting(const QByteArray &host, qint64 milliseconds);
    // Once per check(), after the last result or a cancel.
    void finished();

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace links
