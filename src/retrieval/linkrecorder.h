#pragma once

#include "report/hyperlinkscan.h"
#include "retrieval/draftfile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstring>
#include <memory>
#include <vector>

// Takes the scan's hyperlinks: writes their link file records to the draft as
// they are found and keeps the beginning of the report lines for the box.
class LinkRecorder final : public HyperlinkSink
{
public:
    // reportKept: how many bytes of report lines are kept for the box.
    LinkRecorder(const QString &programFolder, qsizetype reportKept);
    ~LinkRecorder() override;

    void linkBegun() override
    {
        if (m_linkOpen)
            closeRecord();
        append("\r\n");
        m_linkOpen = true;
        ++m_links;
        keep("\r\n");
    }

    void linkContinues(QByteArrayView more) override
    {
        keep(more);
        append(more);
    }

    // Writes the records gathered so far to the draft.
    void writeOut() { flush(); }
    // The document has ended: the last record closed and everything written
    // to the draft, whose finish() is left to the caller.
    void finishRecords();

    DraftFile &draft();
    // How many hyperlinks (records) the link file holds.
    qint64 hyperlinks() const { return m_links; }
    const QByteArray &reportLines() const { return m_reportLines; }
    const std::vector<qsizetype> &recordEnds() const { return m_recordEnds; }

private:
    void closeRecord()
    {
        append("\r\n");
        if (!m_reportFull)
            m_recordEnds.push_back(m_reportLines.size());
    }

    void keep(QByteArrayView bytes)
    {
        if (m_reportFull)
            return;
        const qsizetype room = m_reportKept - m_reportLines.size();
        m_reportLines.append(bytes.first(qMin(room, bytes.size())));
        m_reportFull = bytes.size() > room;
    }

    // A plain buffer and memcpy: a page of short hyperlinks appends a few
    // bytes at a time, millions of times.
    void append(QByteArrayView bytes)
    {
        if (bytes.size() >= kWriteDirectly) {
            flush();
            m_draft->write(bytes);
            return;
        }
        if (m_used + bytes.size() > kWriteBuffer)
            flush();
        std::memcpy(m_buffer.get() + m_used, bytes.data(), size_t(bytes.size()));
        m_used += bytes.size();
    }

    void flush()
    {
        if (m_used > 0)
            m_draft->write(QByteArrayView(m_buffer.get(), m_used));
        m_used = 0;
    }

    // Records gather here before they go to the draft, so that a page of many
    // short hyperlinks costs few writes.
    static constexpr qsizetype kWriteBuffer = 1 << 20;
    // Pieces this long go to the draft directly instead of through the buffer.
    static constexpr qsizetype kWriteDirectly = 256 << 10;

    std::unique_ptr<DraftFile> m_draft;
    qsizetype m_reportKept;
    std::unique_ptr<char[]> m_buffer{new char[kWriteBuffer]};
    qsizetype m_used = 0;
    bool m_linkOpen = false;
    qint64 m_links = 0;
    QByteArray m_reportLines;
    std::vector<qsizetype> m_recordEnds;
    bool m_reportFull = false;
};
