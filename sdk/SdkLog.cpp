/*
 * Defines the "zel.sdk" logging category that SDK code logs through.
 */
#include "sdk/SdkLog.h"

Q_LOGGING_CATEGORY(zelSdk, "zel.sdk")
