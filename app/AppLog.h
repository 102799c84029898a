#pragma once

#include <QLoggingCategory>

// Log category of the application core; its fixed diagnostic lines go here.
Q_DECLARE_LOGGING_CATEGORY(zelApp)
