#pragma once

#include "browser/BrowserContext.h"
#include "filesys/FSItem.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <unordered_set>

class TQvImage;
class TTaskForm;

// The browser's loader pump: keeps one background load in flight through the
// task form. The preview picture goes first; otherwise the metadata record
// (with its thumbnail kept in memory) of the first picture that needs one,
// from the top of the visible part of the list to the end, then from the top
// of the list. Every completion runs the pump again, and every pick starts at
// the list's current top, so scrolling moves the work to what is visible.
class TBrowserLoader {
public:
    explicit TBrowserLoader(IBrowserContext &context);
    ~TBrowserLoader();

    // Starts the next load when none runs.
    void Pump();
    // The list is about to show another folder: the item being loaded and
    // the items that gave no record are forgotten.
    void Forget();

    // Loads started in this browser's life, for the curious (tests, diagnostics).
    int MetaRequests() const { return m_metaRequests; }
    int ImageRequests() const { return m_imageRequests; }
    // Thumbnails decoded for the list (not found in the cache at the right size).
    int ThumbnailsMade() const { return m_thumbnailsMade; }

private:
    bool NeedsMeta(IFSItem *item) const;
    IFSItem *NextItem() const;
    void Register(TTaskForm *form);
    void ImageLoaded(const QString &path, std::unique_ptr<TQvImage> image);
    void MetaLoaded(TIntf<IQvMeta> meta);

    IBrowserContext &m_ctx;
    QPointer<TTaskForm> m_registeredWith;
    // Items whose load gave no record (an unreadable file): asking again would
    // only fail again, so the pump passes them by until the folder changes.
    std::unordered_set<IFSItem *> m_noRecord;
    std::vector<TIntf<IFSItem>> m_noRecordRefs;
    int m_metaRequests = 0;
    int m_imageRequests = 0;
    int m_thumbnailsMade = 0;
    // The item whose record is being loaded; reset when the list moves on.
    TIntf<IFSItem> m_pendingMetaItem;
};
