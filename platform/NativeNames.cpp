#include "platform/NativeNames.h"

#include <algorithm>
#include <climits>
#include <unistd.h>

namespace NativeNames {

namespace {

constexpr char16_t kEscapeBase = 0xDC00; // byte b (0x80..0xFF) is U+DC00 + b

bool IsEscape(char16_t c)
{
    return c >= 0xDC80 && c <= 0xDCFF;
}

bool IsContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at `p` (1..4), or 0 when the byte
// there starts none: overlong forms, surrogates and code points past
// U+10FFFF are not valid.
int ValidSequence(const unsigned char *p, qsizetype left, char32_t &cp)
{
    const unsigned char b = p[0];
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    int n;
    char32_t min;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        cp = b & 0x1F;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        cp = b & 0x0F;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        cp = b & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (left < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        if (!IsContinuation(p[i]))
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

} // namespace

QString Decode(QByteArrayView bytes)
{
    // Most names are ASCII: Qt's own conversion is faster and exact for them.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; }))
        return QString::fromLatin1(bytes.data(), bytes.size());
    QString out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        char32_t cp = 0;
        const int n = ValidSequence(p + i, size - i, cp);
        if (n == 0) {
            out += QChar(char16_t(kEscapeBase + p[i]));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out += QChar(QChar::highSurrogate(cp));
            out += QChar(QChar::lowSurrogate(cp));
        } else {
            out += QChar(char16_t(cp));
        }
        i += n;
    }
    return out;
}

QByteArray Encode(QStringView text, bool *exact)
{
    bool escapes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i;
        } else if (IsEscape(c)) {
            escapes = true;
        } else if (QChar::isSurrogate(c)) {
            if (exact)
                *exact = false;
            return QByteArray();
        }
    }
    if (!escapes) {
        if (exact)
            *exact = true;
        return text.toUtf8();
    }
    QByteArray out;
    out.reserve(text.size() * 2);
    qsizetype run = 0; // start of the plain text not yet written
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!IsEscape(c) || (i > 0 && QChar::isHighSurrogate(text[i - 1].unicode())))
            continue;
        out += text.sliced(run, i - run).toUtf8();
        out += char(c - kEscapeBase);
        run = i + 1;
    }
    out += text.sliced(run).toUtf8();
    // Escapes that together spell valid UTF-8 name other bytes' text: a text
    // Decode never makes, so it has no exact bytes.
    const bool same = Decode(out) == text;
    if (exact)
        *exact = same;
    return same ? out : QByteArray();
}

bool IsExact(QStringView text)
{
    bool exact = false;
    Encode(text, &exact);
    return exact;
}

bool HasEscapes(QStringView text)
{
    for (const QChar c : text)
        if (IsEscape(c.unicode()))
            return true;
    return false;
}

QString Display(const QString &text)
{
    if (!HasEscapes(text))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool paired = i > 0 && QChar::isHighSurrogate(text[i - 1].unicode());
        if (IsEscape(c) && !paired)
            out += QStringLiteral("\\x") + QString::number(unsigned(c - kEscapeBase), 16).toUpper();
        else
            out += text[i];
    }
    return out;
}

QUrl FileUrl(const QString &path)
{
    bool exact = false;
    const QByteArray bytes = Encode(path, &exact);
    if (!exact)
        return QUrl();
    return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

QString LocalPath(const QUrl &url)
{
    if (!url.isLocalFile() || !url.host().isEmpty())
        return url.isLocalFile() ? url.toLocalFile() : QString(); // a UNC-style host path
    return Decode(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QString CurrentFolder()
{
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? Decode(buf) : QStringLiteral("/");
}

QString NotExactText(const QString &name)
{
    return QStringLiteral("%1: the name cannot be matched exactly").arg(Display(name));
}

} // namespace NativeNames
