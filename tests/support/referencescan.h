#pragma once

// The hyperlink rule written out plainly, one position at a time, for the tests,
// fuzz targets and benchmarks to check the program's scan and link files against.
// It shares no code with the program: a hyperlink is the text that follows the
// letters "href" (any letter case, ASCII letters only) and the one character
// after them, without an opening double quote, up to the next double quote or
// ">". The characters of a hyperlink are not searched for a marker. A hyperlink
// still open at the document's end runs to its end; a marker with nothing left
// to collect gives an empty hyperlink.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace referencescan {

inline char lowered(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

inline bool markerAt(QByteArrayView doc, qsizetype p)
{
    return p + 4 <= doc.size() && lowered(doc[p]) == 'h' && lowered(doc[p + 1]) == 'r'
           && lowered(doc[p + 2]) == 'e' && lowered(doc[p + 3]) == 'f';
}

// The hyperlinks of doc, in the order found.
inline QList<QByteArray> links(QByteArrayView doc)
{
    const qsizetype n = doc.size();
    QList<QByteArray> found;
    qsizetype p = 0;
    while (p < n) {
        if (markerAt(doc, p)) {
            p += 5; // the four letters and the one character after them
            if (p < n && doc[p] == '"')
                ++p;
            QByteArray link;
            while (p < n && doc[p] != '"' && doc[p] != '>')
                link.append(doc[p++]);
            found.append(link);
        }
        ++p; // after a hyperlink this passes its delimiter
    }
    return found;
}

// CR LF and the hyperlink, for each hyperlink: the list the report shows.
inline QByteArray reportLines(const QList<QByteArray> &found)
{
    QByteArray out;
    for (const QByteArray &link : found)
        out += "\r\n" + link;
    return out;
}

// CR LF, the hyperlink, CR LF, for each hyperlink: the records of a link file.
inline QByteArray linkFileRecords(const QList<QByteArray> &found)
{
    QByteArray out;
    for (const QByteArray &link : found)
        out += "\r\n" + link + "\r\n";
    return out;
}

inline QByteArray reportLines(QByteArrayView doc)
{
    return reportLines(links(doc));
}

inline QByteArray linkFileRecords(QByteArrayView doc)
{
    return linkFileRecords(links(doc));
}

} // namespace referencescan
