/*
 * Collects the addresses for a run from a named file or standard input, gathering all the bytes
 * first and splitting them into lines only after a read without error. A failure to open or read,
 * or a folder in place of a file, sets the problem text and leaves the list empty. Input with
 * nothing but blank lines and # lines gives an empty list and no problem, so a caller tells
 * failure by the problem text.
 */
#include "shell/findinput.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isBlank(QByteArrayView line)
{
    for (const char c : line) {
        if (c != ' ' && c != '\t')
            return false;
    }
    return true;
}

QString systemProblem(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QList<QByteArray> addressLines(QByteArrayView text)
{
    QList<QByteArray> addresses;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = text.indexOf('\n', at);
        if (end < 0)
            end = text.size();
        QByteArrayView line = text.sliced(at, end - at);
        // Steps past the LF. After a last line without one this is size + 1, which ends the loop
        // too.
        at = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        // Only a # in the first column counts: " #a" is kept as an address, leading space
        // included.
        if (isBlank(line) || line.startsWith('#'))
            continue;
        addresses << line.toByteArray();
    }
    return addresses;
}

AddressFile readAddressFile(const QString &path)
{
    AddressFile file;
    const bool standardInput = path == QLatin1String("-");
    const QString shown = standardInput ? QStringLiteral("standard input")
                                        : QDir::toNativeSeparators(path);
    const int fd = standardInput
                       ? STDIN_FILENO
                       : ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        file.problem = QStringLiteral("The file %1 given with --input cannot be opened: %2.")
                           .arg(shown, systemProblem(errno));
        return file;
    }
    struct stat st
    {
    };
    // Opening a folder read-only succeeds, so it has to be recognised here to get its own message.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        file.problem = QStringLiteral("%1 given with --input is a folder, not a file of addresses.")
                           .arg(shown);
    } else {
        QByteArray text;
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            // A signal that interrupts the read is no failure; the same read is tried again.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                file.problem = QStringLiteral("The file %1 given with --input cannot be read: %2.")
                                   .arg(shown, systemProblem(errno));
                break;
            }
            if (got == 0)
                break;
            text.append(buffer, got);
        }
        // Bytes that came before a read error are dropped, never used as a shortened list.
        if (file.problem.isEmpty())
            file.addresses = addressLines(text);
    }
    if (!standardInput)
        ::close(fd);
    return file;
}
