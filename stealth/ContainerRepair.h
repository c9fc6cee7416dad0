#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

class TCompoundDisk;

struct TRepairReport {
    QStringList Dropped;  // inner paths of the entries dropped, in the order met
    qint32 FreeBlocks = 0; // blocks on the free list afterwards
};

// Repairs an open container (`spf repair`): every entry whose chain is
// broken (a bad link, a loop, a block shared with another entry, a bad used
// count, a chain shorter than its size, a directory that cannot be read) is
// named through `dropping` and then dropped from its folder; wrong sequence
// numbers and sizes behind their blocks are mended; every block no chain
// reaches afterwards goes on a new free list. Intact entries and their bytes
// stay as they were.
//
// The order keeps a kill harmless: the header first forgets the old free
// list (its blocks are then lost, never handed out), then entries are dropped
// (their blocks become lost too), and only when the walk finds no damage do
// the lost blocks get linked and the header name the new list, last.
// ECompoundFormatError, with nothing written, when the root folder itself is
// damaged.
TRepairReport RepairContainer(TCompoundDisk &disk, const std::function<void(const QString &path)> &dropping);
