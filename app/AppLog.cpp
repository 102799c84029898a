/*
 * Defines the zel.app logging category that the header declares.
 */
#include "app/AppLog.h"

Q_LOGGING_CATEGORY(zelApp, "zel.app")
