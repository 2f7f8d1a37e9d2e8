#pragma once

#include "files/filereader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Cuts the bytes of an --input file into its addresses as they come: one a
// line, LF or CR LF, each line's bytes the address as typed; blank lines and
// lines that begin with # are left out. A line may hold at most
// kLongestAddress bytes besides its line end: a longer one is no address,
// and is not held whole to find that out.
class AddressLines
{
public:
    // Takes the next bytes of the input and hands the address of each line
    // they end to take, in order; take returns false to stop. False when
    // stopped, or when a line is too long (tooLong(); nothing of it or after
    // it is handed over).
    bool add(QByteArrayView bytes, const std::function<bool(QByteArray)> &take);
    // The input has ended: the last line, when no line end follows it.
    bool finish(const std::function<bool(QByteArray)> &take);

    bool tooLong() const { return m_tooLong; }
    // The number of the line being read, the one too long after add() said
    // so: 1 for the first.
    qint64 lineNumber() const { return m_lineNumber; }

private:
    bool endLine(const std::function<bool(QByteArray)> &take);

    QByteArray m_line; // the line so far, its LF not yet come
    qint64 m_lineNumber = 1;
    bool m_tooLong = false;
};

// The addresses of a whole text, as AddressLines cuts them; those before a
// line that is too long.
QList<QByteArray> addressLines(QByteArrayView text);

// An --input file read on a thread of its own as its lines arrive, so that a
// pipe fed slowly or a terminal never holds up the event loop that runs the
// finds. It reads ahead at most kPending addresses: then it waits for one to
// be taken, and so does whatever writes into a pipe it reads.
class AddressInput : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype kPending = 64;

    // path: the file, "-" for standard input; the descriptor (left open),
    // when one is given, in place of opening the path.
    explicit AddressInput(const QString &path, int fd = -1, QObject *parent = nullptr);
    // Stops the reading, without waiting for the input to end.
    ~AddressInput() override;

    // Opens the file and starts reading it. False, with problem() for the
    // user, when it cannot be opened or is a folder.
    bool start();
    // The next address read, when one waits: taking it lets the reading go on.
    std::optional<QByteArray> take();
    // How many addresses wait to be taken (at most kPending).
    qsizetype pending();
    // True once every address has been taken and no more will come: the
    // input has ended, or a line was too long, or a read failed.
    bool ended();
    // Why the input ended before its end, for the user, naming the file and
    // the line; empty at its end.
    QString problem();

signals:
    // From the reader's thread: an address waits where none did, or the
    // input ended.
    void arrived();

private:
    void read();
    bool push(QByteArray address);
    void finishWith(const QString &problem);

    QString m_path;
    QString m_shown; // the file as messages name it
    int m_givenFd;
    std::optional<files::FileReader> m_file;
    files::Descriptor m_wake[2]; // a pipe that wakes the reader to stop

    std::mutex m_mutex;
    std::condition_variable m_taken; // an address was taken, or the reading stops
    std::deque<QByteArray> m_pending;
    bool m_done = false;     // the reader has handed over its last address
    bool m_stopping = false; // the owner goes
    QString m_problem;
    std::thread m_thread;
};
