#include "platform/commondialog.h"
