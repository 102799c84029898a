/*
 * Defines the lcHost logging category under "zel.host", used by the host's warnings.
 */
#include "HostLog.h"

Q_LOGGING_CATEGORY(lcHost, "zel.host")
