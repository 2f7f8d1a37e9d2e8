#include "shell/linkswindow.h"

#include "links/checkrecorder.h"
#include "files/savefile.h"
#include "links/checkstore.h"
#include "links/linkcheck.h"
#include "links/linkwriters.h"
#include "retrieval/folderfiles.h"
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
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

const QString kExportFilter = QStringLiteral("CSV files (*.csv)|*.csv|JSON files (*.json)|*.json");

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

} // namespace

LinksWindow::LinksWindow(const QString &programFolder, QWidget *parent)
    : QMainWindow(parent)
    , m_programFolder(programFolder)
    , m_openUrl([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    setObjectName(QStringLiteral("frmLinks"));
    setWindowTitle(QStringLiteral("Links"));

    m_model = new links::LinkTableModel(this);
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
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->setTabKeyNavigation(false);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 4);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Sizes that follow the contents would measure every one of 100,000 rows.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->horizontalHeader()->setDefaultSectionSize(240);
    m_table->horizontalHeader()->setStretchLastSection(true);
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
    m_exportButton->setToolTip(QStringLiteral("Write the rows shown to a CSV or JSON file"));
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
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);
    layout->addWidget(m_count);

    setTabOrder(m_chooser, m_filter);
    setTabOrder(m_filter, m_unique);
    setTabOrder(m_unique, m_sameHost);
    setTabOrder(m_sameHost, m_table);
    setTabOrder(m_table, m_checkButton);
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
    return m_reading || !m_model->isSettled() || m_export.isRunning() || m_kept.isRunning();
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
    m_history.start([folder](JobRunner::Job &) { return journal::read(folder); },
                    [this](const journal::History &history) { onHistory(history); });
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
    emit historyShown();
    // Opened before any find of this run: the newest retrieval.
    if (m_source.number == 0 && !sources.isEmpty())
        load(sources.first());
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
}

void LinksWindow::showCount()
{
    m_count->setText(links::countLine(m_model->rowCount(), m_model->rowsRead(), m_moreInFile));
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
    if (!m_exportDialog->showSaveDialog())
        return;
    QString path = m_exportDialog->fileName();
    // A name without an extension takes the chosen type's; the extension decides the format.
    if (!QFileInfo(path).fileName().contains(u'.'))
        path += m_exportDialog->filterIndex() == 2 ? QStringLiteral(".json")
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
