#pragma once

#include "base/Exceptions.h"

// The exceptions the picture layer throws beside those of the layers below
// (file-system errors pass through unchanged).

// A failed editing operation of a picture.
GLIMORA_DECLARE_EXCEPTION(EImageError, Exception)
