#pragma once

#include "stealth/StealthCrypto.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <exception>
#include <thread>

// A drive's block cipher on two cores: a long run of units is split, the
// second half going to a worker thread with its own cipher while the caller
// does the first. On a processor with wide vector AES one core is faster
// than the hand-over, and every run stays on the caller's thread. The bytes
// are those of one TXtsCipher; only the time differs. Not for use by two
// threads at once (the drive's lock sees to it).
class TParallelXts {
public:
    explicit TParallelXts(const TXtsKey &key, TXtsEngine engine = TXtsEngine::Fastest);
    ~TParallelXts();
    TParallelXts(const TParallelXts &) = delete;
    TParallelXts &operator=(const TParallelXts &) = delete;

    void Decrypt(quint64 unit, const quint8 *in, quint8 *out, size_t size);
    void EncryptUnits(quint64 first, size_t count, size_t size, const quint8 *in, size_t inStride, quint8 *out,
                      size_t outStride);
    void DecryptUnits(quint64 first, size_t count, size_t size, const quint8 *in, size_t inStride, quint8 *out,
                      size_t outStride);

private:
    struct TJob {
        bool Encrypt = false;
        quint64 First = 0;
        size_t Count = 0;
        size_t Size = 0;
        const quint8 *In = nullptr;
        size_t InStride = 0;
        quint8 *Out = nullptr;
        size_t OutStride = 0;
    };
    static void Run(TXtsCipher &cipher, const TJob &job);
    void Units(const TJob &job);
    void Work();
    int WaitFor(int wanted, std::chrono::microseconds spin);
    void SetState(int state);

    TXtsKey m_key;        // for the worker's cipher, made with the worker
    TXtsEngine m_engine;
    TXtsCipher m_main;
    std::unique_ptr<TXtsCipher> m_second;
    bool m_split; // more than one core to share the work with

    // Handing a job over: the state moves idle -> posted -> running (the
    // worker took it) -> done, or back to idle when the caller, done with
    // its own half first, takes the other back.
    // Both sides spin a little before they sleep, since waking a sleeping
    // thread costs more than a run of blocks takes.
    enum : int { kIdle, kPosted, kRunning, kDone, kStop };
    std::atomic<int> m_state{kIdle};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    TJob m_job;
    std::exception_ptr m_error;
    std::thread m_worker;
};
