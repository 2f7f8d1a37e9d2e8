#pragma once

#include "net/transferresult.h"
#include "report/hyperlinkscan.h"
#include "retrieval/journal.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class DocumentScan;
class HttpClient;
class HttpDocOutput;
class LinkPlacer;
namespace linkstore {
struct Placement;
}

// The address a find of the typed text (bytes, as shown encoded) asks the
// client for: normalised, and each byte past ASCII outside the host
// percent-encoded as it stands (the host stays text, for its ACE form).
QString addressToFetch(QByteArrayView typed);

// What one find came to, once its request has ended.
struct RetrievalOutcome
{
    enum Result {
        Stored,      // the document ended, took its number and its link file stands
        StoreFailed, // the document ended, but the counter or the link file failed (problem)
        Empty,       // the document ended without a byte: nothing taken, nothing shown
        Failed,      // the transfer failed or was cancelled before the document ended
    };

    Result result = Failed;
    QByteArray typed;                   // the address box's text as the find started
    int number = 0;                     // the number taken; 0 when none was
    QString linkFilePath;               // the link file placed; empty when none was
    QByteArray reportBoxText;           // Stored, StoreFailed: what the report box shows
    QString problem;                    // StoreFailed: for the user, naming the file that failed
    QString address;                    // the document's final address, without a password
    QString stateText;                  // the client's connection state text at the end
    net::TransferEnd transfer;          // how the transfer ended, the final answer's status with it
    QByteArray contentType;             // the final answer's Content-Type, as sent
    qint64 documentBytes = 0;           // the document's bytes, its codings undone
    qint64 hyperlinks = 0;              // how many hyperlinks were found
    std::optional<QByteArray> baseHref; // the document's first <base href>, as found
    QString journalProblem; // Stored: the journal line could not be appended (for the user)

    bool documentEnded() const { return result == Stored || result == StoreFailed; }
};

// One find at a time, from the press of Find to its end, on the given client
// and program folder. It takes the address as typed, has the client fetch it,
// scans the document as it arrives (on a thread of its own: DocumentScan) and
// writes its link file as the hyperlinks are found, into a draft that becomes
// "<N>qvn.htm" only once the counter names N. Memory holds no more of a
// document than a few batches on their way to the scan and what the report
// box will show.
class Retrieval : public QObject
{
    Q_OBJECT

public:
    // The report box's limit; a report shown after a failure is cut to it.
    static constexpr qsizetype ReportBoxCharacters = 65000;

    Retrieval(HttpClient &client, const QString &programFolder, QObject *parent = nullptr);
    ~Retrieval() override;

    QString programFolder() const { return m_programFolder; }

    // How long the end of a find waits for another copy's lock on the
    // counter before it gives up with a message; the placer waits on its
    // thread, so the window goes on meanwhile.
    void setLockPatience(int ms) { m_lockPatienceMs = ms; }

    // Ended documents take their numbers through a placer, off this thread:
    // this one, shared with other retrievals so that finds that end together
    // are numbered together (many finds at once), or else one of the
    // retrieval's own. Set before the first find; the placer must outlive
    // the retrieval.
    void setPlacer(LinkPlacer *placer);

    // Starts a find of the address box's text typed (bytes, as shown
    // encoded): normalised and handed to the client. A find still running is
    // given up (the client cancels its transfer), unless its document has
    // ended and waits for its number: then this find starts after it. The
    // client's closing state of a find whose document ended comes only once
    // its link file stands (or failed), just after finished().
    void find(QByteArrayView typed);
    bool isRunning() const { return m_request != 0; }

signals:
    // The document begins: the report box is emptied.
    void documentBegun();
    // The text of the progress panel.
    void progressChanged(const QString &text);
    // The find is over; emitted once per find, also when a new find gave it up.
    void finished(const RetrievalOutcome &outcome);

private:
    void onDocOutput(HttpDocOutput &doc);
    void onRequestFinished(quint64 request, const net::TransferEnd &ended);
    void beginDocument();
    void onFlushTimer();
    void endDocument(const QString &finalAddress);
    void onPlaced(quint64 ticket, const linkstore::Placement &placed);
    JournalEntry journalEntry() const;
    void giveUp();
    void end();

    HttpClient &m_client;
    QString m_programFolder;
    quint64 m_request = 0; // the client's number for the running find's request
    QByteArray m_typed;
    bool m_documentEnded = false;              // the client reported the document's end
    std::unique_ptr<DocumentScan> m_scan;      // from the document's beginning to its end
    std::unique_ptr<RetrievalOutcome> m_ended; // set once the link file is placed or failed
    // Bytes of a document that comes slowly wait no longer than this for a
    // full batch before they go to the scan.
    QTimer m_flushTimer;
    qint64 m_lengthAtFlushCheck = 0;
    int m_flushChecks = 0;

    // From the document's end until the find's: the placer has the scan,
    // then the client closes the request it held open meanwhile.
    int m_lockPatienceMs = 5000;
    QString m_finalAddress;
    int m_status = 0;         // the final answer's, once the document has ended
    QByteArray m_contentType; // likewise
    bool m_ending = false;
    std::unique_ptr<LinkPlacer> m_ownPlacer; // made at the first end when none was set
    LinkPlacer *m_placer = nullptr;
    quint64 m_placerTicket = 0;        // the placer has the scan
    QPointer<HttpClient> m_heldClient; // holds the request's close until the placement
    net::TransferEnd m_transferEnd;
    QByteArray m_queuedFind; // typed meanwhile: found once the number is taken
    bool m_findQueued = false;
};
