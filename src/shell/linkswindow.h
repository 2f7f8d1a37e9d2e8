#pragma once

#include "jobs/jobrunner.h"
#include "links/linksource.h"
#include "links/retrievals.h"
#include "retrieval/journal.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QMainWindow>

#include <functional>
#include <optional>

class CheckRecorder;
class CommonDialog;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QTabWidget;
class QTableView;

namespace links {
class ChangeTableModel;
class LinkChecker;
struct CheckResult;
class LinkTableModel;
class TimelineTableModel;
struct CompareEnd;
struct PageRetrieval;
struct TimelineEnd;
} // namespace links

// The Links window: one retrieval's hyperlinks, in page order, with the
// addresses they lead to; filtered, folded to one row per address, checked,
// copied and exported. The link file is read and the addresses worked out
// off the window's thread. A main window of its own, so that a screen reader
// meets it as a window (a frame), not as a part of the main window.
class LinksWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit LinksWindow(const QString &programFolder, QWidget *parent = nullptr);
    ~LinksWindow() override;

    // A find has stored its link file: shown at once while the window is
    // open, else once it opens.
    void showRetrieval(const links::LinkSource &source);
    // The retrieval shown (or about to be); its number is 0 when none is.
    const links::LinkSource &source() const { return m_source; }

    // Addresses opened from the table go here; by default to the desktop's browser.
    using UrlOpener = std::function<void(const QUrl &)>;
    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }
    // The checker behind Check, for its limits.
    links::LinkChecker *checker() const { return m_checker; }
    // What keeps the checks' results in the program folder's store.
    CheckRecorder *recorder() const { return m_recorder; }
    links::LinkTableModel *model() const { return m_model; }
    links::ChangeTableModel *changes() const { return m_changes; }
    links::TimelineTableModel *timeline() const { return m_timeline; }
    // The retrievals "Compare with" lists, newest first: the earlier ones of
    // the page shown (same final address, else same address as typed).
    const QList<int> &compareChoices() const { return m_compareNumbers; }
    // Reading the link file or the kept results, working out the rows shown
    // or writing an export is still under way.
    bool isBusy() const;

    // The addresses Enter and a double click open: a page must not make the
    // user open local files or run a script.
    static bool opensInBrowser(const QByteArray &address);

signals:
    // The rows read and the rows shown are complete (after a load or a change of the options).
    void settled();
    // The journal has been read into the chooser.
    void historyShown();
    // An export has written its file.
    void exported();
    // The compare chosen, or the timeline, has handed over all its rows.
    void compared();
    void timelineShown();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void createControls();
    void createActions();

    void load(const links::LinkSource &source);
    void onRowsRead(const QList<links::LinkRow> &rows);
    void onLoadFinished(const links::RowsRead &read);
    void readHistory();
    void onHistory(const journal::History &history);
    void onChosen(int index);
    void applyOptions();
    void showCount();
    void maybeSettled();
    void showCompareChoices();
    void onCompareChosen(int index);
    void onCompared(const links::CompareEnd &end, const QString &checksProblem);
    void onViewChanged();
    void startTimeline();
    void onTimelineRetrievals(const QList<links::PageRetrieval> &retrievals);
    void exportTimeline(const QString &path);
    void onTimelineEnd(const links::TimelineEnd &end, const QString &checksProblem);
    QString shownPage() const;

    void copySelected();
    void openAddress(const QModelIndex &index);
    void exportRows();
    void exportChanges(const QString &path);
    void onExported(const QString &path, qsizetype count, const QString &problem);
    void startCheck();
    void cancelCheck();
    void onChecked(qsizetype index, const links::CheckResult &result);
    void onCheckProgress(qsizetype done, qsizetype total);
    void onCheckFinished();
    void onWaiting(const QByteArray &host, qint64 milliseconds);
    void onKeepFailed(const QString &problem);
    void readKept();
    void showCheckProgress();
    void setProgress(const QString &text);

    QString m_programFolder;
    links::LinkSource m_source;
    std::optional<links::LinkSource> m_pending; // to load once the window shows
    QList<links::LinkSource> m_chooserSources;  // the chooser's entries, in its order
    qint64 m_moreInFile = 0;
    bool m_reading = false;
    QList<QByteArray> m_checking; // the addresses of the check under way, by index
    qsizetype m_checkedCount = 0;
    bool m_checkCancelled = false;
    QString m_checkState; // "Checked 3 of 10", the progress line's first part
    // The hosts the check holds its requests back from, by origin, with when
    // it asks them again; the progress line counts each down.
    QHash<QByteArray, QDeadlineTimer> m_waits;
    QTimer m_waitTicker;
    QString m_keepProblem;            // why the last check's results could not be kept
    QList<JournalEntry> m_entries;    // the journal as read last, by number
    QList<links::EntryPages> m_pages; // of each of m_entries
    QList<links::PageRetrieval> m_timelineRetrievals; // of the timeline shown
    QList<int> m_compareNumbers; // the compare chooser's retrievals after its first entry
    int m_comparedWith = 0;      // the retrieval the changes shown compare with; 0: none
    links::MatchBy m_matchedBy = links::MatchBy::Address; // what the compare matched by
    QString m_compareText;     // what the compare came to, for the count line
    QByteArray m_timelinePage; // the page whose timeline is shown or read
    QString m_timelineText;

    QComboBox *m_chooser = nullptr;
    QLineEdit *m_filter = nullptr;
    QCheckBox *m_unique = nullptr;
    QCheckBox *m_sameHost = nullptr;
    QTableView *m_table = nullptr;
    QComboBox *m_compare = nullptr;
    QTabWidget *m_views = nullptr;
    QTableView *m_changeTable = nullptr;
    QTableView *m_timelineTable = nullptr;
    QPushButton *m_checkButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_exportButton = nullptr;
    QLabel *m_progress = nullptr;
    QLabel *m_count = nullptr;
    CommonDialog *m_exportDialog = nullptr;

    links::LinkTableModel *m_model = nullptr;
    links::ChangeTableModel *m_changes = nullptr;
    links::TimelineTableModel *m_timeline = nullptr;
    links::LinkChecker *m_checker = nullptr;
    CheckRecorder *m_recorder = nullptr;
    UrlOpener m_openUrl;
    // Off the window's thread: the link file read into rows, the journal
    // read, the kept results read, an export written. Gone with the window, each waits for its
    // job's thread; an export under way is written to its end first, so
    // that its file is not left half made.
    JobRunner m_load;
    JobRunner m_history;
    JobRunner m_export;
    JobRunner m_kept; // the store's results of the retrieval's addresses
    // The compare chosen and the page's timeline, each with the kept results
    // of checks.tsv; a new choice supersedes the one running.
    JobRunner m_compareJob;
    JobRunner m_timelineJob;
};
