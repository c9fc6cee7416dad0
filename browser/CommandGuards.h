#pragma once

#include "filesys/FSErrors.h"
#include "filesys/FSItem.h"
#include "services/ErrorLog.h"

#include <QString>

#include <exception>

// What the browser's commands share around the calls that may throw.

// Runs `fn`; an error goes to the common error report under `context`. An
// operation the user cancelled is not an error.
template <class F>
void Guarded(const char *context, F &&fn)
{
    try {
        fn();
    } catch (const EFSysOperationAborted &) {
    } catch (const std::exception &e) {
        ReportException(QString::fromLatin1(context), e);
    }
}
