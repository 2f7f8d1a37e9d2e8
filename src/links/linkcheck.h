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

// What a check makes of an address's #fragment.
struct CheckedFragment
{
    enum Kind : quint8 {
        None,     // no '#'
        Top,      // "#", "#top" (any letter case): always there
        Scripted, // "#!..." or "#/...": made by a page's script, not judged
        Named,    // any other: judged against the page's anchors
    };
    Kind kind = None;
    // The fragment percent-decoded, as bytes (a %XX that is no UTF-8 stays
    // the byte it names); empty for None.
    QByteArray name;
};
CheckedFragment checkedFragment(QByteArrayView address);

// Whether a Content-Type names an HTML document, whose anchors a check reads.
bool isHtmlType(QByteArrayView contentType);

// The addresses a check of a list asks, each once in the order given (as
// CheckTable::keyOf() tells them apart: page.html#a and page.html#b are two,
// page.html and page.html#top one), and those it does not fetch, each once
// too (other schemes; the empty address of a row not resolved). A page with
// several fragments is fetched once all the same.
struct CheckList
{
    QList<QByteArray> fetched;
    QList<QByteArray> notFetched;
};
CheckList checkList(const QList<QByteArray> &addresses);

// What a check came to, as a CheckTable keeps it for each address; the
// reason phrase is not kept, nor here the final address (result() has it).
struct CheckOutcome
{
    quint16 status = 0;      // the final answer's status; 0 when none came
    quint16 failure = 0;     // when none came: the table's number for the failure's text
    quint16 firstStatus = 0; // the first answer's, when a redirect was followed
    FragmentState fragment = FragmentState::NotAsked;
};

// The outcomes of checks by address, in a few bytes each: a 64-bit hash of
// the address (keyOf()) with the outcome packed in 8 bytes; the addresses
// themselves are not kept. A failure's text is kept once for every address
// that failed so: the transfer's usual words, and up to a thousand texts of
// its own (curl's messages), past which such a failure reads as the plain
// "Failed". The final addresses of redirected links are kept apart, the
// first 16 MiB of them in memory and the rest in a temporary file (up to
// 1 GiB, past which a redirect is kept without its final address).
class CheckTable
{
public:
    CheckTable();
    ~CheckTable();
    CheckTable(CheckTable &&other) noexcept;
    CheckTable &operator=(CheckTable &&other) noexcept;

    // The key an address's result is kept under: its page's (pageKeyOf())
    // for an address without a fragment or with one that is always there
    // (#, #top), one of its own for any other fragment, percent-decoded
    // (page.html#a and page.html#%61 are one, page.html#b another).
    static quint64 keyOf(QByteArrayView address);
    // The key of the page an address leads to: its fragment is no part of it.
    static quint64 pageKeyOf(QByteArrayView address);
    // The key of a fragment's result, by its page's key and its decoded name.
    static quint64 fragmentKeyOf(quint64 pageKey, QByteArrayView name);

    qsizetype size() const { return m_outcomes.size(); }
    // Room for so many outcomes in all.
    void reserve(qsizetype count) { m_outcomes.reserve(count); }
    bool contains(quint64 key) const { return m_outcomes.contains(key); }
    // The first outcome of a key stays.
    void insert(quint64 key, const CheckResult &result);
    // The outcome of a later check of the key takes the place of the one before.
    void assign(quint64 key, const CheckResult &result);
    std::optional<CheckOutcome> outcome(quint64 key) const;
    // The whole result the table keeps for the key, as it was inserted, but
    // for its reason phrase. Reads the temporary file for a final address
    // kept there.
    std::optional<CheckResult> result(quint64 key) const;
    // Forgets every outcome.
    void clear();

    // What the status column shows for the address: its result's text
    // ("200", "301 → 200", "Timed out"), or notCheckedText() when the table
    // has none.
    QString text(QByteArrayView address) const;
    QString text(const CheckOutcome &outcome) const;

private:
    class FinalAddresses;
    // An outcome as the table keeps it: the fragment's state in the low two
    // bits of detail, above them the failure's number (no status) or the
    // final address's (a redirect; 0 for none).
    struct Slot
    {
        quint16 status = 0;
        quint16 firstStatus = 0;
        quint32 detail = 0;
    };

    quint16 number(const QString &failure);
    Slot slotOf(const CheckResult &result, const Slot *before);
    static CheckOutcome outcomeOf(const Slot &slot);
    QString failureText(quint16 number) const;

    KeyTable<Slot> m_outcomes;
    QStringList m_failures; // the texts of the failures, each once; a number is its index + 1
    QHash<QString, quint16> m_failureNumbers;
    qsizetype m_commonFailures = 0;                   // the first ones, the transfer's usual words
    std::unique_ptr<FinalAddresses> m_finalAddresses; // made with the first one
};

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
// most settings().longestWait), or without one after a back-off, the host holding back its requests
// meanwhile; any other 5xx, and a connection closed before an answer, are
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
