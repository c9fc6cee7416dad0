#pragma once

#include "base/Exceptions.h"

// Errors of the file-system layer, caught by kind.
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
