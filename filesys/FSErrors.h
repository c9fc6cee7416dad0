#pragma once

#include "base/Exceptions.h"

// The exceptions the file-system layer throws, all in one place; callers
// catch them by kind.
GLIMORA_DECLARE_EXCEPTION(EFSysError, Exception)
GLIMORA_DECLARE_EXCEPTION(EFSysInvalidPassword, EFSysError)
GLIMORA_DECLARE_EXCEPTION(EFSysInvalidPath, EFSysError)
GLIMORA_DECLARE_EXCEPTION(EFSysMkDirError, EFSysError)
GLIMORA_DECLARE_EXCEPTION(EFSysCopyError, EFSysError)
GLIMORA_DECLARE_EXCEPTION(EFSysRenameError, EFSysError)
GLIMORA_DECLARE_EXCEPTION(EFSysDeleteError, EFSysError)
// The user cancelled; callers swallow it.
GLIMORA_DECLARE_EXCEPTION(EFSysOperationAborted, EFSysError)

// Stream errors.
GLIMORA_DECLARE_EXCEPTION(EStreamError, Exception)
GLIMORA_DECLARE_EXCEPTION(EReadError, EStreamError)
GLIMORA_DECLARE_EXCEPTION(EWriteError, EStreamError)
// Opening errors of streams.
GLIMORA_DECLARE_EXCEPTION(EFOpenError, EStreamError)
GLIMORA_DECLARE_EXCEPTION(EFCreateError, EStreamError)
// The open error of a record's file that is simply not there (yet). Any other
// EFOpenError means the file exists but cannot be read, which a record must
// not take for an empty one.
GLIMORA_DECLARE_EXCEPTION(EFNoCacheFile, EFOpenError)

// A record list used wrongly (a record size below 1).
GLIMORA_DECLARE_EXCEPTION(ERecordListError, Exception)
