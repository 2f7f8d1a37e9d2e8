#pragma once

#include "files/descriptor.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <limits>
#include <optional>
#include <utility>
#include <variant>

// The one way the program reads a file: what stands under the name is looked
// at before it is opened, and only a plain file is opened (a pipe, a device
// or a socket is refused unopened, as opening one may wait or do something to
// it), without waiting (O_NONBLOCK: a file another program holds a lease on
// is refused rather than waited for); a caller that takes a stream as well
// says so. Its reads block as the system's do: on the window's thread only a
// plain file is read, which no other program can hold up.
namespace files {

// Why a file was not read, naming it.
struct ReadError
{
    enum Code {
        NoSuchFile,   // nothing stands under the name
        DanglingLink, // a symbolic link whose file does not exist (a share not mounted)
        Folder,
        NotPlainFile, // a pipe, a device, a socket
        TooLarge,     // longer than the caller takes
        SystemError,  // the system's own words say what
    };

    Code code = SystemError;
    QString path;        // the file, as the caller named it
    QString reason;      // why, to follow "... cannot be read: ": "it is not a plain file"
    int systemError = 0; // errno, for a SystemError

    // The error with its reason in the words the program uses for it.
    static ReadError of(Code code, const QString &path, int systemError = 0);
    // Nothing stood under the name when it was opened (ENOENT): a link to a
    // missing file, or nothing at all.
    static ReadError missing(const QString &path);
    // A plain file that holds more than `largest` bytes.
    static ReadError tooLarge(const QString &path, qint64 largest);

    // A stream that has nothing yet (EAGAIN): it may have more later.
    bool wouldWait() const;
};

// The value read, or why there is none.
template<typename T>
class ReadResult
{
public:
    ReadResult(T value)
        : m_result(std::in_place_index<0>, std::move(value))
    {
    }
    ReadResult(ReadError error)
        : m_result(std::in_place_index<1>, std::move(error))
    {
    }

    bool hasValue() const { return m_result.index() == 0; }
    explicit operator bool() const { return hasValue(); }
    T &value() { return std::get<0>(m_result); }
    const T &value() const { return std::get<0>(m_result); }
    T &operator*() { return value(); }
    const T &operator*() const { return value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    const ReadError &error() const { return std::get<1>(m_result); }

private:
    std::variant<T, ReadError> m_result;
};

// What a reader opens besides a plain file.
enum class Opening {
    PlainFile,
    // A pipe, a device or a terminal too, opened as it is (waiting for a
    // pipe's writer, as a program reading the pipe does).
    AlsoStream,
};

// An open file read from the start.
class FileReader
{
public:
    static constexpr qint64 kAnySize = std::numeric_limits<qint64>::max();

    // Opens the file; a plain file larger than `largest` is refused before
    // it is opened.
    static ReadResult<FileReader> open(const QString &path, Opening opening = Opening::PlainFile,
                                       qint64 largest = kAnySize);
    // Reads a descriptor the caller opened and keeps (standard input, a
    // pipe), which is left open; path names it in errors. Refused when it is
    // a folder.
    static ReadResult<FileReader> onDescriptor(int fd, const QString &path);

    int descriptor() const { return m_fd; }
    const QString &path() const { return m_path; }
    // The size a plain file had when it was opened; -1 for a stream.
    qint64 size() const { return m_size; }

    // Up to `most` next bytes into `into`; 0 at the end.
    ReadResult<qsizetype> read(char *into, qsizetype most);
    // Back to the first byte, of a plain file.
    bool rewind();

private:
    FileReader(Descriptor owned, int fd, const QString &path, qint64 size);

    Descriptor m_owned; // none for a descriptor the caller keeps
    int m_fd = -1;
    QString m_path;
    qint64 m_size = -1;
};

// The whole of a plain file, read to its end whatever size it reports (a
// file of /proc says 0); TooLarge when it holds more than `longest` bytes.
ReadResult<QByteArray> readFile(const QString &path, qsizetype longest);

// The first `most` bytes of a plain file, or all of a shorter one.
ReadResult<QByteArray> readFileStart(const QString &path, qsizetype most);

// The lines of a file read a piece at a time, so that memory holds one
// piece and one line: a line longer than `longest` is passed over up to its
// end without being held.
class LineReader
{
public:
    enum class LineEnd { Lf, CrLf };

    struct Line
    {
        enum Kind {
            Whole,   // ended by its line end, which text leaves out
            Unended, // what follows the last line end: the file ended first
            TooLong, // longer than the longest (text empty)
            End,     // nothing more
        };
        Kind kind = End;
        QByteArrayView text; // valid until the next line is asked for
    };

    static constexpr qsizetype kAnyLength = std::numeric_limits<qsizetype>::max() / 2;

    LineReader(FileReader file, LineEnd end, qsizetype longest = kAnyLength,
               qsizetype pieceSize = qsizetype(1) << 20);

    // The next line; an error ends the reading (the lines before it were whole).
    ReadResult<Line> next();

private:
    bool endsLine(qsizetype lineFeed) const;
    bool hold(QByteArrayView part);

    FileReader m_file;
    bool m_crLf;
    qsizetype m_longest;
    QByteArray m_piece;
    qsizetype m_at = 0;  // where the line being read begins in the piece
    qsizetype m_end = 0; // how much of the piece was read
    QByteArray m_held;   // the start of a line that an earlier piece began
    bool m_heldTaken = false;
    bool m_overlong = false; // the line being read passed the longest
    char m_lastHeld = 0;     // the last byte of an earlier piece's part of the line
    bool m_ended = false;
};

} // namespace files
