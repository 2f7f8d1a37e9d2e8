#pragma once

#include "cli/commandline.h"
#include "links/linkcheck.h"
#include "links/linksource.h"
#include "retrieval/retrieval.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdio>
#include <functional>

// What the command line's finds print, through the writers every face
// shares (links/linkwriters.h): a find's report, lines or JSON object on
// standard output, and its state texts and messages on standard error.
namespace findoutput {

// A find that has ended, with what its client said at the end; or a
// retrieval stored before (--links), printed from its link file and its
// journal line without a find.
struct EndedFind
{
    QByteArray typed; // the address as typed
    RetrievalOutcome outcome;
    QString stateText;
    QString protocolText;
    // Stored before: outcome holds what the journal says of it (number, link
    // file, final address, base, status, bytes, hyperlinks; typed empty when
    // the journal does not name it), and there are no state texts.
    bool stored = false;
    bool noLinkFile = false; // stored: no link file stands under its number
};

// What a row checked shows: the check's result, a kept one, or Not checked.
using StatusOf = std::function<links::CheckResult(const links::LinkRow &row)>;

// How the finds of a run are printed.
struct Settings
{
    CommandLine::Format format = CommandLine::Report;
    bool unique = false;
    bool check = false; // each row with its status, from statusOf
    // Every line begins with what names the find (the address as typed, the
    // number of a stored retrieval) and a tab.
    bool named = false;
    StatusOf statusOf;
};

// Prints the find's output whole on out (null when standard output is
// closed), its rows read from its link file, their statuses from
// settings.statusOf, and its lines on err. Returns its exit code (ExitCode).
int printFind(const EndedFind &find, const Settings &settings, std::FILE *out, std::FILE *err);

// What names the find's lines: the address as typed, or the number of a
// retrieval stored before.
QByteArray nameOf(const EndedFind &find);

// The exit code of a find as it ended, before anything is printed.
int exitCodeOf(const RetrievalOutcome &outcome);

// The rows of a stored find.
links::LinkSource linkSourceOf(const RetrievalOutcome &outcome);

// quorvane --history: the journal's lines on out, oldest first. ExitFile
// when the journal cannot be read, ExitOutput when out does not take it.
int printHistory(const QString &programFolder, std::FILE *out, std::FILE *err);

// Output for standard output that goes out in pieces of a bounded size, and
// remembers whether all of it got there.
class Printer
{
public:
    explicit Printer(std::FILE *out)
        : m_out(out)
    {
    }

    void add(QByteArrayView bytes);
    // True when everything added reached the stream.
    bool finish();
    // Why not; empty while all of it did.
    QByteArray problem() const { return m_problem; }

private:
    static constexpr qsizetype kPiece = 64 * 1024;

    void flush();

    std::FILE *m_out;
    QByteArray m_pending;
    QByteArray m_problem;
};

// Writes the bytes and flushes; false when the stream did not take them (a
// full disk, a closed pipe).
bool write(std::FILE *stream, const QByteArray &bytes);

// Each line of text (LF-ended; a last line without one gets it), with prefix
// before it.
QByteArray prefixLines(QByteArrayView prefix, QByteArrayView text);

} // namespace findoutput
