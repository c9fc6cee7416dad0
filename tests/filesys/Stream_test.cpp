#include "filesys/Stream.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

// Bytes in memory; reading can be made to fail or to stop early at a given
// offset, and pieces can be handed out smaller than asked.
class TBytes : public TStream {
public:
    explicit TBytes(QByteArray data = {}) : m_data(std::move(data)) {}
    qint64 failAt = -1;  // a read reaching this offset throws
    qint64 endAt = -1;   // the data seems to end here
    qint64 maxPiece = -1;
    qint64 failWriteAt = -1;   // a write reaching this offset throws
    bool anyThread = false;    // writes may come from a helper thread
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> writtenElsewhere{false};
    std::atomic<qint64> readTo{0};

    bool WritesFromAnyThread() const override { return anyThread; }

    qint64 Read(void *buffer, qint64 count) override
    {
        const qint64 end = endAt >= 0 ? qMin<qint64>(endAt, m_data.size()) : m_data.size();
        qint64 n = qBound<qint64>(0, end - m_pos, count);
        if (maxPiece > 0)
            n = qMin(n, maxPiece);
        if (failAt >= 0 && m_pos + n > failAt)
            throw std::runtime_error("disk gone");
        std::memcpy(buffer, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        readTo = m_pos;
        return n;
    }
    qint64 Write(const void *buffer, qint64 count) override
    {
        if (std::this_thread::get_id() != caller)
            writtenElsewhere = true;
        if (failWriteAt >= 0 && m_pos + count > failWriteAt)
            throw std::runtime_error("disk full");
        if (m_pos + count > m_data.size())
            m_data.resize(m_pos + count);
        std::memcpy(m_data.data() + m_pos, buffer, size_t(count));
        m_pos += count;
        return count;
    }
    qint64 Seek(qint64 offset, TSeekOrigin origin) override
    {
        m_pos = (origin == TSeekOrigin::Beginning ? 0 : origin == TSeekOrigin::Current ? m_pos : m_data.size())
              + offset;
        return m_pos;
    }
    void SetSize(qint64 size) override { m_data.resize(size); }
    const QByteArray &Data() const { return m_data; }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
};

QByteArray Pattern(qint64 size)
{
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = 12345;
    for (qint64 i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = char(x >> 24);
    }
    return out;
}

} // namespace

// Copies of every length class (empty, one piece, several pieces), with the
// length known or up to the end, and with a source that hands out less than
// asked: the bytes arrive whole and in order, whether the target is written
// on the caller's thread or behind it on a helper.
TEST(StreamCopy, CopiesEveryByteInOrder)
{
    const qint64 mib = 1 << 20;
    struct TCase {
        qint64 size;
        bool known;
        qint64 maxPiece;
    };
    for (const TCase c : {TCase{0, true, -1}, TCase{0, false, -1}, TCase{1000, true, -1}, TCase{mib, true, -1},
                          TCase{mib + 1, true, -1}, TCase{3 * mib + 77, true, -1}, TCase{3 * mib + 77, false, -1},
                          TCase{2 * mib + 5, true, 300000}, TCase{2 * mib + 5, false, 300000}}) {
        for (const bool anyThread : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.size << (c.known ? " known" : " to the end") << " piece "
                                            << c.maxPiece << (anyThread ? ", written behind" : ""));
            TBytes source(Pattern(c.size));
            source.maxPiece = c.maxPiece;
            TBytes target;
            target.anyThread = anyThread;
            EXPECT_EQ(target.CopyFrom(source, c.known ? c.size : -1), c.size);
            EXPECT_EQ(target.Data(), source.Data());
        }
    }
}

// A source that ends before the length it claimed, or fails, gives an error
// and never a copy reported whole.
TEST(StreamCopy, ShortOrFailingSourceIsAnError)
{
    const qint64 size = 3 * (1 << 20) + 10;
    for (const qint64 at : {qint64(500), qint64(1 << 20), qint64(size - 1)}) {
        SCOPED_TRACE(at);
        {
            TBytes source(Pattern(size));
            source.endAt = at;
            TBytes target;
            EXPECT_THROW(target.CopyFrom(source, size), EReadError);
        }
        for (const bool anyThread : {false, true}) {
            TBytes source(Pattern(size));
            source.failAt = at;
            TBytes target;
            target.anyThread = anyThread;
            EXPECT_THROW(target.CopyFrom(source, size), std::runtime_error);
            EXPECT_LE(target.Data().size(), at);
        }
        {
            TBytes source(Pattern(size));
            source.endAt = at;
            TBytes target;
            target.anyThread = true;
            EXPECT_THROW(target.CopyFrom(source, size), EReadError);
        }
    }
}

// Writing behind: the helper's failure reaches the caller as it was thrown,
// reading stops within the few pieces in flight, and nothing is reported
// copied.
TEST(StreamCopy, AFailedWriteBehindStopsTheCopyWithItsError)
{
    const qint64 size = 8 * (1 << 20);
    for (const qint64 at : {qint64(0), qint64(100000), qint64(3 * (1 << 20))}) {
        SCOPED_TRACE(at);
        TBytes source(Pattern(size));
        TBytes target;
        target.anyThread = true;
        target.failWriteAt = at;
        try {
            target.CopyFrom(source, -1);
            ADD_FAILURE() << "the copy reported success";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "disk full");
        }
        EXPECT_LE(source.readTo.load(), at + 5 * (1 << 18)); // the pieces in flight, and one more
        EXPECT_EQ(target.Data(), source.Data().left(target.Data().size()));
    }
}

// With two cores the target is written on the helper while the caller
// reads; two copies at once share one helper, the second copying plainly.
TEST(StreamCopy, WritesBehindOnAHelperAndCopiesSideBySide)
{
    const qint64 size = 6 * (1 << 20) + 3;
    TBytes source(Pattern(size));
    TBytes target;
    target.anyThread = true;
    ASSERT_EQ(target.CopyFrom(source), size);
    EXPECT_EQ(target.writtenElsewhere.load(), std::thread::hardware_concurrency() >= 2);

    TBytes plainTarget; // written on the caller's thread only
    TBytes again(Pattern(size));
    ASSERT_EQ(plainTarget.CopyFrom(again), size);
    EXPECT_FALSE(plainTarget.writtenElsewhere.load());

    TBytes a(Pattern(size));
    int gotB = 0;
    std::thread other([&] {
        for (int i = 0; i < 5; ++i) {
            TBytes from(Pattern(size + 1));
            TBytes to;
            to.anyThread = true;
            gotB += to.CopyFrom(from) == size + 1 && to.Data() == from.Data();
        }
    });
    int gotA = 0;
    for (int i = 0; i < 5; ++i) {
        TBytes to;
        to.anyThread = true;
        gotA += to.CopyFrom(a) == size && to.Data() == a.Data();
        a.SetPosition(0);
    }
    other.join();
    EXPECT_EQ(gotA, 5);
    EXPECT_EQ(gotB, 5);
}
