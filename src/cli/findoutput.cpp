#include "cli/findoutput.h"

#include "links/linkrows.h"
#include "links/linkwriters.h"
#include "net/address.h"
#include "report/hyperlinkreport.h"
#include "retrieval/journal.h"
#include "text/displaytext.h"
#include "text/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace findoutput {
namespace {

// A page the server sent with an error status (404, 500) is stored as any
// other, as the window stores it, but it is not the page that was asked for.
bool answeredWithError(const RetrievalOutcome &outcome)
{
    return outcome.result == RetrievalOutcome::Stored && outcome.transfer.status >= 400;
}

QString serverAnswer(const RetrievalOutcome &outcome)
{
    QString answer = QString::number(outcome.transfer.status);
    if (!outcome.transfer.reason.isEmpty())
        answer += u' ' + QString::fromLatin1(outcome.transfer.reason);
    return answer;
}

const char *outcomeName(RetrievalOutcome::Result result)
{
    switch (result) {
    case RetrievalOutcome::Stored:
        return "stored";
    case RetrievalOutcome::StoreFailed:
        return "store-failed";
    case RetrievalOutcome::Empty:
        return "empty";
    case RetrievalOutcome::Failed:
        break;
    }
    return "failed";
}

// What the JSON object's "text" says the find came to.
QString outcomeText(const RetrievalOutcome &outcome)
{
    switch (outcome.result) {
    case RetrievalOutcome::Stored:
        return answeredWithError(outcome)
                   ? QStringLiteral("stored, but the server answered ") + serverAnswer(outcome)
                   : QString();
    case RetrievalOutcome::StoreFailed:
        return outcome.problem;
    case RetrievalOutcome::Empty:
        return QStringLiteral("The document was empty; nothing was stored.");
    case RetrievalOutcome::Failed:
        break;
    }
    return outcome.stateText;
}

QByteArray fileName(const QString &path)
{
    return QFile::encodeName(QDir::toNativeSeparators(path));
}

// Prints the rows of a stored find, one at a time as they are read: a line
// each (links, absolute), or an object each (json), every line led by name.
// Returns the problem when the link file could not be read to its end.
QString printRows(const EndedFind &find, const Settings &settings, const QByteArray &name,
                  Printer &printer)
{
    const bool json = settings.format == CommandLine::Json;
    const bool absolute = settings.format == CommandLine::Absolute;
    // --format links needs no address unless it is checked.
    const bool resolve = json || absolute || settings.check;
    links::ViewOptions options;
    options.unique = settings.unique;
    options.uniqueBy = settings.format == CommandLine::Links ? links::UniqueBy::Hyperlink
                                                             : links::UniqueBy::Address;
    links::RowFilter filter(options, find.outcome.hyperlinks);
    links::LinkRowReader reader(linkSourceOf(find.outcome),
                                resolve ? links::LinkRowReader::WithAddresses
                                        : links::LinkRowReader::HyperlinksOnly);
    const links::LineText text = absolute ? links::LineText::Address : links::LineText::Hyperlink;
    bool first = true;
    if (reader.open()) {
        while (const std::optional<links::LinkRow> row = reader.next()) {
            if (!filter.takes(*row))
                continue;
            // An address the checker gave no result for is not left to look checked.
            std::optional<links::CheckResult> status;
            if (settings.check)
                status = row->resolved ? settings.statusOf(*row) : links::CheckResult::notChecked();
            const links::OutputRow output = links::outputRow(*row, 0, std::move(status));
            QByteArray out;
            if (json) {
                out += first ? "" : ",";
                links::appendJsonObject(out, output, {false, settings.check});
            } else {
                out += name;
                links::appendLine(out, output, text, settings.check);
            }
            first = false;
            printer.add(out);
        }
    }
    return reader.error();
}

// Prints the find's JSON object, its rows with it when it stored them.
// Returns the problem when the link file could not be read to its end.
QString printJson(const EndedFind &find, const Settings &settings, Printer &printer)
{
    const RetrievalOutcome &outcome = find.outcome;
    QByteArray json = "{";
    text::appendJsonBytesField(json, "typed", find.typed);
    json += ",\"address\":";
    // A stored retrieval the journal does not name has no address known.
    if (find.stored && outcome.address.isEmpty())
        json += "null";
    else
        text::appendJsonText(json, outcome.address.isEmpty()
                                       ? addressWithoutPassword(outcome.transfer.address)
                                       : outcome.address);
    json += ",\"status\":" + QByteArray::number(outcome.transfer.status);
    json += ',';
    // The journal keeps no content type.
    if (find.stored)
        json += "\"contentType\":null";
    else
        text::appendJsonBytesField(json, "contentType", outcome.contentType);
    json += ",\"bytes\":";
    // Known for a document that ended, also an empty one; not for one cut
    // short, nor one the journal does not name.
    json += outcome.result != RetrievalOutcome::Failed && outcome.documentBytes >= 0
                ? QByteArray::number(outcome.documentBytes)
                : QByteArray("null");
    json += ",\"number\":";
    json += outcome.number > 0 ? QByteArray::number(outcome.number) : "null";
    json += ",\"linkFile\":";
    if (outcome.linkFilePath.isEmpty())
        json += "null";
    else
        text::appendJsonText(json, QDir::toNativeSeparators(outcome.linkFilePath));
    json += ",\"outcome\":\"";
    json += outcomeName(outcome.result);
    json += "\",\"text\":";
    text::appendJsonText(json, outcomeText(outcome));
    if (!outcome.journalProblem.isEmpty()) {
        json += ",\"journalProblem\":";
        text::appendJsonText(json, outcome.journalProblem);
    }
    // The hyperlinks of a stored document; a link file that failed is not
    // read back as if it held them all.
    if (outcome.result != RetrievalOutcome::Stored) {
        printer.add(json + "}\n");
        return QString();
    }
    json += ",\"links\":[";
    printer.add(json);
    const QString readProblem = printRows(find, settings, QByteArray(), printer);
    printer.add("]}\n");
    return readProblem;
}

// The report box's text of a retrieval stored before, as its find showed it:
// the link file named for a long page, else the hyperlinks. Sets problem when
// the link file cannot be read to its end.
QByteArray storedReport(const EndedFind &find, QString &problem)
{
    const RetrievalOutcome &outcome = find.outcome;
    // A page the journal does not name is at least as long as its hyperlinks.
    const qint64 length = outcome.documentBytes >= 0 ? outcome.documentBytes
                                                     : QFileInfo(outcome.linkFilePath).size();
    if (isTooBigForReport(length))
        return tooBigMessage(text::fromDisplay(QDir::toNativeSeparators(outcome.linkFilePath)));
    links::LinkRowReader reader(linkSourceOf(outcome), links::LinkRowReader::HyperlinksOnly);
    QByteArray lines;
    if (reader.open()) {
        while (const std::optional<links::LinkRow> row = reader.next())
            lines += "\r\n" + row->hyperlink;
    }
    problem = reader.error();
    return composeReport(find.typed, lines);
}

QByteArray errorLines(const EndedFind &find, const Settings &settings, bool printed,
                      const QByteArray &printProblem, const QString &readProblem)
{
    const RetrievalOutcome &outcome = find.outcome;
    QByteArray lines;
    if (find.noLinkFile) {
        lines += "quorvane: retrieval " + QByteArray::number(outcome.number)
                 + " has no link file: " + fileName(outcome.linkFilePath) + '\n';
    }
    // Of a retrieval stored before nothing was fetched or written now: only
    // what went wrong in the printing is said.
    if (!find.stored) {
        lines += find.stateText.toLocal8Bit() + '\n' + find.protocolText.toLocal8Bit() + '\n';
        if (!outcome.problem.isEmpty())
            lines += outcome.problem.toLocal8Bit() + '\n';
        if (!outcome.linkFilePath.isEmpty())
            lines += "quorvane: wrote the link file " + fileName(outcome.linkFilePath) + '\n';
        if (answeredWithError(outcome))
            lines += "quorvane: stored, but the server answered "
                     + serverAnswer(outcome).toLocal8Bit() + '\n';
        if (!outcome.journalProblem.isEmpty())
            lines += "quorvane: " + outcome.journalProblem.toLocal8Bit() + '\n';
    }
    if (!readProblem.isEmpty())
        lines += "quorvane: the link file " + fileName(outcome.linkFilePath)
                 + " could not be read back: " + readProblem.toLocal8Bit() + '\n';
    if (!printed) {
        const char *what = settings.format == CommandLine::Report ? "report" : "output";
        lines += QByteArray("quorvane: the ") + what
                 + " could not be written to standard output: " + printProblem + '\n';
    }
    // One find's lines stay together, and say which find they are about
    // where that is not plain.
    if (settings.named || settings.format != CommandLine::Report)
        return prefixLines(nameOf(find) + '\t', lines);
    return lines;
}

} // namespace

bool write(std::FILE *stream, const QByteArray &bytes)
{
    const size_t written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    return std::fflush(stream) == 0 && written == size_t(bytes.size()) && !std::ferror(stream);
}

int exitCodeOf(const RetrievalOutcome &outcome)
{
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
    const net::TransferResult result = outcome.transfer.result;
    return result == net::TransferResult::InvalidAddress
                   || result == net::TransferResult::AddressTooLong
               ? ExitAddress
               : ExitNetwork;
}

links::LinkSource linkSourceOf(const RetrievalOutcome &outcome)
{
    return links::LinkSource{outcome.number, outcome.linkFilePath, outcome.address,
                             outcome.baseHref};
}

QByteArray nameOf(const EndedFind &find)
{
    return find.stored ? QByteArray::number(find.outcome.number) : find.typed;
}

int printFind(const EndedFind &find, const Settings &settings, std::FILE *out, std::FILE *err)
{
    const RetrievalOutcome &outcome = find.outcome;
    if (find.noLinkFile) {
        write(err, errorLines(find, settings, true, QByteArray(), QString()));
        return ExitNoLinkFile;
    }
    Printer printer(out);
    QString readProblem;
    bool tried = false; // there was something to print
    switch (settings.format) {
    case CommandLine::Report:
        tried = outcome.documentEnded();
        if (tried && find.stored)
            printer.add(storedReport(find, readProblem) + "\r\n");
        else if (tried)
            printer.add(outcome.reportBoxText + "\r\n");
        break;
    case CommandLine::Links:
    case CommandLine::Absolute:
        tried = outcome.result == RetrievalOutcome::Stored;
        if (tried) {
            const QByteArray name = settings.named ? nameOf(find) + '\t' : QByteArray();
            readProblem = printRows(find, settings, name, printer);
        }
        break;
    case CommandLine::Json:
        tried = true;
        readProblem = printJson(find, settings, printer);
        break;
    }
    const bool printed = printer.finish() || !tried;
    write(err, errorLines(find, settings, printed, printer.problem(), readProblem));

    // A retrieval stored before was not fetched now: its page's status is
    // no failure of this run.
    int code = find.stored ? ExitOk : exitCodeOf(outcome);
    if (code == ExitOk && !readProblem.isEmpty())
        code = ExitFile;
    // Output that did not reach its reader is no success, though the link
    // file keeps the hyperlinks. An error page says more, and keeps its code.
    if (!printed && code == ExitOk)
        code = ExitOutput;
    return code;
}

int printHistory(const QString &programFolder, std::FILE *out, std::FILE *err)
{
    Printer printer(out);
    // Printed as it is read; a reader that takes no more stops the reading.
    const QString problem = journal::readHistory(programFolder, [&](QByteArrayView line) {
        printer.add(line);
        printer.add("\n");
        return printer.problem().isEmpty();
    });
    const bool printed = printer.finish();
    if (!problem.isEmpty()) {
        write(err, "quorvane: " + problem.toLocal8Bit() + '\n');
        return ExitFile;
    }
    if (!printed) {
        write(err, "quorvane: the journal could not be written to standard output: "
                       + printer.problem() + '\n');
        return ExitOutput;
    }
    return ExitOk;
}

void Printer::add(QByteArrayView bytes)
{
    m_pending += bytes;
    if (m_pending.size() >= kPiece)
        flush();
}

bool Printer::finish()
{
    flush();
    return m_problem.isEmpty();
}

void Printer::flush()
{
    if (m_pending.isEmpty() || !m_problem.isEmpty()) {
        m_pending.clear();
        return;
    }
    if (!m_out) {
        m_problem = "standard output is closed";
    } else {
        errno = 0;
        if (!write(m_out, m_pending))
            m_problem = std::strerror(errno ? errno : EIO);
    }
    m_pending.clear();
}

QByteArray prefixLines(QByteArrayView prefix, QByteArrayView text)
{
    QByteArray lines;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = text.indexOf('\n', at);
        if (end < 0)
            end = text.size();
        lines += prefix;
        lines += text.sliced(at, end - at);
        lines += '\n';
        at = end + 1;
    }
    return lines;
}

} // namespace findoutput
