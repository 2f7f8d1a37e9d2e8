// Never compiled: a core source as cmake/layers.cmake reads it, including a
// widget header that names no Qt Widgets header of its own.
#include "net/address.h"
#include "widgets/messagebox.h"
