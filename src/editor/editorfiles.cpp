#include "editor/editorfiles.h"
