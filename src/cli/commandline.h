#pragma once

#include "links/linkcheck.h"
#include "links/linkrows.h"
#include "links/retrievals.h"
#include "retrieval/programfolder.h"

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// What the program is asked on its command line. Read from the arguments
// alone, before any window system is asked for, so that --help and --version
// work where no display is.
struct CommandLine
{
    enum Mode {
        Window,  // the splash, then the main window
        Help,    // print `output` on standard output and end with ExitOk
        Version, // the same
        Mistake, // print `output` on standard error and end with ExitUsage
        Find,    // retrievals of `addresses` (and `input`'s), and the stored ones of
                 // `stored`, without a window (runFindCommand)
        History, // print the retrieval journal (printHistory)
        Compare, // print the changes from `compared`'s first retrieval to its second (printCompare)
        Timeline, // print the timeline of the page at `page` (printTimeline)
    };

    // What --format asks a find to print.
    enum Format {
        Report,   // the report box's text, as the window shows it
        Links,    // each hyperlink as found, a line each
        Absolute, // the address each hyperlink leads to, a line each
        Json,     // one JSON object per find
    };

    static constexpr int DefaultJobs = 4;
    static constexpr int MaxJobs = 64;

    Mode mode = Window;
    ProgramFolder folder; // where the counter and link files go
    QString output;
    // Find: the --find addresses as typed, as the address box would hold them, in order.
    QList<QByteArray> addresses;
    // Find: the file --input names ("-" for standard input), read after the --find ones; empty when
    // none.
    QString input;
    std::chrono::milliseconds timeout{0}; // Find: the longest each transfer may take; 0: no limit
    int jobs = DefaultJobs;               // Find: how many finds run at once
    Format format = Report;
    bool unique = false; // Find: each hyperlink (Links) or address (Absolute, Json) printed once
    bool check = false;  // Find: each address checked and its status printed with it
    QList<QByteArray> headers; // Find: request header lines, "Name: value", the user agent's first
    // Find: the numbers of stored retrievals (--links) printed from their link
    // files, before the finds, in the order given.
    QList<int> stored;
    // Find with check: how old a kept result may be to stand for a check;
    // none: every address is asked.
    std::optional<std::chrono::seconds> maxAge;
    links::AddressChoice choice; // Find with check: the addresses asked (--include, --exclude)
    // Find with check: the class (Broken or Warning) from which on a link
    // checked ends the run with ExitLinksFailed; none: the exit codes do not
    // look at the links.
    std::optional<links::CheckClass> failOn;
    links::CheckSettings checkSettings; // Find with check: --per-host, --delay, --retry-wait-max
    // Compare: the two retrievals, the one given first first.
    QList<int> compared;
    QByteArray page;                                  // Timeline: the page's address as typed
    links::MatchBy matchBy = links::MatchBy::Address; // Compare and Timeline: --by
    QString program;                                  // the program's file name, for its messages
    QString platform;                                 // Qt's -platform, when given
    bool displayGiven = false;                        // Qt's -display, when given
};

// How the program ends when it does not open its window.
enum ExitCode {
    ExitOk = 0,          // --find: the document was stored under its number
    ExitUsage = 2,       // the command line could not be understood
    ExitNetwork = 3,     // --find: the document did not arrive whole
    ExitFile = 4,        // --find: it arrived, but the counter or the link file failed; --history,
                         // --diff, --timeline: the journal or a link file cannot be read
    ExitAddress = 5,     // --find: the address cannot be fetched as written
    ExitEmpty = 6,       // --find: the document was empty, so nothing was stored
    ExitOutput = 7,      // --find: stored, but the report could not be written to standard output
    ExitServerError = 8, // --find: stored, but the server answered with an error status
    ExitLinksFailed = 9, // --check --fail-on: a link checked fell in that class or worse
    ExitNoLinkFile = 10, // --links, --diff: a number with no link file
    ExitNoRetrievals = 11, // --timeline: the journal names no retrieval of the page
};

// arguments: the program's bytes as text::toDisplay() shows them, the program first.
// ownFolder: where the files go when no --folder is given (chooseProgramFolder()).
CommandLine parseCommandLine(const QStringList &arguments, const ProgramFolder &ownFolder);

// The window needs a display, and Qt ends the program with an abort when it
// finds none. When no display is named (DISPLAY, WAYLAND_DISPLAY, Qt's
// -display) and Qt is to use a platform that shows on one (the default, xcb,
// wayland), this is the one line to print instead; empty when the window can
// open or none is asked for.
QString noDisplayMessage(const CommandLine &line, const QProcessEnvironment &environment);
