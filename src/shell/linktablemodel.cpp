#include "shell/linktablemodel.h"

#include "text/displaytext.h"

#include <algorithm>
#include <numeric>

namespace links {

LinkTableModel::LinkTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    m_stepper.setSingleShot(true);
    m_stepper.setInterval(0);
    connect(&m_stepper, &QTimer::timeout, this, &LinkTableModel::step);
}

int LinkTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rowsInTable);
}

int LinkTableModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return options().unique ? 4 : 3;
}

LinkTableModel::Column LinkTableModel::columnAt(int position) const
{
    if (position <= AddressColumn)
        return Column(position);
    if (options().unique)
        return Column(position);
    return StatusColumn;
}

const LinkRow &LinkTableModel::shownRow(qsizetype position) const
{
    return m_rows.at(m_shown.shown().at(position).row);
}

QVariant LinkTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rowsInTable)
        return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const ShownRow &shown = m_shown.shown().at(index.row());
    const LinkRow &row = m_rows.at(shown.row);
    switch (columnAt(index.column())) {
    case HyperlinkColumn:
        return text::toDisplay(row.hyperlink);
    case AddressColumn:
        return row.resolved ? text::toDisplay(row.address) : notResolvedText();
    case RepeatsColumn:
        return QString::number(shown.repeats);
    case StatusColumn:
        return status(row.address);
    }
    return {};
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
    }
    return {};
}

void LinkTableModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_outcomes.clear();
    m_shown = ShownRows(options());
    m_rowsInTable = 0;
    endResetModel();
    m_stepper.stop();
    emit shownChanged();
}

void LinkTableModel::appendRows(const QList<LinkRow> &rows)
{
    const qsizetype room = MaxRows - m_rows.size();
    if (room <= 0)
        return;
    m_rows.append(rows.first(std::min(room, rows.size())));
    scheduleStep();
}

void LinkTableModel::setOptions(const ViewOptions &options)
{
    beginResetModel();
    m_shown = ShownRows(options);
    m_rowsInTable = 0;
    endResetModel();
    // The first rows are there at once, the rest follow turn by turn.
    step();
}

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

QString LinkTableModel::status(const QByteArray &address) const
{
    const std::optional<CheckOutcome> outcome = m_outcomes.outcome(CheckTable::keyOf(address));
    return outcome ? m_outcomes.text(*outcome) : QString();
}

void LinkTableModel::setResult(const QByteArray &address, const CheckResult &result)
{
    setResult(QList<QByteArray>{address}, result);
}

void LinkTableModel::setResult(const QList<QByteArray> &addresses, const CheckResult &result)
{
    for (const QByteArray &address : addresses)
        m_outcomes.assign(CheckTable::keyOf(address), result);
    if (m_rowsInTable > 0 && !addresses.isEmpty()) {
        const int column = options().unique ? 3 : 2;
        emit dataChanged(index(0, column), index(int(m_rowsInTable - 1), column));
    }
}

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
        out.append(outputRow(row, options().unique ? shown.repeats : 0, status(row.address)));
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
