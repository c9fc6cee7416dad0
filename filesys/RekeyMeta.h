#pragma once

#include "filesys/FSItem.h"

// Moves `item`'s record (description, keywords) to its new `content`, read
// from the start, when a save of ours changed the content. Never throws: a
// record that cannot follow is dropped and made anew the next time the
// picture is looked at. Interface calls only, so the container code can use
// it without the rest of the item layer.
inline void RekeyItemMeta(IFSItem &item, TStream &content) noexcept
{
    try {
        // Records are keyed by content: the texts and keywords follow the
        // new content to its record, which the record finds by reading the
        // content from the start.
        if (TIntf<IQvMeta> meta = item.GetMeta())
            item.SetMeta(meta->Rekey(content));
    } catch (...) {
        // The content is saved; the old record no longer describes it.
        try {
            item.SetMeta(nullptr);
        } catch (...) {
        }
    }
}
