#include "browser/BrowserLoader.h"

#include "pictures/QvImage.h"
#include "pictures/QvMeta.h"
#include "pictures/TaskForm.h"
#include "services/ErrorLog.h"
#include "browser/Browser.h"
#include "browser/BrowserListCommands.h"
#include "widgets/QvListView.h"
#include "widgets/QvPreview.h"


TBrowserLoader::TBrowserLoader(TfrmBrowser &browser) : b(browser) {}

TBrowserLoader::~TBrowserLoader() = default;

void TBrowserLoader::Forget()
{
    b.PendingMetaItem.reset();
    m_noRecord.clear();
    m_noRecordRefs.clear();
}

void TBrowserLoader::Register(TTaskForm *form)
{
    if (m_registeredWith != form) {
        form->RegisterCaller(tsBrowser, &b);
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
    TQvListView *list = b.ListView1;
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
    if (b.LoaderBusy || b.FileOpInProgress)
        return;
    TTaskForm *form = TTaskForm::Instance();
    if (!form || form->Closing())
        return;
    try {
        if (b.PendingPreviewPath.isEmpty()) {
            b.PendingMetaItem.reset();
            IFSItem *item = NextItem();
            b.MetaLoading = false;
            if (!item)
                return;
            b.PendingMetaItem = item;
            try {
                Register(form);
                form->RequestMeta(
                    b.MetaList.get(), b.PendingMetaItem, true, 0,
                    // The list stays alive for as long as the load may insert into it.
                    [this, keep = b.MetaList](TIntf<IQvMeta> meta, qint32) { MetaLoaded(std::move(meta)); }, &b);
                ++m_metaRequests;
                b.MetaLoading = true;
                b.LoaderBusy = true;
            } catch (const std::exception &) {
                // Not asked again in this folder, so a failing request cannot loop.
                m_noRecord.insert(item);
                m_noRecordRefs.push_back(TIntf<IFSItem>(item));
                b.PendingMetaItem.reset();
                Pump();
            }
        } else {
            const QString path = std::exchange(b.PendingPreviewPath, QString());
            // The picture shown goes before the next is read: never two at once here.
            b.QvPreview1->ReleaseImage();
            try {
                Register(form);
                form->RequestImage(
                    path, 0,
                    [this](const QString &loaded, std::unique_ptr<TQvImage> image, qint32) {
                        ImageLoaded(loaded, std::move(image));
                    },
                    &b);
                ++m_imageRequests;
                b.LoaderBusy = true;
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
        const QList<int> selected = b.ListView1->SelectedIndexes();
        IFSItem *current = selected.size() == 1 ? b.ListView1->Item(selected.first()) : nullptr;
        const bool wanted = current && current->GetPath() == path;
        if (image) {
            if (wanted)
                b.QvPreview1->SetImage(std::move(image));
        } else if (wanted || path.isEmpty()) {
            b.QvPreview1->SetImage(nullptr);
            ShowStatus(QStringLiteral("Unable to load image"));
        }
    } catch (const std::exception &) {
    }
    b.LoaderBusy = false;
    Pump();
}

void TBrowserLoader::MetaLoaded(TIntf<IQvMeta> meta)
{
    try {
        if (TTaskForm *form = TTaskForm::Instance(); form && form->LastMetaOutcome() == TMetaOutcome::Made)
            ++m_thumbnailsMade;
        if (!b.PendingMetaItem) {
            // The list moved on meanwhile: nobody shows this thumbnail.
            if (meta)
                meta->UnlockThumbnail();
        } else if (!meta) {
            m_noRecord.insert(b.PendingMetaItem.get());
            m_noRecordRefs.push_back(b.PendingMetaItem);
        }
        b.PendingMetaItem.reset();
        b.LoaderBusy = false;
        b.MetaLoading = false;
        if (b.SortKey == 4) {
            try {
                b.ListCommands->Sort();
            } catch (const std::exception &) {
            }
        }
        Pump();
    } catch (const std::exception &e) {
        ReportException(QStringLiteral("Load Meta Notify"), e);
    }
}
