/*
 * Answers questions about one address's kept results from the list passed in, which must be oldest
 * first; nothing is stored between calls.
 */
#include "links/keptchecks.h"

namespace links {

std::optional<KeptCheck> resultAt(const QList<KeptCheck> &results, const QDateTime &time)
{
    for (qsizetype i = results.size() - 1; i >= 0; --i) {
        if (!time.isValid() || results.at(i).time <= time)
            return results.at(i);
    }
    return std::nullopt;
}

std::optional<QDateTime> brokenSince(const QList<KeptCheck> &results)
{
    std::optional<QDateTime> since;
    bool broken = false;
    // OK, Broken at 5, Broken at 7 gives 5; an OK at 9 after them clears it again.
    for (const KeptCheck &result : results) {
        if (result.checkClass == CheckClass::NotChecked)
            continue;
        if (result.checkClass != CheckClass::Broken) {
            broken = false;
            since.reset();
        } else if (!broken) {
            broken = true;
            since = result.time;
        }
    }
    return since;
}

bool differ(const KeptCheck &a, const KeptCheck &b)
{
    return a.checkClass != b.checkClass || a.status != b.status;
}

} // namespace links
