#pragma once

#include "links/checkstore.h"
#include "links/linkcheck.h"
#include "links/linkrows.h"
#include "links/linkwriters.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QList>
#include <QTimer>

#include <memory>
#include <optional>

namespace links {

// The colour shown beside a class's word (never in its place): mid tones
// that stand out from a light and a dark background alike.
QColor classColour(CheckClass checkClass);

// How long ago a result was checked, as the Checked column says it: "just
// now", "5 minutes ago", "3 hours ago", "2 days ago".
QString ageText(qint64 seconds);

// The Links window's table: the rows shown of the rows read, in page order.
// Rows arrive in batches and a change of the options works the rows shown
// out anew; both are taken in a bounded number of rows per turn of the event
// loop, so that the window's thread never waits on all of them.
class LinkTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        HyperlinkColumn,
        AddressColumn,
        RepeatsColumn,
        StatusColumn,
        ClassColumn,
        FinalAddressColumn,
        CheckedColumn,
    };

    // Rows taken in per turn of the event loop.
    static constexpr qsizetype StepRows = 4000;

    explicit LinkTableModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The column shown at a position: Repeats only while Unique is on.
    Column columnAt(int position) const;
    // The position of a column; -1 for Repeats while Unique is off.
    int positionOf(Column column) const;

    // Empties the table for another retrieval's rows, checks' results and all.
    void clear();
    void appendRows(const QList<LinkRow> &rows);
    void setOptions(const ViewOptions &options);
    const ViewOptions &options() const { return m_shown.options(); }

    // Takes every row read into the rows shown now, for a command that needs
    // all of them (at most MaxRows rows: a few tens of milliseconds).
    void settleNow();
    // Every row read has been taken into the rows shown.
    bool isSettled() const { return m_shown.caughtUp(m_rows.size()); }
    qsizetype rowsRead() const { return m_rows.size(); }
    // Every row read, shown or not, in page order.
    const QList<LinkRow> &readRows() const { return m_rows; }
    const LinkRow &shownRow(qsizetype position) const;

    // The addresses of the rows shown, in their order; the empty one for a
    // row not resolved.
    QList<QByteArray> shownAddresses() const;
    // A check's result for every row with this address, or with any of
    // these (its fragment with it: page.html#a and page.html#b are two), at
    // `time` (seconds since the epoch; 0: now). It takes the place of the
    // one before, and of a kept one.
    void setResult(const QByteArray &address, const CheckResult &result, qint64 time = 0);
    void setResult(const QList<QByteArray> &addresses, const CheckResult &result, qint64 time = 0);
    // The results the store kept of the retrieval's addresses, shown for the
    // rows that this window has not checked since.
    void setKept(std::shared_ptr<const KeptChecks> kept);
    // The result shown for the address: this window's last, else the kept one.
    std::optional<KeptCheck> result(QByteArrayView address) const;
    // What the status column shows for the address: empty until checked.
    QString status(const QByteArray &address) const;

    // The rows shown at these positions (all of them when none are given),
    // in page order, as copied and exported.
    QList<OutputRow> outputRows(QList<int> positions) const;
    QList<OutputRow> outputRows() const;

signals:
    // The rows shown grew or were worked out anew.
    void shownChanged();
    // Every row read is in the rows shown.
    void settled();

private:
    void scheduleStep();
    void step();
    void resultsChanged();
    void agesChanged();

    QList<LinkRow> m_rows;
    ShownRows m_shown;
    // This window's checks' results, by address (keyOfBytes()): at most one
    // for each of the MaxRows rows.
    QHash<quint64, KeptCheck> m_results;
    std::shared_ptr<const KeptChecks> m_kept;
    qsizetype m_rowsInTable = 0; // entries of m_shown the view has been told of
    QTimer m_stepper;
    QTimer m_ageTicker; // the Checked column's ages grow while the window stays open
};

} // namespace links
