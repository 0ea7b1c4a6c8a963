#include "console/StatusSink.h"

IStatusWindow *StatusWindow = nullptr;
