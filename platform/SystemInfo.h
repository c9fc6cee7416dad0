#pragma once

#include <QStringList>

// The system information of the error report: one line per fact, each a
// label padded to 25 characters and its value, as Linux gives them.
QStringList SystemInfoLines();
