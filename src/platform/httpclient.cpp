#include "platform/httpclient.h"
