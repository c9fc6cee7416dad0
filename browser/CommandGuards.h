#pragma once

#include "Engine/FileSys/FSErrors.h"
#include "Engine/FileSys/FSItem.h"
#include "app/ErrorLog.h"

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

// The item's attributes under `mask`; none for no item or one that cannot
// tell (gone from the disk, its drive closed).
inline quint16 ItemAttributes(IFSItem *item, quint16 mask)
{
    try {
        return item ? item->GetAttributes(mask) : 0;
    } catch (const std::exception &) {
        return 0;
    }
}
