/*
 * Prints what differs between two stored retrievals, or the history of one page, as plain or JSON
 * rows. Both functions read the kept check results before the first row, hand the core a set of
 * callbacks and let it call them as it reads; the callbacks fill one line buffer and pass it to a
 * Printer. Once the core returns, the printer is finished before a read error is reported, and in
 * the exit code a failed output outranks a failed read.
 */
#include "cli/changeoutput.h"

#include "cli/findoutput.h"
#include "links/checkhistory.h"
#include "links/linkdiff.h"
#include "links/linktimeline.h"
#include "retrieval/folderfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace changeoutput {
namespace {

using findoutput::Printer;
using findoutput::write;

void say(std::FILE *err, const QString &text)
{
    write(err, "quorvane: " + text.toLocal8Bit() + '\n');
}

// The kept check results, read before the rows; a store that cannot be read
// to its end is said, and what was read of it still counts.
links::StoredCheckHistory keptChecks(const QString &programFolder, std::FILE *err)
{
    links::CheckHistoryRead read = links::readCheckHistory(programFolder);
    if (!read.problem.isEmpty())
        say(err, read.problem);
    // Moved explicitly, since returning a member of a local object would otherwise copy it.
    return std::move(read.history);
}

// The end of a run that printed: ExitOutput when out did not take all of it.
int printed(Printer &printer, int code, const char *what, std::FILE *err)
{
    if (printer.finish())
        return code;
    // what opens the sentence, as in "the compare could not be written to standard output", so
    // callers have to pass a noun phrase.
    write(err, QByteArray("quorvane: ") + what
                   + " could not be written to standard output: " + printer.problem() + '\n');
    return ExitOutput;
}

} // namespace

int printCompare(const QString &programFolder, int before, int after, links::MatchBy matchBy,
                 CommandLine::Format format, std::FILE *out, std::FILE *err)
{
    const links::RetrievalsFound found = links::findRetrievals(programFolder, {before, after});
    if (!found.problem.isEmpty()) {
        say(err, found.problem);
        return ExitFile;
    }
    const int numbers[2] = {before, after};
    // Both numbers are tested before the first row is printed, so a missing link file leaves
    // standard output untouched. Only the first one missing is named.
    for (int i = 0; i < 2; ++i) {
        const QString path = folderfiles::linkFilePath(programFolder, numbers[i]);
        if (!found.retrievals.at(i) || !QFileInfo::exists(path)) {
            write(err, "quorvane: retrieval " + QByteArray::number(numbers[i])
                           + " has no link file: "
                           + QFile::encodeName(QDir::toNativeSeparators(path)) + '\n');
            return ExitNoLinkFile;
        }
    }
    // Relies on the loop above, which has returned if either retrieval was absent.
    const links::StoredRetrieval &first = *found.retrievals.at(0);
    const links::StoredRetrieval &second = *found.retrievals.at(1);
    // Without its page a retrieval has no addresses, and the core compares by hyperlink.
    for (const links::StoredRetrieval *retrieval : {&first, &second}) {
        if (!retrieval->known && matchBy == links::MatchBy::Address)
            say(err, QStringLiteral("the journal does not name retrieval %1; its links are "
                                    "compared by hyperlink")
                         .arg(retrieval->source.number));
    }
    // Has to outlive the compare, because options holds only a pointer to it.
    const links::StoredCheckHistory checks = keptChecks(programFolder, err);
    links::CompareOptions options;
    options.matchBy = matchBy;
    // Without kept results the compare passes over the links that did not
    // change without working their addresses out again.
    options.checks = checks.addresses() > 0 ? &checks : nullptr;
    const bool json = format == CommandLine::Json;
    // The format chooses the text of a line; --by what the links are matched by.
    const links::MatchBy text = format == CommandLine::Links || !first.known || !second.known
                                    ? links::MatchBy::Hyperlink
                                    : links::MatchBy::Address;
    Printer printer(out);
    QByteArray line;
    const links::CompareEnd end = links::compareRetrievals(
        first, second, options,
        [&](const links::LinkChange &change) {
            // The writers append to what the buffer holds, so it is emptied for each row. JSON
            // objects get their line end here; the plain writers are expected to bring their own.
            line.clear();
            if (json) {
                links::appendChangeJson(line, change);
                line += '\n';
            } else {
                links::appendChangeLine(line, change, text);
            }
            printer.add(line);
        },
        [&] { return !printer.problem().isEmpty(); });
    // Finished before end.problem is looked at, so that the rows read before a failure are handed
    // over before the failure is named.
    const int code = printed(printer, ExitOk, "the compare", err);
    if (!end.problem.isEmpty()) {
        say(err, end.problem);
        // A read that fails midway gives ExitFile only when the output went well; otherwise
        // ExitOutput stands, though both messages are written.
        return code == ExitOk ? ExitFile : code;
    }
    return code;
}

int printTimeline(const QString &programFolder, const QByteArray &address, links::MatchBy matchBy,
                  CommandLine::Format format, std::FILE *out, std::FILE *err)
{
    const links::StoredCheckHistory checks = keptChecks(programFolder, err);
    links::TimelineOptions options;
    options.matchBy = matchBy;
    options.checks = checks.addresses() > 0 ? &checks : nullptr;
    const bool json = format == CommandLine::Json;
    // Unlike in the compare, only --format links chooses the hyperlink here; whether the journal
    // knows a page plays no part.
    const links::MatchBy text = format == CommandLine::Links ? links::MatchBy::Hyperlink
                                                             : links::MatchBy::Address;
    Printer printer(out);
    QByteArray line;
    const links::TimelineEnd end = links::pageTimeline(
        programFolder, address, options,
        [&](const QList<links::PageRetrieval> &retrievals) {
            for (const links::PageRetrieval &retrieval : retrievals) {
                line.clear();
                if (json) {
                    links::appendRetrievalJson(line, retrieval);
                    line += '\n';
                } else {
                    links::appendRetrievalLine(line, retrieval);
                }
                printer.add(line);
            }
            // The retrievals' block ends with an empty line; JSON needs no mark.
            if (!json && !retrievals.isEmpty())
                printer.add("\n");
        },
        [&](const links::TimelineLink &link) {
            line.clear();
            if (json) {
                links::appendTimelineJson(line, link);
                line += '\n';
            } else {
                links::appendTimelineLine(line, link, text);
            }
            printer.add(line);
        },
        [&] { return !printer.problem().isEmpty(); });
    const int code = printed(printer, ExitOk, "the timeline", err);
    if (!end.problem.isEmpty()) {
        say(err, end.problem);
        return code == ExitOk ? ExitFile : code;
    }
    // Comes after the test of end.problem, so that a journal that could not be read is not
    // reported as one without the page.
    if (end.retrievals.isEmpty() && code == ExitOk) {
        write(err, "quorvane: the journal names no retrieval of " + links::pageKey(address) + '\n');
        return ExitNoRetrievals;
    }
    return code;
}

} // namespace changeoutput
