#pragma once

#include "retrieval/journal.h"
#include "retrieval/linkstore.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class DraftFile;

// Gives finished drafts their numbers on a thread of its own, so that their
// syncs neither hold up the event loop nor wait for one another: drafts
// handed over while it is busy are made durable together and then placed as
// one group (linkstore::placeLinkFiles).
class LinkPlacer : public QObject
{
    Q_OBJECT

public:
    explicit LinkPlacer(const QString &programFolder, QObject *parent = nullptr);
    // Places what was handed over and not placed yet before it returns.
    ~LinkPlacer() override;

    // Hands over a draft whose bytes are all written; placed() tells how it
    // ended, with the ticket returned here. The draft must stay until then.
    // The folder's lock is waited for up to patienceMs.
    quint64 place(DraftFile &draft, const JournalEntry &entry, int patienceMs);
    // Blocks until the ticket's draft is placed, for an owner that goes
    // before placed() could tell it; placed() is then not emitted for it.
    linkstore::Placement wait(quint64 ticket);

signals:
    void placed(quint64 ticket, const linkstore::Placement &placement);

private:
    struct Request
    {
        quint64 ticket = 0;
        DraftFile *draft = nullptr;
        JournalEntry entry;
        QDeadlineTimer deadline;
        bool synced = false;
    };

    void work();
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
    std::thread m_thread;
};
