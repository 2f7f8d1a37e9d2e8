#include "retrieval/linkstore.h"
