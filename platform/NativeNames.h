#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QUrl>

// File names on Linux are bytes, not text. A name that is valid UTF-8 becomes
// the text it encodes; every byte that is not part of valid UTF-8 becomes the
// lone surrogate U+DC80 + (byte - 0x80) and turns back into the same byte, so
// two names that differ in such a byte stay two names. Valid UTF-8 never
// encodes a surrogate, so the two directions are exact inverses.
namespace NativeNames {

// The text of name or path bytes; never loses a byte.
QString Decode(QByteArrayView bytes);

// The bytes of a text made by Decode (or typed text). A text that no bytes
// decode to (a surrogate that is no escaped byte, escapes that would spell
// valid UTF-8) has no exact bytes: `exact`, when given, is then false and the
// result is empty, so it never names another file.
QByteArray Encode(QStringView text, bool *exact = nullptr);

// Whether Encode gives the exact bytes of `text`.
bool IsExact(QStringView text);

// Whether `text` holds an escaped byte (a name that is not valid UTF-8).
bool HasEscapes(QStringView text);

// The text shown to people: each escaped byte as `\xE9`, the rest as it is.
QString Display(const QString &text);

// A file: URL of a local path that keeps its bytes, percent-encoded
// (QUrl::fromLocalFile would encode the text as UTF-8 and lose them).
QUrl FileUrl(const QString &path);

// The local path of a file: URL by its percent-encoded bytes, as Decode
// gives it (QUrl::toLocalFile would make any bytes that are no UTF-8 into
// U+FFFD). Empty for a URL that is no local file.
QString LocalPath(const QUrl &url);

// The current folder, by its bytes.
QString CurrentFolder();

// The refusal for a name that cannot reach the disk as its exact bytes.
QString NotExactText(const QString &name);

} // namespace NativeNames
