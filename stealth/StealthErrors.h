#pragma once

#include "filesys/FSErrors.h"

#include <QString>

// The exceptions the stealth layer throws beside those of the file-system
// layer, which its drives and streams raise as the disk's do.

// A container whose content contradicts itself (a block header, chain,
// count or name out of range). Raised while the drive is in use; opening
// raises EFOpenError with the same text.
GLIMORA_DECLARE_EXCEPTION(ECompoundFormatError, EFSysError)

[[noreturn]] inline void ThrowInvalidFormat()
{
    throw ECompoundFormatError(QStringLiteral("Invalid File Format"));
}

// A write refused because the drive was found damaged when it was opened: it
// stays read-only so that nothing is written over what the damage hides.
GLIMORA_DECLARE_EXCEPTION(ECompoundReadOnly, EFSysError)

inline QString DamagedDriveText()
{
    return QStringLiteral("The stealth drive is damaged; it is open read-only. Run a repair.");
}

// The drive's cryptography failed: the library refused, or the stored key
// parameters are out of range.
GLIMORA_DECLARE_EXCEPTION(ECryptoError, Exception)
