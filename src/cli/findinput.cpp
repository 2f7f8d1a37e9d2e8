/*
 * Turns the bytes of an address list into single addresses and carries them from a reader thread
 * to the thread that owns the object. start() opens the input and a wake pipe, then starts read(),
 * which polls, reads a piece, cuts it with AddressLines and queues each address through push().
 * The owner empties the queue with take() when arrived() tells it to look. m_mutex guards the
 * queue, the two flags and the problem text once the thread runs.
 */
#include "cli/findinput.h"

#include "net/address.h"

#include <QDir>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// True for an empty line too, and for a bare CR LF, whose CR endLine() has cut off before asking.
bool isBlank(QByteArrayView line)
{
    for (const char c : line) {
        if (c != ' ' && c != '\t')
            return false;
    }
    return true;
}

} // namespace

bool AddressLines::add(QByteArrayView bytes, const std::function<bool(QByteArray)> &take)
{
    if (m_tooLong)
        return false;
    while (!bytes.isEmpty()) {
        const qsizetype end = bytes.indexOf('\n');
        const QByteArrayView part = end < 0 ? bytes : bytes.first(end);
        // One byte more than an address may hold, when it is the CR of a CR LF.
        const qsizetype size = m_line.size() + part.size();
        // The piece is empty when its first byte is the LF; the line's last byte then came with an
        // earlier call.
        const auto last = [&] { return part.isEmpty() ? m_line.back() : part.back(); };
        if (size > kLongestAddress + 1 || (size == kLongestAddress + 1 && last() != '\r')) {
            // The line number is not raised here, so lineNumber() still names this line.
            m_tooLong = true;
            m_line.clear();
            return false;
        }
        // A line may span calls: "ab" and then "c\nd" hands over "abc" and keeps "d" for the next
        // call or finish().
        m_line += part;
        if (end < 0)
            return true;
        if (!endLine(take))
            return false;
        bytes = bytes.sliced(end + 1);
    }
    return true;
}

bool AddressLines::finish(const std::function<bool(QByteArray)> &take)
{
    if (m_tooLong)
        return false;
    return m_line.isEmpty() || endLine(take);
}

bool AddressLines::endLine(const std::function<bool(QByteArray)> &take)
{
    if (m_line.endsWith('\r'))
        m_line.chop(1);
    if (m_line.size() > kLongestAddress) {
        m_tooLong = true;
        m_line.clear();
        return false;
    }
    // Emptied before take runs, so the next line starts clean.
    QByteArray line = std::exchange(m_line, QByteArray());
    ++m_lineNumber;
    if (isBlank(line) || line.startsWith('#'))
        return true;
    return take(std::move(line));
}

QList<QByteArray> addressLines(QByteArrayView text)
{
    QList<QByteArray> addresses;
    auto take = [&](QByteArray address) {
        addresses << std::move(address);
        return true;
    };
    AddressLines lines;
    // This take never stops the cutting, so false here means a line too long.
    if (lines.add(text, take))
        lines.finish(take);
    return addresses;
}

AddressInput::AddressInput(const QString &path, int fd, QObject *parent)
    : QObject(parent)
    , m_path(path)
    , m_shown(path == QLatin1String("-") ? QStringLiteral("standard input")
                                         : QDir::toNativeSeparators(path))
    , m_givenFd(fd)
{
}

// The reader may be waiting in push() for room or in poll() for input, so both are woken. The
// thread must be joined before the members it uses go.
AddressInput::~AddressInput()
{
    {
        const std::lock_guard lock(m_mutex);
        // Set under the lock, or the reader could test it, miss the notification and then wait for
        // good.
        m_stopping = true;
    }
    m_taken.notify_all();
    if (m_wake[1].isOpen()) {
        const char stop = 0;
        while (::write(m_wake[1].get(), &stop, 1) < 0 && errno == EINTR) { }
    }
    if (m_thread.joinable())
        m_thread.join();
}

bool AddressInput::start()
{
    // The one reader that takes a pipe, a terminal or a device as well as a
    // plain file: addresses may come from another program as it runs.
    files::ReadResult<files::FileReader> file =
        m_givenFd >= 0 ? files::FileReader::onDescriptor(m_givenFd, m_path)
        : m_path == QLatin1String("-")
            ? files::FileReader::onDescriptor(STDIN_FILENO, m_path)
            : files::FileReader::open(m_path, files::Opening::AlsoStream);
    if (!file) {
        if (file.error().code == files::ReadError::Folder)
            m_problem =
                QStringLiteral("%1 given with --input is a folder, not a file of addresses.")
                    .arg(m_shown);
        else
            m_problem = QStringLiteral("The file %1 given with --input cannot be opened: %2.")
                            .arg(m_shown, file.error().reason);
        return false;
    }
    m_file = std::move(*file);
    int wake[2] = {-1, -1};
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        m_problem = QStringLiteral("The file %1 given with --input cannot be read: %2.")
                        .arg(m_shown, qt_error_string(errno));
        return false;
    }
    m_wake[0].reset(wake[0]);
    m_wake[1].reset(wake[1]);
    // Comes last: the thread uses m_file and m_wake without a lock.
    m_thread = std::thread([this] { read(); });
    return true;
}

std::optional<QByteArray> AddressInput::take()
{
    std::unique_lock lock(m_mutex);
    if (m_pending.empty())
        return std::nullopt;
    QByteArray address = std::move(m_pending.front());
    m_pending.pop_front();
    lock.unlock();
    m_taken.notify_one();
    return address;
}

qsizetype AddressInput::pending()
{
    const std::lock_guard lock(m_mutex);
    return qsizetype(m_pending.size());
}

bool AddressInput::ended()
{
    const std::lock_guard lock(m_mutex);
    // Addresses still queued when the reader finishes keep this false until they are taken.
    return m_done && m_pending.empty();
}

QString AddressInput::problem()
{
    const std::lock_guard lock(m_mutex);
    return m_problem;
}

// On the reader's thread. It waits in poll() rather than in read(), so that
// the owner can wake it to stop whatever the input does (a terminal no one
// types into); a file that is read stays where it is between reads, and so
// does a pipe's writer once the pending addresses are at their bound.
void AddressInput::read()
{
    AddressLines lines;
    auto take = [this](QByteArray address) { return push(std::move(address)); };
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (;;) {
        pollfd polled[2] = {{m_file->descriptor(), POLLIN, 0}, {m_wake[0].get(), POLLIN, 0}};
        if (::poll(polled, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            finishWith(QStringLiteral("The file %1 given with --input cannot be read: %2.")
                           .arg(m_shown, qt_error_string(errno)));
            return;
        }
        // Looked at before the input, so that a stop wins even while more bytes are ready.
        if (polled[1].revents != 0)
            return;
        const files::ReadResult<qsizetype> read = m_file->read(buffer.data(), buffer.size());
        if (!read && read.error().wouldWait())
            continue;
        if (!read) {
            finishWith(QStringLiteral("The file %1 given with --input cannot be read: %2.")
                           .arg(m_shown, read.error().reason));
            return;
        }
        const qsizetype got = *read;
        const bool going = got == 0 ? lines.finish(take)
                                    : lines.add(QByteArrayView(buffer.constData(), got), take);
        // Asked before going, which is false in this case as well; after it, false can only mean
        // that push() was told to stop.
        if (lines.tooLong()) {
            const QString where =
                m_path == QLatin1String("-") ? m_shown : QStringLiteral("the file %1").arg(m_shown);
            finishWith(QStringLiteral("Line %1 of %2 given with --input holds more than %3 bytes, "
                                      "more than any address; no find starts from it or from a "
                                      "line after it.")
                           .arg(QString::number(lines.lineNumber()), where,
                                QString::number(kLongestAddress)));
            return;
        }
        if (!going)
            return; // stopping
        if (got == 0) {
            finishWith(QString());
            return;
        }
    }
}

bool AddressInput::push(QByteArray address)
{
    std::unique_lock lock(m_mutex);
    m_taken.wait(lock, [this] { return m_stopping || qsizetype(m_pending.size()) < kPending; });
    if (m_stopping)
        return false;
    m_pending.push_back(std::move(address));
    // Only the step from none to one is signalled: a fourth address joining three waiting ones is
    // silent, so the owner should take until nothing is left.
    const bool first = m_pending.size() == 1;
    // Released before the signal, since a slot connected directly may call take(), which locks the
    // same mutex.
    lock.unlock();
    if (first)
        emit arrived();
    return true;
}

void AddressInput::finishWith(const QString &problem)
{
    {
        const std::lock_guard lock(m_mutex);
        // Set together with m_done under one lock, so whoever sees ended() true also finds the
        // problem.
        m_problem = problem;
        m_done = true;
    }
    emit arrived();
}
