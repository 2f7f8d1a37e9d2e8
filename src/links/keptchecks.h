#pragma once

#include "links/checkresult.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// Check results kept from earlier checks, as the compare of two retrievals
// and a page's timeline take them: through an interface, so that they read
// no store themselves and any store of kept results can be plugged in.
namespace links {

// One kept result of an address's check.
struct KeptCheck
{
    CheckClass checkClass = CheckClass::NotChecked;
    QString status; // as the status column shows it (CheckResult::text())
    QDateTime time; // when the check was made
};

// The kept results, by address. Read from the thread of a compare or a
// timeline: a source answers there without waiting on the window's thread.
class KeptChecks
{
public:
    virtual ~KeptChecks() = default;
    // The results kept for the address whose CheckTable::keyOf() is key,
    // oldest first; none when it was never checked.
    virtual QList<KeptCheck> resultsOf(quint64 key) const = 0;
};

// The result in force at `time`: the latest made at or before it; with an
// invalid time, the latest of all. Results oldest first.
std::optional<KeptCheck> resultAt(const QList<KeptCheck> &results, const QDateTime &time);

// Since when an address is broken: when its latest result (a Not checked
// one tells nothing and is passed over) is of the Broken class, the time of
// the first of the Broken results after its latest result of another class,
// or of its first result when all were Broken; nothing otherwise. Results
// oldest first.
std::optional<QDateTime> brokenSince(const QList<KeptCheck> &results);

// Whether two kept results differ in what they say: class or status.
bool differ(const KeptCheck &a, const KeptCheck &b);

} // namespace links
