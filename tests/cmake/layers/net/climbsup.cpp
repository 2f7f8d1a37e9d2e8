// Never compiled: a source of a bottom folder as cmake/layers.cmake reads it,
// including a header of a folder on a floor above its own.
#include "links/linkrows.h"
#include "net/address.h"
