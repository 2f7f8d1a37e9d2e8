#pragma once

#include "links/keytable.h"
#include "net/transferresult.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace links {

// Whether the checker fetches this address at all: http and https only.
bool isCheckable(QByteArrayView address);

// The status of an address no check asked: another scheme than http and
// https, a hyperlink not resolved, or a check that gave it no answer. Every
// face that shows statuses takes this text.
QString notCheckedText();

// The one wording of what a check came to, in every face: the final
// answer's code ("200", "404"), else the failure's words.
QString statusText(int status, const QString &failure);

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

// What a check of one address came to.
struct CheckResult
{
    int status = 0;    // the final answer's HTTP status; 0 when none came
    QByteArray reason; // its reason phrase, as sent
    QString failure;   // when no answer came: the transfer's failure text, or notCheckedText()

    // What the status column shows: statusText() of it.
    QString text() const;
    // The result of an address that is not checked.
    static CheckResult notChecked();
};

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

// Checks addresses: HEAD, then GET where a server refuses HEAD (only its
// headers are read), redirects followed, at most MaxAtOnce at once and
// MaxPerHost to one host, in the order given. Every address is checked once,
// repeats take the first one's result.
class LinkChecker : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxAtOnce = 8;
    static constexpr int MaxPerHost = 2;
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
    // Once per check(), after the last result or a cancel.
    void finished();

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace links
