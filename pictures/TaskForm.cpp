#include "pictures/TaskForm.h"

#include "filesys/FileSystem.h"
#include "imagekit/ImageStretch.h"
#include "filesys/MetaStore.h"
#include "pictures/QvImage.h"
#include "pictures/QvMeta.h"
#include "base/Crc32.h"
#include "platform/NativeNames.h"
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

TImageLoader::TImageLoader(TTaskForm *form, const QString &path, const TImageWant &want)
    : m_form(form), m_want(want)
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
        image->LoadFromItem(m_item.get(), m_want);
        m_image = std::move(image);
    } catch (...) {
        // A picture that cannot be loaded is delivered as none.
    }
    // Read before the result is marked ready: from then on its taker owns it.
    const int produced = m_image ? 1 : 0;
    m_loaded = true;
    m_form->PostLoaderDone(this, tmImageLoaded, produced);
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
    const int produced = m_meta ? 1 : 0;
    m_loaded = true;
    m_form->PostLoaderDone(this, tmMetaLoaded, produced);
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

bool TMetaLoader::KnownKey(IMetaStore *store)
{
    // Only the shared cache's records are of disk files; a drive's are not.
    auto *manager = dynamic_cast<TMetaManager *>(store);
    if (!manager)
        return false;
    bool exact = false;
    const QByteArray native = NativeNames::Encode(m_item->GetPath(), &exact);
    m_identityTakenNs = FileIdentity::NowNs();
    if (!exact || !FileIdentity::Of(native, m_identity))
        return false;
    m_keyStore = manager;
    m_keyKnown = manager->ContentKeys().Find(m_identity, m_key);
    return m_keyKnown;
}

bool TMetaLoader::MakeThumbnail(IQvMeta &meta, QByteArray &content)
{
    if (!m_contentRead) {
        const TQvMetaKey known = m_key;
        try {
            ReadContent(content);
        } catch (...) {
            // Unreadable now: the record is marked failed below rather than
            // asked for again and again.
            content.resize(0);
        }
        if (m_keyKnown && m_contentRead && !(m_key == known)) {
            m_keyStore->ContentKeys().Forget(m_identity);
            m_keyKnown = false;
            return false;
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
        return true;
    }
    if (!m_keepThumbnail)
        meta.UnlockThumbnail(); // the cache file holds it now
    return true;
}

TIntf<IQvMeta> TMetaLoader::FindRecord(QByteArray &content, bool useKnownKey)
{
    TIntf<IMetaStore> store = MetaStoreForItem(m_item.get());
    if (!m_contentRead && !(useKnownKey && KnownKey(store.get()))) {
        ReadContent(content);
        if (m_keyStore)
            m_keyStore->ContentKeys().Remember(m_identity, m_key, m_identityTakenNs);
    }
    TIntf<IQvMeta> meta = m_list->Find(store.get(), m_key.Crc, m_key.Length);
    if (meta)
        return meta;
    TIntf<TQvMeta> made(new TQvMeta(store, m_key.Crc, m_key.Length));
    try {
        // The list changes only on the dispatcher's thread. Another loader
        // may have entered the same content meanwhile (a copy in the same
        // folder): then its record is this one's too.
        if (!m_form->RunOnFormThread([&] {
                meta = m_list->Find(store.get(), m_key.Crc, m_key.Length);
                if (!meta) {
                    m_list->Insert(made.get());
                    meta = made;
                }
            }))
            return {};
    } catch (...) {
        return {};
    }
    return meta;
}

bool TMetaLoader::WorkOnRecord(IQvMeta &meta, QByteArray &content)
{
    // One loader at a time decides about and makes a record's thumbnail; a
    // second one asking for the same record finds it made.
    struct TWork {
        TTaskForm *form;
        const IQvMeta *record;
        ~TWork() { form->EndRecordWork(record); }
    };
    m_form->BeginRecordWork(&meta);
    TWork work{m_form, &meta};
    if (meta.ThumbnailFailed()) {
        m_outcome = TMetaOutcome::Failed;
        return true;
    }
    if (ThumbnailNeeded(meta))
        return MakeThumbnail(meta, content);
    m_outcome = TMetaOutcome::Found;
    if (!m_keepThumbnail)
        return true;
    bool inMemory = false;
    try {
        meta.LockThumbnail();
        inMemory = meta.HasThumbnail();
        if (!inMemory)
            meta.UnlockThumbnail();
    } catch (...) {
        // The cache file went away or lost its thumbnail.
    }
    // Made again, so the requester is not left asking for it forever.
    return inMemory || MakeThumbnail(meta, content);
}

void TMetaLoader::Load()
{
    const TIntf<IQvMeta> given = m_meta;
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
    // Twice at most: when a key known from an earlier read no longer matches
    // the content, it is dropped and the content just read decides.
    for (int pass = 0; pass < 2; ++pass) {
        const TIntf<IQvMeta> meta = given ? given : FindRecord(content, pass == 0);
        if (!meta)
            return;
        if (!WorkOnRecord(*meta, content))
            continue;
        content.resize(0); // freed or kept for the next load, but no longer this picture's
        m_meta = meta;
        // Items and the views they tell change only on the dispatcher's thread.
        m_form->RunOnFormThread([&] { m_item->SetMeta(meta); });
        return;
    }
}

// ------------------------------------------------------------------ dispatcher

struct TTaskForm::TFormCall {
    std::function<void()> fn;
    bool done = false;
    bool cancelled = false;
    std::exception_ptr error;
};

TTaskForm::TTaskForm(QObject *parent) : QObject(parent), m_loaderCount(DefaultLoaderCount())
{
    setObjectName(QStringLiteral("TaskForm"));
}

TTaskForm::~TTaskForm()
{
    {
        std::lock_guard<std::mutex> lock(m_callMutex);
        m_destroying = true;
        for (const auto &call : m_calls)
            call->cancelled = true;
    }
    m_callDone.notify_all();
    for (TLoad &load : m_loads)
        load.thread->wait();
    m_loads.clear();
    if (g_instance == this)
        g_instance = nullptr;
}

TTaskForm *TTaskForm::Instance() { return g_instance; }

void TTaskForm::SetInstance(TTaskForm *form) { g_instance = form; }

int TTaskForm::LoaderCountFor(int cores) { return std::max(1, cores); }

int TTaskForm::DefaultLoaderCount() { return LoaderCountFor(QThread::idealThreadCount()); }

void TTaskForm::SetLoaderCount(int count)
{
    m_loaderCount = std::max(1, count);
    PostTaskMessage(tmStartNext, 0);
}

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

void TTaskForm::RequestImage(const QString &path, qint32 value, TImageCallback callback, QObject *window,
                             const TImageWant &want)
{
    TImageSlot *slot = nullptr;
    for (TImageSlot &s : m_slots)
        if (window && s.owner == window)
            slot = &s;
    if (!slot)
        throw Exception(QStringLiteral("Unknown caller"));
    slot->pending = true;
    slot->request = TImageRequest{path, want, std::move(callback), window, value};
    PostTaskMessage(tmStartNext, 0);
}

void TTaskForm::RequestMeta(TQvMetaList *list, TIntf<IFSItem> item, bool keepThumbnail, qint32 value,
                            TMetaCallback callback, QObject *window)
{
    TMetaRequest request;
    request.list = list;
    request.pending = std::move(item);
    request.callback = std::move(callback);
    request.window = window;
    request.hasWindow = window != nullptr;
    request.value = value;
    request.keepThumbnail = keepThumbnail;
    m_metaQueue.push_back(std::move(request));
    PostTaskMessage(tmStartNext, 0);
}

void TTaskForm::Close() { m_closing = true; }

void TTaskForm::PostTaskMessage(int message, int result)
{
    QMetaObject::invokeMethod(this, [this, message, result] { TaskMessage(message, result); }, Qt::QueuedConnection);
}

void TTaskForm::PostLoaderDone(QThread *loader, int message, int /*result*/)
{
    QMetaObject::invokeMethod(
        this,
        [this, loader, message] {
            try {
                Dispatch(message, loader);
            } catch (const Exception &e) {
                ShowError(QString::fromLatin1(e.ClassName()) + e.Message());
            } catch (const std::exception &e) {
                ShowError(QString::fromLatin1(ExceptionClassName(e)) + QString::fromUtf8(e.what()));
            }
        },
        Qt::QueuedConnection);
}

void TTaskForm::TaskMessage(int message, int /*result*/)
{
    try {
        Dispatch(message, nullptr);
    } catch (const Exception &e) {
        ShowError(QString::fromLatin1(e.ClassName()) + e.Message());
    } catch (const std::exception &e) {
        ShowError(QString::fromLatin1(ExceptionClassName(e)) + QString::fromUtf8(e.what()));
    }
}

void TTaskForm::Dispatch(int message, QThread *loader)
{
    TImageCallback imageCallback;
    TMetaCallback metaCallback;
    QString path;
    std::unique_ptr<TQvImage> image;
    TIntf<IQvMeta> meta;
    qint32 value = 0;

    switch (message) {
    case tmStartNext:
        break;
    case tmImageLoaded:
    case tmMetaLoaded: {
        // A completion that names no running loader of its kind is stale.
        const auto it = std::find_if(m_loads.begin(), m_loads.end(), [&](const TLoad &l) {
            return loader && l.thread.get() == loader &&
                   l.kind == (message == tmImageLoaded ? TRunning::Image : TRunning::Meta);
        });
        if (it == m_loads.end())
            return;
        TLoad load = std::move(*it);
        m_loads.erase(it);
        load.thread->wait();
        if (message == tmImageLoaded) {
            if (load.slot >= 0)
                m_slots[size_t(load.slot)].running = false;
            if (auto *l = dynamic_cast<TImageLoader *>(load.thread.get()))
                image = l->LoadedImage();
            if (load.image.window.isNull()) {
                image.reset(); // the window is gone: nobody takes the picture
            } else {
                imageCallback = std::move(load.image.callback);
                path = load.image.path;
                value = load.image.value;
            }
        } else {
            if (auto *l = dynamic_cast<TMetaLoader *>(load.thread.get())) {
                meta = l->LoadedMeta();
                m_lastOutcome = l->Outcome();
            } else {
                m_lastOutcome = TMetaOutcome::NoRecord;
            }
            if (!load.meta.hasWindow || !load.meta.window.isNull()) {
                metaCallback = std::move(load.meta.callback);
                value = load.meta.value;
            }
        }
        load.thread.reset();
        try {
            if (imageCallback)
                imageCallback(path, std::move(image), value);
            else if (metaCallback)
                metaCallback(meta, value);
        } catch (...) {
            // A requester's failure does not stop the pipeline.
        }
        break;
    }
    default:
        ShowError(QStringLiteral("Unknown Task Completed"));
        // The running loaders still report in their own time.
        break;
    }
    if (!m_closing)
        StartNext();
}

void TTaskForm::StartNext()
{
    while (!m_closing && int(m_loads.size()) < m_loaderCount) {
        bool started = false;
        for (int slot = 0; slot < kTaskSlotCount && !started; ++slot)
            if (m_slots[size_t(slot)].pending && !m_slots[size_t(slot)].running)
                started = StartImage(slot);
        if (started)
            continue;
        if (m_metaQueue.empty())
            return;
        StartMeta();
    }
}

// Starts the waiting request of `slot`; false when it could not be started
// (its requester has been called back with nothing).
bool TTaskForm::StartImage(int slot)
{
    TImageSlot &s = m_slots[size_t(slot)];
    s.pending = false;
    TImageRequest request = std::exchange(s.request, TImageRequest());
    TLoad load;
    try {
        load.thread = CreateImageLoader(request.path, request.want);
    } catch (...) {
        if (request.callback && !request.window.isNull()) {
            try {
                request.callback(QString(), nullptr, request.value);
            } catch (...) {
            }
        }
        return false;
    }
    load.kind = TRunning::Image;
    load.slot = slot;
    load.image = std::move(request);
    s.running = true;
    m_loads.push_back(std::move(load));
    return true;
}

void TTaskForm::StartMeta()
{
    TMetaRequest request = std::move(m_metaQueue.front());
    m_metaQueue.pop_front();
    TLoad load;
    try {
        load.thread = CreateMetaLoader(request.keepThumbnail, request.pending, request.list);
    } catch (...) {
        if (request.callback && (!request.hasWindow || !request.window.isNull())) {
            m_lastOutcome = TMetaOutcome::NoRecord;
            try {
                request.callback(TIntf<IQvMeta>(), request.value);
            } catch (...) {
            }
        }
        return;
    }
    request.pending.reset();
    load.kind = TRunning::Meta;
    load.meta = std::move(request);
    m_loads.push_back(std::move(load));
}

std::unique_ptr<QThread> TTaskForm::CreateImageLoader(const QString &path, const TImageWant &want)
{
    return std::make_unique<TImageLoader>(this, path, want);
}

std::unique_ptr<QThread> TTaskForm::CreateMetaLoader(bool keepThumbnail, TIntf<IFSItem> item, TQvMetaList *list)
{
    TIntf<IQvMeta> existing = item->GetMeta();
    return std::make_unique<TMetaLoader>(this, keepThumbnail, std::move(item), std::move(existing), list);
}

QByteArray TTaskForm::TakeContentBuffer()
{
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    if (m_contentBuffers.empty())
        return QByteArray();
    QByteArray buffer = std::move(m_contentBuffers.back());
    m_contentBuffers.pop_back();
    return buffer;
}

void TTaskForm::ReturnContentBuffer(QByteArray buffer)
{
    buffer.resize(0);
    if (buffer.capacity() > kKeptBufferBytes || buffer.capacity() == 0)
        return;
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    if (int(m_contentBuffers.size()) < m_loaderCount)
        m_contentBuffers.push_back(std::move(buffer));
}

void TTaskForm::BeginRecordWork(const IQvMeta *record)
{
    std::unique_lock<std::mutex> lock(m_workMutex);
    auto busy = [&] {
        return std::find(m_recordsInWork.begin(), m_recordsInWork.end(), record) != m_recordsInWork.end();
    };
    if (busy()) {
        ++m_recordWaits;
        m_workDone.wait(lock, [&] { return !busy(); });
    }
    m_recordsInWork.push_back(record);
}

void TTaskForm::EndRecordWork(const IQvMeta *record)
{
    {
        std::lock_guard<std::mutex> lock(m_workMutex);
        const auto it = std::find(m_recordsInWork.begin(), m_recordsInWork.end(), record);
        if (it != m_recordsInWork.end())
            m_recordsInWork.erase(it);
    }
    m_workDone.notify_all();
}

int TTaskForm::WaitingFormCalls()
{
    std::lock_guard<std::mutex> lock(m_callMutex);
    return int(m_calls.size());
}

bool TTaskForm::RunOnFormThread(const std::function<void()> &fn)
{
    if (QThread::currentThread() == thread()) {
        fn();
        return true;
    }
    auto call = std::make_shared<TFormCall>();
    call->fn = fn;
    auto forget = [this, &call] {
        const auto it = std::find(m_calls.begin(), m_calls.end(), call);
        if (it != m_calls.end())
            m_calls.erase(it);
    };
    {
        std::lock_guard<std::mutex> lock(m_callMutex);
        if (m_destroying)
            return false;
        m_calls.push_back(call);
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
            }
            m_callDone.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(m_callMutex);
    m_callDone.wait(lock, [&] { return call->done || call->cancelled; });
    forget();
    if (call->cancelled)
        return false;
    if (call->error)
        std::rethrow_exception(call->error);
    return true;
}
