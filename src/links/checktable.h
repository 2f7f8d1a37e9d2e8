#pragma once

#include "links/checkresult.h"
#include "links/keytable.h"
#include "net/transferresult.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// What a check asks of each address, and the compact table of what it came
// to.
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

} // namespace links
