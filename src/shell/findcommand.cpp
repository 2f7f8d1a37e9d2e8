#include "shell/findcommand.h"

#include "platform/httpclient.h"
#include "retrieval/retrieval.h"
#include "shell/commandline.h"

#include <QEventLoop>

#include <cerrno>
#include <cstring>

namespace {

// False when the stream did not take the bytes (a full disk, a closed pipe).
bool write(std::FILE *stream, const QByteArray &bytes)
{
    const size_t written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    return std::fflush(stream) == 0 && written == size_t(bytes.size()) && !std::ferror(stream);
}

int exitCodeOf(const RetrievalOutcome &outcome)
{
    switch (outcome.result) {
    case RetrievalOutcome::Stored:
        return ExitOk;
    case RetrievalOutcome::StoreFailed:
        return ExitFile;
    case RetrievalOutcome::Empty:
        return ExitEmpty;
    case RetrievalOutcome::Failed:
        break;
    }
    return outcome.transfer.result == net::TransferResult::InvalidAddress ? ExitAddress
                                                                          : ExitNetwork;
}

} // namespace

int runFindCommand(const QString &programFolder, const QByteArray &typed, std::FILE *out,
                   std::FILE *err)
{
    HttpClient client;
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
    if (outcome.documentEnded()) {
        errno = 0;
        printed = write(out, outcome.reportBoxText + "\r\n");
    }
    const int printError = errno;
    write(err, client.StateString().toLocal8Bit() + '\n'
                   + client.ProtocolStateString().toLocal8Bit() + '\n');
    if (!outcome.problem.isEmpty())
        write(err, outcome.problem.toLocal8Bit() + '\n');
    // A report that did not reach its reader is no success, though the link
    // file keeps the hyperlinks.
    if (!printed) {
        write(err, "quorvane: the report could not be written to standard output: "
                       + QByteArray(std::strerror(printError ? printError : EIO)) + '\n');
        if (outcome.result == RetrievalOutcome::Stored)
            return ExitOutput;
    }
    return exitCodeOf(outcome);
}
