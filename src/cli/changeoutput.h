#pragma once

#include "cli/commandline.h"
#include "links/retrievals.h"

#include <QByteArray>
#include <QString>

#include <cstdio>

// What --diff and --timeline print, from the program folder alone: the
// core's compare and timeline, their rows written by the core's writers as
// they come, so that a large compare prints while it reads.
namespace changeoutput {

// quorvane --diff BEFORE AFTER: a line (appendChangeLine()) or a JSON object
// (appendChangeJson()) a change on out; report prints the lines of absolute.
// The kept check results of checks.tsv go with it. ExitNoLinkFile when a
// number has no link file, ExitFile when the journal or a link file cannot be
// read, ExitOutput when out does not take it (null: standard output is
// closed), ExitOk otherwise, whether or not anything changed.
int printCompare(const QString &programFolder, int before, int after, links::MatchBy matchBy,
                 CommandLine::Format format, std::FILE *out, std::FILE *err);

// quorvane --timeline ADDRESS: the page's retrievals (appendRetrievalLine()),
// an empty line, then a line per link (appendTimelineLine()); in JSON an
// object a line, the retrievals' first. ExitNoRetrievals when the journal has
// none of that page, ExitFile when it cannot be read, ExitOutput when out
// does not take it, ExitOk otherwise.
int printTimeline(const QString &programFolder, const QByteArray &address, links::MatchBy matchBy,
                  CommandLine::Format format, std::FILE *out, std::FILE *err);

} // namespace changeoutput
