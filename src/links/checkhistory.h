#pragma once

#include "links/checkresult.h"
#include "links/keytable.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Check results kept from earlier checks, as the compare of two retrievals
// and a page's timeline take them: through an interface, so that they read
// no store themselves and any store of kept results can be plugged in.
namespace links {

// One kept result of an address's check.
struct PastCheck
{
    CheckClass checkClass = CheckClass::NotChecked;
    QString status; // as the status column shows it (CheckResult::text())
    QDateTime time; // when the check was made
};

// The kept results, by address. Read from the thread of a compare or a
// timeline: a source answers there without waiting on the window's thread.
class CheckHistory
{
public:
    virtual ~CheckHistory() = default;
    // The results kept for the address, as it was checked (its #fragment
    // with it: a fragment's result is its own), oldest first; none when it
    // was never checked.
    virtual QList<PastCheck> resultsOf(QByteArrayView address) const = 0;
};

// The result in force at `time`: the latest made at or before it; with an
// invalid time, the latest of all. Results oldest first.
std::optional<PastCheck> resultAt(const QList<PastCheck> &results, const QDateTime &time);

// Since when an address is broken: when its latest result (a Not checked
// one tells nothing and is passed over) is of the Broken class, the time of
// the first of the Broken results after its latest result of another class,
// or of its first result when all were Broken; nothing otherwise. Results
// oldest first.
std::optional<QDateTime> brokenSince(const QList<PastCheck> &results);

// Whether two kept results differ in what they say: class or status.
bool differ(const PastCheck &a, const PastCheck &b);

} // namespace links

namespace links {

// The history of checks.tsv (checkstore.h), read as it streams: for each
// address, its results as runs, a run being results in a row with the same
// class and status, of which the first and the last are kept. So memory
// grows with the addresses checked and the times their result changed, not
// with how often they were checked; the latest MostRuns runs of an address
// are kept. resultAt() of a time within a run gives the run's first result
// (the class and status in force then, the time of the first check that
// found them); brokenSince() is as exact as with every result.
class StoredCheckHistory : public CheckHistory
{
public:
    static constexpr int MostRuns = 16;

    // Results of an address come in the order they were made, as the store's
    // appends hold them.
    void add(QByteArrayView address, const PastCheck &check);
    QList<PastCheck> resultsOf(QByteArrayView address) const override;
    qsizetype addresses() const { return m_latest.size(); }

private:
    struct Run
    {
        qint64 first = 0; // seconds since the epoch
        qint64 last = 0;
        quint32 status = 0;  // an index into m_statuses
        quint32 earlier = 0; // the run before it: an index + 1 into m_earlier; 0 when none
        quint8 checkClass = 0;
        quint8 runs = 1; // of the address, this one and those before it
    };
    quint32 statusNumber(const QString &status);
    void appendRun(QList<PastCheck> &checks, const Run &run) const;

    KeyTable<Run> m_latest;
    std::vector<Run> m_earlier;
    QStringList m_statuses;
    QHash<QString, quint32> m_statusNumbers;
};

struct CheckHistoryRead
{
    StoredCheckHistory history;
    QString problem; // empty unless the store is there and cannot be read to its end
};

// Reads checks.tsv in the program folder. A missing store is an empty
// history. Blocking reads: off the window's thread.
CheckHistoryRead readCheckHistory(const QString &programFolder);

} // namespace links
