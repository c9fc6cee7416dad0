#include "Engine/FileSys/Stream.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <stdexcept>

namespace {

// Bytes in memory; reading can be made to fail or to stop early at a given
// offset, and pieces can be handed out smaller than asked.
class TBytes : public TStream {
public:
    explicit TBytes(QByteArray data = {}) : m_data(std::move(data)) {}
    qint64 failAt = -1;  // a read reaching this offset throws
    qint64 endAt = -1;   // the data seems to end here
    qint64 maxPiece = -1;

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
        return n;
    }
    qint64 Write(const void *buffer, qint64 count) override
    {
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

// Copies of every length class (empty, one piece, several pieces read ahead
// on a second thread), with the length known or up to the end, and with a
// source that hands out less than asked: the bytes arrive whole and in order.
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
        SCOPED_TRACE(testing::Message() << c.size << (c.known ? " known" : " to the end") << " piece " << c.maxPiece);
        TBytes source(Pattern(c.size));
        source.maxPiece = c.maxPiece;
        TBytes target;
        EXPECT_EQ(target.CopyFrom(source, c.known ? c.size : -1), c.size);
        EXPECT_EQ(target.Data(), source.Data());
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
        {
            TBytes source(Pattern(size));
            source.failAt = at;
            TBytes target;
            EXPECT_THROW(target.CopyFrom(source, size), std::runtime_error);
            EXPECT_LE(target.Data().size(), at);
        }
    }
}
