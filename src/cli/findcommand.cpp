#include "cli/findcommand.h"

#include "links/checkrecorder.h"
#include "cli/findinput.h"
#include "cli/findoutput.h"
#include "links/checkstore.h"
#include "links/linkcheck.h"
#include "links/linksource.h"
#include "links/retrievals.h"
#include "net/address.h"
#include "net/httpclient.h"
#include "retrieval/folderfiles.h"
#include "retrieval/linkplacer.h"
#include "retrieval/retrieval.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>
#include <QSet>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace {

using findoutput::EndedFind;
using findoutput::write;

// The addresses of a stored find that a check asks: those the run's choice
// takes, less those a kept success stands for.
class ChosenAddresses : public links::AddressSource
{
public:
    ChosenAddresses(std::unique_ptr<links::SourceAddresses> from,
                    const links::AddressChoice &choice, const links::KeptChecks *kept)
        : m_from(std::move(from))
        , m_choice(choice)
        , m_kept(kept)
    {
    }

    std::optional<QByteArray> next() override
    {
        while (std::optional<QByteArray> address = m_from->next()) {
            if (!m_choice.takes(*address) || (m_kept && m_kept->reusable(*address)))
                continue;
            return address;
        }
        return std::nullopt;
    }

    // The checker reads the addresses twice, first for the fragments wanted
    // of each page, so that a page is fetched once for all of them.
    bool rewind() override { return m_from->rewind(); }

private:
    std::unique_ptr<links::SourceAddresses> m_from;
    const links::AddressChoice &m_choice;
    const links::KeptChecks *m_kept;
};

class FindCommand : public QObject
{
public:
    FindCommand(const FindSettings &settings, std::FILE *out, std::FILE *err);
    int run();

private:
    struct Find
    {
        EndedFind find;
        bool ended = false;
    };
    struct Slot
    {
        std::unique_ptr<HttpClient> client;
        std::unique_ptr<Retrieval> retrieval;
        qsizetype find = -1; // the find it runs; -1 when free
    };

    void addStored();
    void readKept();
    links::CheckResult statusOf(const links::LinkRow &row);
    links::CheckResult resultOf(const links::LinkRow &row);
    void onKeepFailed(const QString &problem);
    bool hasAddress() const;
    bool addressesEnded() const;
    QByteArray takeAddress();
    Slot *freeSlot();
    bool knowsWhetherNamed();
    void startMore();
    void onEnded(Slot *slot, const RetrievalOutcome &outcome);
    void printReady();
    void quitWhenDone();
    bool startCheck(const EndedFind &find);
    void onCheckFinished();
    void printFront();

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
    qsizetype m_stored = 0;    // the stored retrievals, which come before the finds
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
    // With --max-age: the store's successes recent enough to stand for a
    // check, read before the first find; their addresses are not asked.
    std::unique_ptr<links::KeptChecks> m_kept;
    // Every result the run's checks bring goes to the store, each address once.
    std::unique_ptr<CheckRecorder> m_recorder;
    links::KeySet m_recorded;
    QSet<QString> m_keepProblems; // said once each
    // The worst class among the links of the find being printed.
    std::optional<links::CheckClass> m_worst;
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
        m_checker->setSettings(settings.checkSettings);
        connect(m_checker.get(), &links::LinkChecker::finished, this,
                &FindCommand::onCheckFinished);
        m_recorder = std::make_unique<CheckRecorder>(settings.programFolder,
                                                     CheckRecorder::Appends::OnTheCallersThread);
        connect(m_recorder.get(), &CheckRecorder::failed, this, &FindCommand::onKeepFailed);
        connect(m_recorder.get(), &CheckRecorder::idle, this, &FindCommand::quitWhenDone);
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
    } else if (m_settings.addresses.isEmpty() && m_settings.stored.isEmpty()) {
        return ExitOk;
    }
    readKept();
    addStored();
    startMore();
    // The stored retrievals, ended from the start, are printed from the event loop.
    QMetaObject::invokeMethod(this, &FindCommand::printReady, Qt::QueuedConnection);
    m_loop.exec();
    const QString inputProblem = m_input ? m_input->problem() : QString();
    if (!inputProblem.isEmpty()) {
        write(m_err,
              (m_settings.program + QStringLiteral(": ") + inputProblem + u'\n').toLocal8Bit());
        return ExitUsage;
    }
    return m_exitCode;
}

// The stored retrievals, as finds that have ended: their link files and what
// the journal says of them.
void FindCommand::addStored()
{
    if (m_settings.stored.isEmpty())
        return;
    const links::RetrievalsFound found =
        links::findRetrievals(m_settings.programFolder, m_settings.stored);
    if (!found.problem.isEmpty())
        write(m_err,
              (m_settings.program + QStringLiteral(": ") + found.problem + u'\n').toLocal8Bit());
    for (qsizetype i = 0; i < m_settings.stored.size(); ++i) {
        const int number = m_settings.stored.at(i);
        Find stored;
        stored.ended = true;
        EndedFind &find = stored.find;
        find.stored = true;
        RetrievalOutcome &outcome = find.outcome;
        outcome.result = RetrievalOutcome::Stored;
        outcome.number = number;
        outcome.linkFilePath = folderfiles::linkFilePath(m_settings.programFolder, number);
        outcome.documentBytes = -1;
        find.noLinkFile = !QFileInfo::exists(outcome.linkFilePath);
        const std::optional<links::StoredRetrieval> &retrieval = found.retrievals.at(i);
        if (retrieval && retrieval->known) {
            find.typed = retrieval->typed;
            outcome.typed = retrieval->typed;
            outcome.address = retrieval->source.finalAddress;
            outcome.baseHref = retrieval->source.baseHref;
            outcome.transfer.status = retrieval->status;
            outcome.documentBytes = retrieval->bytes;
            outcome.hyperlinks = qMax<qint64>(retrieval->hyperlinks, 0);
        }
        m_finds.push_back(std::move(stored));
    }
    m_stored = qsizetype(m_finds.size());
    m_next = m_stored;
}

// With --max-age, the kept results recent enough, before any check starts;
// a store that cannot be read is said and left aside.
void FindCommand::readKept()
{
    if (!m_checker || !m_settings.maxAge)
        return;
    const qint64 notBefore = QDateTime::currentSecsSinceEpoch() - m_settings.maxAge->count();
    links::KeptRead read = links::readKeptChecks(m_settings.programFolder, notBefore);
    if (!read.problem.isEmpty())
        write(m_err,
              (m_settings.program + QStringLiteral(": ") + read.problem + u'\n').toLocal8Bit());
    m_kept = std::make_unique<links::KeptChecks>(std::move(read.checks));
}

bool FindCommand::hasAddress() const
{
    return m_next - m_stored < m_settings.addresses.size() || (m_input && m_input->pending() > 0);
}

// No address is left to start, nor will one come.
bool FindCommand::addressesEnded() const
{
    return m_next - m_stored >= m_settings.addresses.size() && (!m_input || m_input->ended());
}

// The --find addresses first, then the input's.
QByteArray FindCommand::takeAddress()
{
    if (m_next - m_stored < m_settings.addresses.size())
        return m_settings.addresses.at(m_next - m_stored);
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
    const qsizetype known = qMax(m_next, m_stored + m_settings.addresses.size())
                            + (m_input && m_input->pending() > 0 ? 1 : 0);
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
        find.find.typed = takeAddress();
        m_finds.push_back(std::move(find));
        slot->find = m_next++;
        slot->retrieval->find(m_finds.back().find.typed);
    }
}

void FindCommand::onEnded(Slot *slot, const RetrievalOutcome &outcome)
{
    if (slot->find < 0)
        return;
    Find &find = m_finds.at(size_t(slot->find - m_firstFind));
    find.ended = true;
    find.find.outcome = outcome;
    // What the report format does not print need not wait in memory.
    if (m_settings.format != CommandLine::Report)
        find.find.outcome.reportBoxText.clear();
    find.find.stateText = slot->client->StateString();
    find.find.protocolText = slot->client->ProtocolStateString();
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
        if (m_checker && startCheck(m_finds.front().find))
            return;
        printFront();
    }
    quitWhenDone();
}

// The first find in the order given, ended and checked, is printed and let go of.
void FindCommand::printFront()
{
    findoutput::Settings output;
    output.format = m_settings.format;
    output.unique = m_settings.unique;
    output.check = m_settings.check;
    output.named = m_named;
    output.statusOf = [this](const links::LinkRow &row) { return statusOf(row); };
    m_worst.reset();
    int code = findoutput::printFind(m_finds.front().find, output, m_out, m_err);
    if (code == ExitOk && m_settings.failOn && m_worst
        && links::isAtLeast(*m_worst, *m_settings.failOn))
        code = ExitLinksFailed;
    if (m_exitCode == ExitOk)
        m_exitCode = code;
    m_finds.pop_front();
    ++m_firstFind;
    // Kept as each find is printed, rather than all at the end of the run.
    if (m_recorder)
        m_recorder->flush();
}

// The status a row prints with, and the worst class of the find's rows.
links::CheckResult FindCommand::statusOf(const links::LinkRow &row)
{
    links::CheckResult result = resultOf(row);
    const links::CheckClass checkClass = result.checkClass();
    if (checkClass != links::CheckClass::NotChecked
        && (!m_worst || int(checkClass) > int(*m_worst)))
        m_worst = checkClass;
    return result;
}

// This run's result of the row's address, kept once; else a kept success
// that stood for it; else Not checked (another scheme, left out).
links::CheckResult FindCommand::resultOf(const links::LinkRow &row)
{
    if (!row.resolved || !links::isCheckable(row.address) || !m_settings.choice.takes(row.address))
        return links::CheckResult::notChecked();
    if (std::optional<links::CheckResult> fresh =
            m_outcomes.result(links::CheckTable::keyOf(row.address))) {
        if (m_recorded.insert(links::keyOfBytes(row.address)))
            m_recorder->add(row.address, *fresh);
        return *fresh;
    }
    if (m_kept && m_kept->reusable(row.address))
        return m_kept->find(row.address)->result;
    return links::CheckResult::notChecked();
}

void FindCommand::onKeepFailed(const QString &problem)
{
    if (m_keepProblems.contains(problem))
        return;
    m_keepProblems.insert(problem);
    write(m_err, (m_settings.program + QStringLiteral(": ") + problem + u'\n').toLocal8Bit());
}

void FindCommand::quitWhenDone()
{
    if (!m_finds.empty() || !addressesEnded())
        return;
    // The results the checks brought are in the store before the run ends.
    if (m_recorder && !m_recorder->isIdle()) {
        m_recorder->flush();
        return;
    }
    m_loop.quit();
}

// Starts the check of the find's addresses that are not known yet, read from
// its link file as the checks go; false when there is nothing to wait for.
bool FindCommand::startCheck(const EndedFind &find)
{
    if (find.outcome.result != RetrievalOutcome::Stored)
        return false;
    auto addresses =
        std::make_unique<links::SourceAddresses>(findoutput::linkSourceOf(find.outcome));
    if (!addresses->open())
        return false;
    // Room for every hyperlink at once: the table does not grow during the check.
    m_outcomes.reserve(m_outcomes.size() + find.outcome.hyperlinks);
    m_checkRunning = true;
    // The headers' credentials were given for the address found, not for
    // every host its page links to; those of a stored retrieval whose
    // address the journal does not know go to none.
    m_checker->setCredentialsFor(!find.typed.isEmpty() ? addressToFetch(find.typed)
                                                       : QStringLiteral("unknown:"));
    m_checker->check(std::make_unique<ChosenAddresses>(std::move(addresses), m_settings.choice,
                                                       m_kept.get()),
                     &m_outcomes);
    return true;
}

void FindCommand::onCheckFinished()
{
    if (!m_checkRunning)
        return;
    m_checkRunning = false;
    if (!m_finds.empty())
        printFront();
    QMetaObject::invokeMethod(
        this,
        [this] {
            printReady();
            startMore();
        },
        Qt::QueuedConnection);
}

} // namespace

int runFindCommand(const FindSettings &settings, std::FILE *out, std::FILE *err)
{
    FindCommand command(settings, out, err);
    return command.run();
}
