#include "text/displaytext.h"
#include "retrieval/programfolder.h"
#include "cli/changeoutput.h"
#include "cli/commandline.h"
#include "cli/findcommand.h"
#include "cli/findoutput.h"
#include "cli/windowmodule.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Read with the core application, which needs no display, so that --help
// and --version work without one.
CommandLine readCommandLine(int argc, char *argv[])
{
    const ProgramFolder own =
        chooseProgramFolder(QCoreApplication::applicationDirPath(),
                            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    // Arguments are bytes, as typed: an address in Latin-1 reaches the find
    // unchanged, where QCoreApplication::arguments() would replace its bytes.
    QStringList bytes;
    for (int i = 0; i < argc; ++i)
        bytes << text::toDisplay(argv[i]);
    return parseCommandLine(bytes, own);
}

// Prints the text, giving an argument quoted in it back as its bytes.
void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text::fromDisplay(text);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

// A standard stream the caller closed gets /dev/null in its place, so that no
// file the program opens later takes its number and receives what was meant
// for the stream. Returns whether standard output was closed.
bool holdClosedStandardStreams()
{
    bool outputClosed = false;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
        outputClosed = outputClosed || fd == STDOUT_FILENO;
    }
    return outputClosed;
}

namespace {

// Help, version, a mistake, finds and the journal: all but the window.
int runCommand(const CommandLine &line, bool outputClosed)
{
    switch (line.mode) {
    case CommandLine::Help:
    case CommandLine::Version:
        print(stdout, line.output);
        return ExitOk;
    case CommandLine::Mistake:
        print(stderr, line.output);
        return ExitUsage;
    case CommandLine::Find: {
        FindSettings settings;
        settings.addresses = line.addresses;
        settings.input = line.input;
        settings.program = line.program;
        settings.programFolder = line.folder.path;
        settings.timeout = line.timeout;
        settings.jobs = line.jobs;
        settings.format = line.format;
        settings.unique = line.unique;
        settings.check = line.check;
        settings.headers = line.headers;
        settings.stored = line.stored;
        settings.maxAge = line.maxAge;
        settings.choice = line.choice;
        settings.failOn = line.failOn;
        settings.checkSettings = line.checkSettings;
        // No window and no display: the core application is all a find needs.
        makeProgramFolder(line.folder);
        return runFindCommand(settings, outputClosed ? nullptr : stdout, stderr);
    }
    case CommandLine::History:
        return findoutput::printHistory(line.folder.path, outputClosed ? nullptr : stdout, stderr);
    case CommandLine::Compare:
        return changeoutput::printCompare(line.folder.path, line.compared.at(0),
                                          line.compared.at(1), line.matchBy, line.format,
                                          outputClosed ? nullptr : stdout, stderr);
    case CommandLine::Timeline:
        return changeoutput::printTimeline(line.folder.path, line.page, line.matchBy, line.format,
                                           outputClosed ? nullptr : stdout, stderr);
    case CommandLine::Window:
        break;
    }
    return ExitUsage;
}

// Ends the program once a command has done its work: every file it wrote is
// closed and its streams are flushed here, so what an ordinary exit would
// still do (destructors, the libraries' exit handlers, freeing memory that
// the system takes back at once) only costs time. The sanitizers' leak check
// runs at an ordinary exit, so there it stays.
[[noreturn]] void exitAfterCommand(int code)
{
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    std::exit(code);
#else
    std::_Exit(code);
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    // A write past a file size limit (ulimit -f) then fails with EFBIG and is
    // told as a full disk is, where the signal would end the program unannounced.
    std::signal(SIGXFSZ, SIG_IGN);
    const bool outputClosed = holdClosedStandardStreams();

    // The user's data folder is named after the application.
    QCoreApplication::setApplicationName(QStringLiteral("Quorvan"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));

    // One core application reads the command line and runs the command; the
    // window makes its own. Its own copy of argv keeps the real one whole for
    // the window's application.
    std::vector<char *> arguments(argv, argv + argc + 1);
    int count = argc;
    auto core = std::make_unique<QCoreApplication>(count, arguments.data());

    const CommandLine line = readCommandLine(argc, argv);
    if (line.mode != CommandLine::Window)
        exitAfterCommand(runCommand(line, outputClosed));

    // Said before a QApplication is made, which would abort without a display.
    const QString noDisplay = noDisplayMessage(line, QProcessEnvironment::systemEnvironment());
    if (!noDisplay.isEmpty()) {
        print(stderr, noDisplay);
        return ExitUsage;
    }

    // Loaded only now: the commands above never need the window's libraries.
    const WindowModule window = loadWindowModule(QCoreApplication::applicationDirPath());
    if (!window.entry) {
        print(stderr,
              QStringLiteral("%1: cannot open the window: %2\n").arg(line.program, window.problem));
        return ExitUsage;
    }
    core.reset();
    return window.entry(argc, argv, &line.folder);
}
