#pragma once

#include <QByteArray>
#include <QDir>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

// What a folder holds, as the tests look at it: every entry, hidden ones too,
// sorted by name.
inline QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The drafts of link files in folder, sorted by name.
inline QStringList drafts(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".quorvane-*")},
                                  QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The name of the link file of retrieval number.
inline QString linkName(int number)
{
    return QString::number(number) + QStringLiteral("qvn.htm");
}

// A counter file's bytes for number, negative ones too.
inline QByteArray counterLine(int number)
{
    return (number < 0 ? "-" : " ") + QByteArray::number(qAbs(number)) + " \r\n";
}

// Lines of hyperlinks named after tag, whole, at least `size` bytes of them.
inline QByteArray linkLines(qsizetype size, const QByteArray &tag, quint32 seed = 1)
{
    QRandomGenerator generator(seed);
    QByteArray out = "<html><body>\n";
    while (out.size() < size) {
        const QByteArray n = QByteArray::number(generator.bounded(1000000));
        out += "<p><a href=\"/" + tag + "/" + n + ".html\">" + n + "</a> <A HREF=" + tag + n
               + ">x</A></p>\n";
    }
    return out;
}

// A page of exactly `size` bytes of hyperlinks (its last one may be left open).
inline QByteArray linkPage(qsizetype size, const QByteArray &tag, quint32 seed = 1)
{
    return linkLines(size, tag, seed).left(size);
}
