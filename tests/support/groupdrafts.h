#pragma once

#include <QByteArray>

// What crashfind --place-group writes into its drafts and journals for them,
// so that a test can tell each group's link files apart.
inline QByteArray groupDraftBytes(const QByteArray &tag, int i)
{
    return "\r\ngroup " + tag + " draft " + QByteArray::number(i) + "\r\n";
}

inline QByteArray groupDraftAddress(const QByteArray &tag, int i)
{
    return "http://group.test/" + tag + "/" + QByteArray::number(i);
}
