#include "widgets/programend.h"

#include <QApplication>

namespace {
std::function<void()> &handler()
{
    static std::function<void()> instance;
    return instance;
}
} // namespace

void setEndProgramHandler(std::function<void()> h)
{
    handler() = std::move(h);
}

void endProgram()
{
    if (handler()) {
        handler()();
        return;
    }
    // Leaving the event loop ends the program; hidden windows keep nothing alive.
    QCoreApplication::exit(0);
}
