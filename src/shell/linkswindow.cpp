#include "shell/linkswindow.h"

#include "links/checkrecorder.h"
#include "files/savefile.h"
#include "links/checkhistory.h"
#include "links/checkstore.h"
#include "links/linkdiff.h"
#include "links/linktimeline.h"
#include "links/retrievals.h"
#include "links/linkcheck.h"
#include "links/linkwriters.h"
#include "retrieval/folderfiles.h"
#include "shell/changemodels.h"
#include "shell/linktablemodel.h"
#include "text/displaytext.h"
#include "widgets/commondialog.h"
#include "widgets/messagebox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

const QString kExportFilter = QStringLiteral("CSV files (*.csv)|*.csv|JSON files (*.json)|*.json");
// The changes as the command line prints them: lines led by "+", "-" or "~", or JSON.
const QString kChangesFilter =
    QStringLiteral("Change lines (*.txt)|*.txt|JSON files (*.json)|*.json");
// The timeline as --timeline prints it: its retrievals, then a line a link; or JSON.
const QString kTimelineFilter =
    QStringLiteral("Timeline lines (*.txt)|*.txt|JSON files (*.json)|*.json");

QString linkFileName(const links::LinkSource &source)
{
    return QFileInfo(source.linkFilePath).fileName();
}

// "12  http://www.example.com/", as the chooser lists a retrieval.
QString chooserText(int number, const QString &address)
{
    return QString::number(number) + QStringLiteral("  ")
           + (address.isEmpty() ? QStringLiteral("(address unknown)") : address);
}

bool isJsonName(const QString &path)
{
    return path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
}

// The host of an origin as checkers name it ("https://example.org:443"), as
// a person writes it: without its scheme and its scheme's own port.
QString hostShown(const QByteArray &origin)
{
    QByteArray host = origin;
    const qsizetype scheme = host.indexOf("://");
    const bool secure = host.startsWith("https:");
    if (scheme >= 0)
        host.remove(0, scheme + 3);
    if (host.endsWith(secure ? ":443" : ":80"))
        host.chop(secure ? 4 : 3);
    return text::toDisplay(host);
}

// "12 s", a wait rounded up to whole seconds.
QString secondsShown(qint64 milliseconds)
{
    return QStringLiteral("%1 s").arg((qMax<qint64>(milliseconds, 0) + 999) / 1000);
}

// The journal as the window reads it: each entry with the page keys it is
// found under, worked out off the window's thread with the reading.
struct HistoryRead
{
    journal::History history;
    QList<links::EntryPages> pages; // of each entry
};

// A table of the window's: rows selected whole, sized for many rows.
void setUpTable(QTableView *table)
{
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->setTabKeyNavigation(false);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 4);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Sizes that follow the contents would measure every one of 100,000 rows.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->horizontalHeader()->setDefaultSectionSize(240);
    table->horizontalHeader()->setStretchLastSection(true);
}

// "3 added, 1 removed", the kinds a compare found, in their order.
QString changeCounts(const qint64 (&changes)[6])
{
    QStringList parts;
    for (int kind = 0; kind < 6; ++kind) {
        if (changes[kind] > 0)
            parts << QStringLiteral("%1 %2")
                         .arg(changes[kind])
                         .arg(QString::fromLatin1(links::changeName(links::ChangeKind(kind))));
    }
    return parts.isEmpty() ? QStringLiteral("no change") : parts.join(QStringLiteral(", "));
}

} // namespace

LinksWindow::LinksWindow(const QString &programFolder, QWidget *parent)
    : QMainWindow(parent)
    , m_programFolder(programFolder)
    , m_openUrl([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    setObjectName(QStringLiteral("frmLinks"));
    setWindowTitle(QStringLiteral("Links"));

    m_model = new links::LinkTableModel(this);
    m_changes = new links::ChangeTableModel(this);
    m_timeline = new links::TimelineTableModel(this);
    m_checker = new links::LinkChecker(this);
    m_recorder =
        new CheckRecorder(programFolder, CheckRecorder::Appends::OffTheCallersThread, this);
    // Four times a second, so that each whole second of a wait is shown
    // however the timer drifts.
    m_waitTicker.setInterval(250);
    connect(&m_waitTicker, &QTimer::timeout, this, &LinksWindow::showCheckProgress);

    createControls();
    createActions();

    connect(m_model, &links::LinkTableModel::shownChanged, this, &LinksWindow::showCount);
    connect(m_model, &links::LinkTableModel::settled, this, &LinksWindow::maybeSettled);
    for (links::FilteredRowsModel *model : {static_cast<links::FilteredRowsModel *>(m_changes),
                                            static_cast<links::FilteredRowsModel *>(m_timeline)}) {
        connect(model, &links::FilteredRowsModel::shownChanged, this, &LinksWindow::showCount);
        connect(model, &links::FilteredRowsModel::settled, this, &LinksWindow::maybeSettled);
    }
    connect(m_checker, &links::LinkChecker::checked, this, &LinksWindow::onChecked);
    connect(m_checker, &links::LinkChecker::progress, this, &LinksWindow::onCheckProgress);
    connect(m_checker, &links::LinkChecker::finished, this, &LinksWindow::onCheckFinished);
    connect(m_checker, &links::LinkChecker::waiting, this, &LinksWindow::onWaiting);
    connect(m_recorder, &CheckRecorder::failed, this, &LinksWindow::onKeepFailed);
    showCount();
}

LinksWindow::~LinksWindow()
{
    m_checker->disconnect(this);
    m_checker->cancel();
}

void LinksWindow::createControls()
{
    auto *chooserLabel = new QLabel(QStringLiteral("&Retrieval:"), this);
    m_chooser = new QComboBox(this);
    m_chooser->setObjectName(QStringLiteral("cmbRetrieval"));
    m_chooser->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_chooser->setMinimumContentsLength(40);
    chooserLabel->setBuddy(m_chooser);
    m_chooser->setAccessibleName(QStringLiteral("Retrieval"));
    m_chooser->view()->setAccessibleName(QStringLiteral("Retrievals"));
    connect(m_chooser, &QComboBox::activated, this, &LinksWindow::onChosen);

    auto *compareLabel = new QLabel(QStringLiteral("Compare &with:"), this);
    m_compare = new QComboBox(this);
    m_compare->setObjectName(QStringLiteral("cmbCompare"));
    m_compare->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_compare->setMinimumContentsLength(24);
    compareLabel->setBuddy(m_compare);
    m_compare->setAccessibleName(QStringLiteral("Compare with"));
    m_compare->view()->setAccessibleName(QStringLiteral("Earlier retrievals of this page"));
    m_compare->setToolTip(
        QStringLiteral("Show what changed since an earlier retrieval of this page"));
    connect(m_compare, &QComboBox::activated, this, &LinksWindow::onCompareChosen);

    auto *filterLabel = new QLabel(QStringLiteral("&Filter:"), this);
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("txtFilter"));
    m_filter->setClearButtonEnabled(true);
    for (QToolButton *button : m_filter->findChildren<QToolButton *>())
        button->setAccessibleName(QStringLiteral("Clear filter"));
    m_filter->setPlaceholderText(QStringLiteral("Text in the hyperlink or its address"));
    filterLabel->setBuddy(m_filter);
    m_filter->setAccessibleName(QStringLiteral("Filter"));
    connect(m_filter, &QLineEdit::textChanged, this, &LinksWindow::applyOptions);

    m_unique = new QCheckBox(QStringLiteral("&Unique"), this);
    m_unique->setObjectName(QStringLiteral("chkUnique"));
    m_unique->setAccessibleName(QStringLiteral("Unique"));
    connect(m_unique, &QCheckBox::toggled, this, &LinksWindow::applyOptions);
    m_sameHost = new QCheckBox(QStringLiteral("Same &host only"), this);
    m_sameHost->setObjectName(QStringLiteral("chkSameHost"));
    m_sameHost->setAccessibleName(QStringLiteral("Same host only"));
    connect(m_sameHost, &QCheckBox::toggled, this, &LinksWindow::applyOptions);

    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("tblLinks"));
    m_table->setModel(m_model);
    setUpTable(m_table);
    // A count, a status, a class and an age need little room; without this
    // the check's columns are pushed out of sight.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        for (int section = 0; section < m_model->columnCount(); ++section) {
            switch (m_model->columnAt(section)) {
            case links::LinkTableModel::RepeatsColumn:
                m_table->horizontalHeader()->resizeSection(section, 70);
                break;
            case links::LinkTableModel::StatusColumn:
            case links::LinkTableModel::ClassColumn:
            case links::LinkTableModel::CheckedColumn:
                m_table->horizontalHeader()->resizeSection(section, 120);
                break;
            default:
                break;
            }
        }
    });
    m_table->setAccessibleName(QStringLiteral("Hyperlinks"));
    connect(m_table, &QTableView::activated, this, &LinksWindow::openAddress);

    m_changeTable = new QTableView(this);
    m_changeTable->setObjectName(QStringLiteral("tblChanges"));
    m_changeTable->setModel(m_changes);
    setUpTable(m_changeTable);
    m_changeTable->setAccessibleName(QStringLiteral("Changes"));
    m_timelineTable = new QTableView(this);
    m_timelineTable->setObjectName(QStringLiteral("tblTimeline"));
    m_timelineTable->setModel(m_timeline);
    setUpTable(m_timelineTable);
    m_timelineTable->setAccessibleName(QStringLiteral("Timeline"));
    for (QTableView *table : {m_changeTable, m_timelineTable}) {
        // The words and counts need little room; the addresses take the rest.
        for (int section = 0; section < table->model()->columnCount(); ++section) {
            const QString header = table->model()->headerData(section, Qt::Horizontal).toString();
            if (header.contains(QStringLiteral(" seen"))
                || header.contains(QStringLiteral("since")))
                table->horizontalHeader()->resizeSection(section, 160);
            else if (!header.contains(QStringLiteral("Hyperlink"))
                     && !header.contains(QStringLiteral("Address")))
                table->horizontalHeader()->resizeSection(section, 110);
        }
    }

    m_views = new QTabWidget(this);
    m_views->setObjectName(QStringLiteral("tabViews"));
    m_views->setAccessibleName(QStringLiteral("Views"));
    m_views->addTab(m_table, QStringLiteral("&Links"));
    m_views->addTab(m_changeTable, QStringLiteral("Chan&ges"));
    m_views->addTab(m_timelineTable, QStringLiteral("&Timeline"));
    m_views->setTabToolTip(1, QStringLiteral(
                                  "What changed since the retrieval chosen under Compare with"));
    m_views->setTabToolTip(2, QStringLiteral("Every link this page has had, first and last seen"));
    connect(m_views, &QTabWidget::currentChanged, this, &LinksWindow::onViewChanged);

    m_checkButton = new QPushButton(QStringLiteral("&Check"), this);
    m_checkButton->setObjectName(QStringLiteral("cmdCheck"));
    m_checkButton->setAccessibleName(QStringLiteral("Check"));
    m_checkButton->setToolTip(QStringLiteral("Fetch every http and https address shown"));
    connect(m_checkButton, &QPushButton::clicked, this, &LinksWindow::startCheck);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cmdCancel"));
    m_cancelButton->setAccessibleName(QStringLiteral("Cancel check"));
    m_cancelButton->setEnabled(false);
    connect(m_cancelButton, &QPushButton::clicked, this, &LinksWindow::cancelCheck);
    m_exportButton = new QPushButton(QStringLiteral("&Export..."), this);
    m_exportButton->setObjectName(QStringLiteral("cmdExport"));
    m_exportButton->setAccessibleName(QStringLiteral("Export"));
    m_exportButton->setToolTip(QStringLiteral("Write the rows shown to a file: links as CSV or "
                                              "JSON, changes and the timeline as lines or JSON"));
    connect(m_exportButton, &QPushButton::clicked, this, &LinksWindow::exportRows);

    m_progress = new QLabel(this);
    m_progress->setObjectName(QStringLiteral("lblProgress"));
    m_progress->setTextFormat(Qt::PlainText);
    m_progress->setAccessibleName(QStringLiteral("Progress"));
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("lblCount"));
    m_count->setTextFormat(Qt::PlainText);
    m_count->setAccessibleName(QStringLiteral("Rows shown"));

    m_exportDialog = new CommonDialog(this);
    m_exportDialog->setObjectName(QStringLiteral("dlgExport"));
    m_exportDialog->setTitle(QStringLiteral("Export Links"));
    m_exportDialog->setFilter(kExportFilter);
    m_exportDialog->setFilterIndex(1);
    // The suffix follows the type chosen (exportRows()).
    m_exportDialog->setDefaultSuffix(QString());
    m_exportDialog->setCancelIsError(true);

    auto *top = new QHBoxLayout;
    top->addWidget(chooserLabel);
    top->addWidget(m_chooser, 1);
    top->addWidget(compareLabel);
    top->addWidget(m_compare);
    auto *options = new QHBoxLayout;
    options->addWidget(filterLabel);
    options->addWidget(m_filter, 1);
    options->addWidget(m_unique);
    options->addWidget(m_sameHost);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_checkButton);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_exportButton);
    buttons->addWidget(m_progress, 1);
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);
    auto *layout = new QVBoxLayout(client);
    layout->addLayout(top);
    layout->addLayout(options);
    layout->addWidget(m_views, 1);
    layout->addLayout(buttons);
    layout->addWidget(m_count);

    setTabOrder(m_chooser, m_compare);
    setTabOrder(m_compare, m_filter);
    setTabOrder(m_filter, m_unique);
    setTabOrder(m_unique, m_sameHost);
    setTabOrder(m_sameHost, m_views);
    setTabOrder(m_views, m_table);
    setTabOrder(m_table, m_changeTable);
    setTabOrder(m_changeTable, m_timelineTable);
    setTabOrder(m_timelineTable, m_checkButton);
    setTabOrder(m_checkButton, m_cancelButton);
    setTabOrder(m_cancelButton, m_exportButton);
    resize(760, 480);
}

void LinksWindow::createActions()
{
    // On the table, where a person works on rows; the filter box keeps its
    // own Ctrl+A and Ctrl+C for its text.
    auto *selectAll = new QAction(QStringLiteral("Select all rows"), m_table);
    selectAll->setObjectName(QStringLiteral("actSelectAll"));
    selectAll->setShortcut(QKeySequence::SelectAll);
    selectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(selectAll, &QAction::triggered, m_table, &QTableView::selectAll);
    m_table->addAction(selectAll);

    auto *copy = new QAction(QStringLiteral("Copy rows"), m_table);
    copy->setObjectName(QStringLiteral("actCopy"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, this, &LinksWindow::copySelected);
    m_table->addAction(copy);
}

bool LinksWindow::isBusy() const
{
    return m_reading || !m_model->isSettled() || m_export.isRunning() || m_kept.isRunning()
           || m_compareJob.isRunning() || !m_changes->isSettled() || m_timelineJob.isRunning()
           || !m_timeline->isSettled();
}

bool LinksWindow::opensInBrowser(const QByteArray &address)
{
    const qsizetype colon = address.indexOf(':');
    if (colon <= 0)
        return false;
    const QByteArray scheme = address.first(colon).toLower();
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

void LinksWindow::showRetrieval(const links::LinkSource &source)
{
    if (isVisible()) {
        m_pending.reset();
        load(source);
        readHistory();
    } else {
        m_pending = source;
    }
}

void LinksWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_pending) {
        const links::LinkSource source = *m_pending;
        m_pending.reset();
        load(source);
    }
    readHistory();
}

void LinksWindow::load(const links::LinkSource &source)
{
    cancelCheck();
    m_source = source;
    m_moreInFile = 0;
    m_reading = true;
    m_kept.stop();
    m_model->clear();
    // The changes and the timeline shown were those of the retrieval before.
    m_compareJob.stop();
    m_changes->clear();
    m_comparedWith = 0;
    m_compareText.clear();
    m_timelineJob.stop();
    m_timeline->clear();
    m_timelineRetrievals.clear();
    m_timelinePage.clear();
    m_timelineText.clear();
    // Same host only keeps the addresses on the document's own host.
    links::ViewOptions options = m_model->options();
    options.host = source.finalAddress.isEmpty()
                       ? QByteArray()
                       : links::hostOf(QUrl(source.finalAddress).toEncoded());
    m_model->setOptions(options);
    setProgress(QStringLiteral("Reading %1...").arg(linkFileName(source)));
    m_load.start(
        [this, source](JobRunner::Job &job) {
            return links::readRows(
                source,
                [this, &job](QList<links::LinkRow> rows) {
                    job.deliver([this, rows = std::move(rows)] { onRowsRead(rows); });
                },
                [&job] { return job.isStopped(); });
        },
        [this](const links::RowsRead &read) { onLoadFinished(read); });
    showCompareChoices();
    if (m_views->currentWidget() == m_timelineTable)
        startTimeline();
    else if (m_views->currentWidget() == m_changeTable)
        m_views->setCurrentWidget(m_table);
    // The chooser names the retrieval at once, before the journal is read again.
    for (int i = 0; i < m_chooserSources.size(); ++i) {
        if (m_chooserSources.at(i).number == source.number) {
            m_chooser->setCurrentIndex(i);
            return;
        }
    }
    m_chooserSources.prepend(source);
    m_chooser->insertItem(0, chooserText(source.number, source.finalAddress));
    m_chooser->setCurrentIndex(0);
}

void LinksWindow::onRowsRead(const QList<links::LinkRow> &rows)
{
    m_model->appendRows(rows);
}

void LinksWindow::onLoadFinished(const links::RowsRead &read)
{
    m_reading = false;
    m_moreInFile = read.moreInFile;
    if (read.problem.isEmpty())
        setProgress(QString());
    else
        setProgress(QStringLiteral("Could not read %1: %2")
                        .arg(QDir::toNativeSeparators(m_source.linkFilePath), read.problem));
    showCount();
    readKept();
    maybeSettled();
}

// The last result the store kept of each of the retrieval's addresses, read
// off the window's thread; memory holds those alone, not the store.
void LinksWindow::readKept()
{
    QList<QByteArray> addresses;
    addresses.reserve(m_model->rowsRead());
    for (const links::LinkRow &row : m_model->readRows()) {
        if (row.resolved)
            addresses << row.address;
    }
    if (addresses.isEmpty())
        return;
    m_kept.start(
        [folder = m_programFolder, addresses](JobRunner::Job &) {
            links::KeySet wanted;
            wanted.reserve(addresses.size());
            for (const QByteArray &address : addresses)
                wanted.insert(links::keyOfBytes(address));
            links::KeptRead read =
                links::readKeptChecks(folder, 0, [&wanted](QByteArrayView address) {
                    return wanted.contains(links::keyOfBytes(address));
                });
            return std::make_shared<links::KeptRead>(std::move(read));
        },
        [this](const std::shared_ptr<links::KeptRead> &read) {
            if (!read->problem.isEmpty())
                setProgress(read->problem);
            m_model->setKept(std::shared_ptr<const links::KeptChecks>(read, &read->checks));
            maybeSettled();
        });
}

void LinksWindow::readHistory()
{
    const QString folder = m_programFolder;
    m_history.start(
        [folder](JobRunner::Job &) {
            HistoryRead read;
            read.history = journal::read(folder);
            for (const JournalEntry &entry : std::as_const(read.history.entries))
                read.pages << links::entryPages(entry.typed, entry.finalAddress.toUtf8());
            return read;
        },
        [this](const HistoryRead &read) {
            m_entries = read.history.entries;
            m_pages = read.pages;
            onHistory(read.history);
        });
}

void LinksWindow::onHistory(const journal::History &history)
{
    QList<links::LinkSource> sources;
    for (const JournalEntry &entry : history.entries) {
        links::LinkSource source;
        source.number = entry.number;
        source.linkFilePath = folderfiles::linkFilePath(m_programFolder, entry.number);
        if (entry.known) {
            source.finalAddress = entry.finalAddress;
            source.baseHref = entry.baseHref;
        }
        sources.prepend(source); // newest first
    }
    // The retrieval shown stays listed even when the journal does not name
    // it (its line could not be written).
    bool listed = m_source.number == 0;
    for (const links::LinkSource &source : std::as_const(sources))
        listed = listed || source.number == m_source.number;
    if (!listed)
        sources.prepend(m_source);

    const QSignalBlocker blocker(m_chooser);
    m_chooser->clear();
    m_chooserSources = sources;
    for (const links::LinkSource &source : std::as_const(sources))
        m_chooser->addItem(chooserText(source.number, source.finalAddress));
    int current = -1;
    for (int i = 0; i < sources.size(); ++i) {
        if (sources.at(i).number == m_source.number)
            current = i;
    }
    m_chooser->setCurrentIndex(current);
    if (!history.problem.isEmpty())
        setProgress(history.problem);
    showCompareChoices();
    emit historyShown();
    // Opened before any find of this run: the newest retrieval.
    if (m_source.number == 0 && !sources.isEmpty())
        load(sources.first());
}

// The earlier retrievals of the page shown, newest first, as the journal
// names them: each whose final address, or else whose address as typed, is
// the same page as the one shown (as a page's timeline gathers them).
void LinksWindow::showCompareChoices()
{
    m_compareNumbers.clear();
    QByteArray page;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const JournalEntry &entry = m_entries.at(i);
        if (entry.number == m_source.number && entry.known) {
            page = m_pages.at(i).page();
            break;
        }
    }
    const QSignalBlocker blocker(m_compare);
    m_compare->clear();
    QSet<int> seen;
    QList<qsizetype> chosen;
    for (qsizetype i = 0; !page.isEmpty() && i < m_entries.size(); ++i) {
        const JournalEntry &entry = m_entries.at(i);
        if (!entry.known || entry.number >= m_source.number || seen.contains(entry.number))
            continue;
        seen.insert(entry.number); // a number named twice is taken from its first line
        if (m_pages.at(i).isOf(page))
            chosen.prepend(i);
    }
    if (chosen.isEmpty()) {
        m_compare->addItem(QStringLiteral("No earlier retrieval of this page"));
        return;
    }
    m_compare->addItem(QStringLiteral("No comparison"));
    for (qsizetype i : std::as_const(chosen)) {
        const JournalEntry &entry = m_entries.at(i);
        m_compareNumbers << entry.number;
        m_compare->addItem(links::retrievalText(entry.number, entry.time) + QStringLiteral("  ")
                           + (entry.status > 0 ? QString::number(entry.status)
                                               : QStringLiteral("status unknown")));
        if (entry.number == m_comparedWith)
            m_compare->setCurrentIndex(m_compare->count() - 1);
    }
}

void LinksWindow::onCompareChosen(int index)
{
    m_compareJob.stop();
    m_changes->clear();
    m_compareText.clear();
    m_comparedWith = 0;
    if (index <= 0 || index > m_compareNumbers.size()) {
        showCount();
        maybeSettled();
        return;
    }
    const int number = m_compareNumbers.at(index - 1);
    std::optional<JournalEntry> earlier;
    std::optional<JournalEntry> shown;
    for (const JournalEntry &entry : std::as_const(m_entries)) {
        if (!earlier && entry.number == number)
            earlier = entry;
        if (!shown && entry.number == m_source.number)
            shown = entry;
    }
    if (!earlier || !shown)
        return;
    m_comparedWith = number;
    m_matchedBy = links::MatchBy::Address;
    const links::StoredRetrieval before = links::storedRetrievalOf(m_programFolder, *earlier);
    const links::StoredRetrieval after = links::storedRetrievalOf(m_programFolder, *shown);
    m_compareText = QStringLiteral("Comparing with retrieval %1...").arg(number);
    m_views->setCurrentWidget(m_changeTable);
    showCount();
    m_compareJob.start(
        [this, folder = m_programFolder, before, after](JobRunner::Job &job) {
            const links::CheckHistoryRead checks = links::readCheckHistory(folder);
            links::CompareOptions options;
            options.checks = &checks.history;
            // Past what the table holds the rows are only counted, so that a
            // compare of two unlike pages holds no more than the table shows.
            qsizetype held = 0;
            const links::CompareEnd end = links::compareInBatches(
                before, after, options,
                [this, &job, &held](QList<links::LinkChange> changes) {
                    const qsizetype room = std::max<qsizetype>(0, links::MaxRows - held);
                    const qint64 passedOver = std::max<qsizetype>(0, changes.size() - room);
                    if (passedOver > 0)
                        changes.resize(changes.size() - passedOver);
                    held += changes.size();
                    job.deliver([this, changes = std::move(changes), passedOver] {
                        m_changes->appendChanges(changes, passedOver);
                    });
                },
                [&job] { return job.isStopped(); });
            return std::make_pair(end, checks.problem);
        },
        [this](const std::pair<links::CompareEnd, QString> &result) {
            onCompared(result.first, result.second);
        });
}

void LinksWindow::onCompared(const links::CompareEnd &end, const QString &checksProblem)
{
    m_matchedBy = end.matchedBy;
    m_compareText = QStringLiteral("Retrieval %1 against %2: %3")
                        .arg(m_source.number)
                        .arg(m_comparedWith)
                        .arg(changeCounts(end.changes));
    if (!end.problem.isEmpty())
        setProgress(QStringLiteral("Could not compare with retrieval %1: %2")
                        .arg(m_comparedWith)
                        .arg(end.problem));
    else if (!checksProblem.isEmpty())
        setProgress(checksProblem);
    else if (end.matchedBy == links::MatchBy::Hyperlink)
        setProgress(QStringLiteral("Matched by hyperlink: the page of one retrieval is unknown"));
    else
        setProgress(QString());
    showCount();
    emit compared();
    maybeSettled();
}

void LinksWindow::onViewChanged()
{
    m_exportButton->setEnabled(!m_export.isRunning());
    if (m_views->currentWidget() == m_timelineTable && m_timelinePage != shownPage().toUtf8())
        startTimeline();
    showCount();
}

// The page of the retrieval shown, as the journal names it: its final
// address, else its address as typed; empty when unknown.
QString LinksWindow::shownPage() const
{
    for (const JournalEntry &entry : m_entries) {
        if (entry.number == m_source.number && entry.known)
            return !entry.finalAddress.isEmpty() ? entry.finalAddress
                                                 : QString::fromUtf8(entry.typed);
    }
    return m_source.finalAddress;
}

void LinksWindow::startTimeline()
{
    m_timelineJob.stop();
    m_timeline->clear();
    m_timelineRetrievals.clear();
    const QString page = shownPage();
    m_timelinePage = page.toUtf8();
    if (page.isEmpty()) {
        m_timelineText = QStringLiteral("The page of this retrieval is unknown");
        showCount();
        return;
    }
    m_timelineText = QStringLiteral("Reading the retrievals of this page...");
    showCount();
    m_timelineJob.start(
        [this, folder = m_programFolder, page = m_timelinePage](JobRunner::Job &job) {
            const links::CheckHistoryRead checks = links::readCheckHistory(folder);
            links::TimelineOptions options;
            options.checks = &checks.history;
            qsizetype held = 0;
            const links::TimelineEnd end = links::timelineInBatches(
                folder, page, options,
                [this, &job](const QList<links::PageRetrieval> &retrievals) {
                    job.deliver([this, retrievals] { onTimelineRetrievals(retrievals); });
                },
                [this, &job, &held](QList<links::TimelineLink> timelineLinks) {
                    const qsizetype room = std::max<qsizetype>(0, links::MaxRows - held);
                    const qint64 passedOver = std::max<qsizetype>(0, timelineLinks.size() - room);
                    if (passedOver > 0)
                        timelineLinks.resize(timelineLinks.size() - passedOver);
                    held += timelineLinks.size();
                    job.deliver([this, timelineLinks = std::move(timelineLinks), passedOver] {
                        m_timeline->appendLinks(timelineLinks, passedOver);
                    });
                },
                [&job] { return job.isStopped(); });
            return std::make_pair(end, checks.problem);
        },
        [this](const std::pair<links::TimelineEnd, QString> &result) {
            onTimelineEnd(result.first, result.second);
        });
}

void LinksWindow::onTimelineRetrievals(const QList<links::PageRetrieval> &retrievals)
{
    m_timelineRetrievals = retrievals;
    m_timelineText = QStringLiteral("%1 retrievals of this page").arg(retrievals.size());
    showCount();
}

void LinksWindow::onTimelineEnd(const links::TimelineEnd &end, const QString &checksProblem)
{
    // A link file that is gone counts for no link; the user learns which.
    QStringList gone;
    for (const links::PageRetrieval &retrieval : end.retrievals) {
        if (!retrieval.problem.isEmpty())
            gone << QStringLiteral("retrieval %1: %2")
                        .arg(retrieval.retrieval.source.number)
                        .arg(retrieval.problem);
    }
    if (!end.problem.isEmpty())
        setProgress(end.problem);
    else if (!gone.isEmpty())
        setProgress(QStringLiteral("Not read: ") + gone.join(u"; "));
    else
        setProgress(checksProblem);
    m_timelineText = QStringLiteral("%1 links over %2 retrievals of this page")
                         .arg(end.links)
                         .arg(end.retrievals.size());
    showCount();
    emit timelineShown();
    maybeSettled();
}

void LinksWindow::onChosen(int index)
{
    if (index < 0 || index >= m_chooserSources.size())
        return;
    const links::LinkSource source = m_chooserSources.at(index);
    if (source.number != m_source.number || !m_reading)
        load(source);
}

void LinksWindow::applyOptions()
{
    links::ViewOptions options = m_model->options();
    options.filter = m_filter->text();
    options.unique = m_unique->isChecked();
    options.sameHost = m_sameHost->isChecked();
    m_model->setOptions(options);
    m_changes->setFilter(options.filter);
    m_timeline->setFilter(options.filter);
}

void LinksWindow::showCount()
{
    const QWidget *view = m_views ? m_views->currentWidget() : nullptr;
    // Past the rows the table holds, the count says how many more there were.
    auto shownOf = [](const links::FilteredRowsModel *model, const char *what) {
        QString line = QStringLiteral("%1 of %2 %3 shown")
                           .arg(QLocale().toString(model->rowCount()),
                                QLocale().toString(model->heldRows()), QLatin1String(what));
        if (model->rowsPassedOver() > 0)
            line += QStringLiteral(" (the first %1; %2 more not held)")
                        .arg(QLocale().toString(links::MaxRows),
                             QLocale().toString(model->rowsPassedOver()));
        return line;
    };
    if (view == m_changeTable) {
        if (m_comparedWith == 0) {
            m_count->setText(
                m_compareNumbers.isEmpty()
                    ? QStringLiteral("No earlier retrieval of this page")
                    : QStringLiteral("Choose an earlier retrieval under Compare with"));
        } else {
            m_count->setText(shownOf(m_changes, "changes") + QStringLiteral(" · ") + m_compareText);
        }
    } else if (view == m_timelineTable) {
        m_count->setText(shownOf(m_timeline, "links") + QStringLiteral(" · ") + m_timelineText);
    } else {
        m_count->setText(links::countLine(m_model->rowCount(), m_model->rowsRead(), m_moreInFile));
    }
}

void LinksWindow::maybeSettled()
{
    if (!isBusy())
        emit settled();
}

void LinksWindow::copySelected()
{
    QList<int> positions;
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
        positions << index.row();
    if (positions.isEmpty())
        return;
    const QByteArray bytes = links::copyText(m_model->outputRows(positions));
    // Other programs read the clipboard as UTF-8; a byte that is none shows as U+FFFD there.
    QApplication::clipboard()->setText(QString::fromUtf8(bytes));
}

void LinksWindow::openAddress(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const links::LinkRow &row = m_model->shownRow(index.row());
    if (!row.resolved) {
        setProgress(QStringLiteral("Not opened: the hyperlink holds no address"));
        return;
    }
    const QByteArray address = row.address;
    if (!opensInBrowser(address)) {
        setProgress(QStringLiteral("Not opened: only http, https and mailto addresses open "
                                   "in the browser"));
        return;
    }
    m_openUrl(QUrl::fromEncoded(address));
}

void LinksWindow::exportRows()
{
    const bool changes = m_views->currentWidget() == m_changeTable;
    const bool timeline = m_views->currentWidget() == m_timelineTable;
    m_exportDialog->setFilter(changes    ? kChangesFilter
                              : timeline ? kTimelineFilter
                                         : kExportFilter);
    if (!m_exportDialog->showSaveDialog())
        return;
    QString path = m_exportDialog->fileName();
    // A name without an extension takes the chosen type's; the extension decides the format.
    if (!QFileInfo(path).fileName().contains(u'.'))
        path += m_exportDialog->filterIndex() == 2 ? QStringLiteral(".json")
                : changes || timeline              ? QStringLiteral(".txt")
                                                   : QStringLiteral(".csv");
    m_exportDialog->setFilterIndex(isJsonName(path) ? 2 : 1);
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink()) {
        const int answer = msgbox::show(QStringLiteral("Overwrite existing file?"),
                                        msgbox::YesNo | msgbox::Question | msgbox::DefaultButton2,
                                        QString(), this);
        if (answer != msgbox::Yes)
            return;
    }
    if (changes) {
        exportChanges(path);
        return;
    }
    if (timeline) {
        exportTimeline(path);
        return;
    }
    m_model->settleNow();
    const QList<links::OutputRow> rows = m_model->outputRows();
    const bool unique = m_model->options().unique;
    const bool json = isJsonName(path);
    // Up to 100,000 rows made into text and synced to the disk: off the window's thread.
    m_export.start(
        [rows, unique, json, path](JobRunner::Job &) {
            return saveFile(path,
                            json ? links::jsonText(rows, unique) : links::csvText(rows, unique));
        },
        [this, path, count = rows.size()](const QString &problem) {
            onExported(path, count, problem);
        });
    m_exportButton->setEnabled(false);
    setProgress(QStringLiteral("Exporting %1 rows to %2...")
                    .arg(QString::number(rows.size()), QDir::toNativeSeparators(path)));
}

// The changes shown, written by the core's writers as the command line
// writes them, off the window's thread.
void LinksWindow::exportChanges(const QString &path)
{
    m_changes->settleNow();
    const QList<links::LinkChange> rows = m_changes->shownChanges();
    const bool json = isJsonName(path);
    const links::MatchBy matchedBy = m_matchedBy;
    m_export.start(
        [rows, json, matchedBy, path](JobRunner::Job &) {
            QByteArray out;
            if (json) {
                out = QByteArrayLiteral("[\n");
                for (qsizetype i = 0; i < rows.size(); ++i) {
                    links::appendChangeJson(out, rows.at(i));
                    out += i + 1 < rows.size() ? ",\n" : "\n";
                }
                out += "]\n";
            } else {
                for (const links::LinkChange &change : rows)
                    links::appendChangeLine(out, change, matchedBy);
            }
            return saveFile(path, out);
        },
        [this, path, count = rows.size()](const QString &problem) {
            onExported(path, count, problem);
        });
    m_exportButton->setEnabled(false);
    setProgress(QStringLiteral("Exporting %1 changes to %2...")
                    .arg(QString::number(rows.size()), QDir::toNativeSeparators(path)));
}

// The timeline shown, written by the core's writers as --timeline writes
// it: its retrievals, an empty line, a line a link; in JSON one object with
// both lists. Off the window's thread.
void LinksWindow::exportTimeline(const QString &path)
{
    m_timeline->settleNow();
    const QList<links::TimelineLink> rows = m_timeline->shownLinks();
    const QList<links::PageRetrieval> retrievals = m_timelineRetrievals;
    const bool json = isJsonName(path);
    m_export.start(
        [rows, retrievals, json, path](JobRunner::Job &) {
            QByteArray out;
            if (json) {
                out = QByteArrayLiteral("{\"retrievals\":[\n");
                for (qsizetype i = 0; i < retrievals.size(); ++i) {
                    links::appendRetrievalJson(out, retrievals.at(i));
                    out += i + 1 < retrievals.size() ? ",\n" : "\n";
                }
                out += "],\"links\":[\n";
                for (qsizetype i = 0; i < rows.size(); ++i) {
                    links::appendTimelineJson(out, rows.at(i));
                    out += i + 1 < rows.size() ? ",\n" : "\n";
                }
                out += "]}\n";
            } else {
                for (const links::PageRetrieval &retrieval : retrievals)
                    links::appendRetrievalLine(out, retrieval);
                out += '\n';
                for (const links::TimelineLink &link : rows)
                    links::appendTimelineLine(out, link, links::MatchBy::Address);
            }
            return saveFile(path, out);
        },
        [this, path, count = rows.size()](const QString &problem) {
            onExported(path, count, problem);
        });
    m_exportButton->setEnabled(false);
    setProgress(QStringLiteral("Exporting %1 links of the timeline to %2...")
                    .arg(QString::number(rows.size()), QDir::toNativeSeparators(path)));
}

void LinksWindow::onExported(const QString &path, qsizetype count, const QString &problem)
{
    m_exportButton->setEnabled(true);
    if (!problem.isEmpty()) {
        setProgress(QString());
        msgbox::show(QStringLiteral("The rows could not be exported to %1: %2")
                         .arg(QDir::toNativeSeparators(path), problem),
                     msgbox::Exclamation, QString(), this);
        return;
    }
    setProgress(QStringLiteral("Exported %1 rows to %2")
                    .arg(QString::number(count), QDir::toNativeSeparators(path)));
    emit exported();
}

void LinksWindow::startCheck()
{
    m_model->settleNow();
    // Every address shown once, in page order, each fragment apart (the
    // checker fetches their page once); those the checker does not fetch
    // (other schemes, hyperlinks not resolved) say so at once. Rows the
    // filter or Same host only hides are not asked; Unique hides repeats
    // alone, which are asked once anyway.
    QList<QByteArray> fetched;
    QList<QByteArray> notFetched;
    links::KeySet seen;
    for (const QByteArray &address : m_model->shownAddresses()) {
        if (!seen.insert(links::keyOfBytes(address)))
            continue;
        (links::isCheckable(address) ? fetched : notFetched) << address;
    }
    m_model->setResult(notFetched, links::CheckResult::notChecked());
    if (fetched.isEmpty()) {
        setProgress(QStringLiteral("No http or https address is shown"));
        return;
    }
    m_checking = fetched;
    m_checkedCount = 0;
    m_checkCancelled = false;
    m_keepProblem.clear();
    m_waits.clear();
    m_checkButton->setEnabled(false);
    m_cancelButton->setEnabled(true);
    onCheckProgress(0, m_checking.size());
    m_checker->check(m_checking);
}

void LinksWindow::cancelCheck()
{
    if (!m_checker->isRunning())
        return;
    m_checkCancelled = true;
    m_checker->cancel();
}

void LinksWindow::onChecked(qsizetype index, const links::CheckResult &result)
{
    if (index < 0 || index >= m_checking.size())
        return;
    ++m_checkedCount;
    m_model->setResult(m_checking.at(index), result);
    m_recorder->add(m_checking.at(index), result);
}

void LinksWindow::onCheckProgress(qsizetype done, qsizetype total)
{
    m_checkState = QStringLiteral("Checked %1 of %2").arg(done).arg(total);
    showCheckProgress();
}

void LinksWindow::onWaiting(const QByteArray &host, qint64 milliseconds)
{
    if (milliseconds > 0)
        m_waits.insert(host, QDeadlineTimer(milliseconds));
    else
        m_waits.remove(host);
    if (m_waits.isEmpty())
        m_waitTicker.stop();
    else if (!m_waitTicker.isActive())
        m_waitTicker.start();
    showCheckProgress();
}

void LinksWindow::onKeepFailed(const QString &problem)
{
    m_keepProblem = problem;
    showCheckProgress();
}

// "Checked 3 of 10 · Waiting 12 s for example.org", and why the results
// were not kept when they could not be.
void LinksWindow::showCheckProgress()
{
    QString text = m_checkState;
    if (!m_waits.isEmpty()) {
        // The host asked again last first: the longest wait.
        QList<QPair<qint64, QByteArray>> waits;
        for (auto it = m_waits.cbegin(); it != m_waits.cend(); ++it)
            waits.append({it.value().remainingTime(), it.key()});
        std::sort(waits.begin(), waits.end(), std::greater<>());
        QStringList parts;
        for (qsizetype i = 0; i < waits.size() && i < 2; ++i)
            parts << secondsShown(waits.at(i).first) + QStringLiteral(" for ")
                         + hostShown(waits.at(i).second);
        QString waiting = QStringLiteral("Waiting ") + parts.join(QStringLiteral(", "));
        if (waits.size() > 2)
            waiting += QStringLiteral(" and %1 more hosts").arg(waits.size() - 2);
        text += (text.isEmpty() ? QString() : QStringLiteral(" · ")) + waiting;
    }
    if (!m_keepProblem.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(" · ")) + m_keepProblem;
    setProgress(text);
}

void LinksWindow::onCheckFinished()
{
    m_checkButton->setEnabled(true);
    m_cancelButton->setEnabled(false);
    m_waits.clear();
    m_waitTicker.stop();
    if (m_checkCancelled) {
        m_checkState = QStringLiteral("Check cancelled: %1 of %2 checked")
                           .arg(m_checkedCount)
                           .arg(m_checking.size());
    } else {
        m_checkState =
            QStringLiteral("Checked %1 of %2").arg(m_checkedCount).arg(m_checking.size());
    }
    showCheckProgress();
    m_checking.clear();
    // What was checked, cancelled or not, is kept.
    m_recorder->flush();
}

void LinksWindow::setProgress(const QString &text)
{
    m_progress->setText(text);
    m_progress->setAccessibleName(text.isEmpty() ? QStringLiteral("Progress")
                                                 : QStringLiteral("Progress: ") + text);
}
