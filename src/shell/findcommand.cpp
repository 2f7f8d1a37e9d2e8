#include "shell/findcommand.h"

#include "platform/httpclient.h"
#include "retrieval/retrieval.h"
#include "shell/commandline.h"

#include <QEventLoop>

namespace {

void write(std::FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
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
    return outcome.stateText == HttpClient::invalidAddressText() ? ExitAddress : ExitNetwork;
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

    if (outcome.documentEnded())
        write(out, outcome.reportBoxText + "\r\n");
    write(err, client.StateString().toLocal8Bit() + '\n'
                   + client.ProtocolStateString().toLocal8Bit() + '\n');
    if (!outcome.problem.isEmpty())
        write(err, outcome.problem.toLocal8Bit() + '\n');
    return exitCodeOf(outcome);
}
