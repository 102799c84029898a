#pragma once

#include <QLoggingCategory>

// Log category of the interface.
Q_DECLARE_LOGGING_CATEGORY(zelUi)
