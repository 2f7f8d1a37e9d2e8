#include "retrieval/linkplacer.h"

#include "retrieval/documentscan.h"
#include "retrieval/draftfile.h"
#include "retrieval/linkrecorder.h"

#include <system_error>
#include <vector>

LinkPlacer::LinkPlacer(const QString &programFolder, QObject *parent)
    : QObject(parent)
    , m_folder(programFolder)
{
    try {
        m_thread = std::thread([this] { work(); });
    } catch (const std::system_error &) {
        // Out of threads: the work is done as it is handed over.
        m_inline = true;
    }
}

LinkPlacer::~LinkPlacer()
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard locker(m_mutex);
        m_stopping = true;
        m_wake.notify_all();
    }
    m_thread.join();
}

quint64 LinkPlacer::place(DocumentScan &scan, const JournalEntry &entry, int patienceMs)
{
    quint64 ticket = 0;
    {
        const std::lock_guard locker(m_mutex);
        Request request;
        request.ticket = ticket = m_nextTicket++;
        request.scan = &scan;
        request.entry = entry;
        request.deadline = QDeadlineTimer(patienceMs);
        m_waiting.push_back(std::move(request));
        m_wake.notify_all();
    }
    if (m_inline)
        placeWaiting();
    return ticket;
}

linkstore::Placement LinkPlacer::wait(quint64 ticket)
{
    std::unique_lock locker(m_mutex);
    // A result can be taken once: waiting for a ticket already delivered would never return.
    m_done.wait(locker, [&] { return m_results.contains(ticket); });
    return m_results.take(ticket);
}

void LinkPlacer::work()
{
    for (;;) {
        {
            std::unique_lock locker(m_mutex);
            m_wake.wait(locker, [&] { return !m_waiting.empty() || m_stopping; });
            if (m_waiting.empty())
                return;
        }
        placeWaiting();
    }
}

// Everything handed over by now, and what another copy's lock sends back.
void LinkPlacer::placeWaiting()
{
    for (;;) {
        std::deque<Request> group;
        {
            const std::lock_guard locker(m_mutex);
            if (m_waiting.empty())
                return;
            group.swap(m_waiting);
        }
        placeGroup(std::move(group));
    }
}

void LinkPlacer::placeGroup(std::deque<Request> group)
{
    // Every draft's writing-out is started before the first is waited for,
    // so that the file system takes them in one go.
    for (Request &request : group) {
        if (request.durable)
            continue;
        DocumentScan &scan = *request.scan;
        scan.finish();
        request.entry.bytes = scan.documentLength();
        request.entry.hyperlinks = scan.recorder().hyperlinks();
        request.entry.baseHref = scan.baseHref();
        scan.recorder().draft().startWritingOut();
    }
    for (Request &request : group) {
        if (!request.durable)
            request.scan->recorder().draft().finish();
        request.durable = true;
    }

    std::vector<DraftFile *> drafts;
    std::vector<const JournalEntry *> entries;
    qint64 patience = -1;
    for (const Request &request : group) {
        drafts.push_back(&request.scan->recorder().draft());
        entries.push_back(&request.entry);
        const qint64 left = qMax(qint64(0), request.deadline.remainingTime());
        patience = patience < 0 ? left : qMin(patience, left);
    }
    const std::vector<linkstore::Placement> placements =
        linkstore::placeLinkFiles(m_folder, drafts, entries, int(patience));

    const std::lock_guard locker(m_mutex);
    std::deque<Request> retry;
    for (size_t i = 0; i < group.size(); ++i) {
        // Another copy held the lock: what still has time tries again, with
        // whatever was handed over meanwhile.
        if (placements[i].busy && !group[i].deadline.hasExpired())
            retry.push_back(std::move(group[i]));
        else
            m_results.insert(group[i].ticket, placements[i]);
    }
    m_waiting.insert(m_waiting.begin(), std::make_move_iterator(retry.begin()),
                     std::make_move_iterator(retry.end()));
    m_done.notify_all();
    QMetaObject::invokeMethod(this, &LinkPlacer::deliver, Qt::QueuedConnection);
}

void LinkPlacer::deliver()
{
    // One at a time: a receiver that drops another owner meanwhile makes it
    // wait() for its result, which must still be here.
    for (;;) {
        quint64 ticket = 0;
        linkstore::Placement placement;
        {
            const std::lock_guard locker(m_mutex);
            if (m_results.isEmpty())
                return;
            ticket = m_results.cbegin().key();
            placement = m_results.take(ticket);
        }
        // Emitted with the mutex released, since a receiver may call place() or wait(), which lock
        // it.
        emit placed(ticket, placement);
    }
}
