/*
 * Holds at most one override cursor at a time, because asking again for the current state returns
 * before Qt's cursor stack is touched.
 */
#include "widgets/mousepointer.h"

#include <QCursor>
#include <QGuiApplication>

namespace mousepointer {
namespace {
bool busy = false;
}

void set(int pointer)
{
    // Any value other than Hourglass means the default pointer.
    const bool wantBusy = pointer == Hourglass;
    if (wantBusy == busy)
        return;
    busy = wantBusy;
    if (busy)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QGuiApplication::restoreOverrideCursor();
}

int current()
{
    return busy ? Hourglass : Default;
}

} // namespace mousepointer
