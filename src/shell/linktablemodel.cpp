/*
 * Presents a page's links as a table that fills in slices, so that a long list does not hold up
 * the event loop. Rows come in through appendRows and wait in m_rows. A zero-delay timer then
 * drives step, which lets m_shown filter and fold a slice of them and announces the outcome to the
 * views. Check results live apart from the rows, looked up by address when a cell is painted, so
 * they may arrive before or after the rows they belong to. Changing the options starts the
 * filtering again from the first row but keeps rows and results.
 */
#include "shell/linktablemodel.h"

#include "text/displaytext.h"

#include <QDateTime>

#include <algorithm>
#include <numeric>

namespace links {

QColor classColour(CheckClass checkClass)
{
    switch (checkClass) {
    case CheckClass::Ok:
        return QColor(0x2E, 0x9D, 0x45); // green
    case CheckClass::Redirected:
        return QColor(0x2F, 0x7F, 0xE0); // blue
    case CheckClass::Warning:
        return QColor(0xC7, 0x7C, 0x00); // amber
    case CheckClass::FragmentMissing:
        return QColor(0xA0, 0x50, 0xD0); // violet
    case CheckClass::Broken:
        return QColor(0xE0, 0x40, 0x3A); // red
    case CheckClass::NotChecked:
        break;
    }
    return QColor(0x8A, 0x8A, 0x8A); // grey
}

// Whole units are rounded down: 7199 seconds give 7199 / 3600 = 1, "1 hour ago". A negative age,
// from a time ahead of this clock, falls under the first test and reads "just now".
QString ageText(qint64 seconds)
{
    auto ago = [](qint64 count, const char *one, const char *many) {
        return QStringLiteral("%1 %2 ago").arg(count).arg(QLatin1String(count == 1 ? one : many));
    };
    if (seconds < 60)
        return QStringLiteral("just now");
    if (seconds < 3600)
        return ago(seconds / 60, "minute", "minutes");
    if (seconds < 86400)
        return ago(seconds / 3600, "hour", "hours");
    return ago(seconds / 86400, "day", "days");
}

LinkTableModel::LinkTableModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_ageTicker(this)
{
    // Single shot with no delay: each step runs from the event loop and asks for the next one
    // itself, so input and painting get their turn between slices.
    m_stepper.setSingleShot(true);
    m_stepper.setInterval(0);
    connect(&m_stepper, &QTimer::timeout, this, &LinkTableModel::step);
    // An age shows minutes at the finest: a minute's tick keeps it true.
    m_ageTicker.setObjectName(QStringLiteral("ageTicker"));
    m_ageTicker.setInterval(60 * 1000);
    m_ageTicker.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_ageTicker, &QTimer::timeout, this, &LinkTableModel::agesChanged);
    m_ageTicker.start();
}

int LinkTableModel::rowCount(const QModelIndex &parent) const
{
    // m_rowsInTable counts the rows announced to the views, not those m_shown holds. m_shown grows
    // first within a step, and a view must not see the larger number before beginInsertRows.
    return parent.isValid() ? 0 : int(m_rowsInTable);
}

int LinkTableModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // The Repeats column exists only while rows are folded to one per address. Without it there is
    // one column less, and those after it move one place to the left.
    return options().unique ? CheckedColumn + 1 : CheckedColumn;
}

// Translates a place in the table into its column, stepping over Repeats when it is hidden. It is
// the inverse of positionOf; the two must change together.
LinkTableModel::Column LinkTableModel::columnAt(int position) const
{
    if (position <= AddressColumn || options().unique)
        return Column(position);
    return Column(position + 1);
}

int LinkTableModel::positionOf(Column column) const
{
    if (column <= AddressColumn || options().unique)
        return column;
    // Hidden Repeats has no place, hence -1, which makes an invalid index; callers pass columns
    // that are there in both layouts.
    return column == RepeatsColumn ? -1 : column - 1;
}

const LinkRow &LinkTableModel::shownRow(qsizetype position) const
{
    return m_rows.at(m_shown.shown().at(position).row);
}

QVariant LinkTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rowsInTable)
        return {};
    const Column column = columnAt(index.column());
    // The class's colour stands beside its word, as a swatch.
    const bool swatch = role == Qt::DecorationRole && column == ClassColumn;
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && !swatch)
        return {};
    const ShownRow &shown = m_shown.shown().at(index.row());
    const LinkRow &row = m_rows.at(shown.row);
    // These columns can be answered without a check result; the others leave the switch and share
    // one lookup below.
    switch (column) {
    case HyperlinkColumn:
        return text::toDisplay(row.hyperlink);
    case AddressColumn:
        return row.resolved ? text::toDisplay(row.address) : notResolvedText();
    case RepeatsColumn:
        return QString::number(shown.repeats);
    case StatusColumn:
        return status(row.address);
    case ClassColumn:
    case FinalAddressColumn:
    case CheckedColumn:
        break;
    }
    const std::optional<KeptCheck> checked = result(row.address);
    if (!checked)
        return {};
    const CheckResult &check = checked->result;
    switch (column) {
    case ClassColumn:
        if (swatch)
            return classColour(check.checkClass());
        return classWord(check.checkClass());
    case FinalAddressColumn:
        // Left empty unless the check was redirected, so that a filled cell stands out as an
        // address that leads elsewhere.
        return check.isRedirected() ? text::toDisplay(check.finalAddress) : QString();
    case CheckedColumn:
        return ageText(QDateTime::currentSecsSinceEpoch() - checked->time);
    default:
        return {};
    }
}

QVariant LinkTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return QString::number(section + 1);
    switch (columnAt(section)) {
    case HyperlinkColumn:
        return QStringLiteral("Hyperlink");
    case AddressColumn:
        return QStringLiteral("Address");
    case RepeatsColumn:
        return QStringLiteral("Repeats");
    case StatusColumn:
        return QStringLiteral("Status");
    case ClassColumn:
        return QStringLiteral("Class");
    case FinalAddressColumn:
        return QStringLiteral("Final address");
    case CheckedColumn:
        return QStringLiteral("Checked");
    }
    return {};
}

void LinkTableModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_results.clear();
    m_kept.reset();
    // The options outlive the clearing: the next retrieval's rows are filtered and folded as these
    // were.
    m_shown = ShownRows(options());
    m_rowsInTable = 0;
    endResetModel();
    m_stepper.stop();
    emit shownChanged();
}

void LinkTableModel::appendRows(const QList<LinkRow> &rows)
{
    // Rows beyond MaxRows in total are dropped without notice to the caller: with room for 10, a
    // batch of 25 adds its first 10.
    const qsizetype room = MaxRows - m_rows.size();
    if (room <= 0)
        return;
    m_rows.append(rows.first(std::min(room, rows.size())));
    scheduleStep();
}

// A reset, not single row changes, because another filter or folding can alter which rows show and
// also how many columns there are.
void LinkTableModel::setOptions(const ViewOptions &options)
{
    beginResetModel();
    m_shown = ShownRows(options);
    m_rowsInTable = 0;
    endResetModel();
    // The first rows are there at once, the rest follow turn by turn.
    step();
}

// Finishes the remaining filtering in one go, for a caller that cannot wait for the timer. It
// blocks until every row read so far has been worked through.
void LinkTableModel::settleNow()
{
    if (isSettled())
        return;
    m_stepper.stop();
    while (!m_shown.caughtUp(m_rows.size()))
        m_shown.step(m_rows, MaxRows);
    // The view learns of it all at once: the repeats and the new rows.
    if (m_rowsInTable > 0 && options().unique)
        emit dataChanged(index(0, RepeatsColumn), index(int(m_rowsInTable - 1), RepeatsColumn));
    // Nothing is left to filter by now; this call inserts the rows gathered above and sends the
    // signals.
    step();
}

void LinkTableModel::scheduleStep()
{
    if (!m_stepper.isActive())
        m_stepper.start();
}

void LinkTableModel::step()
{
    const ShownRows::Step changed = m_shown.step(m_rows, StepRows);
    // A later duplicate raises the count of a row already in the table, so that range is
    // repainted. An empty range has its start after its end.
    if (changed.repeatsFrom <= changed.repeatsTo && options().unique) {
        emit dataChanged(index(int(changed.repeatsFrom), RepeatsColumn),
                         index(int(changed.repeatsTo), RepeatsColumn));
    }
    const qsizetype total = m_shown.shown().size();
    if (total > m_rowsInTable) {
        beginInsertRows(QModelIndex(), int(m_rowsInTable), int(total - 1));
        m_rowsInTable = total;
        endInsertRows();
    }
    emit shownChanged();
    // settled can come more than once in a load: whenever the steps catch up before the next batch
    // is appended.
    if (isSettled())
        emit settled();
    else
        scheduleStep();
}

QList<QByteArray> LinkTableModel::shownAddresses() const
{
    QList<QByteArray> addresses;
    addresses.reserve(m_rowsInTable);
    for (qsizetype i = 0; i < m_rowsInTable; ++i)
        addresses << shownRow(i).address;
    return addresses;
}

// Results set on this model win over the kept ones, so a fresh check hides what the store held for
// the same address.
std::optional<KeptCheck> LinkTableModel::result(QByteArrayView address) const
{
    const auto own = m_results.constFind(keyOfBytes(address));
    if (own != m_results.cend())
        return *own;
    if (m_kept)
        return m_kept->find(address);
    return std::nullopt;
}

QString LinkTableModel::status(const QByteArray &address) const
{
    const std::optional<KeptCheck> checked = result(address);
    return checked ? checked->result.text() : QString();
}

void LinkTableModel::setResult(const QByteArray &address, const CheckResult &result, qint64 time)
{
    setResult(QList<QByteArray>{address}, result, time);
}

void LinkTableModel::setResult(const QList<QByteArray> &addresses, const CheckResult &result,
                               qint64 time)
{
    // A time of zero or less means "now". One time is taken for the whole list, and the views are
    // told once, after the last insert.
    const KeptCheck checked{result, time > 0 ? time : QDateTime::currentSecsSinceEpoch()};
    for (const QByteArray &address : addresses)
        m_results.insert(keyOfBytes(address), checked);
    if (!addresses.isEmpty())
        resultsChanged();
}

void LinkTableModel::setKept(std::shared_ptr<const KeptChecks> kept)
{
    m_kept = std::move(kept);
    resultsChanged();
}

void LinkTableModel::resultsChanged()
{
    if (m_rowsInTable == 0)
        return;
    // Status and the columns after it all derive from the result. All rows are repainted, since
    // folding off lets one address stand in several rows.
    emit dataChanged(index(0, positionOf(StatusColumn)),
                     index(int(m_rowsInTable - 1), columnCount() - 1));
}

void LinkTableModel::agesChanged()
{
    if (m_rowsInTable == 0 || (m_results.isEmpty() && !m_kept))
        return;
    const int column = positionOf(CheckedColumn);
    emit dataChanged(index(0, column), index(int(m_rowsInTable - 1), column), {Qt::DisplayRole});
}

// Takes row positions in any order, with duplicates, as a selection may give them: 4, 1, 4 comes
// out as rows 1 and 4, in table order. Positions outside the table are skipped.
QList<OutputRow> LinkTableModel::outputRows(QList<int> positions) const
{
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    QList<OutputRow> out;
    out.reserve(positions.size());
    for (int position : std::as_const(positions)) {
        if (position < 0 || position >= m_rowsInTable)
            continue;
        const ShownRow &shown = m_shown.shown().at(position);
        const LinkRow &row = m_rows.at(shown.row);
        std::optional<CheckResult> check;
        if (const std::optional<KeptCheck> checked = result(row.address))
            check = checked->result;
        // A repeat count of 0 stands for "not folded", as no count applies to the row then.
        out.append(outputRow(row, options().unique ? shown.repeats : 0, std::move(check)));
    }
    return out;
}

QList<OutputRow> LinkTableModel::outputRows() const
{
    QList<int> all(m_rowsInTable);
    std::iota(all.begin(), all.end(), 0);
    return outputRows(all);
}

} // namespace links
