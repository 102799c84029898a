/*
 * Defines the zelServer logging category, named zel.server.
 */
#include "ServerLog.h"

Q_LOGGING_CATEGORY(zelServer, "zel.server")
