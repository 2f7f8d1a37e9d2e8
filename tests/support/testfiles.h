#pragma once

#include "platform/messagebox.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

// The file's bytes, or "<missing>" when it cannot be read, so that a missing
// file never compares equal to an empty one.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<missing>");
    return file.readAll();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Answers every message box with the next of the given answers (Yes when none
// is left) and keeps what was asked, for as long as it lives.
struct MessageBoxes
{
    QList<msgbox::Request> asked;
    QList<int> answers;

    MessageBoxes()
    {
        msgbox::setResponder([this](const msgbox::Request &request) {
            asked << request;
            return answers.isEmpty() ? int(msgbox::Yes) : answers.takeFirst();
        });
    }
    ~MessageBoxes() { msgbox::setResponder({}); }
    MessageBoxes(const MessageBoxes &) = delete;
    MessageBoxes &operator=(const MessageBoxes &) = delete;
};
