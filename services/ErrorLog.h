#pragma once

#include <QString>

#include <exception>
#include <functional>

// Appends one line to "ErrorLog.txt" in the data folder.
void LogError(const QString &module, const QString &error, const QString &exceptionClass);

// The common handler of every window's exceptions: logs, then (once the main
// window exists) shows the error report.
void ReportError(const QString &module, const QString &error, const QString &exceptionClass);
void ReportException(const QString &module, const std::exception &e);

// The window that shows a report; installed when the main window exists.
using TErrorReportHandler = std::function<void(const QString &module, const QString &error, const QString &exceptionClass)>;
void SetErrorReportHandler(TErrorReportHandler handler);

// The browser's transient status message; an empty text removes it.
using TStatusHandler = std::function<void(const QString &text, int beep)>;
void SetStatusHandler(TStatusHandler handler);
void ShowStatus(const QString &text, int beep = -1);
