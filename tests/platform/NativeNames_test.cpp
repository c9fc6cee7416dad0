/*
 * Checks NativeNames, which turns file-name bytes into QString and back without losing bytes that
 * are not valid UTF-8. Decode turns such bytes into escape characters in the text. Encode gives
 * back the bytes and reports through its flag whether they are exact, and Display shows each
 * escape as \x with two hex digits. FileUrl and LocalPath carry names through file URLs. Each test
 * starts from raw bytes, passes them through Decode and the other functions, and compares the
 * result with the starting bytes.
 */
#include "platform/NativeNames.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using namespace NativeNames;

TEST(NativeNamesTest, EveryByteThatIsNoUtf8RoundTripsAloneAndAmongMultibyteText)
{
    // "é" (2 bytes), "€" (3 bytes) and "😀" (4 bytes, a surrogate pair in text).
    const QByteArray around[] = {"", "p", "caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
    // Every byte from 0x80 to 0xFF is followed by '.', so it can never complete a valid sequence
    // and must be escaped. The valid text on both sides checks that escapes leave multibyte
    // neighbours intact, including a surrogate pair.
    for (int b = 0x80; b <= 0xFF; ++b) {
        for (const QByteArray &a : around) {
            const QByteArray bytes = a + char(b) + ".jpg" + a;
            const QString text = Decode(bytes);
            bool exact = false;
            EXPECT_EQ(Encode(text, &exact), bytes) << b;
            EXPECT_TRUE(exact) << b;
            EXPECT_TRUE(HasEscapes(text)) << b;
            // Neighbours never become one name.
            const QByteArray other = a + char(b == 0xFF ? 0x80 : b + 1) + ".jpg" + a;
            EXPECT_NE(Decode(other), text) << b;
        }
    }
}

TEST(NativeNamesTest, ValidUtf8DecodesAsUsual)
{
    const QByteArray cases[] = {"plain.jpg", "caf\xc3\xa9.jpg", "\xe2\x82\xac", "\xf0\x9f\x98\x80.png", ""};
    for (const QByteArray &bytes : cases) {
        // Valid names, including the empty one, decode exactly as QString::fromUtf8 does, carry no
        // escapes, and encode back unchanged.
        EXPECT_EQ(Decode(bytes), QString::fromUtf8(bytes)) << bytes.constData();
        EXPECT_FALSE(HasEscapes(Decode(bytes)));
        EXPECT_EQ(Encode(Decode(bytes)), bytes);
    }
}

TEST(NativeNamesTest, BytesOutsideValidUtf8AreEscapedOneByOne)
{
    // In every case each bad byte is escaped by itself; no sequence is replaced by one character.
    // In "\xff\xc3\xa9" only the 0xFF is escaped, and "é" stays a letter.
    const struct {
        QByteArray bytes;
        QString display;
    } cases[] = {
        {"p\xe9.jpg", "p\\xE9.jpg"},
        {"\xc3", "\\xC3"},                               // cut short
        {"\xc0\xaf", "\\xC0\\xAF"},                      // overlong "/"
        {"\xed\xb2\x80", "\\xED\\xB2\\x80"},             // an encoded surrogate
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},    // past U+10FFFF
        {"\xff\xc3\xa9", "\\xFF\xc3\xa9"},               // a bad byte, then "é"
        {"\xe2\x82", "\\xE2\\x82"},                      // three-byte form cut short
    };
    for (const auto &c : cases) {
        const QString text = Decode(c.bytes);
        // The expected display goes through toUtf8 and fromUtf8, so the "é" in the last-but-one
        // case compares as a letter.
        EXPECT_EQ(Display(text), QString::fromUtf8(c.display.toUtf8())) << c.bytes.toHex().constData();
        EXPECT_EQ(Encode(text), c.bytes) << c.bytes.toHex().constData();
    }
}

TEST(NativeNamesTest, TextWithoutExactBytesEncodesToNothing)
{
    // No byte string decodes to any of these texts. In the third case, Decode would turn the bytes
    // C3 A9 into "é", not into escapes, so escapes that spell them have no exact bytes.
    const QString cases[] = {
        QString(QChar(0xD800)) + "x",                    // a lone high surrogate
        QString(QChar(0xDC41)),                          // a surrogate below the escapes
        QString(QChar(0xDCC3)) + QChar(0xDCA9),          // escapes that spell "é"
    };
    for (const QString &text : cases) {
        bool exact = true;
        // exact starts as true, to see Encode set it to false while returning empty bytes.
        EXPECT_TRUE(Encode(text, &exact).isEmpty());
        EXPECT_FALSE(exact);
        EXPECT_FALSE(IsExact(text));
    }
    EXPECT_TRUE(IsExact(QStringLiteral("plain")));
    // NotExactText puts the Display form of the name before the fixed message. The lone surrogate
    // has no escape form, so it appears as itself.
    EXPECT_EQ(NotExactText(QString(QChar(0xD800))), QString(QChar(0xD800)) + ": the name cannot be matched exactly");
    EXPECT_EQ(NotExactText(Decode("p\xe9.jpg")), "p\\xE9.jpg: the name cannot be matched exactly");
}

TEST(NativeNamesTest, FileUrlsKeepTheBytes)
{
    // Besides a bad byte, these paths hold a space, '%', '#' and '?'. The URL must percent-encode
    // all of them, or '#' and '?' would be read as fragment and query.
    const QByteArray paths[] = {"/tmp/p\xe9.jpg", "/tmp/caf\xc3\xa9 50%.jpg", "/tmp/d\xff/x#?.png"};
    for (const QByteArray &bytes : paths) {
        const QString path = Decode(bytes);
        const QUrl url = FileUrl(path);
        EXPECT_TRUE(url.isLocalFile()) << url.toString().toStdString();
        // The second check takes the URL through its encoded Latin-1 text and back, as dropped
        // text would arrive.
        EXPECT_EQ(Encode(LocalPath(url)), bytes) << url.toString().toStdString();
        // Through the text a drop carries.
        EXPECT_EQ(Encode(LocalPath(QUrl(QString::fromLatin1(url.toEncoded())))), bytes);
    }
    // %E9 is not UTF-8, so it decodes to the escaped byte, while %C3%A9 gives "é". A non-file URL,
    // and text with no exact bytes, both give empty results.
    EXPECT_EQ(LocalPath(QUrl("file:///tmp/p%E9.jpg")), Decode("/tmp/p\xe9.jpg"));
    EXPECT_EQ(LocalPath(QUrl("file:///tmp/caf%C3%A9.jpg")), QStringLiteral("/tmp/café.jpg"));
    EXPECT_TRUE(LocalPath(QUrl("https://example.org/p.jpg")).isEmpty());
    EXPECT_TRUE(FileUrl(QString(QChar(0xD800))).isEmpty());
}

TEST(NativeNamesTest, QtsOwnConversionLosesWhatOursKeeps)
{
    // Why the program carries its own conversion.
    EXPECT_EQ(QFile::decodeName("p\xe9.jpg"), QFile::decodeName("p\xe8.jpg"));
    // The check above asserts that QFile::decodeName maps 0xE9 and 0xE8 to one string; Decode
    // keeps them apart.
    EXPECT_NE(Decode("p\xe9.jpg"), Decode("p\xe8.jpg"));
}

} // namespace
