#include "retrieval/counterfile.h"
