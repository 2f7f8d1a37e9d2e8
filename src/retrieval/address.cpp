#include "retrieval/address.h"
