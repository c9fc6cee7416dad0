#include "pictures/TaskForm.h"

#include "filesys/FileSystem.h"
#include "imagekit/ImageStretch.h"
#include "filesys/MetaStore.h"
#include "pictures/QvImage.h"
#include "pictures/QvMeta.h"
#include "base/Crc32.h"
#include "base/Exceptions.h"
#include "base/Messages.h"
#include "imagekit/ResourceLimits.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace {

TTaskForm *g_instance = nullptr;

// Content is read and checksummed in blocks small enough to stay in the
// processor's cache between the two.
constexpr qint64 kReadBlock = 256 * 1024;
// A content buffer larger than this is not kept for the next load.
constexpr qsizetype kKeptBufferBytes = 32 * 1024 * 1024;

// Starts a loader thread one step above normal priority. A thread that could
// not be made is neither running nor finished.
void StartLoader(QThread &thread)
{
    thread.start(QThread::HighPriority);
    if (!thread.isRunning() && !thread.isFinished())
        throw Exception(QStringLiteral("Thread Initialization Failed"));
}

} // namespace

// ------------------------------------------------------------------ image loader

TImageLoader::TImageLoader(TTaskForm *form, const QString &path) : m_form(form)
{
    TFileSystem *registry = TFileSystem::Instance();
    if (!registry)
        throw Exception(QStringLiteral("%1 not Mounted").arg(path));
    m_item = registry->FindItem(path);
    StartLoader(*this);
}

TImageLoader::~TImageLoader() { wait(); }

std::unique_ptr<TQvImage> TImageLoader::LoadedImage()
{
    if (!m_loaded)
        throw Exception(QStringLiteral("Image not loaded yet"));
    return std::move(m_image);
}

void TImageLoader::run()
{
    try {
        auto image = std::make_unique<TQvImage>();
        image->LoadFromItem(m_item.get());
        m_image = std::move(image);
    } catch (...) {
        // A picture that cannot be loaded is delivered as none.
    }
    m_loaded = true;
    m_form->PostTaskMessage(tmImageLoaded, m_image ? 1 : 0);
}

// ------------------------------------------------------------------ metadata loader

TMetaLoader::TMetaLoader(TTaskForm *form, bool keepThumbnail, TIntf<IFSItem> item, TIntf<IQvMeta> existing,
                         TQvMetaList *list)
    : m_form(form), m_keepThumbnail(keepThumbnail), m_item(std::move(item)), m_list(list), m_meta(std::move(existing))
{
    StartLoader(*this);
}

TMetaLoader::~TMetaLoader() { wait(); }

TIntf<IQvMeta> TMetaLoader::LoadedMeta()
{
    if (!m_loaded)
        throw Exception(QStringLiteral("Meta data not loaded yet"));
    return m_meta;
}

void TMetaLoader::run()
{
    try {
        Load();
    } catch (...) {
        // Loader failures never reach the user: the requester gets what was
        // found, or nothing.
    }
    m_loaded = true;
    m_form->PostTaskMessage(tmMetaLoaded, m_meta ? 1 : 0);
}

void TMetaLoader::ReadContent(QByteArray &content)
{
    TStreamPtr stream = m_item->OpenStream(smRead);
    const qint64 size = stream->Size();
    m_contentRead = true;
    if (!ImgFileSizeAllowed(size)) {
        // No picture may be this large; its key is still the whole content's,
        // so its texts and keywords can be kept, but it is never held.
        content = QByteArray();
        m_key = MetaKeyOf(*stream);
        return;
    }
    content.resize(qsizetype(size)); // the kept buffer's room when it suffices
    quint32 crc = 0;
    qint64 got = 0;
    while (got < size) {
        const qint64 n = stream->Read(content.data() + got, std::min(kReadBlock, size - got));
        if (n <= 0)
            break;
        crc = Crc32Update(crc, content.constData() + got, n);
        got += n;
    }
    content.truncate(qsizetype(got));
    m_key = {qint32(crc), qint32(quint32(quint64(got)))};
}

bool TMetaLoader::ThumbnailNeeded(IQvMeta &meta) const
{
    const int thumbW = meta.GetThumbWidth();
    const int thumbH = meta.GetThumbHeight();
    if (thumbW == 0 && thumbH == 0)
        return true;
    int areaW = 0, areaH = 0;
    m_list->GetThumbnailArea(areaW, areaH);
    return ThumbnailSizeFor(isFit, meta.GetWidth(), meta.GetHeight(), areaW, areaH) != QSize(thumbW, thumbH);
}

void TMetaLoader::MakeThumbnail(IQvMeta &meta, QByteArray &content)
{
    if (!m_contentRead) {
        try {
            ReadContent(content);
        } catch (...) {
            // Unreadable now: the record is marked failed below rather than
            // asked for again and again.
            content.resize(0);
        }
    }
    int areaW = 0, areaH = 0;
    m_list->GetThumbnailArea(areaW, areaH);
    try {
        // Content too large to hold, or unreadable, is handed over empty: it
        // cannot be decoded, and the record remembers that.
        meta.MakeThumbnail(m_item.get(), content, areaW, areaH, isFit);
        m_outcome = TMetaOutcome::Made;
    } catch (...) {
        m_outcome = TMetaOutcome::Failed;
        return;
    }
    if (!m_keepThumbnail)
        meta.UnlockThumbnail(); // the cache file holds it now
}

void TMetaLoader::Load()
{
    TIntf<IQvMeta> meta = m_meta;
    m_meta.reset();
    if (!m_list)
        return;
    // Handed back on every way out, also when a step throws.
    struct TBuffer {
        TTaskForm *form;
        QByteArray bytes;
        ~TBuffer() { form->ReturnContentBuffer(std::move(bytes)); }
    } buffer{m_form, m_form->TakeContentBuffer()};
    QByteArray &content = buffer.bytes;
    if (!meta) {
        ReadContent(content);
        TIntf<IMetaStore> store = MetaStoreForItem(m_item.get());
        meta = m_list->Find(store.get(), m_key.Crc, m_key.Length);
        if (!meta) {
            TIntf<TQvMeta> made(new TQvMeta(store, m_key.Crc, m_key.Length));
            try {
                // The list changes only on the dispatcher's thread.
                if (!m_form->RunOnFormThread([&] { m_list->Insert(made.get()); }))
                    return;
            } catch (...) {
                return;
            }
            meta = made;
        }
    }

    if (meta->ThumbnailFailed()) {
        m_outcome = TMetaOutcome::Failed;
    } else if (ThumbnailNeeded(*meta)) {
        MakeThumbnail(*meta, content);
    } else {
        m_outcome = TMetaOutcome::Found;
        if (m_keepThumbnail) {
            bool inMemory = false;
            try {
                meta->LockThumbnail();
                inMemory = meta->HasThumbnail();
                if (!inMemory)
                    meta->UnlockThumbnail();
            } catch (...) {
                // The cache file went away or lost its thumbnail.
            }
            // Made again, so the requester is not left asking for it forever.
            if (!inMemory)
                MakeThumbnail(*meta, content);
        }
    }
    content.resize(0); // freed or kept for the next load, but no longer this picture's

    m_meta = meta;
    // Items and the views they tell change only on the dispatcher's thread.
    m_form->RunOnFormThread([&] { m_item->SetMeta(meta); });
}

// ------------------------------------------------------------------ dispatcher

struct TTaskForm::TFormCall {
    std::function<void()> fn;
    bool done = false;
    bool cancelled = false;
    std::exception_ptr error;
};

TTaskForm::TTaskForm(QObject *parent) : QObject(parent) { setObjectName(QStringLiteral("TaskForm")); }

TTaskForm::~TTaskForm()
{
    {
        std::lock_guard<std::mutex> lock(m_callMutex);
        m_destroying = true;
        if (m_call)
            m_call->cancelled = true;
    }
    m_callDone.notify_all();
    if (m_thread)
        m_thread->wait();
    m_thread.reset();
    if (g_instance == this)
        g_instance = nullptr;
}

TTaskForm *TTaskForm::Instance() { return g_instance; }

void TTaskForm::SetInstance(TTaskForm *form) { g_instance = form; }

void TTaskForm::RegisterCaller(int slot, QObject *window)
{
    if (slot < 0 || slot >= kTaskSlotCount)
        return;
    for (TImageSlot &s : m_slots)
        if (window && s.owner == window)
            s.owner = nullptr;
    m_slots[size_t(slot)].owner = window;
}

bool TTaskForm::ImagePending(int slot) const
{
    return slot >= 0 && slot < kTaskSlotCount && m_slots[size_t(slot)].pending;
}

void TTaskForm::RequestImage(const QString &path, qint32 value, TImageCallback callback, QObject *window)
{
    TImageSlot *slot = nullptr;
    for (TImageSlot &s : m_slots)
        if (window && s.owner == window)
            slot = &s;
    if (!slot)
        throw Exception(QStringLiteral("Unknown caller"));
    slot->pending = true;
    slot->request = TImageRequest{path, std::move(callback), window, value};
    PostTaskMessage(tmStartNext, 0);
}

void TTaskForm::RequestMeta(TQvMetaList *list, TIntf<IFSItem> item, bool keepThumbnail, qint32 value,
                            TMetaCallback callback, QObject *window)
{
    m_meta.list = list;
    m_meta.pending = std::move(item);
    m_meta.callback = std::move(callback);
    m_meta.window = window;
    m_meta.hasWindow = window != nullptr;
    m_meta.value = value;
    m_meta.keepThumbnail = keepThumbnail;
    PostTaskMessage(tmStartNext, 0);
}

void TTaskForm::Close() { m_closing = true; }

void TTaskForm::PostTaskMessage(int message, int result)
{
    QMetaObject::invokeMethod(this, [this, message, result] { TaskMessage(message, result); }, Qt::QueuedConnection);
}

void TTaskForm::TaskMessage(int message, int /*result*/)
{
    try {
        Dispatch(message);
    } catch (const Exception &e) {
        ShowError(QString::fromLatin1(e.ClassName()) + e.Message());
    } catch (const std::exception &e) {
        ShowError(QString::fromLatin1(ExceptionClassName(e)) + QString::fromUtf8(e.what()));
    }
}

void TTaskForm::Dispatch(int message)
{
    TImageCallback imageCallback;
    TMetaCallback metaCallback;
    QString path;
    std::unique_ptr<TQvImage> image;
    TIntf<IQvMeta> meta;
    qint32 value = 0;

    switch (message) {
    case tmStartNext:
        if (Busy())
            return;
        break;
    case tmImageLoaded: {
        // A completion that does not belong to the running loader is stale.
        if (m_running != TRunning::Image)
            return;
        m_thread->wait();
        auto *loader = dynamic_cast<TImageLoader *>(m_thread.get());
        if (loader)
            image = loader->LoadedImage();
        if (m_servedImage.window.isNull()) {
            image.reset(); // the window is gone: nobody takes the picture
        } else {
            imageCallback = std::move(m_servedImage.callback);
            path = m_servedImage.path;
            value = m_servedImage.value;
        }
        break;
    }
    case tmMetaLoaded: {
        if (m_running != TRunning::Meta)
            return;
        m_thread->wait();
        auto *loader = dynamic_cast<TMetaLoader *>(m_thread.get());
        if (loader) {
            meta = loader->LoadedMeta();
            m_lastOutcome = loader->Outcome();
        } else {
            m_lastOutcome = TMetaOutcome::NoRecord;
        }
        if (!m_servedMeta.hasWindow || !m_servedMeta.window.isNull()) {
            metaCallback = std::move(m_servedMeta.callback);
            value = m_servedMeta.value;
        }
        break;
    }
    default:
        ShowError(QStringLiteral("Unknown Task Completed"));
        // The running loader, if any, still reports in its own time.
        if (Busy())
            return;
        break;
    }

    if (message == tmImageLoaded || message == tmMetaLoaded) {
        m_thread.reset();
        m_running = TRunning::None;
        m_servedImage = TImageRequest();
        m_servedMeta = TMetaRequest();
        try {
            if (imageCallback)
                imageCallback(path, std::move(image), value);
            else if (metaCallback)
                metaCallback(meta, value);
        } catch (...) {
            // A requester's failure does not stop the pipeline.
        }
    }
    if (!m_closing)
        StartNext();
}

void TTaskForm::StartNext()
{
    if (Busy() || m_closing)
        return;
    for (TImageSlot &slot : m_slots) {
        if (!slot.pending)
            continue;
        slot.pending = false;
        TImageRequest request = std::move(slot.request);
        slot.request = TImageRequest();
        try {
            m_thread = CreateImageLoader(request.path);
        } catch (...) {
            m_thread.reset();
            if (request.callback && !request.window.isNull()) {
                try {
                    request.callback(QString(), nullptr, request.value);
                } catch (...) {
                }
            }
            PostTaskMessage(tmStartNext, 0);
            return;
        }
        m_servedImage = std::move(request);
        m_running = TRunning::Image;
        return;
    }
    if (m_meta.pending) {
        TMetaRequest request = std::move(m_meta);
        m_meta = TMetaRequest();
        try {
            m_thread = CreateMetaLoader(request.keepThumbnail, request.pending, request.list);
        } catch (...) {
            m_thread.reset();
            if (request.callback && (!request.hasWindow || !request.window.isNull())) {
                m_lastOutcome = TMetaOutcome::NoRecord;
                try {
                    request.callback(TIntf<IQvMeta>(), request.value);
                } catch (...) {
                }
            }
            PostTaskMessage(tmStartNext, 0);
            return;
        }
        request.pending.reset();
        m_servedMeta = std::move(request);
        m_running = TRunning::Meta;
    }
}

std::unique_ptr<QThread> TTaskForm::CreateImageLoader(const QString &path)
{
    return std::make_unique<TImageLoader>(this, path);
}

std::unique_ptr<QThread> TTaskForm::CreateMetaLoader(bool keepThumbnail, TIntf<IFSItem> item, TQvMetaList *list)
{
    TIntf<IQvMeta> existing = item->GetMeta();
    return std::make_unique<TMetaLoader>(this, keepThumbnail, std::move(item), std::move(existing), list);
}

QByteArray TTaskForm::TakeContentBuffer()
{
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    return std::exchange(m_contentBuffer, QByteArray());
}

void TTaskForm::ReturnContentBuffer(QByteArray buffer)
{
    buffer.resize(0);
    if (buffer.capacity() > kKeptBufferBytes)
        return;
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    m_contentBuffer = std::move(buffer);
}

bool TTaskForm::RunOnFormThread(const std::function<void()> &fn)
{
    if (QThread::currentThread() == thread()) {
        fn();
        return true;
    }
    auto call = std::make_shared<TFormCall>();
    call->fn = fn;
    {
        std::lock_guard<std::mutex> lock(m_callMutex);
        if (m_destroying)
            return false;
        m_call = call;
    }
    QMetaObject::invokeMethod(
        this,
        [this, call] {
            {
                std::lock_guard<std::mutex> lock(m_callMutex);
                if (call->cancelled)
                    return;
            }
            try {
                call->fn();
            } catch (...) {
                call->error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(m_callMutex);
                call->done = true;
                if (m_call == call)
                    m_call.reset();
            }
            m_callDone.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(m_callMutex);
    m_callDone.wait(lock, [&] { return call->done || call->cancelled; });
    if (m_call == call)
        m_call.reset();
    if (call->cancelled)
        return false;
    if (call->error)
        std::rethrow_exception(call->error);
    return true;
}
