/*
 * The one open status window; none until a window sets it.
 */
#include "console/StatusSink.h"

IStatusSink *StatusWindow = nullptr;
