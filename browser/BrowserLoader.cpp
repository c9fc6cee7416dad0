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
    m_pendingMetaItem.reset();
    m_noRecord.clear();
    m_noRecordRefs.clear();
}

void TBrowserLoader::Register(TTaskForm *form)
{
    if (m_registeredWith != form) {
        form->RegisterCaller(tsBrowser, m_ctx.Window());
        m_registeredWith = form;
    }
}

bool TBrowserLoader::NeedsMeta(IFSItem *item) const
{
    try {
        if (!item || !item->GetAttributes(faImage) || m_noRecord.count(item))
            return false;
        TIntf<IQvMeta> meta = item->GetMeta();
        return !meta || meta->NeedsThumbnail();
    } catch (const std::exception &) {
        return false;
    }
}

IFSItem *TBrowserLoader::NextItem() const
{
    TQvListView *list = m_ctx.List();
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
    if (m_ctx.State().LoaderBusy || m_ctx.State().FileOpInProgress)
        return;
    // The slide show has the loader to itself while it is on screen.
    if (TfrmSlideShow *show = TfrmSlideShow::Instance(); show && show->isVisible())
        return;
    TTaskForm *form = TTaskForm::Instance();
    if (!form || form->Closing())
        return;
    try {
        if (m_ctx.State().PendingPreviewPath.isEmpty()) {
            m_pendingMetaItem.reset();
            IFSItem *item = NextItem();
            m_ctx.State().MetaLoading = false;
            if (!item)
                return;
            m_pendingMetaItem = item;
            try {
                Register(form);
                form->RequestMeta(
                    m_ctx.State().MetaList.get(), m_pendingMetaItem, true, 0,
                    // The list stays alive for as long as the load may insert into it.
                    [this, keep = m_ctx.State().MetaList](TIntf<IQvMeta> meta, qint32) { MetaLoaded(std::move(meta)); },
                    m_ctx.Window());
                ++m_metaRequests;
                m_ctx.State().MetaLoading = true;
                m_ctx.State().LoaderBusy = true;
            } catch (const std::exception &) {
                // Not asked again in this folder, so a failing request cannot loop.
                m_noRecord.insert(item);
                m_noRecordRefs.push_back(TIntf<IFSItem>(item));
                m_pendingMetaItem.reset();
                Pump();
            }
        } else {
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
                m_ctx.State().LoaderBusy = true;
            } catch (const std::exception &) {
                Pump();
            }
        }
    } catch (const std::exception &) {
    }
}

void TBrowserLoader::ImageLoaded(const QString &path, std::unique_ptr<TQvImage> image)
{
    try {
        // A picture that is no longer the one selected (the selection moved
        // on or was cleared while it loaded) is not shown.
        const QList<int> selected = m_ctx.List()->SelectedIndexes();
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
    m_ctx.State().LoaderBusy = false;
    Pump();
}

void TBrowserLoader::MetaLoaded(TIntf<IQvMeta> meta)
{
    try {
        if (TTaskForm *form = TTaskForm::Instance(); form && form->LastMetaOutcome() == TMetaOutcome::Made)
            ++m_thumbnailsMade;
        if (!m_pendingMetaItem) {
            // The list moved on meanwhile: nobody shows this thumbnail.
            if (meta)
                meta->UnlockThumbnail();
        } else if (!meta) {
            m_noRecord.insert(m_pendingMetaItem.get());
            m_noRecordRefs.push_back(m_pendingMetaItem);
        }
        m_pendingMetaItem.reset();
        m_ctx.State().LoaderBusy = false;
        m_ctx.State().MetaLoading = false;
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
