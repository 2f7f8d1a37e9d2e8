/*
 * Runs blocking reads on QThreads, a link file into rows and the journal into a history, and
 * brings the results back as signals on the thread of the object that asked. A reading thread
 * reaches its owner only through queued calls; the one thing both sides touch directly is the
 * atomic stop flag. Each start() gives its read a new generation number, and a posted result
 * counts only if the owner still has that number when it arrives.
 */
#include "links/linkload.h"

#include "links/linkaddress.h"
#include "links/linkfile.h"

#include <QThread>

#include <atomic>

namespace links {

namespace {

// Each read runs on a thread of its own that deletes itself when done; the
// list keeps those not yet gone, for the owner to wait for.
template<typename Reader>
void launch(QList<QPointer<Reader>> &readers, Reader *reader)
{
    QObject::connect(reader, &QThread::finished, reader, &QObject::deleteLater);
    // A QPointer turns null once its reader is deleted; dropping those here keeps the list from
    // growing with every start().
    readers.removeAll(nullptr);
    readers.append(reader);
    reader->start(QThread::LowPriority);
}

template<typename Reader>
void waitForAll(const QList<QPointer<Reader>> &readers)
{
    for (const QPointer<Reader> &reader : readers) {
        if (reader)
            reader->wait();
    }
}

} // namespace

// The reading thread. It hands its results to the load through events
// posted to the load, which outlives it: the load waits for it when it goes.
class LinkLoad::Reader : public QThread
{
public:
    Reader(LinkLoad *owner, const LinkSource &source, quint64 generation)
        : QThread(owner)
        , m_owner(owner)
        , m_source(source)
        , m_generation(generation)
    {
    }

    std::atomic_bool stopped = false;

protected:
    void run() override
    {
        LinkFileReader file(m_source.linkFilePath);
        if (!file.open()) {
            finish(0, file.error());
            return;
        }
        const QUrl base = m_source.finalAddress.isEmpty()
                              ? QUrl()
                              : documentBase(m_source.finalAddress, m_source.baseHref);
        // With 5,000 hyperlinks the batches hold 200, 2,000, 2,000 and 800 rows.
        QList<LinkRow> batch;
        // The first rows go out at once, so the window shows something soon.
        qsizetype batchSize = 200;
        qsizetype taken = 0;
        qint64 more = 0;
        while (!stopped.load(std::memory_order_relaxed)) {
            const std::optional<QByteArray> read = file.next();
            if (!read)
                break;
            const QByteArray &hyperlink = *read;
            // Past MaxRows the file is read on just to count: 100,005 hyperlinks give 100,000 rows
            // and a more of 5.
            if (taken >= MaxRows) {
                ++more;
                continue;
            }
            const std::optional<QByteArray> address = resolvedAddress(hyperlink, base);
            batch.append(address ? makeRow(hyperlink, *address) : makeUnresolvedRow(hyperlink));
            ++taken;
            if (batch.size() >= batchSize) {
                hand(std::move(batch));
                batch = {};
                batchSize = BatchRows;
            }
        }
        if (!batch.isEmpty())
            hand(std::move(batch));
        finish(more, file.error());
    }

private:
    void hand(QList<LinkRow> rows)
    {
        // The call gets copies rather than this, as the reader may be deleted before the owner's
        // event loop runs it. The generation is compared there, on the owner's thread, so batches
        // queued before a stop() are dropped too.
        LinkLoad *owner = m_owner;
        const quint64 generation = m_generation;
        QMetaObject::invokeMethod(
            owner,
            [owner, generation, rows = std::move(rows)] {
                if (owner->m_generation == generation)
                    emit owner->rowsRead(rows);
            },
            Qt::QueuedConnection);
    }

    void finish(qint64 more, const QString &problem)
    {
        if (stopped.load())
            return;
        LinkLoad *owner = m_owner;
        const quint64 generation = m_generation;
        QMetaObject::invokeMethod(
            owner,
            [owner, generation, more, problem] {
                if (owner->m_generation != generation)
                    return;
                // Cleared before the signal, so that isRunning() is already false for its
                // receivers and a start() made by one of them keeps its new generation.
                owner->m_generation = 0;
                emit owner->finished(more, problem);
            },
            Qt::QueuedConnection);
    }

    LinkLoad *m_owner;
    const LinkSource m_source;
    const quint64 m_generation;
};

LinkLoad::LinkLoad(QObject *parent)
    : QObject(parent)
{
}

LinkLoad::~LinkLoad()
{
    stop();
    // The readers are children of this object, and deleting a QThread that still runs ends the
    // program; they must be done before QObject's destructor deletes them.
    waitForAll(m_readers);
}

void LinkLoad::start(const LinkSource &source)
{
    stop();
    // If read 1 is running, stop() sets the generation to 0 and this read becomes 2, so whatever
    // read 1 still posts fails the comparison.
    m_generation = ++m_lastGeneration;
    launch(m_readers, new Reader(this, source, m_generation));
}

void LinkLoad::stop()
{
    m_generation = 0;
    for (const QPointer<Reader> &reader : std::as_const(m_readers)) {
        if (reader)
            reader->stopped = true;
    }
}

class HistoryLoad::Reader : public QThread
{
public:
    Reader(HistoryLoad *owner, const QString &programFolder, quint64 generation)
        : QThread(owner)
        , m_owner(owner)
        , m_programFolder(programFolder)
        , m_generation(generation)
    {
    }

protected:
    void run() override
    {
        journal::History history = journal::read(m_programFolder);
        HistoryLoad *owner = m_owner;
        const quint64 generation = m_generation;
        QMetaObject::invokeMethod(
            owner,
            [owner, generation, history = std::move(history)] {
                if (owner->m_generation == generation)
                    emit owner->finished(history);
            },
            Qt::QueuedConnection);
    }

private:
    HistoryLoad *m_owner;
    const QString m_programFolder;
    const quint64 m_generation;
};

HistoryLoad::HistoryLoad(QObject *parent)
    : QObject(parent)
{
}

HistoryLoad::~HistoryLoad()
{
    // A history read has no stop flag, so this waits until journal::read() returns.
    waitForAll(m_readers);
}

void HistoryLoad::start(const QString &programFolder)
{
    // An earlier read runs to its end, but its result carries an older number and is dropped.
    launch(m_readers, new Reader(this, programFolder, ++m_generation));
}

} // namespace links
