#pragma once

#include "widgets/messagebox.h"

#include <QList>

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
