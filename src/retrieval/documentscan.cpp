/*
 * Copies a document into buffers as it arrives and runs the hyperlink scan, the base search and
 * the link records over them. Filled buffers queue for a worker thread, which starts with the
 * first hand-over and gives them back through m_free. A document that ends sooner is worked on by
 * the thread calling finish(), and so is everything when no thread can be started. The scan
 * carries its state from batch to batch, so batches must be worked on in the order they were fed.
 */
#include "retrieval/documentscan.h"

#include "retrieval/linkrecorder.h"

#include <cstring>
#include <system_error>

DocumentScan::DocumentScan(const QString &programFolder, qsizetype reportKept)
    : m_recorder(std::make_unique<LinkRecorder>(programFolder, reportKept))
{
    m_scanner.setSink(m_recorder.get());
}

DocumentScan::~DocumentScan()
{
    // Not joinable when no thread was ever started or finish() has already joined it.
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard locker(m_mutex);
        // Set under the mutex, or the thread could miss it between testing its condition and going
        // to sleep.
        m_stopping = true;
    }
    m_batchReady.notify_one();
    m_thread.join();
}

void DocumentScan::feed(QByteArrayView bytes)
{
    m_fed += bytes.size();
    while (!bytes.isEmpty()) {
        if (!m_filling)
            m_filling = takeBuffer();
        const qsizetype n = qMin(bytes.size(), BatchBytes - m_filled);
        std::memcpy(m_filling.get() + m_filled, bytes.data(), size_t(n));
        m_filled += n;
        bytes = bytes.sliced(n);
        if (m_filled == BatchBytes)
            handOver(false, false);
    }
}

void DocumentScan::flush()
{
    if (m_filled > 0)
        handOver(true, false);
}

void DocumentScan::finish()
{
    // Also taken with m_inline, where only the bytes since the last hand-over are left to do.
    if (!m_onThread) {
        // Never handed over: the whole document is in the one batch.
        Batch batch{std::move(m_filling), std::exchange(m_filled, 0), false, true};
        work(batch);
        return;
    }
    // May carry no buffer: a document of exactly 2 MiB has already sent two full batches, and an
    // empty third still brings the end to the thread.
    handOver(false, true);
    m_thread.join();
    m_onThread = false;
}

std::unique_ptr<char[]> DocumentScan::takeBuffer()
{
    std::unique_lock locker(m_mutex);
    // When none is free and four exist, all four are with the thread, so the wait ends once it
    // finishes a batch.
    if (m_free.empty() && m_buffers < BatchesInFlight + 1) {
        ++m_buffers;
        // Not zeroed: the memory is touched only as far as it is filled.
        return std::unique_ptr<char[]>(new char[size_t(BatchBytes)]);
    }
    m_bufferFree.wait(locker, [this] { return !m_free.empty(); });
    std::unique_ptr<char[]> buffer = std::move(m_free.back());
    m_free.pop_back();
    return buffer;
}

void DocumentScan::handOver(bool writeOut, bool last)
{
    Batch batch{std::move(m_filling), std::exchange(m_filled, 0), writeOut, last};
    if (!m_onThread && !m_inline)
        startThread();
    if (m_inline) {
        work(batch);
        if (batch.bytes)
            m_free.push_back(std::move(batch.bytes));
        return;
    }
    {
        const std::lock_guard locker(m_mutex);
        m_batches.push_back(std::move(batch));
    }
    m_batchReady.notify_one();
}

void DocumentScan::startThread()
{
    try {
        m_thread = std::thread([this] { run(); });
        m_onThread = true;
    } catch (const std::system_error &) {
        // Out of threads: the work is done here, as it would be without one.
        m_inline = true;
    }
}

void DocumentScan::run()
{
    for (;;) {
        Batch batch;
        {
            std::unique_lock locker(m_mutex);
            m_batchReady.wait(locker, [this] { return m_stopping || !m_batches.empty(); });
            // Tested before the queue, so batches still waiting are dropped.
            if (m_stopping)
                return;
            batch = std::move(m_batches.front());
            m_batches.pop_front();
        }
        work(batch);
        if (batch.bytes) {
            {
                const std::lock_guard locker(m_mutex);
                m_free.push_back(std::move(batch.bytes));
            }
            m_bufferFree.notify_one();
        }
        if (batch.last)
            return;
    }
}

void DocumentScan::work(const Batch &batch)
{
    // The scan and the base search take each slice in turn, so that the
    // second finds it still in the processor's nearest cache.
    constexpr qsizetype kSlice = 32 * 1024;
    for (qsizetype at = 0; at < batch.size; at += kSlice) {
        const QByteArrayView slice(batch.bytes.get() + at, qMin(kSlice, batch.size - at));
        m_scanner.feed(slice);
        m_baseFinder.feed(slice);
    }
    if (batch.last) {
        // Closes an open hyperlink before the recorder closes its last record.
        m_scanner.finish();
        m_baseFinder.finish();
        m_recorder->finishRecords();
    } else if (batch.writeOut) {
        m_recorder->writeOut();
    }
}
