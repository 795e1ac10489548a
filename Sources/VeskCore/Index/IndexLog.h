#pragma once

// The two log categories of the index and its searches. Counts and backend names go to info; paths and
// error texts only to debug.

#include <QLoggingCategory>

namespace vesk {

Q_DECLARE_LOGGING_CATEGORY(indexLog)
Q_DECLARE_LOGGING_CATEGORY(searchLog)

} // namespace vesk
