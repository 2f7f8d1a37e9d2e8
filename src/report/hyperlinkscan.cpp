#include "report/hyperlinkscan.h"
