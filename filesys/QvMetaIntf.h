#pragma once

#include "filesys/Interfaced.h"
#include "imagekit/ImageStretch.h"
#include "filesys/KeywordSet.h"

#include <QByteArray>
#include <QString>

#include <functional>

class IFSItem;
class QPainter;
class QRect;
class TStream;

// What a record tells its listeners: the thumbnail appeared or went away, or
// the texts or keywords changed.
enum TQvMetaChange { mcThumbnail = 0, mcText = 1 };

// A picture's metadata record, keyed by content (CRC-32 and length): full
// size, colour depth, pages, thumbnail, texts and keywords. Shared by every
// item that shows the same content.
class IQvMeta : public virtual IInterface {
public:
    using TChangeListener = std::function<void(int change)>;
    // Listeners are kept by key; the most recent is told first. A listener's
    // exception never keeps the others from being told.
    virtual void AddChangeListener(const void *key, TChangeListener listener) = 0;
    virtual void RemoveChangeListener(const void *key) = 0;

    // Thumbnail in memory: Lock reads it from the record's cache file when it
    // is not there and counts a use; Unlock frees it at the last use.
    virtual void LockThumbnail() = 0;
    virtual void UnlockThumbnail() = 0;
    // Forgets the thumbnail and its size, so the next loader pass makes one.
    virtual void DiscardThumbnail() = 0;
    // Decodes `content` (the item's bytes) and makes a thumbnail fitting the
    // area with isFit or isFill; leaves it locked once. Throws on failure and
    // then marks the record as failed.
    virtual void MakeThumbnail(IFSItem *item, const QByteArray &content, int areaWidth, int areaHeight,
                               TImageStretch style) = 0;
    // Stretches the thumbnail into `rect`; false when none is in memory.
    virtual bool DrawThumbnail(QPainter &painter, const QRect &rect) = 0;
    // The record for the stream's content now: this one when the key is
    // unchanged, otherwise a new record carrying this one's texts.
    virtual TIntf<IQvMeta> Rekey(TStream &content) = 0;
    // Throws "Description to long." etc. before storing anything.
    virtual void SetInfo(const TKeywordSet &keywords, const QString &description, const QString &collection,
                         const QString &collectionName) = 0;
    // Takes the texts and keywords from the record's file again, where
    // another program may have changed them; tells the listeners when they
    // did change. A record kept only in memory has nothing to read.
    virtual bool ReloadTexts() { return false; }

    virtual bool HasThumbnail() = 0;
    virtual bool ThumbnailFailed() = 0;
    virtual TKeywordSet GetKeywords() = 0;
    virtual QString GetDescription() = 0;
    virtual QString GetCollection() = 0;
    virtual QString GetCollectionName() = 0;
    virtual qint32 GetWidth() = 0;
    virtual qint32 GetHeight() = 0;
    virtual qint32 GetBitCount() = 0;
    virtual qint32 GetPageCount() = 0;
    virtual qint32 GetThumbWidth() = 0;
    virtual qint32 GetThumbHeight() = 0;
    virtual qint32 GetKeySize() = 0;
    virtual qint32 GetKeyCrc() = 0;
    // Neither failed nor in memory.
    virtual bool NeedsThumbnail() = 0;

protected:
    ~IQvMeta() override = default;
};
