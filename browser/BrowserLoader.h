#pragma once

#include "browser/BrowserContext.h"
#include "filesys/FSItem.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <unordered_set>
#include <vector>

class TQvImage;
class TTaskForm;

// The browser's loader pump: keeps every loader of the task form busy, but
// never more requests in flight than it has loaders. The preview picture goes
// first (the task form serves picture slots before records); then the
// metadata records (with their thumbnails kept in memory) of the pictures
// that need one and are not loading yet, from the top of the visible part of
// the list to the end, then from the top of the list. Every completion runs
// the pump again, and every pick starts at the list's current top, so
// scrolling moves the work to what is visible.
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
    // Metadata requests asked and not yet answered.
    int MetaInFlight() const { return int(m_metaInFlight.size()); }
    bool ImageInFlight() const { return m_imageInFlight; }
    // Thumbnails decoded for the list (not found in the cache at the right size).
    int ThumbnailsMade() const { return m_thumbnailsMade; }

private:
    bool NeedsMeta(IFSItem *item) const;
    IFSItem *NextItem() const;
    void Register(TTaskForm *form);
    void ImageLoaded(const QString &path, std::unique_ptr<TQvImage> image);
    void MetaLoaded(IFSItem *item, int generation, TIntf<IQvMeta> meta);
    bool Loading(IFSItem *item) const;
    void UpdateState();

    IBrowserContext &m_ctx;
    QPointer<TTaskForm> m_registeredWith;
    // Items whose load gave no record (an unreadable file): asking again would
    // only fail again, so the pump passes them by until the folder changes.
    std::unordered_set<IFSItem *> m_noRecord;
    std::vector<TIntf<IFSItem>> m_noRecordRefs;
    int m_metaRequests = 0;
    int m_imageRequests = 0;
    int m_thumbnailsMade = 0;
    // The items whose records are being loaded, with the folder generation
    // they were asked in; Forget starts a new generation, whose loads ignore
    // the older ones' results.
    struct TInFlight {
        TIntf<IFSItem> item;
        int generation;
    };
    std::vector<TInFlight> m_metaInFlight;
    int m_generation = 0;
    bool m_imageInFlight = false;
};
