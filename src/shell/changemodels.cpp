/*
 * Backs two filtered tables, one of changes between retrievals and one of a page's links over
 * time. A subclass appends a batch to its own list and calls rowsAdded(), which starts a timer;
 * each firing runs step(), which tests the next stretch of held rows and inserts the indices of
 * those that pass. data() and the export lists read through these indices, so they see the
 * filtered rows alone. Held rows are appended at the end or emptied between beginClear() and
 * endClear(); moving them otherwise would leave the stored indices pointing at wrong rows.
 */
#include "shell/changemodels.h"

#include "text/displaytext.h"

#include <QDateTime>

#include <algorithm>

namespace links {

namespace {

// What an address column shows for one side of a change: nothing where the
// retrieval lacks the link.
QString sideAddress(const ChangeSide &side)
{
    // Must come before the resolved test: an absent side whose resolved is false would otherwise
    // show the not-resolved text.
    if (side.count == 0)
        return {};
    return side.resolved ? text::toDisplay(side.address) : notResolvedText();
}

QString sideNumber(qint64 value)
{
    // A count or place of 0 leaves the cell blank instead of showing "0".
    return value > 0 ? QString::number(value) : QString();
}

QString checkText(const std::optional<PastCheck> &check)
{
    return check ? check->status : QString();
}

QString timeText(const QDateTime &time)
{
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                          : QStringLiteral("(time unknown)");
}

// The row as the filter sees it: the hyperlink and one address.
LinkRow filterRow(const QByteArray &hyperlink, const QByteArray &address)
{
    // The rules judge a LinkRow, so the entry is wrapped in one whose other fields keep their
    // defaults. A rule looking at those would judge the defaults, not the entry's data.
    LinkRow row;
    row.hyperlink = hyperlink;
    row.address = address;
    return row;
}

} // namespace

QString changeWord(ChangeKind kind)
{
    QString word = QString::fromLatin1(changeName(kind));
    // at(0) needs a character, so an empty name is returned as it is.
    if (!word.isEmpty())
        word[0] = word.at(0).toUpper();
    return word;
}

QColor changeColour(ChangeKind kind)
{
    switch (kind) {
    case ChangeKind::Added:
        return QColor(0x2E, 0x9D, 0x45); // green
    case ChangeKind::Removed:
        return QColor(0xE0, 0x40, 0x3A); // red
    case ChangeKind::Changed:
        return QColor(0xC7, 0x7C, 0x00); // amber
    case ChangeKind::More:
        return QColor(0x2F, 0x7F, 0xE0); // blue
    case ChangeKind::Fewer:
        return QColor(0xA0, 0x50, 0xD0); // violet
    // Shares the grey below with any value outside the enum. With no default label, a compiler can
    // warn when a new kind has no case.
    case ChangeKind::Moved:
        break;
    }
    return QColor(0x8A, 0x8A, 0x8A); // grey
}

QString retrievalText(int number, const QDateTime &time)
{
    return QString::number(number) + QStringLiteral("  ") + timeText(time);
}

FilteredRowsModel::FilteredRowsModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    // One firing per start, as soon as the event loop is free. step() starts the timer again while
    // rows remain, so each firing tests at most StepRows rows and input is handled in between.
    m_stepper.setSingleShot(true);
    m_stepper.setInterval(0);
    connect(&m_stepper, &QTimer::timeout, this, [this] { step(StepRows); });
}

int FilteredRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

void FilteredRowsModel::setFilter(const QString &filter)
{
    if (filter == this->filter())
        return;
    ViewOptions options;
    options.filter = filter;
    beginResetModel();
    // The shown indices were chosen by the old rules, so they go and the scan restarts at row 0.
    // Views see an empty table until step() runs. m_passedOver stays, as it counts rows that are
    // not held, whatever the filter.
    m_rules = RowRules(options);
    m_shown.clear();
    m_next = 0;
    endResetModel();
    emit shownChanged();
    if (!m_stepper.isActive())
        m_stepper.start();
}

void FilteredRowsModel::settleNow()
{
    // Cancels the pending turn, then passes a budget of all held rows, which reaches the end from
    // wherever the scan stands.
    m_stepper.stop();
    step(heldRows());
}

void FilteredRowsModel::rowsAdded(qint64 passedOver)
{
    // The subclass must have appended its rows before this call. The timer starts even when no row
    // was held, so that shownChanged announces the new passed-over count; one already running is
    // left alone, and batches arriving in the same turn share a step.
    m_passedOver += passedOver;
    if (!m_stepper.isActive())
        m_stepper.start();
}

void FilteredRowsModel::beginClear()
{
    // Leaves the model inside a reset: the caller empties its list next and must then call
    // endClear(). Stopping the timer drops the turn meant for the old rows.
    m_stepper.stop();
    beginResetModel();
    m_shown.clear();
    m_next = 0;
    m_passedOver = 0;
}

void FilteredRowsModel::endClear()
{
    endResetModel();
    emit shownChanged();
}

void FilteredRowsModel::step(qsizetype budget)
{
    // With 10000 rows held and a budget of 4000, successive turns end at 4000, 8000 and 10000, and
    // the third one settles.
    const qsizetype end = std::min(heldRows(), m_next + budget);
    QList<qsizetype> taken;
    for (; m_next < end; ++m_next) {
        if (passes(m_next, m_rules))
            taken << m_next;
    }
    if (!taken.isEmpty()) {
        // The last row is inclusive: with 5 shown and 3 taken, the new rows are 5 to 7. Rows are
        // tested in held order, so they can go in as one block at the end. An empty block is
        // skipped because its range would end before it starts.
        beginInsertRows({}, int(m_shown.size()), int(m_shown.size() + taken.size() - 1));
        m_shown += taken;
        endInsertRows();
    }
    emit shownChanged();
    if (isSettled())
        emit settled();
    else
        m_stepper.start();
}

int ChangeTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ChangeTableModel::data(const QModelIndex &index, int role) const
{
    // An index kept from before a reset may lie past the shortened list, where shownChange() would
    // read out of range.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const LinkChange &change = shownChange(index.row());
    if (role == Qt::DecorationRole && index.column() == ChangeColumn)
        return changeColour(change.kind);
    // The tooltip repeats the cell's text, so an entry cut off by a narrow column can still be
    // read.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (Column(index.column())) {
    case ChangeColumn:
        return changeWord(change.kind);
    case HyperlinkColumn:
        return text::toDisplay(change.hyperlink);
    case AddressBeforeColumn:
        return sideAddress(change.before);
    case AddressAfterColumn:
        return sideAddress(change.after);
    case CountBeforeColumn:
        return sideNumber(change.before.count);
    case CountAfterColumn:
        return sideNumber(change.after.count);
    case PositionBeforeColumn:
        return sideNumber(change.before.position);
    case PositionAfterColumn:
        return sideNumber(change.after.position);
    case CheckBeforeColumn:
        return checkText(change.before.check);
    case CheckAfterColumn:
        return checkText(change.after.check);
    case ColumnCount:
        break;
    }
    return {};
}

QVariant ChangeTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Follows the order of the Column enum; a new column needs its name at the same place here and
    // a case in data().
    static const char *const names[ColumnCount] = {
        "Change",      "Hyperlink",    "Address before", "Address after", "Count before",
        "Count after", "Place before", "Place after",    "Check before",  "Check after"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}

void ChangeTableModel::clear()
{
    beginClear();
    m_changes.clear();
    endClear();
}

void ChangeTableModel::appendChanges(const QList<LinkChange> &changes, qint64 passedOver)
{
    // With room for 10 more, a batch of 25 and 5 already passed over by the caller, the first 10
    // are kept and 20 are reported.
    const qsizetype room = std::max<qsizetype>(0, MaxRows - m_changes.size());
    const qsizetype taken = std::min(room, changes.size());
    m_changes.append(changes.first(taken));
    rowsAdded(passedOver + (changes.size() - taken));
}

QList<LinkChange> ChangeTableModel::shownChanges() const
{
    // Holds just the matches found so far while the scan is unsettled; calling settleNow() first
    // makes it complete.
    QList<LinkChange> shown;
    shown.reserve(rowCount());
    for (int position = 0; position < rowCount(); ++position)
        shown << shownChange(position);
    return shown;
}

QList<TimelineLink> TimelineTableModel::shownLinks() const
{
    QList<TimelineLink> shown;
    shown.reserve(rowCount());
    for (int position = 0; position < rowCount(); ++position)
        shown << shownLink(position);
    return shown;
}

bool ChangeTableModel::passes(qsizetype row, const RowRules &rules) const
{
    const LinkChange &change = m_changes.at(row);
    // Either side's address may match, so a filter on the old address still finds a link that now
    // points elsewhere.
    return rules.passes(filterRow(change.hyperlink, change.after.address))
           || rules.passes(filterRow(change.hyperlink, change.before.address));
}

int TimelineTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TimelineTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TimelineLink &link = shownLink(index.row());
    if (role == Qt::DecorationRole && index.column() == BrokenSinceColumn && link.brokenSince)
        return changeColour(ChangeKind::Removed);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (Column(index.column())) {
    case FirstSeenColumn:
        return retrievalText(link.firstNumber, link.firstTime);
    case LastSeenColumn:
        return retrievalText(link.lastNumber, link.lastTime);
    case RetrievalsColumn:
        return QString::number(link.retrievals);
    case BrokenSinceColumn:
        // Blank when the link is not marked broken; a mark with an invalid time still shows, as
        // "(time unknown)".
        return link.brokenSince ? timeText(*link.brokenSince) : QString();
    case StatusColumn:
        return checkText(link.check);
    case HyperlinkColumn:
        return text::toDisplay(link.hyperlink);
    case AddressColumn:
        return link.resolved ? text::toDisplay(link.address) : notResolvedText();
    case ColumnCount:
        break;
    }
    return {};
}

QVariant TimelineTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char *const names[ColumnCount] = {"First seen",   "Last seen", "Retrievals",
                                                   "Broken since", "Hyperlink", "Address",
                                                   "Status"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}

void TimelineTableModel::clear()
{
    beginClear();
    m_links.clear();
    endClear();
}

void TimelineTableModel::appendLinks(const QList<TimelineLink> &timelineLinks, qint64 passedOver)
{
    // The same cap as in appendChanges(): what does not fit is added to the caller's passed-over
    // count.
    const qsizetype room = std::max<qsizetype>(0, MaxRows - m_links.size());
    const qsizetype taken = std::min(room, timelineLinks.size());
    m_links.append(timelineLinks.first(taken));
    rowsAdded(passedOver + (timelineLinks.size() - taken));
}

bool TimelineTableModel::passes(qsizetype row, const RowRules &rules) const
{
    const TimelineLink &link = m_links.at(row);
    return rules.passes(filterRow(link.hyperlink, link.address));
}

} // namespace links
