/*
 * Records and reports errors. Every report is first appended as one dated line to a text log in
 * the data folder, then passed to whatever report handler has been installed. Status texts go to a
 * second installed handler. Both handlers are process-wide callables; they stay empty until the
 * Set functions fill them, and calls to them are skipped while they are empty.
 */
#include "services/ErrorLog.h"

#include "base/Exceptions.h"
#include "base/Messages.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>

namespace {
TErrorReportHandler g_reportHandler;
TStatusHandler g_statusHandler;
} // namespace

void LogError(const QString &module, const QString &error, const QString &exceptionClass)
{
    const QString dir = Paths::EnsureDataFolder();
    // No data folder means no log: the error is dropped silently rather than raising a second
    // error.
    if (dir.isEmpty())
        return;
    QFile log(dir + QStringLiteral("/ErrorLog.txt"));
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    // One line per error, however the message was written.
    QString oneLine = error;
    // Each CR and each LF becomes a blank, so "a\r\nb" is written as "a  b" on a single line.
    oneLine.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString line = QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat) +
                         QStringLiteral("   ") + QStringLiteral(" Module: ") + module + QStringLiteral(",  Error: ") +
                         oneLine + QStringLiteral(",  Exception: ") + exceptionClass + QLatin1Char('\n');
    log.write(line.toUtf8());
}

void ReportError(const QString &module, const QString &error, const QString &exceptionClass)
{
    LogError(module, error, exceptionClass);
    if (!g_reportHandler)
        return; // no main window yet
    // An error of this class is shown as a plain information box with a period appended, instead
    // of going to the report window.
    if (exceptionClass == QLatin1String("EOleSysError")) {
        ShowInfo(error + QLatin1Char('.'));
        return;
    }
    g_reportHandler(module, error, exceptionClass);
}

void ReportException(const QString &module, const std::exception &e)
{
    // An exception of the program's own type supplies its message; any other exception supplies
    // what() read as UTF-8.
    const auto *ours = dynamic_cast<const Exception *>(&e);
    ReportError(module, ours ? ours->Message() : QString::fromUtf8(e.what()), QLatin1String(ExceptionClassName(e)));
}

void SetErrorReportHandler(TErrorReportHandler handler) { g_reportHandler = std::move(handler); }

void SetStatusHandler(TStatusHandler handler) { g_statusHandler = std::move(handler); }

void ShowStatus(const QString &text, int beep)
{
    if (g_statusHandler)
        g_statusHandler(text, beep);
}
