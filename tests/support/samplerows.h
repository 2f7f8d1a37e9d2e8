#pragma once

// Rows of a page for the tests of the rows shown and of the window's table.

#include "links/linkrows.h"

#include <QByteArray>
#include <QList>

// A page's rows: "hyperlink as found|address"; the host comes from the address.
inline QList<links::LinkRow> rowsOf(const QList<QByteArray> &pairs)
{
    QList<links::LinkRow> rows;
    for (const QByteArray &pair : pairs) {
        const qsizetype bar = pair.indexOf('|');
        rows << links::makeRow(pair.first(bar), pair.sliced(bar + 1));
    }
    return rows;
}

// A page with repeats, another host, other schemes, bytes that are no UTF-8
// and fragments; the comments give each row's place.
inline const QList<QByteArray> kSamplePage = {
    "/about.html|http://www.example.com/about.html",             // 0
    "http://www.example.org/|http://www.example.org/",           // 1
    "About.html|http://www.example.com/About.html",              // 2
    "/about.html|http://www.example.com/about.html",             // 3
    "mailto:Team@Example.com|mailto:Team@Example.com",           // 4
    "//WWW.EXAMPLE.COM/x?q=1|http://www.example.com/x?q=1",      // 5
    "http://www.example.org/|http://www.example.org/",           // 6
    "/caf\xc3\xa9|http://www.example.com/caf%C3%A9",             // 7
    "/\xff\xfe|http://www.example.com/%FF%FE",                   // 8
    "#top|http://www.example.com/#top",                          // 9
    "/about.html#x|http://www.example.com/about.html#x",         // 10
    "http://www.example.com:8080/|http://www.example.com:8080/", // 11
};
