#include "text/displaytext.h"
#include "retrieval/programfolder.h"
#include "shell/commandline.h"
#include "shell/findcommand.h"
#include "shell/startup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Read with a core application only, which needs no display, so that --help
// and --version work without one. Its own copy of argv keeps the real one
// whole for the application that follows.
CommandLine readCommandLine(int argc, char *argv[])
{
    std::vector<char *> arguments(argv, argv + argc + 1);
    int count = argc;
    QCoreApplication core(count, arguments.data());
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

int main(int argc, char *argv[])
{
    // A write past a file size limit (ulimit -f) then fails with EFBIG and is
    // told as a full disk is, where the signal would end the program unannounced.
    std::signal(SIGXFSZ, SIG_IGN);
    const bool outputClosed = holdClosedStandardStreams();

    // The user's data folder is named after the application.
    QCoreApplication::setApplicationName(QStringLiteral("Quorvan"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));

    const CommandLine line = readCommandLine(argc, argv);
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
        // No window and no display: a core application is all a find needs.
        QCoreApplication app(argc, argv);
        makeProgramFolder(line.folder);
        return runFindCommand(settings, outputClosed ? nullptr : stdout, stderr);
    }
    case CommandLine::History: {
        QCoreApplication app(argc, argv);
        return printHistory(line.folder.path, outputClosed ? nullptr : stdout, stderr);
    }
    case CommandLine::Window:
        break;
    }

    // Said before a QApplication is made, which would abort without a display.
    const QString noDisplay = noDisplayMessage(line, QProcessEnvironment::systemEnvironment());
    if (!noDisplay.isEmpty()) {
        print(stderr, noDisplay);
        return ExitUsage;
    }

    // A folder that cannot be made shows up as the find's message naming data.dat.
    makeProgramFolder(line.folder);

    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(QUORVANE_APP_ID));
    // The hidden splash and About box must not keep the program alive, and the
    // main window's close box ends it explicitly.
    QApplication::setQuitOnLastWindowClosed(false);

    Startup startup(line.folder.path);
    startup.start();
    return app.exec();
}
