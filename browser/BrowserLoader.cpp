/*
 * Runs the browser's background loading through the task form. Pump first requests the pending
 * preview picture, then metadata records for list items that need one, until the requests in
 * flight reach the form's loader count. Each completion callback, ImageLoaded or MetaLoaded, frees
 * its slot and pumps again. A generation counter, bumped by Forget when the folder changes, lets
 * late record results from an older folder be recognised and dropped. Items whose load gave no
 * record are remembered and skipped until the next Forget. UpdateState copies the in-flight counts
 * into the shared browser state flags after each change.
 */
#include "browser/BrowserLoader.h"

#include "viewing/SlideShow.h"

#include "pictures/QvImage.h"
#include "pictures/QvMeta.h"
#include "pictures/TaskForm.h"
#include "services/ErrorLog.h"
#include "widgets/QvListView.h"
#include "widgets/QvPreview.h"


TBrowserLoader::TBrowserLoader(IBrowserContext &context) : m_ctx(context) {}

TBrowserLoader::~TBrowserLoader() = default;

void TBrowserLoader::Forget()
{
    // Bumping the generation makes MetaLoaded treat every request still in flight as stale. The
    // in-flight list itself is kept, so the count of running loads stays right until each one
    // answers.
    ++m_generation;
    // m_noRecordRefs is filled alongside m_noRecord, one reference for each pointer, so the two
    // are always cleared together.
    m_noRecord.clear();
    m_noRecordRefs.clear();
}

void TBrowserLoader::Register(TTaskForm *form)
{
    // The window is registered with a form only once. QPointer goes null when the old form is
    // destroyed, so a new form instance is registered again.
    if (m_registeredWith != form) {
        form->RegisterCaller(tsBrowser, m_ctx.Window());
        m_registeredWith = form;
    }
}

bool TBrowserLoader::Loading(IFSItem *item) const
{
    for (const TInFlight &f : m_metaInFlight)
        if (f.item.get() == item)
            return true;
    return false;
}

void TBrowserLoader::UpdateState()
{
    // LoaderBusy covers both kinds of load, while MetaLoading covers only records. EnableImageMenu
    // reads MetaLoading to hold back group keywording.
    m_ctx.State().LoaderBusy = m_imageInFlight || !m_metaInFlight.empty();
    m_ctx.State().MetaLoading = !m_metaInFlight.empty();
}

bool TBrowserLoader::NeedsMeta(IFSItem *item) const
{
    try {
        // Only pictures qualify. Items already refused or already in flight are skipped, so the
        // same item is never requested twice at once.
        if (!item || !item->GetAttributes(faImage) || m_noRecord.count(item) || Loading(item))
            return false;
        TIntf<IQvMeta> meta = item->GetMeta();
        // A missing record and a record that still needs its thumbnail both count as needing a
        // load. Any exception counts as not needed.
        return !meta || meta->NeedsThumbnail();
    } catch (const std::exception &) {
        return false;
    }
}

IFSItem *TBrowserLoader::NextItem() const
{
    TQvListView *list = m_ctx.List();
    // Searches from the list's top index to the end, then wraps to the items above it. With top 40
    // and 100 items, indexes 40…99 are tried before 0…39. A negative top gives nothing.
    const int top = list->TopIndex();
    if (top < 0)
        return nullptr;
    const int n = list->Count();
    for (int i = top; i < n; ++i)
        if (NeedsMeta(list->Item(i)))
            return list->Item(i);
    for (int i = 0; i < top && i < n; ++i)
        if (NeedsMeta(list->Item(i)))
            return list->Item(i);
    return nullptr;
}

void TBrowserLoader::Pump()
{
    // Marked busy while nothing of ours runs: someone holds the pump.
    if (m_ctx.State().LoaderBusy && !m_imageInFlight && m_metaInFlight.empty())
        return;
    if (m_ctx.State().FileOpInProgress)
        return;
    // The slide show has the loader to itself while it is on screen.
    if (TfrmSlideShow *show = TfrmSlideShow::Instance(); show && show->isVisible())
        return;
    TTaskForm *form = TTaskForm::Instance();
    if (!form || form->Closing())
        return;
    try {
        // The preview is only requested when no picture is already loading. std::exchange takes
        // the path and empties the pending slot in one step, so a later selection can queue a new
        // one.
        if (!m_ctx.State().PendingPreviewPath.isEmpty() && !m_imageInFlight) {
            const QString path = std::exchange(m_ctx.State().PendingPreviewPath, QString());
            // The picture shown goes before the next is read: never two at once here.
            m_ctx.PreviewControl()->ReleaseImage();
            try {
                Register(form);
                form->RequestImage(
                    path, 0,
                    [this](const QString &loaded, std::unique_ptr<TQvImage> image, qint32) {
                        ImageLoaded(loaded, std::move(image));
                    },
                    m_ctx.Window());
                ++m_imageRequests;
                m_imageInFlight = true;
            } catch (const std::exception &) {
            }
        }
        // One request per loader: the rest waits here, where scrolling can
        // still change what comes next.
        while (int(m_metaInFlight.size()) + (m_imageInFlight ? 1 : 0) < form->LoaderCount()) {
            // NextItem skips items already in flight, so each pass of the loop picks a different
            // item. Null means nothing is left, which ends the loop.
            IFSItem *item = NextItem();
            if (!item)
                break;
            TIntf<IFSItem> ref(item);
            // The generation is captured with the request so MetaLoaded can tell whether the
            // folder changed before the answer arrived.
            const int generation = m_generation;
            try {
                Register(form);
                form->RequestMeta(
                    m_ctx.State().MetaList.get(), ref, true, 0,
                    // The list stays alive for as long as the load may insert into it.
                    [this, item, generation, keep = m_ctx.State().MetaList](TIntf<IQvMeta> meta, qint32) {
                        MetaLoaded(item, generation, std::move(meta));
                    },
                    m_ctx.Window());
                ++m_metaRequests;
                m_metaInFlight.push_back({ref, generation});
            } catch (const std::exception &) {
                // Not asked again in this folder, so a failing request cannot loop.
                m_noRecord.insert(item);
                m_noRecordRefs.push_back(ref);
            }
        }
    } catch (const std::exception &) {
    }
    // Runs even when a request threw, so the state flags match the in-flight counts.
    UpdateState();
}

void TBrowserLoader::ImageLoaded(const QString &path, std::unique_ptr<TQvImage> image)
{
    try {
        // A picture that is no longer the one selected (the selection moved
        // on or was cleared while it loaded) is not shown.
        const QList<int> selected = m_ctx.List()->SelectedIndexes();
        // Only an exact single selection can want the picture. Two or zero selected items leave
        // current null.
        IFSItem *current = selected.size() == 1 ? m_ctx.List()->Item(selected.first()) : nullptr;
        const bool wanted = current && current->GetPath() == path;
        if (image) {
            if (wanted)
                m_ctx.PreviewControl()->SetImage(std::move(image));
        } else if (wanted || path.isEmpty()) {
            m_ctx.PreviewControl()->SetImage(nullptr);
            ShowStatus(QStringLiteral("Unable to load image"));
        }
    } catch (const std::exception &) {
    }
    // The slot is freed even when showing the picture failed, and the pump then starts the next
    // queued load.
    m_imageInFlight = false;
    UpdateState();
    Pump();
}

void TBrowserLoader::MetaLoaded(IFSItem *item, int generation, TIntf<IQvMeta> meta)
{
    try {
        if (TTaskForm *form = TTaskForm::Instance(); form && form->LastMetaOutcome() == TMetaOutcome::Made)
            ++m_thumbnailsMade;
        TIntf<IFSItem> ref;
        // Matching both item and generation picks the right entry when the same item was asked for
        // again after a folder change.
        for (auto it = m_metaInFlight.begin(); it != m_metaInFlight.end(); ++it) {
            if (it->item.get() == item && it->generation == generation) {
                ref = it->item;
                m_metaInFlight.erase(it);
                break;
            }
        }
        if (generation != m_generation) {
            // The list moved on meanwhile: nobody shows this thumbnail.
            if (meta)
                meta->UnlockThumbnail();
        } else if (!meta && ref) {
            // Only an empty result from the current generation is remembered as unreadable. When
            // no matching entry was found, ref stays null and nothing is recorded.
            m_noRecord.insert(item);
            m_noRecordRefs.push_back(ref);
        }
        UpdateState();
        // With sort key 4 the list is sorted again after every record. A failing sort is swallowed
        // so that the pump below still runs.
        if (m_ctx.State().SortKey == 4) {
            try {
                m_ctx.SortList();
            } catch (const std::exception &) {
            }
        }
        Pump();
    } catch (const std::exception &e) {
        ReportException(QStringLiteral("Load Meta Notify"), e);
    }
}
