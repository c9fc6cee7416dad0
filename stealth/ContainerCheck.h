#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

class TCompoundDisk;

// What `spf check` looks for in an open container.
enum class TCheckIssue {
    SharedBlock,  // a block in two chains (or in a chain and the free list)
    Cycle,        // a chain that runs in a circle
    OutsideFile,  // a link to a block outside the block count or past the file's end
    LostBlocks,   // blocks in no chain and not free (a crash leaks these)
    BadUsed,      // a block header's used count outside 0..1024
    BadSequence,  // a block's sequence number that is not its place in the chain
    SizeMismatch, // an entry's size that differs from the bytes its chain holds
    BadCount,     // a directory count that does not fit its stream, a negative size
    BadName,      // a name without its NUL within the field, with "/", or "." or ".."
    DamagedContent, // a file whose content does not match its tag (ContentCheck)
};

struct TCheckFinding {
    TCheckIssue Issue;
    qint32 Block = 0;  // the block concerned, or the first of a run
    qint32 Count = 1;  // blocks in the run (lost blocks)
    QString Path;      // inner path of the entry ("/" the root), or "free list"
    QString Text;      // one line for the user
    qint32 First = 0;  // first block of the entry's chain concerned (0: free list, lost blocks)
    qint32 HeldBy = 0; // a shared block: first block of the entry chain that held it before (0: none)
    // False for what a crash or an old name leaves and writing cannot make
    // worse: lost blocks, a size below what the blocks hold, a bad name.
    bool Damage = true;
};

// Walks every chain from the root directory down, then the free list, and
// reports what contradicts the format. Reads only. A container is sound when
// nothing is found.
std::vector<TCheckFinding> CheckContainer(TCompoundDisk &disk);

// Whether any finding makes the container unsafe to write.
bool HasDamage(const std::vector<TCheckFinding> &findings);

// The issue as a short word for listings ("shared", "cycle", ...).
QString CheckIssueName(TCheckIssue issue);
