#pragma once

// The benchmarks' generated page: text of paragraphs and tags with one link
// element about every 300 bytes, quoted, unquoted up to ">", unquoted running on
// to a later quote, in capitals, in single quotes, and tags left unclosed. The
// page ends inside an unclosed value.
//
// The scan benchmark times its scan on make(); the finds and rg read the very
// same pages, written piece by piece by write(), so that a page of hundreds of
// megabytes goes to a file without being held in memory whole.

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>

#include <iterator>

namespace benchdocument {

inline const QByteArray kTail("<a href=\"unclosed/at/the/end");

// The endless text the pages are cut from, one block at a time.
class Blocks
{
public:
    // Appends the next block (about 300 bytes, one link element at its end).
    void appendNext(QByteArray &out)
    {
        static const char *const words[] = {
            "the",   "where", "here",    "reference", "chef",   "free",  "her",    "refer",
            "fresh", "other", "through", "section",   "figure", "table", "index",  "archive",
            "shelf", "there", "history", "format",    "header", "frame", "rather", "offer",
        };
        static const char *const tags[] = {"<p>",      "</p>\n", "<div class=\"row\">",
                                           "</div>\n", "<span>", "</span> ",
                                           "<em>",     "</em> ", "<br>\n"};
        // Counted from the start of the page, not of the piece being filled.
        const qint64 blockEnd = m_written + 200 + m_random.bounded(100);
        while (m_written < blockEnd) {
            if (m_random.bounded(6) == 0)
                put(out, tags[m_random.bounded(int(std::size(tags)))]);
            put(out, words[m_random.bounded(int(std::size(words)))]);
            put(out, " ");
        }
        const QByteArray page = QByteArray::number(m_random.bounded(100000));
        switch (m_block++ % 6) {
        case 0:
            put(out, "<a href=\"https://www.example.com/docs/page-" + page + ".html\">Page</a> ");
            break;
        case 1:
            put(out, "<a href=/docs/page-" + page + ".html>Page</a> ");
            break;
        case 2:
            put(out, "<a href=page-" + page + ".html title=\"Page " + page + "\">Page</a> ");
            break;
        case 3:
            put(out, "<A HREF=\"../Up/Index-" + page + ".HTML\">Up</A> ");
            break;
        case 4:
            put(out, "<a href='single-" + page + ".html'>Quoted</a> ");
            break;
        case 5:
            put(out, "<link rel=stylesheet href=style-" + page + ".css\n");
            break;
        }
    }

private:
    void put(QByteArray &out, const QByteArray &bytes)
    {
        out.append(bytes);
        m_written += bytes.size();
    }

    QRandomGenerator m_random{1234567};
    qint64 m_written = 0;
    int m_block = 0;
};

// The page of exactly size bytes (at least the tail's length).
inline QByteArray make(qint64 size)
{
    Blocks blocks;
    QByteArray page;
    page.reserve(size + 400);
    while (page.size() < size - kTail.size())
        blocks.appendNext(page);
    page.truncate(size - kTail.size());
    page.append(kTail);
    return page;
}

// Writes the page of exactly size bytes to path. Returns false when the file
// cannot be written whole.
inline bool write(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    Blocks blocks;
    QByteArray piece;
    qint64 left = size - kTail.size();
    while (left > 0) {
        piece.clear();
        while (piece.size() < (1 << 20))
            blocks.appendNext(piece);
        const qint64 take = qMin<qint64>(left, piece.size());
        if (file.write(piece.constData(), take) != take)
            return false;
        left -= take;
    }
    return file.write(kTail) == kTail.size() && file.flush();
}

} // namespace benchdocument
