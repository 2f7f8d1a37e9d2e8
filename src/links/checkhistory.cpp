/*
 * Folds stored check lines into runs per address and answers questions about the resulting lists.
 * readCheckHistory() streams parsed lines into add(), which lengthens an address's latest run in
 * m_latest or moves it to m_earlier and links the new run to it. resultsOf() follows those links
 * back and expands the runs, oldest first, the order that resultAt() and brokenSince() rely on.
 * add() compares no times, so an address's results must come to it in the order they were made.
 */
#include "links/checkhistory.h"

#include "links/checkstore.h"

namespace links {

std::optional<PastCheck> resultAt(const QList<PastCheck> &results, const QDateTime &time)
{
    // From the newest back, so the first match is the latest. With results at 10, 20 and 30, time
    // 25 gives the one at 20, and time 5 gives nothing.
    for (qsizetype i = results.size() - 1; i >= 0; --i) {
        if (!time.isValid() || results.at(i).time <= time)
            return results.at(i);
    }
    return std::nullopt;
}

std::optional<QDateTime> brokenSince(const QList<PastCheck> &results)
{
    std::optional<QDateTime> since;
    bool broken = false;
    // Broken at 10, OK at 20, Broken at 30, Not checked at 40 and Broken at 50 give 30: the OK
    // clears the first time, and the later Broken results leave the second one alone.
    for (const PastCheck &result : results) {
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

bool differ(const PastCheck &a, const PastCheck &b)
{
    return a.checkClass != b.checkClass || a.status != b.status;
}

namespace {

// Status texts beyond these (a transfer's own words name hosts and files)
// are kept as the class's name alone.
constexpr qsizetype kMostStatusTexts = 10'000;

} // namespace

quint32 StoredCheckHistory::statusNumber(const QString &status)
{
    if (const auto known = m_statusNumbers.constFind(status); known != m_statusNumbers.cend())
        return *known;
    // The number handed out past the bound is beyond any index of m_statuses, which makes
    // appendRun() fall back to the class's word. Two such texts of one class also compare equal in
    // add() and so join one run.
    if (m_statuses.size() >= kMostStatusTexts)
        return quint32(-1);
    m_statuses.append(status);
    m_statusNumbers.insert(status, quint32(m_statuses.size() - 1));
    return quint32(m_statuses.size() - 1);
}

void StoredCheckHistory::add(QByteArrayView address, const PastCheck &check)
{
    const quint64 key = keyOfBytes(address);
    Run run;
    run.first = run.last = check.time.toSecsSinceEpoch();
    run.status = statusNumber(check.status);
    run.checkClass = quint8(check.checkClass);
    const Run *latest = m_latest.find(key);
    if (!latest) {
        m_latest.assign(key, run);
        return;
    }
    // Results at 10, 20 and 30 that say the same become one run with first 10 and last 30; the
    // time 20 is not kept.
    if (latest->checkClass == run.checkClass && latest->status == run.status) {
        Run longer = *latest;
        longer.last = run.last;
        m_latest.assign(key, longer);
        return;
    }
    // The latest run becomes an earlier one; past MostRuns, the oldest one's
    // place is taken, so that an address whose result keeps changing holds
    // no more than its share.
    Run before = *latest;
    quint32 place = 0;
    // Follows the links to the run with none before it, the oldest, and takes over its slot.
    // Clearing the link to it makes its predecessor the new end of the chain. The count drops from
    // 16 to 15 here, so that the new run brings it back to 16.
    if (before.runs >= MostRuns) {
        quint32 *link = &before.earlier;
        while (m_earlier[*link - 1].earlier != 0)
            link = &m_earlier[*link - 1].earlier;
        place = *link;
        *link = 0;
        --before.runs;
    } else {
        m_earlier.push_back(Run());
        // The size after the push is the new run's index + 1, which leaves 0 free to mean no
        // earlier run.
        place = quint32(m_earlier.size());
    }
    m_earlier[place - 1] = before;
    run.earlier = place;
    run.runs = quint8(before.runs + 1);
    m_latest.assign(key, run);
}

void StoredCheckHistory::appendRun(QList<PastCheck> &checks, const Run &run) const
{
    const CheckClass checkClass = CheckClass(run.checkClass);
    const QString status = run.status < quint32(m_statuses.size()) ? m_statuses.at(run.status)
                                                                   : classWord(checkClass);
    checks.append({checkClass, status, QDateTime::fromSecsSinceEpoch(run.first)});
    // A run of a single result has equal ends and must give one entry, not the same one twice.
    if (run.last != run.first)
        checks.append({checkClass, status, QDateTime::fromSecsSinceEpoch(run.last)});
}

QList<PastCheck> StoredCheckHistory::resultsOf(QByteArrayView address) const
{
    QList<PastCheck> checks;
    const Run *run = m_latest.find(keyOfBytes(address));
    if (!run)
        return checks;
    // The runs are linked from the latest back: gather, then turn them round.
    std::vector<const Run *> runs{run};
    while (runs.back()->earlier != 0)
        runs.push_back(&m_earlier[runs.back()->earlier - 1]);
    for (auto it = runs.rbegin(); it != runs.rend(); ++it)
        appendRun(checks, **it);
    return checks;
}

CheckHistoryRead readCheckHistory(const QString &programFolder)
{
    CheckHistoryRead read;
    // When the read breaks off with a problem, the history still holds the lines taken before it.
    read.problem = readCheckLines(programFolder, [&](const CheckLine &line) {
        const CheckResult &result = line.kept.result;
        read.history.add(line.address, {result.checkClass(), result.text(),
                                        QDateTime::fromSecsSinceEpoch(line.kept.time)});
    });
    return read;
}

} // namespace links
