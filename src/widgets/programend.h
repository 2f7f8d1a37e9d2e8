#pragma once

#include <functional>

// Ends the whole program at once, hidden windows included.
void endProgram();

// Tests replace the ending with a function of their own; empty restores it.
void setEndProgramHandler(std::function<void()> handler);
