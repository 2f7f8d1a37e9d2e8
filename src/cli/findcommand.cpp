#include "cli/findcommand.h"

#include "links/linkaddress.h"
#include "links/linkcheck.h"
#include "links/linkfile.h"
#include "net/address.h"
#include "net/httpclient.h"
#include "retrieval/journal.h"
#include "retrieval/linkplacer.h"
#include "retrieval/retrieval.h"
#include "cli/findinput.h"
#include "cli/findoutput.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

// False when the stream did not take the bytes (a full disk, a closed pipe).
bool write(std::FILE *stream, const QByteArray &bytes)
{
    const size_t written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    return std::fflush(stream) == 0 && written == size_t(bytes.size()) && !std::ferror(stream);
}

// A page the server sent with an error status (404, 500) is stored as any
// other, as the window stores it, but it is not the page that was asked for.
bool answeredWithError(const RetrievalOutcome &outcome)
{
    return outcome.result == RetrievalOutcome::Stored && outcome.transfer.status >= 400;
}

QString serverAnswer(const RetrievalOutcome &outcome)
{
    QString answer = QString::number(outcome.transfer.status);
    if (!outcome.transfer.reason.isEmpty())
        answer += u' ' + QString::fromLatin1(outcome.transfer.reason);
    return answer;
}

int exitCodeOf(const RetrievalOutcome &outcome)
{
    switch (outcome.result) {
    case RetrievalOutcome::Stored:
        return answeredWithError(outcome) ? ExitServerError : ExitOk;
    case RetrievalOutcome::StoreFailed:
        return ExitFile;
    case RetrievalOutcome::Empty:
        return ExitEmpty;
    case RetrievalOutcome::Failed:
        break;
    }
    const net::TransferResult result = outcome.transfer.result;
    return result == net::TransferResult::InvalidAddress
                   || result == net::TransferResult::AddressTooLong
               ? ExitAddress
               : ExitNetwork;
}

const char *outcomeName(RetrievalOutcome::Result result)
{
    switch (result) {
    case RetrievalOutcome::Stored:
        return "stored";
    case RetrievalOutcome::StoreFailed:
        return "store-failed";
    case RetrievalOutcome::Empty:
        return "empty";
    case RetrievalOutcome::Failed:
        break;
    }
    return "failed";
}

// What the JSON object's "text" says the find came to.
QString outcomeText(const RetrievalOutcome &outcome)
{
    switch (outcome.result) {
    case RetrievalOutcome::Stored:
        return answeredWithError(outcome)
                   ? QStringLiteral("stored, but the server answered ") + serverAnswer(outcome)
                   : QString();
    case RetrievalOutcome::StoreFailed:
        return outcome.problem;
    case RetrievalOutcome::Empty:
        return QStringLiteral("The document was empty; nothing was stored.");
    case RetrievalOutcome::Failed:
        break;
    }
    return outcome.stateText;
}

QByteArray fileName(const QString &path)
{
    return QFile::encodeName(QDir::toNativeSeparators(path));
}

// What --unique leaves of a find's lines: the first of each text, and the
// first hyperlink not resolved. It keeps a hash of each text it has seen,
// not the text.
class UniqueFilter
{
public:
    UniqueFilter(bool on, qint64 hyperlinks)
        : m_on(on)
    {
        if (m_on)
            m_seen.reserve(hyperlinks);
    }

    bool isFirst(const std::optional<QByteArray> &text)
    {
        if (!m_on)
            return true;
        if (!text)
            return !std::exchange(m_seenNone, true);
        return m_seen.insert(links::keyOfBytes(*text));
    }

private:
    const bool m_on;
    links::KeySet m_seen;
    bool m_seenNone = false;
};

// Output for standard output that goes out in pieces of a bounded size, and
// remembers whether all of it got there.
class Printer
{
public:
    explicit Printer(std::FILE *out)
        : m_out(out)
    {
    }

    void add(QByteArrayView bytes)
    {
        m_pending += bytes;
        if (m_pending.size() >= kPiece)
            flush();
    }
    // True when everything added reached the stream.
    bool finish()
    {
        flush();
        return m_problem.isEmpty();
    }
    QByteArray problem() const { return m_problem; }

private:
    static constexpr qsizetype kPiece = 64 * 1024;

    void flush()
    {
        if (m_pending.isEmpty() || !m_problem.isEmpty()) {
            m_pending.clear();
            return;
        }
        if (!m_out) {
            m_problem = "standard output is closed";
        } else {
            errno = 0;
            if (!write(m_out, m_pending))
                m_problem = std::strerror(errno ? errno : EIO);
        }
        m_pending.clear();
    }

    std::FILE *m_out;
    QByteArray m_pending;
    QByteArray m_problem;
};

// The addresses of a link file's hyperlinks, resolved as a check reads them;
// a hyperlink that is not resolved has none.
class LinkFileAddresses : public links::AddressSource
{
public:
    LinkFileAddresses(const QString &path, const QUrl &base)
        : m_reader(path)
        , m_base(base)
    {
    }

    bool open() { return m_reader.open(); }

    bool next(QByteArray *address) override
    {
        QByteArray hyperlink;
        while (m_reader.next(&hyperlink)) {
            if (std::optional<QByteArray> resolved = links::resolvedAddress(hyperlink, m_base)) {
                *address = std::move(*resolved);
                return true;
            }
        }
        return false;
    }

private:
    links::LinkFileReader m_reader;
    const QUrl m_base;
};

class FindCommand : public QObject
{
public:
    FindCommand(const FindSettings &settings, std::FILE *out, std::FILE *err);
    int run();

private:
    struct Find
    {
        QByteArray typed;
        bool ended = false;
        RetrievalOutcome outcome;
        QString stateText;
        QString protocolText;
    };
    struct Slot
    {
        std::unique_ptr<HttpClient> client;
        std::unique_ptr<Retrieval> retrieval;
        qsizetype find = -1; // the find it runs; -1 when free
    };

    bool hasAddress() const;
    bool addressesEnded() const;
    QByteArray takeAddress();
    Slot *freeSlot();
    bool knowsWhetherNamed();
    void startMore();
    void onEnded(Slot *slot, const RetrievalOutcome &outcome);
    void printReady();
    void quitWhenDone();
    bool startCheck(const Find &find);
    void onCheckFinished();
    int print(Find &find);
    void printLinks(const Find &find, Printer &printer, QString *readProblem);
    void printJson(const Find &find, Printer &printer, QString *readProblem);
    QByteArray errorLines(const Find &find, bool printed, const QByteArray &printProblem,
                          const QString &readProblem) const;
    QByteArray statusOf(const std::optional<QByteArray> &address) const;

    FindSettings m_settings;
    std::FILE *m_out;
    std::FILE *m_err;
    // Every line names its find when there is more than one; with --input
    // that is known once a second address or the input's end has come, and
    // the first find waits for it to be printed.
    bool m_named = false;
    bool m_namedKnown = false;
    // Finds started ahead of the one printed next: what ended waits for its
    // turn, and this keeps how many wait bounded.
    qsizetype m_ahead;
    // Takes the numbers of the finds that end together in one go; it
    // outlives the retrievals, which hand their drafts to it.
    std::unique_ptr<LinkPlacer> m_placer;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::deque<Find> m_finds;  // from the one printed next on
    qsizetype m_firstFind = 0; // the index of m_finds.front() in the order given
    qsizetype m_next = 0;      // the index of the next find to start
    int m_exitCode = ExitOk;
    QEventLoop m_loop;
    // The addresses after the --find ones, read as they arrive.
    std::unique_ptr<AddressInput> m_input;

    // Checks: one checker for the whole run, so that its limits hold across
    // finds; each address's outcome is kept once it is known, in a few bytes,
    // and printed from a second reading of the link file.
    std::unique_ptr<links::LinkChecker> m_checker;
    links::CheckTable m_outcomes;
    bool m_checkRunning = false;
};

FindCommand::FindCommand(const FindSettings &settings, std::FILE *out, std::FILE *err)
    : m_settings(settings)
    , m_out(out)
    , m_err(err)
    , m_ahead(qMax(16, 4 * settings.jobs))
{
    net::TransferLimits limits;
    limits.total = settings.timeout;
    if (settings.check) {
        m_checker = std::make_unique<links::LinkChecker>();
        m_checker->setHeaders(settings.headers);
        m_checker->setLimits(limits);
        connect(m_checker.get(), &links::LinkChecker::finished, this,
                &FindCommand::onCheckFinished);
    }
}

int FindCommand::run()
{
    if (!m_settings.input.isEmpty()) {
        // Opened before any find starts, so that a file that cannot be read
        // stops the run before it takes a number.
        m_input = std::make_unique<AddressInput>(m_settings.input);
        connect(
            m_input.get(), &AddressInput::arrived, this,
            [this] {
                printReady();
                startMore();
            },
            Qt::QueuedConnection);
        if (!m_input->start()) {
            write(m_err, (m_settings.program + QStringLiteral(": ") + m_input->problem() + u'\n')
                             .toLocal8Bit());
            return ExitUsage;
        }
    } else if (m_settings.addresses.isEmpty()) {
        return ExitOk;
    }
    startMore();
    m_loop.exec();
    const QString inputProblem = m_input ? m_input->problem() : QString();
    if (!inputProblem.isEmpty()) {
        write(m_err,
              (m_settings.program + QStringLiteral(": ") + inputProblem + u'\n').toLocal8Bit());
        return ExitUsage;
    }
    return m_exitCode;
}

bool FindCommand::hasAddress() const
{
    return m_next < m_settings.addresses.size() || (m_input && m_input->pending() > 0);
}

// No address is left to start, nor will one come.
bool FindCommand::addressesEnded() const
{
    return m_next >= m_settings.addresses.size() && (!m_input || m_input->ended());
}

// The --find addresses first, then the input's.
QByteArray FindCommand::takeAddress()
{
    if (m_next < m_settings.addresses.size())
        return m_settings.addresses.at(m_next);
    return m_input->take().value_or(QByteArray());
}

// A slot whose client is free, made when all are busy and fewer than
// settings.jobs are there; null when none is.
FindCommand::Slot *FindCommand::freeSlot()
{
    for (const auto &slot : m_slots) {
        if (slot->find < 0)
            return slot.get();
    }
    if (qsizetype(m_slots.size()) >= m_settings.jobs)
        return nullptr;
    if (!m_placer)
        m_placer = std::make_unique<LinkPlacer>(m_settings.programFolder);
    auto slot = std::make_unique<Slot>();
    slot->client = std::make_unique<HttpClient>();
    net::TransferLimits own = slot->client->limits();
    own.total = m_settings.timeout;
    slot->client->setLimits(own);
    slot->client->setRequestHeaders(m_settings.headers);
    slot->retrieval = std::make_unique<Retrieval>(*slot->client, m_settings.programFolder);
    slot->retrieval->setPlacer(m_placer.get());
    Slot *raw = slot.get();
    connect(raw->retrieval.get(), &Retrieval::finished, this,
            [this, raw](const RetrievalOutcome &outcome) { onEnded(raw, outcome); });
    m_slots.push_back(std::move(slot));
    return raw;
}

// Whether it is known yet that there is more than one find.
bool FindCommand::knowsWhetherNamed()
{
    if (m_namedKnown)
        return true;
    const qsizetype known =
        qMax(m_next, m_settings.addresses.size()) + (m_input && m_input->pending() > 0 ? 1 : 0);
    if (known > 1 || addressesEnded()) {
        m_named = known > 1;
        m_namedKnown = true;
    }
    return m_namedKnown;
}

void FindCommand::startMore()
{
    while (m_next < m_firstFind + m_ahead && hasAddress()) {
        Slot *slot = freeSlot();
        if (!slot)
            return;
        Find find;
        find.typed = takeAddress();
        m_finds.push_back(std::move(find));
        slot->find = m_next++;
        slot->retrieval->find(m_finds.back().typed);
    }
}

void FindCommand::onEnded(Slot *slot, const RetrievalOutcome &outcome)
{
    if (slot->find < 0)
        return;
    Find &find = m_finds.at(size_t(slot->find - m_firstFind));
    find.ended = true;
    find.outcome = outcome;
    // What the report format does not print need not wait in memory.
    if (m_settings.format != CommandLine::Report)
        find.outcome.reportBoxText.clear();
    find.stateText = slot->client->StateString();
    find.protocolText = slot->client->ProtocolStateString();
    slot->find = -1;
    // The next find starts from the event loop, once this one's client has
    // closed its request.
    QMetaObject::invokeMethod(
        this,
        [this] {
            printReady();
            startMore();
        },
        Qt::QueuedConnection);
}

void FindCommand::printReady()
{
    while (!m_checkRunning && !m_finds.empty() && m_finds.front().ended && knowsWhetherNamed()) {
        Find &find = m_finds.front();
        if (m_checker && startCheck(find))
            return;
        const int code = print(find);
        if (m_exitCode == ExitOk)
            m_exitCode = code;
        m_finds.pop_front();
        ++m_firstFind;
    }
    quitWhenDone();
}

void FindCommand::quitWhenDone()
{
    if (m_finds.empty() && addressesEnded())
        m_loop.quit();
}

// Starts the check of the find's addresses that are not known yet, read from
// its link file as the checks go; false when there is nothing to wait for.
bool FindCommand::startCheck(const Find &find)
{
    if (find.outcome.result != RetrievalOutcome::Stored)
        return false;
    auto addresses = std::make_unique<LinkFileAddresses>(
        find.outcome.linkFilePath,
        links::documentBase(find.outcome.address, find.outcome.baseHref));
    if (!addresses->open())
        return false;
    // Room for every hyperlink at once: the table does not grow during the check.
    m_outcomes.reserve(m_outcomes.size() + find.outcome.hyperlinks);
    m_checkRunning = true;
    // The headers' credentials were given for the address found, not for
    // every host its page links to.
    m_checker->setCredentialsFor(addressToFetch(find.typed));
    m_checker->check(std::move(addresses), &m_outcomes);
    return true;
}

void FindCommand::onCheckFinished()
{
    if (!m_checkRunning)
        return;
    m_checkRunning = false;
    if (!m_finds.empty()) {
        Find &find = m_finds.front();
        const int code = print(find);
        if (m_exitCode == ExitOk)
            m_exitCode = code;
        m_finds.pop_front();
        ++m_firstFind;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            printReady();
            startMore();
        },
        Qt::QueuedConnection);
}

// An address the checker gave no result for is not left to look checked.
QByteArray FindCommand::statusOf(const std::optional<QByteArray> &address) const
{
    return (address ? m_outcomes.text(*address) : links::notCheckedText()).toUtf8();
}

int FindCommand::print(Find &find)
{
    const RetrievalOutcome &outcome = find.outcome;
    Printer printer(m_out);
    QString readProblem;
    bool tried = false; // there was something to print
    switch (m_settings.format) {
    case CommandLine::Report:
        tried = outcome.documentEnded();
        if (tried)
            printer.add(outcome.reportBoxText + "\r\n");
        break;
    case CommandLine::Links:
    case CommandLine::Absolute:
        tried = outcome.result == RetrievalOutcome::Stored;
        if (tried)
            printLinks(find, printer, &readProblem);
        break;
    case CommandLine::Json:
        tried = true;
        printJson(find, printer, &readProblem);
        break;
    }
    const bool printed = printer.finish() || !tried;
    write(m_err, errorLines(find, printed, printer.problem(), readProblem));

    int code = exitCodeOf(outcome);
    if (code == ExitOk && !readProblem.isEmpty())
        code = ExitFile;
    // Output that did not reach its reader is no success, though the link
    // file keeps the hyperlinks. An error page says more, and keeps its code.
    if (!printed && code == ExitOk)
        code = ExitOutput;
    find.outcome = RetrievalOutcome();
    return code;
}

void FindCommand::printLinks(const Find &find, Printer &printer, QString *readProblem)
{
    const RetrievalOutcome &outcome = find.outcome;
    const bool absolute = m_settings.format == CommandLine::Absolute;
    const bool resolve = absolute || m_settings.check;
    const QUrl base = resolve ? links::documentBase(outcome.address, outcome.baseHref) : QUrl();
    const QByteArray name = m_named ? find.typed + '\t' : QByteArray();
    links::LinkFileReader reader(outcome.linkFilePath);
    UniqueFilter unique(m_settings.unique, outcome.hyperlinks);
    QByteArray hyperlink;
    if (reader.open()) {
        while (reader.next(&hyperlink)) {
            const std::optional<QByteArray> address =
                resolve ? links::resolvedAddress(hyperlink, base) : std::nullopt;
            // A hyperlink not resolved prints as an empty line of addresses.
            const QByteArray shown = absolute ? address.value_or(QByteArray()) : hyperlink;
            if (!unique.isFirst(absolute ? address : std::optional<QByteArray>(hyperlink)))
                continue;
            printer.add(name);
            if (m_settings.check) {
                printer.add(statusOf(address));
                printer.add("\t");
            }
            printer.add(shown);
            printer.add("\n");
        }
    }
    *readProblem = reader.error();
}

void FindCommand::printJson(const Find &find, Printer &printer, QString *readProblem)
{
    using findoutput::appendBytesField;
    using findoutput::appendString;
    using findoutput::appendText;
    const RetrievalOutcome &outcome = find.outcome;
    QByteArray json = "{";
    appendBytesField(json, "typed", find.typed);
    json += ",\"address\":";
    appendText(json, outcome.address.isEmpty() ? addressWithoutPassword(outcome.transfer.address)
                                               : outcome.address);
    json += ",\"status\":" + QByteArray::number(outcome.transfer.status);
    json += ',';
    appendBytesField(json, "contentType", outcome.contentType);
    json += ",\"bytes\":";
    // Known for a document that ended, also an empty one; not for one cut short.
    json += outcome.result != RetrievalOutcome::Failed ? QByteArray::number(outcome.documentBytes)
                                                       : QByteArray("null");
    json += ",\"number\":";
    json += outcome.number > 0 ? QByteArray::number(outcome.number) : "null";
    json += ",\"linkFile\":";
    if (outcome.linkFilePath.isEmpty())
        json += "null";
    else
        appendText(json, QDir::toNativeSeparators(outcome.linkFilePath));
    json += ",\"outcome\":\"";
    json += outcomeName(outcome.result);
    json += "\",\"text\":";
    appendText(json, outcomeText(outcome));
    if (!outcome.journalProblem.isEmpty()) {
        json += ",\"journalProblem\":";
        appendText(json, outcome.journalProblem);
    }
    // The hyperlinks of a stored document; a link file that failed is not
    // read back as if it held them all.
    if (outcome.result != RetrievalOutcome::Stored) {
        printer.add(json + "}\n");
        return;
    }
    json += ",\"links\":[";
    printer.add(json);

    const QUrl base = links::documentBase(outcome.address, outcome.baseHref);
    links::LinkFileReader reader(outcome.linkFilePath);
    UniqueFilter unique(m_settings.unique, outcome.hyperlinks);
    QByteArray hyperlink;
    bool first = true;
    if (reader.open()) {
        while (reader.next(&hyperlink)) {
            const std::optional<QByteArray> address = links::resolvedAddress(hyperlink, base);
            if (!unique.isFirst(address))
                continue;
            QByteArray link = first ? "{" : ",{";
            first = false;
            appendBytesField(link, "hyperlink", hyperlink);
            link += ',';
            if (address)
                appendBytesField(link, "address", *address);
            else
                link += "\"address\":null";
            if (m_settings.check) {
                link += ",\"status\":";
                appendString(link, statusOf(address));
            }
            link += '}';
            printer.add(link);
        }
    }
    *readProblem = reader.error();
    printer.add("]}\n");
}

QByteArray FindCommand::errorLines(const Find &find, bool printed, const QByteArray &printProblem,
                                   const QString &readProblem) const
{
    const RetrievalOutcome &outcome = find.outcome;
    QByteArray lines = find.stateText.toLocal8Bit() + '\n' + find.protocolText.toLocal8Bit() + '\n';
    if (!outcome.problem.isEmpty())
        lines += outcome.problem.toLocal8Bit() + '\n';
    if (!outcome.linkFilePath.isEmpty())
        lines += "quorvane: wrote the link file " + fileName(outcome.linkFilePath) + '\n';
    if (answeredWithError(outcome))
        lines += "quorvane: stored, but the server answered " + serverAnswer(outcome).toLocal8Bit()
                 + '\n';
    if (!outcome.journalProblem.isEmpty())
        lines += "quorvane: " + outcome.journalProblem.toLocal8Bit() + '\n';
    if (!readProblem.isEmpty())
        lines += "quorvane: the link file " + fileName(outcome.linkFilePath)
                 + " could not be read back: " + readProblem.toLocal8Bit() + '\n';
    if (!printed) {
        const char *what = m_settings.format == CommandLine::Report ? "report" : "output";
        lines += QByteArray("quorvane: the ") + what
                 + " could not be written to standard output: " + printProblem + '\n';
    }
    // One find's lines stay together, and say which find they are about
    // where that is not plain.
    if (m_named || m_settings.format != CommandLine::Report)
        return findoutput::prefixLines(find.typed + '\t', lines);
    return lines;
}

} // namespace

int runFindCommand(const FindSettings &settings, std::FILE *out, std::FILE *err)
{
    FindCommand command(settings, out, err);
    return command.run();
}

int printHistory(const QString &programFolder, std::FILE *out, std::FILE *err)
{
    Printer printer(out);
    // Printed as it is read; a reader that takes no more stops the reading.
    const QString problem = journal::readHistory(programFolder, [&](QByteArrayView line) {
        printer.add(line);
        printer.add("\n");
        return printer.problem().isEmpty();
    });
    const bool printed = printer.finish();
    if (!problem.isEmpty()) {
        write(err, "quorvane: " + problem.toLocal8Bit() + '\n');
        return ExitFile;
    }
    if (!printed) {
        write(err, "quorvane: the journal could not be written to standard output: "
                       + printer.problem() + '\n');
        return ExitOutput;
    }
    return ExitOk;
}
