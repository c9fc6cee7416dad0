#pragma once

#include "filesys/FSItem.h"
#include "pictures/QvMeta.h"
#include "filesys/QvMetaIntf.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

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
    // "Thread Initialization Failed" when no thread can be made.
    TImageLoader(TTaskForm *form, const QString &path);
    ~TImageLoader() override;

    // The picture, or none when it could not be loaded; ownership passes to
    // the caller. Raises "Image not loaded yet" before the thread finished.
    std::unique_ptr<TQvImage> LoadedImage();

protected:
    void run() override;

private:
    TTaskForm *m_form;
    TIntf<IFSItem> m_item;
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
    bool ThumbnailNeeded(IQvMeta &meta) const;
    void MakeThumbnail(IQvMeta &meta, QByteArray &content);

    TTaskForm *m_form;
    bool m_keepThumbnail;
    TIntf<IFSItem> m_item;
    TQvMetaList *m_list;
    TQvMetaKey m_key;
    bool m_contentRead = false;
    TIntf<IQvMeta> m_meta;
    TMetaOutcome m_outcome = TMetaOutcome::NoRecord;
    std::atomic<bool> m_loaded{false};
};

// The single dispatcher of background loads: at most one loader thread runs
// at a time. Three image request slots (slide show, unused, browser) and one
// metadata request wait while it is busy; a new request in a slot that is
// already waiting replaces it, so only the latest picture a window asked for
// is loaded. Completions come back as queued calls and are handled on the
// dispatcher's thread (the user-interface thread), which calls the requester
// back and starts the next request.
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
    // Waits for the running loader, which cannot then reach this thread any
    // more; its result is dropped.
    ~TTaskForm() override;

    // The process-wide dispatcher made at start-up; none before and after.
    static TTaskForm *Instance();
    static void SetInstance(TTaskForm *form);

    // Makes `window` the requester of image slot `slot` (another window
    // registered for it is forgotten).
    void RegisterCaller(int slot, QObject *window);

    // Raises "Unknown caller" when `window` is registered for no slot.
    void RequestImage(const QString &path, qint32 value, TImageCallback callback, QObject *window);
    // `window` may be none: then the callback is always made.
    void RequestMeta(TQvMetaList *list, TIntf<IFSItem> item, bool keepThumbnail, qint32 value,
                     TMetaCallback callback, QObject *window);

    // Program shut-down: the running loader still completes and calls back,
    // but nothing new starts.
    void Close();
    bool Closing() const { return m_closing; }
    bool Busy() const { return m_running != TRunning::None; }
    // Whether an image request waits in the slot / a metadata request waits.
    bool ImagePending(int slot) const;
    bool MetaPending() const { return bool(m_meta.pending); }
    // How the metadata load being reported ended; valid in the callback.
    TMetaOutcome LastMetaOutcome() const { return m_lastOutcome; }

    // Handles a loader's completion or a start request, as posted by
    // PostTaskMessage. `result` is 1 when the loader produced something
    // (informative only).
    void TaskMessage(int message, int result);
    // Thread-safe: queues TaskMessage(message, result) for this thread.
    void PostTaskMessage(int message, int result);

    // For loaders: runs `fn` on this object's thread and waits for it. False
    // (and `fn` not run) when the dispatcher is being destroyed, so a loader
    // never waits on a thread that waits for it.
    bool RunOnFormThread(const std::function<void()> &fn);

    // For the metadata loader: one content buffer kept between loads, so a
    // folder of pictures does not map and fault in fresh memory for each.
    // It never holds more than one picture's bytes.
    QByteArray TakeContentBuffer();
    void ReturnContentBuffer(QByteArray buffer);

protected:
    // Loader factories; tests make them fail.
    virtual std::unique_ptr<QThread> CreateImageLoader(const QString &path);
    virtual std::unique_ptr<QThread> CreateMetaLoader(bool keepThumbnail, TIntf<IFSItem> item, TQvMetaList *list);

private:
    struct TImageRequest {
        QString path;
        TImageCallback callback;
        QPointer<QObject> window;
        qint32 value = 0;
    };
    struct TImageSlot {
        QPointer<QObject> owner;
        bool pending = false;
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
    enum class TRunning { None, Image, Meta };

    void Dispatch(int message);
    void StartNext();

    // Synchronous calls from the loader thread.
    struct TFormCall;
    std::mutex m_callMutex;
    std::condition_variable m_callDone;
    std::shared_ptr<TFormCall> m_call;
    bool m_destroying = false;

    std::mutex m_bufferMutex;
    QByteArray m_contentBuffer;

    bool m_closing = false;
    std::array<TImageSlot, kTaskSlotCount> m_slots;
    TMetaRequest m_meta;
    std::unique_ptr<QThread> m_thread;
    TRunning m_running = TRunning::None;
    // The request being served; its callback gets the result.
    TImageRequest m_servedImage;
    TMetaRequest m_servedMeta;
    TMetaOutcome m_lastOutcome = TMetaOutcome::NoRecord;
};
