#pragma once

#include "stealth/ContainerCheck.h"

#include <vector>

class TCFileSystem;

// Reads every file of an open drive that has a content tag and reports each
// whose content does not match it (TCheckIssue::DamagedContent, "<path> is
// damaged."). Files without a tag and files on chains the structure check
// found damaged are left to that check. Reads only.
std::vector<TCheckFinding> CheckContents(TCFileSystem &fs);
