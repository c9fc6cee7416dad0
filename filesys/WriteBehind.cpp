#include "filesys/WriteBehind.h"

#include "filesys/Stream.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// A stealth drive reads ahead 256 blocks of 1 KiB: one piece is one read-ahead.
constexpr qint64 kPiece = 256 * 1024;
constexpr int kSlots = 4;
// Both sides spin this long before they sleep: a piece takes tens of
// microseconds, and waking a sleeping thread costs about as much.
constexpr auto kSpin = std::chrono::milliseconds(2);

class TWriter {
public:
    ~TWriter()
    {
        if (!m_thread.joinable())
            return;
        m_stop.store(true, std::memory_order_release);
        Notify();
        m_thread.join();
    }

    static TWriter &Instance()
    {
        static TWriter writer;
        return writer;
    }

    bool TryCopy(TStream &source, TStream &target, qint64 count, qint64 &copied)
    {
        std::unique_lock<std::mutex> use(m_use, std::try_to_lock);
        if (!use.owns_lock())
            return false;
        try {
            if (!m_thread.joinable()) {
                for (auto &slot : m_slots)
                    slot.data.resize(size_t(kPiece));
                m_thread = std::thread([this] { Work(); });
            }
        } catch (...) {
            return false; // no memory or no thread: the plain copy still works
        }
        copied = Copy(source, target, count);
        return true;
    }

private:
    struct TSlot {
        std::vector<char> data;
        qint64 size = 0;
    };

    qint64 Copy(TStream &source, TStream &target, qint64 count)
    {
        m_target = &target;
        m_error = nullptr;
        m_failed.store(false, std::memory_order_relaxed);
        const quint64 first = m_posted.load(std::memory_order_relaxed);
        qint64 done = 0;
        try {
            while (count < 0 || done < count) {
                const quint64 next = m_posted.load(std::memory_order_relaxed);
                if (next - first >= kSlots)
                    WaitWritten(next - kSlots + 1);
                if (m_failed.load(std::memory_order_acquire))
                    break;
                TSlot &slot = m_slots[next % kSlots];
                const qint64 want = count < 0 ? kPiece : qMin(kPiece, count - done);
                const qint64 got = source.Read(slot.data.data(), want);
                if (got <= 0) {
                    if (count >= 0)
                        throw EReadError(QStringLiteral("Stream read error"));
                    break;
                }
                slot.size = got;
                m_posted.store(next + 1, std::memory_order_release);
                Notify();
                done += got;
            }
        } catch (...) {
            // the buffers stay the helper's until it has written what it has
            WaitWritten(m_posted.load(std::memory_order_relaxed));
            throw;
        }
        WaitWritten(m_posted.load(std::memory_order_relaxed));
        if (m_error) {
            std::exception_ptr error = std::move(m_error);
            m_error = nullptr;
            std::rethrow_exception(error);
        }
        return done;
    }

    void Work()
    {
        for (;;) {
            const quint64 n = m_written.load(std::memory_order_relaxed);
            if (!WaitFor([&] { return m_posted.load(std::memory_order_acquire) > n; }))
                return;
            const TSlot &slot = m_slots[n % kSlots];
            if (!m_failed.load(std::memory_order_relaxed)) {
                try {
                    m_target->WriteBuffer(slot.data.data(), slot.size);
                } catch (...) {
                    m_error = std::current_exception();
                    m_failed.store(true, std::memory_order_release);
                }
            }
            m_written.store(n + 1, std::memory_order_release);
            Notify();
        }
    }

    void WaitWritten(quint64 count)
    {
        WaitFor([&] { return m_written.load(std::memory_order_acquire) >= count; });
    }

    // Spins, then sleeps, until `ready` or the writer stops; false on stop.
    template <class F> bool WaitFor(F ready)
    {
        const auto until = std::chrono::steady_clock::now() + kSpin;
        for (int i = 1;; ++i) {
            if (ready())
                return true;
            if (m_stop.load(std::memory_order_acquire))
                return false;
            if (i % 64 == 0 && std::chrono::steady_clock::now() > until) {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] { return ready() || m_stop.load(std::memory_order_acquire); });
            }
#if defined(__SSE2__)
            _mm_pause();
#endif
        }
    }

    void Notify()
    {
        // Through the mutex, so a side just going to sleep cannot miss it.
        { std::lock_guard<std::mutex> lock(m_mutex); }
        m_changed.notify_all();
    }

    std::mutex m_use; // one copy at a time
    std::array<TSlot, kSlots> m_slots;
    TStream *m_target = nullptr;
    std::exception_ptr m_error; // the helper's, read after it has written all
    std::atomic<bool> m_failed{false};
    std::atomic<quint64> m_posted{0};
    std::atomic<quint64> m_written{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
};

} // namespace

bool CopyWithWriteBehind(TStream &source, TStream &target, qint64 count, qint64 &copied)
{
    static const bool twoCores = std::thread::hardware_concurrency() >= 2;
    if (!twoCores || (count >= 0 && count <= kPiece))
        return false;
    return TWriter::Instance().TryCopy(source, target, count, copied);
}
