#pragma once

// The application-wide mouse pointer: the default pointer or the hourglass.
// One state, not Qt's override-cursor stack, so it can never be left on by an
// unbalanced pair of calls.
namespace mousepointer {

enum Pointer {
    Default = 0,
    Hourglass = 11,
};

void set(int pointer);
int current();

} // namespace mousepointer
