#pragma once

#include "report/basefinder.h"
#include "report/hyperlinkscan.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class LinkRecorder;

// The work a find does with its document: the hyperlink scan, the search for
// its <base href> and the link records written to the draft (LinkRecorder).
// The receiving thread feeds the document as it arrives; the work runs on a
// thread of its own, which is handed the document in batches of BatchBytes,
// so that receiving waits neither for the scan nor for the disk. Batches go
// whole: handing over each piece received costs more than the scan saves.
// A document that ends before its first batch is full is worked on at its
// end on the thread that finishes it (the placer's: LinkPlacer), which spares
// a small page a thread of its own.
class DocumentScan
{
public:
    static constexpr qsizetype BatchBytes = qsizetype(1) << 20;
    // Batches handed over and not yet worked on, at most; once they are all
    // waiting, feed() waits for the thread (memory stays bounded when the
    // disk takes the records more slowly than the network brings the page).
    static constexpr int BatchesInFlight = 3;

    // Creates the draft in programFolder; reportKept as for LinkRecorder.
    DocumentScan(const QString &programFolder, qsizetype reportKept);
    // Stops the work where it stands; the draft goes with the recorder.
    ~DocumentScan();
    DocumentScan(const DocumentScan &) = delete;
    DocumentScan &operator=(const DocumentScan &) = delete;

    // The next bytes of the document, copied.
    void feed(QByteArrayView bytes);
    // Bytes were fed since the last batch went.
    bool hasUnsent() const { return m_filled > 0; }
    // Hands over the bytes fed since the last batch and has the records found
    // by then written to the draft: for a document that arrives slowly.
    void flush();
    // The document has ended: the rest is scanned, the last record closed and
    // every record written to the draft (whose finish() is the caller's). The
    // thread has ended when this returns. Any one thread may call it once
    // nothing more is fed, the receiving one or another.
    void finish();

    // The bytes fed.
    qint64 documentLength() const { return m_fed; }
    // After finish():
    LinkRecorder &recorder() { return *m_recorder; }
    const std::optional<QByteArray> &baseHref() const { return m_baseFinder.href(); }

private:
    struct Batch
    {
        std::unique_ptr<char[]> bytes;
        qsizetype size = 0;
        bool writeOut = false; // the records found so far go to the draft after it
        bool last = false;
    };

    std::unique_ptr<char[]> takeBuffer();
    void handOver(bool writeOut, bool last);
    void startThread();
    void run();
    void work(const Batch &batch);

    // The thread's while it runs; the caller's before it starts and once it has ended.
    HyperlinkScanner m_scanner;
    BaseFinder m_baseFinder;
    std::unique_ptr<LinkRecorder> m_recorder;

    // The receiving thread's.
    std::unique_ptr<char[]> m_filling; // the batch being filled
    qsizetype m_filled = 0;
    qint64 m_fed = 0;
    int m_buffers = 0;       // batch buffers made so far
    bool m_onThread = false; // batches go to the thread
    bool m_inline = false;   // no thread could be started: batches are worked on here

    // Between the two, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_batchReady; // a batch was handed over, or the work stops
    std::condition_variable m_bufferFree; // a batch was worked on
    std::deque<Batch> m_batches;
    std::vector<std::unique_ptr<char[]>> m_free;
    bool m_stopping = false;
    std::thread m_thread;
};
