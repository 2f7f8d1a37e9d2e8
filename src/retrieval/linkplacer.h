#pragma once

#include "retrieval/journal.h"
#include "retrieval/linkstore.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class DocumentScan;

// Ends finds whose documents have ended, on a thread of its own, so that
// neither the last of their scans, the syncs of their drafts nor a wait for
// another copy's lock holds up the event loop: each find's scan is finished
// (its last records written), its draft made durable and given its number.
// Finds handed over while it is busy are made durable together and then
// placed as one group (linkstore::placeLinkFiles); a single find is a group
// of one.
class LinkPlacer : public QObject
{
    Q_OBJECT

public:
    explicit LinkPlacer(const QString &programFolder, QObject *parent = nullptr);
    // Places what was handed over and not placed yet before it returns.
    ~LinkPlacer() override;

    // Hands over the scan of a document that has ended, nothing more to be
    // fed to it: the placer finishes it, completes the entry's bytes,
    // hyperlinks and base from it and places its draft; placed() tells how
    // that ended, with the ticket returned here. The scan must stay,
    // untouched, until then. The folder's lock is waited for up to patienceMs.
    quint64 place(DocumentScan &scan, const JournalEntry &entry, int patienceMs);
    // Blocks until the ticket's find is placed, for an owner that goes
    // before placed() could tell it; placed() is then not emitted for it.
    linkstore::Placement wait(quint64 ticket);

signals:
    void placed(quint64 ticket, const linkstore::Placement &placement);

private:
    struct Request
    {
        quint64 ticket = 0;
        DocumentScan *scan = nullptr;
        JournalEntry entry;
        QDeadlineTimer deadline;
        bool durable = false; // scanned to the end and synced: only the placing is left
    };

    void work();
    void placeWaiting();
    void placeGroup(std::deque<Request> group);
    void deliver();

    QString m_folder;
    std::mutex m_mutex;
    std::condition_variable m_wake;                 // a request came, or the placer goes
    std::condition_variable m_done;                 // a group was placed
    std::deque<Request> m_waiting;                  // handed over, not yet taken by the thread
    QHash<quint64, linkstore::Placement> m_results; // placed, not yet told
    quint64 m_nextTicket = 1;
    bool m_stopping = false;
    bool m_inline = false; // no thread could be started: place() does the work
    std::thread m_thread;
};
