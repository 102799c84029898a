/*
 * Defines the zelUi logging category under the name zel.ui.
 */
#include "ui/UiLog.h"

Q_LOGGING_CATEGORY(zelUi, "zel.ui")
