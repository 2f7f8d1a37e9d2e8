/*
 * Answers a request through the installed responder if there is one, and otherwise runs a modal
 * QMessageBox built from the style number. The responder is shared by all calls, and its result
 * goes back to the caller as it is.
 */
#include "widgets/messagebox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace msgbox {
namespace {

Responder &responder()
{
    static Responder instance;
    return instance;
}

} // namespace

void setResponder(Responder r)
{
    responder() = std::move(r);
}

int show(const QString &prompt, int style, const QString &title, QWidget *parent)
{
    Request request{prompt, style, title.isEmpty() ? kApplicationTitle : title};
    if (responder())
        return responder()(request);

    QMessageBox box(parent ? parent : QApplication::activeWindow());
    box.setObjectName(QStringLiteral("MsgBox"));
    box.setWindowTitle(request.title);
    box.setText(prompt);
    // Exclamation (48) has the bits of both Critical (16) and Question (32), so the masked value
    // is compared whole, not bit by bit.
    const int icon = style & IconMask;
    if (icon == Question)
        box.setIcon(QMessageBox::Question);
    else if (icon == Exclamation)
        box.setIcon(QMessageBox::Warning);
    else if (icon == Critical)
        box.setIcon(QMessageBox::Critical);
    else if (icon == Information)
        box.setIcon(QMessageBox::Information);

    if ((style & ButtonsMask) == YesNo) {
        QPushButton *yes = box.addButton(QMessageBox::Yes);
        QPushButton *no = box.addButton(QMessageBox::No);
        box.setDefaultButton((style & DefaultButton2) ? no : yes);
        // Escape or closing the window counts as No, even when Yes is the default button.
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes ? Yes : No;
    }
    box.addButton(QMessageBox::Ok);
    box.exec();
    return Ok;
}

} // namespace msgbox
