#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdio>

// One retrieval without a window, as the window's Find does it: the same
// normalisation, counter, link file, texts and messages. The report box's
// text goes to out, followed by CR LF as a save would end it; the final
// connection and protocol state texts, and the message a window would show,
// go to err, a line each. Needs a running core application, no display.
// timeout: the longest the transfer may take, redirects included; 0 for
// no limit beyond the client's own (a connection that does not open, a page
// that stops coming). out is null when standard output is closed. Returns the
// program's exit code (ExitCode).
int runFindCommand(const QString &programFolder, const QByteArray &typed,
                   std::chrono::milliseconds timeout, std::FILE *out, std::FILE *err);
