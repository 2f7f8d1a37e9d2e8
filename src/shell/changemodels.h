#pragma once

#include "links/linkdiff.h"
#include "links/linkrows.h"
#include "links/linktimeline.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QTimer>

namespace links {

// "Added", "Removed", "Changed", "More", "Fewer", "Moved": the word the
// Change column shows.
QString changeWord(ChangeKind kind);
// The colour shown beside a change's word (never in its place): mid tones
// that stand out from a light and a dark background alike.
QColor changeColour(ChangeKind kind);
// "12  2027-01-02 13:00", a retrieval's number and when it was made, in local time.
QString retrievalText(int number, const QDateTime &time);

// A table of rows that arrive in batches, of which those passing the
// filter are shown; the rows shown are worked out a bounded number of rows
// per turn of the event loop, as the Links window's table does.
class FilteredRowsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr qsizetype StepRows = 4000;

    explicit FilteredRowsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;

    // Text in the row's hyperlink or one of its addresses, letter case ignored.
    void setFilter(const QString &filter);
    const QString &filter() const { return m_rules.options().filter; }
    // Every row held has been taken into the rows shown.
    bool isSettled() const { return m_next >= heldRows(); }
    // Takes every row held into the rows shown now.
    void settleNow();
    // The rows held that were not taken in: past MaxRows.
    qint64 rowsPassedOver() const { return m_passedOver; }
    virtual qsizetype heldRows() const = 0;
    qsizetype heldAt(int position) const { return m_shown.at(position); }

signals:
    void shownChanged();
    void settled();

protected:
    // Whether the held row passes the rules (only their filter is set).
    virtual bool passes(qsizetype row, const RowRules &rules) const = 0;
    // Rows held grew; those past MaxRows are counted, not held.
    void rowsAdded(qint64 passedOver);
    // Before the rows held are emptied.
    void beginClear();
    void endClear();

private:
    void step(qsizetype budget);

    RowRules m_rules;
    QList<qsizetype> m_shown; // the rows shown, as indices of the rows held
    qsizetype m_next = 0;     // the next row held to take in
    qint64 m_passedOver = 0;
    QTimer m_stepper;
};

// The compare's rows: one change each, in the order the compare hands them.
class ChangeTableModel : public FilteredRowsModel
{
    Q_OBJECT

public:
    enum Column {
        ChangeColumn,
        HyperlinkColumn,
        AddressBeforeColumn,
        AddressAfterColumn,
        CountBeforeColumn,
        CountAfterColumn,
        PositionBeforeColumn,
        PositionAfterColumn,
        CheckBeforeColumn,
        CheckAfterColumn,
        ColumnCount
    };

    using FilteredRowsModel::FilteredRowsModel;

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void clear();
    // Holds up to MaxRows changes; the rest are counted.
    void appendChanges(const QList<LinkChange> &changes, qint64 passedOver = 0);
    qsizetype heldRows() const override { return m_changes.size(); }
    const LinkChange &shownChange(int position) const { return m_changes.at(heldAt(position)); }
    // The rows shown, in their order, as exported.
    QList<LinkChange> shownChanges() const;

protected:
    bool passes(qsizetype row, const RowRules &rules) const override;

private:
    QList<LinkChange> m_changes;
};

// A page's timeline: one link each, in the order it was first seen.
class TimelineTableModel : public FilteredRowsModel
{
    Q_OBJECT

public:
    enum Column {
        FirstSeenColumn,
        LastSeenColumn,
        RetrievalsColumn,
        BrokenSinceColumn,
        HyperlinkColumn,
        AddressColumn,
        StatusColumn, // its latest kept result
        ColumnCount
    };

    using FilteredRowsModel::FilteredRowsModel;

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void clear();
    void appendLinks(const QList<TimelineLink> &timelineLinks, qint64 passedOver = 0);
    qsizetype heldRows() const override { return m_links.size(); }
    const TimelineLink &shownLink(int position) const { return m_links.at(heldAt(position)); }
    // The rows shown, in their order, as exported.
    QList<TimelineLink> shownLinks() const;

protected:
    bool passes(qsizetype row, const RowRules &rules) const override;

private:
    QList<TimelineLink> m_links;
};

} // namespace links
