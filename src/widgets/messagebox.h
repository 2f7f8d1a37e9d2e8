#pragma once

#include <QString>

#include <functional>

class QWidget;

// Modal message boxes with the classic style numbers: the sum of a button set,
// an icon and a default-button choice.
namespace msgbox {

enum Style {
    OkOnly = 0,
    YesNo = 4,
    ButtonsMask = 0x0F,
    Critical = 16,
    Question = 32,
    Exclamation = 48,
    Information = 64,
    IconMask = 0x70,
    DefaultButton2 = 256,
};

enum Answer {
    Ok = 1,
    Yes = 6,
    No = 7,
};

// Shown when a box is given no title of its own.
inline const QString kApplicationTitle = QStringLiteral("Quorvan");

struct Request
{
    QString prompt;
    int style = OkOnly;
    QString title; // the title actually shown
};

// Shows the box and returns the answer (Ok, Yes or No).
int show(const QString &prompt, int style = OkOnly, const QString &title = QString(),
         QWidget *parent = nullptr);

// Lets tests answer every box without a person; pass an empty function to
// show real boxes again.
using Responder = std::function<int(const Request &)>;
void setResponder(Responder responder);

} // namespace msgbox
