#pragma once

// Files of every kind of line end and of the characters a text view handles
// on its own, for tests that edit them in the report box and expect every
// byte the edit did not touch back unchanged.
//
// Each file carries a "^" where its middle edit goes, always at the start of
// a line that has a line end of its own; the marker is not in the file.

#include "widgets/textbox.h"

#include <QList>
#include <QTest>
#include <QTextBlock>

namespace editedbytes {

struct File
{
    const char *name;
    QByteArray marked;
};

inline QList<File> files()
{
    return {
        {"CR LF", "one\r\n^two\r\nthree\r\n"},
        {"lone LF, a shell script", "#!/bin/sh\necho one\n^echo two\nexit 0\n"},
        {"lone CR", "one\r^two\rthree"},
        {"mixed ends", "a\r\nb\n^c\rd\r\r\ne\n\rf"},
        {"CR before CR LF, LF before CR", "a\r\r\n^b\n\r\nc\n\r"},
        {"empty lines", "\n\n^\n\n"},
        {"no line end at the end", "one\n^two\r\nthree"},
        {"line and paragraph separators", "a\xE2\x80\xA8"
                                          "b\n^c\xE2\x80\xA9"
                                          "d\r\n\xE2\x80\xA8\xE2\x80\xA9"},
        {"frame noncharacters", "\xEF\xB7\x90x\xEF\xB7\x91\n^\xEF\xB7\x90\r\n\xEF\xB7\x91"},
        {"invalid UTF-8", "caf\xE9\r\n^\xC3(\xFF\xFE\n\xF0\x28\x8C\xBC\r\xED\xA0\x80"},
        {"NUL bytes", QByteArrayLiteral("\0a\0\n^\0\0\r\n\0")},
        {"characters of the stand-ins' range",
         "\xF4\x8F\xBC\x80\xF4\x8F\xBC\x81\n^\xF4\x8F\xBC\x84\xF4\x8F\xBE\x80\r\xF4\x8F\xBF\xBF"},
        {"UTF-8 text", "gr\xC3\xBC\xC3\x9F\n^\xE2\x82\xAC \xF0\x9F\x8C\x8D\n\xC2\xA0"
                       "nbsp"},
        {"byte order marks, first and inside", "\xEF\xBB\xBFone\r\n^t\xEF\xBB\xBFwo\r\n"},
        {"tabs and blanks", "\tcol\t \r\n^  \n\t"},
    };
}

inline QByteArray unmarked(const QByteArray &marked)
{
    return QByteArray(marked).remove(marked.indexOf('^'), 1);
}

inline qsizetype markAt(const QByteArray &marked)
{
    return marked.indexOf('^');
}

// Where the first line end at or after `from` starts, and its length.
inline std::pair<qsizetype, qsizetype> nextLineEnd(const QByteArray &bytes, qsizetype from)
{
    for (qsizetype i = from; i < bytes.size(); ++i) {
        if (bytes[i] == '\n')
            return {i, 1};
        if (bytes[i] == '\r')
            return {i, i + 1 < bytes.size() && bytes[i + 1] == '\n' ? 2 : 1};
    }
    return {-1, 0};
}

// The view's position of a byte offset that starts a line: the length of the
// view of the bytes before it.
inline int viewPosition(const QByteArray &bytes, qsizetype offset)
{
    TextBox before;
    before.setText(bytes.first(offset));
    before.syncView();
    return before.document()->characterCount() - 1;
}

inline void placeCursor(TextBox &box, int position)
{
    QTextCursor cursor = box.textCursor();
    cursor.setPosition(position);
    box.setTextCursor(cursor);
}

} // namespace editedbytes
