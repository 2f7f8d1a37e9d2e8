#include "shell/findcommand.h"

#include "net/httpclient.h"
#include "retrieval/retrieval.h"
#include "shell/commandline.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>

#include <cerrno>
#include <cstring>

namespace {

// False when the stream did not take the bytes (a full disk, a closed pipe).
bool write(std::FILE *stream, const QByteArray &bytes)
{
    // fwrite() may do no more than fill the stream's buffer, so a full disk can show first in
    // fflush(). The stream's error flag stays set once raised, so a later write on the same stream
    // reports failure too.
    const size_t written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    return std::fflush(stream) == 0 && written == size_t(bytes.size()) && !std::ferror(stream);
}

// A page the server sent with an error status (404, 500) is stored as any
// other, as the window stores it, but it is not the page that was asked for.
bool answeredWithError(const RetrievalOutcome &outcome)
{
    return outcome.result == RetrievalOutcome::Stored && outcome.transfer.status >= 400;
}

int exitCodeOf(const RetrievalOutcome &outcome)
{
    // The switch has no default label, so a compiler that warns about unhandled enum values can
    // point here when a result is added.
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
    // A failed find is split in two: an address that cannot be fetched as written, and everything
    // else that went wrong on the way.
    return outcome.transfer.result == net::TransferResult::InvalidAddress ? ExitAddress
                                                                          : ExitNetwork;
}

} // namespace

int runFindCommand(const QString &programFolder, const QByteArray &typed,
                   std::chrono::milliseconds timeout, std::FILE *out, std::FILE *err)
{
    HttpClient client;
    net::TransferLimits limits = client.limits();
    limits.total = timeout;
    client.setLimits(limits);
    Retrieval retrieval(client, programFolder);
    RetrievalOutcome outcome;
    QEventLoop loop;
    QObject::connect(&retrieval, &Retrieval::finished, &loop, [&](const RetrievalOutcome &ended) {
        outcome = ended;
        loop.quit();
    });
    retrieval.find(typed);
    loop.exec();

    bool printed = true;
    QByteArray printProblem;
    if (outcome.documentEnded() && !out) {
        printed = false;
        printProblem = "standard output is closed";
    } else if (outcome.documentEnded()) {
        errno = 0;
        printed = write(out, outcome.reportBoxText + "\r\n");
        printProblem = std::strerror(errno ? errno : EIO);
    }
    write(err, client.StateString().toLocal8Bit() + '\n'
                   + client.ProtocolStateString().toLocal8Bit() + '\n');
    if (!outcome.problem.isEmpty())
        write(err, outcome.problem.toLocal8Bit() + '\n');
    if (!outcome.linkFilePath.isEmpty()) {
        write(err, "quorvane: wrote the link file "
                       + QFile::encodeName(QDir::toNativeSeparators(outcome.linkFilePath)) + '\n');
    }
    if (answeredWithError(outcome)) {
        QString answer = QString::number(outcome.transfer.status);
        if (!outcome.transfer.reason.isEmpty())
            answer += u' ' + QString::fromLatin1(outcome.transfer.reason);
        write(err, "quorvane: stored, but the server answered " + answer.toLocal8Bit() + '\n');
    }
    // A report that did not reach its reader is no success, though the link
    // file keeps the hyperlinks. An error page says more, and keeps its code.
    if (!printed) {
        write(err, "quorvane: the report could not be written to standard output: " + printProblem
                       + '\n');
        if (outcome.result == RetrievalOutcome::Stored && !answeredWithError(outcome))
            return ExitOutput;
    }
    return exitCodeOf(outcome);
}
