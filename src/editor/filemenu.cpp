#include "editor/filemenu.h"
