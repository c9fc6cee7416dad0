#pragma once

#include "filesys/FSItem.h"
#include "pictures/ImageWant.h"
#include "pictures/MetaManager.h"
#include "pictures/QvMeta.h"
#include "platform/FileIdentity.h"
#include "filesys/QvMetaIntf.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TQvImage;
class TTaskForm;

// The image request slots, served in this order.
enum TTaskSlot : int { tsSlideShow = 0, tsUnused = 1, tsBrowser = 2 };
constexpr int kTaskSlotCount = 3;

// What a finished loader posts to the dispatcher (the first argument of
// TTaskForm::TaskMessage).
enum TTaskMessage : int { tmStartNext = 0, tmImageLoaded = 1, tmMetaLoaded = 2 };

// How a metadata load ended, for those who count (the tool's thumbs command).
enum class TMetaOutcome {
    NoRecord, // no record could be found or made
    Made,     // a thumbnail was decoded now
    Found,    // the record had a thumbnail of the right size
    Failed,   // making the thumbnail failed, now or earlier in this run
};

// Decodes one picture into a new TQvImage on its own thread.
class TImageLoader : public QThread {
    Q_OBJECT
public:
    // Resolves `path` through the file-system registry (its error goes to the
    // caller) and starts at once, one step above normal priority. Raises
    // "Thread Initialization Failed" when no thread can be made. The
    // picture is read no larger than `want` needs.
    TImageLoader(TTaskForm *form, const QString &path, const TImageWant &want = {});
    ~TImageLoader() override;

    // The picture, or none when it could not be loaded; ownership passes to
    // the caller. Raises "Image not loaded yet" before the thread finished.
    std::unique_ptr<TQvImage> LoadedImage();

protected:
    void run() override;

private:
    TTaskForm *m_form;
    TIntf<IFSItem> m_item;
    TImageWant m_want;
    std::unique_ptr<TQvImage> m_image;
    std::atomic<bool> m_loaded{false};
};

// Finds or makes the metadata record of one item and, when needed, its
// thumbnail, on its own thread. Records are inserted into the list and
// attached to the item on the dispatcher's thread.
class TMetaLoader : public QThread {
    Q_OBJECT
public:
    // `existing` is the item's record when it has one (read on the
    // dispatcher's thread, where items live). Starts at once; raises "Thread
    // Initialization Failed" when no thread can be made.
    TMetaLoader(TTaskForm *form, bool keepThumbnail, TIntf<IFSItem> item, TIntf<IQvMeta> existing,
                TQvMetaList *list);
    ~TMetaLoader() override;

    // The record, or none. Raises "Meta data not loaded yet" before the
    // thread finished.
    TIntf<IQvMeta> LoadedMeta();
    TMetaOutcome Outcome() const { return m_outcome; }

protected:
    void run() override;

private:
    void Load();
    // Reads the item's whole content once, computing its key on the way.
    // Content larger than a picture may be is only checksummed.
    void ReadContent(QByteArray &content);
    // The key of a disk file read before and unchanged since, without
    // reading it; false when it must be read.
    bool KnownKey(IMetaStore *store);
    // The item's record in the list, entered when new; none when the list
    // could not take it.
    TIntf<IQvMeta> FindRecord(QByteArray &content, bool useKnownKey);
    // Finds or makes the record's thumbnail; false as MakeThumbnail.
    bool WorkOnRecord(IQvMeta &meta, QByteArray &content);
    bool ThumbnailNeeded(IQvMeta &meta) const;
    // False when the content read does not match the known key it was
    // found by: the record is another content's and the load starts over.
    bool MakeThumbnail(IQvMeta &meta, QByteArray &content);

    TTaskForm *m_form;
    bool m_keepThumbnail;
    TIntf<IFSItem> m_item;
    TQvMetaList *m_list;
    TQvMetaKey m_key;
    bool m_contentRead = false;
    // The shared cache's knowledge of content keys, for disk files.
    TIntf<TMetaManager> m_keyStore;
    TFileIdentity m_identity;
    qint64 m_identityTakenNs = 0;
    bool m_keyKnown = false;
    TIntf<IQvMeta> m_meta;
    TMetaOutcome m_outcome = TMetaOutcome::NoRecord;
    std::atomic<bool> m_loaded{false};
};

// The dispatcher of background loads: a pool of loader threads, as many as
// the machine has cores unless told otherwise. Three image request slots
// (slide show, unused, browser) and a queue of metadata requests wait for a
// free loader; image slots go first, in slot order, then metadata requests in
// the order they were made. A slot serves one picture at a time, and a new
// request in a slot that is already waiting replaces it, so only the latest
// picture a window asked for is loaded. Completions come back as queued calls
// and are handled on the dispatcher's thread (the user-interface thread),
// which calls the requester back and starts the next request. Two loaders
// never make the same record at once: the second waits for the first and then
// finds the record made.
//
// Windows are known by the object that asks: a window registers for its slot,
// and a request from an object in no slot raises "Unknown caller". A window
// that is gone when its picture arrives gets no callback (the picture is
// freed).
class TTaskForm : public QObject {
    Q_OBJECT
public:
    // The image (owned by the callee from now on), or none when loading
    // failed; none and an empty path when the request could not be started.
    // The path is the one of the picture delivered.
    using TImageCallback = std::function<void(const QString &path, std::unique_ptr<TQvImage> image, qint32 value)>;
    using TMetaCallback = std::function<void(TIntf<IQvMeta> meta, qint32 value)>;

    explicit TTaskForm(QObject *parent = nullptr);
    // Waits for the running loaders, which cannot then reach this thread any
    // more; their results are dropped.
    ~TTaskForm() override;

    // The process-wide dispatcher made at start-up; none before and after.
    static TTaskForm *Instance();
    static void SetInstance(TTaskForm *form);

    // Loaders for a machine with `cores` processors: one each, at least one.
    static int LoaderCountFor(int cores);
    // This machine's (QThread::idealThreadCount).
    static int DefaultLoaderCount();
    // At most this many loaders run at once (at least 1); loads already
    // running go on when it shrinks.
    void SetLoaderCount(int count);
    int LoaderCount() const { return m_loaderCount; }

    // Makes `window` the requester of image slot `slot` (another window
    // registered for it is forgotten).
    void RegisterCaller(int slot, QObject *window);

    // Raises "Unknown caller" when `window` is registered for no slot. The
    // picture is read no larger than `want` needs (whole by default).
    void RequestImage(const QString &path, qint32 value, TImageCallback callback, QObject *window,
                      const TImageWant &want = {});
    // Queued behind the metadata requests already waiting. `window` may be
    // none: then the callback is always made.
    void RequestMeta(TQvMetaList *list, TIntf<IFSItem> item, bool keepThumbnail, qint32 value,
                     TMetaCallback callback, QObject *window);

    // Program shut-down: the running loaders still complete and call back,
    // but nothing new starts.
    void Close();
    bool Closing() const { return m_closing; }
    bool Busy() const { return !m_loads.empty(); }
    // Loaders running now.
    int RunningLoads() const { return int(m_loads.size()); }
    // Whether an image request waits in the slot / a metadata request waits.
    bool ImagePending(int slot) const;
    bool MetaPending() const { return !m_metaQueue.empty(); }
    // How the metadata load being reported ended; valid in the callback.
    TMetaOutcome LastMetaOutcome() const { return m_lastOutcome; }

    // Handles a start request or an unknown message, as posted by
    // PostTaskMessage. A completion that names no running loader is stale
    // and changes nothing. `result` is informative only.
    void TaskMessage(int message, int result);
    // Thread-safe: queues TaskMessage(message, result) for this thread.
    void PostTaskMessage(int message, int result);
    // Thread-safe, for loaders: queues the completion of `loader`.
    void PostLoaderDone(QThread *loader, int message, int result);

    // For loaders: runs `fn` on this object's thread and waits for it. False
    // (and `fn` not run) when the dispatcher is being destroyed, so a loader
    // never waits on a thread that waits for it.
    bool RunOnFormThread(const std::function<void()> &fn);
    // Loaders waiting in RunOnFormThread now (tests watch it). Thread-safe.
    int WaitingFormCalls();

    // For the metadata loader: content buffers kept between loads, so a
    // folder of pictures does not map and fault in fresh memory for each.
    // One per loader at most; none holds a picture's bytes between loads.
    QByteArray TakeContentBuffer();
    void ReturnContentBuffer(QByteArray buffer);

    // For the metadata loader: marks `record` as being worked on, first
    // waiting while another loader works on it. Thread-safe.
    void BeginRecordWork(const IQvMeta *record);
    void EndRecordWork(const IQvMeta *record);
    // How often a loader had to wait for another one's work on the same
    // record (tests watch it).
    int RecordWaits() const { return m_recordWaits; }

protected:
    // Loader factories; tests make them fail. A loader reports its end with
    // PostLoaderDone.
    virtual std::unique_ptr<QThread> CreateImageLoader(const QString &path, const TImageWant &want);
    virtual std::unique_ptr<QThread> CreateMetaLoader(bool keepThumbnail, TIntf<IFSItem> item, TQvMetaList *list);

private:
    struct TImageRequest {
        QString path;
        TImageWant want;
        TImageCallback callback;
        QPointer<QObject> window;
        qint32 value = 0;
    };
    struct TImageSlot {
        QPointer<QObject> owner;
        bool pending = false;
        bool running = false;
        TImageRequest request;
    };
    struct TMetaRequest {
        TQvMetaList *list = nullptr;
        TIntf<IFSItem> pending;
        TMetaCallback callback;
        QPointer<QObject> window;
        bool hasWindow = false;
        qint32 value = 0;
        bool keepThumbnail = false;
    };
    enum class TRunning { Image, Meta };
    // A running loader and the request it serves; its callback gets the result.
    struct TLoad {
        std::unique_ptr<QThread> thread;
        TRunning kind = TRunning::Image;
        int slot = -1;
        TImageRequest image;
        TMetaRequest meta;
    };

    void Dispatch(int message, QThread *loader);
    void StartNext();
    bool StartImage(int slot);
    void StartMeta();

    // Synchronous calls from the loader threads.
    struct TFormCall;
    std::mutex m_callMutex;
    std::condition_variable m_callDone;
    std::vector<std::shared_ptr<TFormCall>> m_calls;
    bool m_destroying = false;

    std::mutex m_bufferMutex;
    std::vector<QByteArray> m_contentBuffers;

    std::mutex m_workMutex;
    std::condition_variable m_workDone;
    std::vector<const IQvMeta *> m_recordsInWork;
    std::atomic<int> m_recordWaits{0};

    bool m_closing = false;
    int m_loaderCount = 1;
    std::array<TImageSlot, kTaskSlotCount> m_slots;
    std::deque<TMetaRequest> m_metaQueue;
    std::vector<TLoad> m_loads;
    TMetaOutcome m_lastOutcome = TMetaOutcome::NoRecord;
};
