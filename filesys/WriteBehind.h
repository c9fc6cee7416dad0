#pragma once

#include <QtGlobal>

class TStream;

// Copying with the writes on a helper thread: while one piece is written,
// the caller reads the next. Taking a picture out of a stealth drive reads
// and decrypts on one core and writes the disk file on the other, nearly
// halving the time. One helper serves the process; a copy that finds it busy,
// or a machine with one core, copies the plain way.
//
// Copies as TStream::CopyFrom does (the same errors, the writer's rethrown on
// the caller's thread) and returns true, or returns false having done
// nothing. `target` must allow writes from another thread.
bool CopyWithWriteBehind(TStream &source, TStream &target, qint64 count, qint64 &copied);
