#include "links/linkfile.h"

namespace links {
namespace {

constexpr qint64 kReadSize = 256 * 1024;

} // namespace

LinkFileReader::LinkFileReader(const QString &path)
    : m_file(path)
{
}

bool LinkFileReader::open()
{
    if (m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return true;
    m_error = m_file.errorString();
    return false;
}

// Reads more of the file behind what is left unread; false when nothing more came.
bool LinkFileReader::fill()
{
    if (m_atEnd)
        return false;
    m_buffer.remove(0, m_at);
    m_at = 0;
    const qsizetype kept = m_buffer.size();
    m_buffer.resize(kept + kReadSize);
    const qint64 got = m_file.read(m_buffer.data() + kept, kReadSize);
    m_buffer.resize(kept + qMax<qint64>(got, 0));
    if (got < 0)
        m_error = m_file.errorString();
    if (got <= 0)
        m_atEnd = true;
    return got > 0;
}

std::optional<QByteArray> LinkFileReader::next()
{
    if (!m_error.isEmpty())
        return std::nullopt;
    // The record's opening CR LF.
    while (m_buffer.size() - m_at < 2) {
        if (!fill())
            return std::nullopt;
    }
    if (m_buffer[m_at] == '\r' && m_buffer[m_at + 1] == '\n')
        m_at += 2;
    // Up to the closing CR LF, or the end of a file cut short.
    qsizetype searchFrom = m_at;
    for (;;) {
        const qsizetype end = m_buffer.indexOf("\r\n", searchFrom);
        if (end >= 0) {
            QByteArray hyperlink = m_buffer.mid(m_at, end - m_at);
            m_at = end + 2;
            return hyperlink;
        }
        searchFrom = qMax(m_at, m_buffer.size() - 1);
        const qsizetype before = m_at;
        if (!fill()) {
            if (!m_error.isEmpty() || m_at >= m_buffer.size())
                return std::nullopt;
            QByteArray hyperlink = m_buffer.mid(m_at);
            m_at = m_buffer.size();
            return hyperlink;
        }
        searchFrom -= before; // fill() moved what was unread to the start
    }
}

} // namespace links
