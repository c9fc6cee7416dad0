#include "stealth/ParallelXts.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Below this many units a run is not worth handing over: waking the worker
// costs about as much as encrypting a few kilobytes.
constexpr size_t kSplitUnits = 64;

} // namespace

TParallelXts::TParallelXts(const TXtsKey &key, TXtsEngine engine)
    : m_key(key), m_engine(engine), m_main(key, engine), m_split(std::thread::hardware_concurrency() > 1)
{
}

TParallelXts::~TParallelXts()
{
    if (!m_worker.joinable())
        return;
    SetState(kStop);
    m_worker.join();
}

void TParallelXts::Decrypt(quint64 unit, const quint8 *in, quint8 *out, size_t size)
{
    m_main.Decrypt(unit, in, out, size);
}

void TParallelXts::EncryptUnits(quint64 first, size_t count, size_t size, const quint8 *in, size_t inStride,
                                quint8 *out, size_t outStride)
{
    Units(TJob{true, first, count, size, in, inStride, out, outStride});
}

void TParallelXts::DecryptUnits(quint64 first, size_t count, size_t size, const quint8 *in, size_t inStride,
                                quint8 *out, size_t outStride)
{
    Units(TJob{false, first, count, size, in, inStride, out, outStride});
}

void TParallelXts::Run(TXtsCipher &cipher, const TJob &job)
{
    if (job.Encrypt)
        cipher.EncryptUnits(job.First, job.Count, job.Size, job.In, job.InStride, job.Out, job.OutStride);
    else
        cipher.DecryptUnits(job.First, job.Count, job.Size, job.In, job.InStride, job.Out, job.OutStride);
}

void TParallelXts::Units(const TJob &job)
{
    // The wide cipher does a run faster than the worker can be woken and
    // the halves joined; and the second core is then free for the kernel's
    // side of the copy. Decryption stays here too: a copy out of a drive
    // already keeps the second core busy with its write-behind helper, and
    // a third thread made such copies slower.
    if (!m_split || !job.Encrypt || job.Count < kSplitUnits || m_main.Wide(job.Size)) {
        Run(m_main, job);
        return;
    }
    // In place with different strides would let one half overwrite what the
    // other still has to read; the drive never asks for that.
    const size_t head = job.Count / 2;
    TJob tail = job;
    tail.First += head;
    tail.Count -= head;
    tail.In += head * job.InStride;
    tail.Out += head * job.OutStride;
    TJob front = job;
    front.Count = head;

    if (!m_worker.joinable()) {
        m_second = std::make_unique<TXtsCipher>(m_key, m_engine);
        m_worker = std::thread([this] { Work(); });
    }
    m_job = tail;
    m_error = nullptr;
    SetState(kPosted);

    std::exception_ptr mine;
    try {
        Run(m_main, front);
    } catch (...) {
        mine = std::current_exception();
    }
    // A worker not yet at it (its core busy with another program) would
    // keep this thread waiting: the half is taken back and done here.
    int posted = kPosted;
    if (m_state.compare_exchange_strong(posted, kIdle, std::memory_order_acq_rel)) {
        if (mine)
            std::rethrow_exception(mine);
        Run(m_main, tail);
        return;
    }
    // The worker has the other half, which takes about as long as this
    // one: it is usually done or nearly so.
    WaitFor(kDone, std::chrono::milliseconds(2));
    m_state.store(kIdle, std::memory_order_relaxed);
    if (mine)
        std::rethrow_exception(mine);
    if (m_error)
        std::rethrow_exception(m_error);
}

int TParallelXts::WaitFor(int wanted, std::chrono::microseconds spin)
{
    const auto arrived = [&](int s) { return s == wanted || s == kStop; };
    int s = m_state.load(std::memory_order_acquire);
    const auto until = std::chrono::steady_clock::now() + spin;
    for (int i = 1; !arrived(s); ++i) {
        if (i % 64 == 0 && std::chrono::steady_clock::now() > until) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return arrived(m_state.load(std::memory_order_acquire)); });
        }
#if defined(__SSE2__)
        _mm_pause();
#endif
        s = m_state.load(std::memory_order_acquire);
    }
    return s;
}

void TParallelXts::SetState(int state)
{
    m_state.store(state, std::memory_order_release);
    // Through the mutex, so a side just going to sleep cannot miss it.
    { std::lock_guard<std::mutex> lock(m_mutex); }
    m_changed.notify_all();
}

void TParallelXts::Work()
{
    for (;;) {
        // A copy asks for run after run: stay awake a little between them.
        int s = WaitFor(kPosted, std::chrono::microseconds(300));
        if (s == kStop)
            return;
        // The caller may have taken the half back meanwhile.
        if (!m_state.compare_exchange_strong(s, kRunning, std::memory_order_acq_rel))
            continue;
        std::exception_ptr error;
        try {
            Run(*m_second, m_job);
        } catch (...) {
            error = std::current_exception();
        }
        m_error = error;
        SetState(kDone);
    }
}
