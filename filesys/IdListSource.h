#pragma once

#include "filesys/Interfaced.h"

#include <QByteArrayView>
#include <QString>

class IMetaStore;

// Kinds of display name a naming source gives for an identifier.
enum : int {
    kIdNameFullPath = 0, // the whole path of the item
    kIdNameInFolder = 1, // the item's name inside its folder
};

// The naming and comparison service of one file system. Every file system
// object implements it; an identifier list (TIdList) asks it for names and
// for the order of its items.
//
// Identifiers are passed as bounded byte views in the identifier-list layout
// (16-bit little-endian element lengths, ended by a 16-bit zero). They may come
// from container files, so an implementation walks them with the bounded
// helpers of TIdList (TIdList::FirstElementOf, TIdList::ElementsOf) and never
// reads past the view.
class IIdListSource : public virtual IInterface {
public:
    // Name of the identifier relative to parentFolder: kIdNameInFolder gives
    // the name inside its folder, kIdNameFullPath the full path. Empty when
    // the identifier cannot be named.
    virtual QString GetDisplayName(const TIntf<IInterface> &parentFolder, QByteArrayView id,
                                   int kind) = 0;
    // Name of the file system (empty for the disk, the drive name for a
    // stealth drive).
    virtual QString GetRootName() = 0;
    // Order of two identifiers relative to the same folder: below 0, 0 (the
    // same item) or above 0.
    virtual int Compare(const TIntf<IInterface> &parentFolder, QByteArrayView id1,
                        QByteArrayView id2) = 0;
    // True when `id` names the same item as the first element of `idList`;
    // the rest of `idList` does not take part.
    virtual bool IsEqual(const TIntf<IInterface> &parentFolder, QByteArrayView id,
                         QByteArrayView idList) = 0;
    // Where the metadata records of this file system's pictures are kept:
    // the shared cache unless the file system keeps its own (a stealth drive
    // keeps them inside itself). Any thread.
    virtual TIntf<IMetaStore> GetMetaStore();

protected:
    ~IIdListSource() override = default;
};
