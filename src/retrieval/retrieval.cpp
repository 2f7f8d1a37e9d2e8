#include "retrieval/retrieval.h"

#include "text/displaytext.h"
#include "net/httpclient.h"
#include "report/hyperlinkreport.h"
#include "net/address.h"
#include "retrieval/documentscan.h"
#include "retrieval/draftfile.h"
#include "retrieval/linkplacer.h"
#include "retrieval/linkrecorder.h"
#include "retrieval/linkstore.h"
#include "retrieval/staledrafts.h"

#include <QDir>
#include <QMetaMethod>

#include <utility>

namespace {

// Enough report text for a full report box: a byte never shows as less than
// a third of a character.
constexpr qsizetype kReportKept = 3 * Retrieval::ReportBoxCharacters + 64;

// Bytes short of a batch go to the scan once nothing more has come for this
// long, or after this many checks while a page trickles in, so that a slow
// page's hyperlinks reach the draft as they come.
constexpr int kFlushIdleMs = 5;
constexpr int kFlushMostChecks = 20;

QString progressText(qint64 transferred, qint64 total)
{
    return QStringLiteral("Getting Doc... [%1] of [%2]").arg(transferred).arg(total);
}

} // namespace

QString addressToFetch(QByteArrayView typed)
{
    // Bytes that are no UTF-8 go out as they stand: shown as characters of
    // their own (text/displaytext.h), QUrl would send those as other bytes.
    return text::toDisplay(encodedAddress(normaliseAddress(typed)));
}

Retrieval::Retrieval(HttpClient &client, const QString &programFolder, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_programFolder(programFolder)
{
    connect(&client, &HttpClient::DocOutput, this, &Retrieval::onDocOutput);
    connect(&client, &HttpClient::RequestFinished, this, &Retrieval::onRequestFinished);
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kFlushIdleMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &Retrieval::onFlushTimer);

    // Drafts of a copy that crashed or was killed.
    removeStaleDrafts(programFolder);
}

// The draft of a find still running goes with it; one whose document has
// ended still takes its number, waiting what is left of the time allowed.
Retrieval::~Retrieval()
{
    if (m_placerTicket != 0)
        m_placer->wait(m_placerTicket);
    if (m_heldClient)
        m_heldClient->releaseEnd(m_request);
}

void Retrieval::setPlacer(LinkPlacer *placer)
{
    if (m_placer)
        disconnect(m_placer, nullptr, this, nullptr);
    m_placer = placer;
    if (placer)
        connect(placer, &LinkPlacer::placed, this, &Retrieval::onPlaced);
}

void Retrieval::find(QByteArrayView typed)
{
    // A document that has ended is never given up: the new find starts once
    // it has its number.
    if (m_ending) {
        m_queuedFind = typed.toByteArray();
        m_findQueued = true;
        return;
    }
    if (isRunning())
        giveUp();
    m_typed = typed.toByteArray();
    m_documentEnded = false;
    m_request = m_client.GetDoc(addressToFetch(typed));
}

void Retrieval::giveUp()
{
    RetrievalOutcome outcome;
    outcome.typed = m_typed;
    outcome.stateText = net::resultText(net::TransferResult::Cancelled);
    outcome.transfer.result = net::TransferResult::Cancelled;
    outcome.transfer.text = outcome.stateText;
    m_request = 0;
    m_flushTimer.stop();
    m_scan.reset();
    m_ended.reset();
    emit finished(outcome);
}

void Retrieval::onDocOutput(HttpDocOutput &doc)
{
    if (doc.Request() != m_request || m_request == 0)
        return;
    switch (doc.State()) {
    case HttpDocument::Begin:
        beginDocument();
        break;
    case HttpDocument::Headers:
        break;
    case HttpDocument::Data: {
        // A big page comes in tens of thousands of pieces: the text is made
        // only where someone shows it (the command line does not).
        static const QMetaMethod progress = QMetaMethod::fromSignal(&Retrieval::progressChanged);
        if (isSignalConnected(progress))
            emit progressChanged(progressText(doc.BytesTransferred(), doc.BytesTotal()));
        const QByteArrayView chunk = doc.takeData();
        if (m_scan) {
            m_scan->feed(chunk);
            if (m_scan->hasUnsent() && !m_flushTimer.isActive()) {
                m_lengthAtFlushCheck = m_scan->documentLength();
                m_flushChecks = 0;
                m_flushTimer.start();
            }
        }
        break;
    }
    case HttpDocument::End:
        m_documentEnded = true;
        m_flushTimer.stop();
        if (m_scan && m_scan->documentLength() > 0)
            endDocument(m_client.URL());
        else
            m_scan.reset();
        break;
    default:
        emit progressChanged(QString());
        m_flushTimer.stop();
        m_scan.reset();
        break;
    }
}

void Retrieval::onFlushTimer()
{
    if (!m_scan || !m_scan->hasUnsent())
        return;
    const qint64 length = m_scan->documentLength();
    if (length != m_lengthAtFlushCheck && ++m_flushChecks < kFlushMostChecks) {
        m_lengthAtFlushCheck = length;
        m_flushTimer.start();
        return;
    }
    m_scan->flush();
}

void Retrieval::beginDocument()
{
    m_documentEnded = false;
    m_flushTimer.stop();
    m_scan = std::make_unique<DocumentScan>(m_programFolder, kReportKept);
    emit documentBegun();
}

void Retrieval::endDocument(const QString &finalAddress)
{
    m_finalAddress = finalAddress;
    const net::ResponseHead &response = m_client.Response();
    m_status = response.status;
    m_contentType = response.value("Content-Type");
    m_ending = true;
    // The request's closing state shows only once the link file stands or
    // has failed.
    m_client.holdEnd(m_request);
    m_heldClient = &m_client;
    if (!m_placer) {
        m_ownPlacer = std::make_unique<LinkPlacer>(m_programFolder);
        setPlacer(m_ownPlacer.get());
    }
    // The scan's last batches, the draft's sync and the number are the
    // placer's, on its thread; what the scan alone knows joins the entry there.
    m_placerTicket = m_placer->place(*m_scan, journalEntry(), m_lockPatienceMs);
}

// The journal's line as far as the request tells it.
JournalEntry Retrieval::journalEntry() const
{
    JournalEntry entry;
    entry.typed = typedWithoutPassword(m_typed);
    entry.finalAddress = addressWithoutPassword(m_finalAddress);
    entry.status = m_status;
    return entry;
}

void Retrieval::onPlaced(quint64 ticket, const linkstore::Placement &placed)
{
    if (ticket == 0 || ticket != m_placerTicket)
        return;
    m_placerTicket = 0;
    // The placer is done with the scan: it has ended, its records written.
    const qint64 length = m_scan->documentLength();
    auto outcome = std::make_unique<RetrievalOutcome>();
    outcome->typed = m_typed;
    outcome->number = placed.number;
    outcome->linkFilePath = placed.linkFilePath;
    outcome->address = addressWithoutPassword(m_finalAddress);
    outcome->contentType = m_contentType;
    outcome->documentBytes = length;
    outcome->hyperlinks = m_scan->recorder().hyperlinks();
    outcome->baseHref = m_scan->baseHref();
    if (placed.problem.isEmpty()) {
        outcome->result = RetrievalOutcome::Stored;
        if (!placed.journalProblem.isEmpty())
            outcome->journalProblem =
                placed.journalProblem
                + QStringLiteral("\n\nThe hyperlinks were stored in %1 all the same; only the "
                                 "journal does not name this retrieval.")
                      .arg(QDir::toNativeSeparators(placed.linkFilePath));
        if (isTooBigForReport(length))
            outcome->reportBoxText =
                tooBigMessage(text::fromDisplay(QDir::toNativeSeparators(placed.linkFilePath)));
        else
            outcome->reportBoxText = composeReport(m_typed, m_scan->recorder().reportLines());
    } else {
        // Nothing found is lost from sight: the box shows as much of the
        // report as it can hold.
        outcome->result = RetrievalOutcome::StoreFailed;
        const LinkRecorder &recorder = m_scan->recorder();
        BoundedReport report = composeReportWithin(m_typed, recorder.reportLines(),
                                                   recorder.recordEnds(), ReportBoxCharacters);
        outcome->reportBoxText = std::move(report.text);
        const bool whole = report.whole;
        if (placed.number == 0)
            outcome->problem =
                placed.problem
                + (whole ? QStringLiteral("\n\nThe hyperlinks were not saved to a link file; "
                                          "the report box lists them all.")
                         : QStringLiteral("\n\nThe hyperlinks were not saved to a link file; "
                                          "the report box lists as many as it can hold."));
        else
            outcome->problem =
                placed.problem
                + (whole ? QStringLiteral("\n\nThe report box lists all the hyperlinks found.")
                         : QStringLiteral("\n\nThe report box lists as many of the hyperlinks "
                                          "found as it can hold."));
    }
    m_ended = std::move(outcome);
    m_scan.reset();
    // The client now closes the request: end() follows.
    if (m_heldClient)
        std::exchange(m_heldClient, nullptr)->releaseEnd(m_request);
}

void Retrieval::onRequestFinished(quint64 request, const net::TransferEnd &ended)
{
    if (request != m_request || m_request == 0)
        return;
    m_transferEnd = ended;
    end();
}

void Retrieval::end()
{
    RetrievalOutcome outcome = m_ended ? *m_ended : RetrievalOutcome();
    if (!m_ended) {
        outcome.typed = m_typed;
        // A document that ended without a byte is no failure.
        outcome.result = m_documentEnded ? RetrievalOutcome::Empty : RetrievalOutcome::Failed;
    }
    outcome.stateText = m_client.StateString();
    outcome.transfer = std::exchange(m_transferEnd, {});
    m_request = 0;
    m_ending = false;
    m_scan.reset();
    m_ended.reset();
    emit finished(outcome);
    if (m_findQueued) {
        m_findQueued = false;
        find(std::exchange(m_queuedFind, {}));
    }
}
