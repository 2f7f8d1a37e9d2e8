#include "report/hyperlinkreport.h"
