#pragma once

#include "links/linkrows.h"
#include "retrieval/journal.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

// Reading for the Links window off the window's thread: a link file into
// rows with their addresses, and the journal.
namespace links {

// One retrieval whose hyperlinks are shown.
struct LinkSource
{
    int number = 0;
    QString linkFilePath;
    QString finalAddress; // empty when unknown: the addresses are then the hyperlinks' values
    std::optional<QByteArray> baseHref;
};

// Reads a link file into rows, at most MaxRows of them, on a thread of its
// own, and hands them over in batches in page order.
class LinkLoad : public QObject
{
    Q_OBJECT

public:
    // Rows per batch handed over.
    static constexpr qsizetype BatchRows = 2000;

    explicit LinkLoad(QObject *parent = nullptr);
    // Stops a read still running, waiting for its thread.
    ~LinkLoad() override;

    // Starts reading the source; a read still running is given up, and none
    // of its batches arrive any more.
    void start(const LinkSource &source);
    void stop();
    bool isRunning() const { return m_generation != 0; }

signals:
    void rowsRead(const QList<links::LinkRow> &rows);
    // Once per start() not given up: how many hyperlinks the file holds past
    // the rows read, and the problem when it could not be read to its end.
    void finished(qint64 moreInFile, const QString &problem);

private:
    class Reader;
    QList<QPointer<Reader>> m_readers; // the running one last; those given up end soon
    quint64 m_generation = 0;          // the running read's; 0 when none runs
    quint64 m_lastGeneration = 0;
};

// Reads the journal on a thread of its own.
class HistoryLoad : public QObject
{
    Q_OBJECT

public:
    explicit HistoryLoad(QObject *parent = nullptr);
    ~HistoryLoad() override;

    void start(const QString &programFolder);

signals:
    // For the latest start() only.
    void finished(const journal::History &history);

private:
    class Reader;
    QList<QPointer<Reader>> m_readers;
    quint64 m_generation = 0;
};

} // namespace links
