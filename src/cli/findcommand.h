#pragma once

#include "cli/commandline.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <cstdio>

// What the command line's finds are asked to do.
struct FindSettings
{
    QString programFolder;
    QList<QByteArray> addresses; // as typed, in the order given
    // The file of further addresses (AddressInput; "-" for standard input),
    // found after those as its lines arrive; empty for none.
    QString input;
    QString program = QStringLiteral("quorvane"); // the program's name, for its messages
    // The longest each transfer (find or check) may take, redirects
    // included; 0 for no limit beyond the client's own (a connection that
    // does not open, a page that stops coming).
    std::chrono::milliseconds timeout{0};
    int jobs = CommandLine::DefaultJobs;
    CommandLine::Format format = CommandLine::Report;
    bool unique = false;
    bool check = false;
    QList<QByteArray> headers; // request header lines for the finds and the checks
    // Stored retrievals printed (and checked) from their link files before
    // the finds, by number, in the order given.
    QList<int> stored;
    // Checks: how old a kept result may be to stand for a check (none: every
    // address is asked), which addresses are asked, the class from which on
    // a link fails the run (ExitLinksFailed), and the checker's politeness.
    std::optional<std::chrono::seconds> maxAge;
    links::AddressChoice choice;
    std::optional<links::CheckClass> failOn;
    links::CheckSettings checkSettings;
};

// Retrievals without a window, each as the window's Find does one: the same
// normalisation, counter, link file, texts and messages, up to settings.jobs
// at once on the running event loop, each with its own number. Each find's
// output is printed whole once it has ended, in the order given. In the
// report format, the report box's text goes to out, followed by CR LF as a
// save would end it; the final connection and protocol state texts, and the
// message a window would show, go to err, a line each (with several finds,
// or another format, each of those lines begins with the address as typed
// and a tab). Needs a running core application, no display. out is null
// when standard output is closed. Returns the exit code (ExitCode) of the
// first find, in the order given, that did not end with ExitOk; ExitUsage
// when the input cannot be opened (before any find), or has a line too long
// or fails to be read (once the finds of the lines before have printed).
// The stored retrievals come first, each printed as a find's output would
// be, and end with ExitNoLinkFile where their number has no link file. With
// check, every result a check brings is kept in the program folder's store
// (checks.tsv); one that cannot be is said on err, and changes no exit code.
int runFindCommand(const FindSettings &settings, std::FILE *out, std::FILE *err);
