/*
 * Checks and builds an outgoing mail. Recipient fields are split and each address is matched
 * against a strict ASCII form, and CheckMailMessage reports the first problem it finds.
 * BuildMimeMessage writes a multipart MIME text with the body and each attachment in base64.
 * Header text outside printable ASCII becomes RFC 2047 encoded words, display names are quoted
 * when needed, and attachment names use RFC 2231 values. BuildMimeMessage performs none of the
 * checks itself.
 */
#include "services/MailMessage.h"

#include "base/Version.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QUuid>

namespace {

const QByteArray kCrLf("\r\n");

bool HasLineBreak(const QString &s) { return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n')); }

bool IsAscii(const QString &s)
{
    // Control characters count as non-ASCII here too, so a tab in a subject sends the subject
    // through encoded words.
    for (QChar c : s)
        if (c.unicode() > 0x7e || c.unicode() < 0x20)
            return false;
    return true;
}

// RFC 2047 encoded words, each short enough for one header line.
QByteArray EncodedWords(const QString &text)
{
    QByteArray out;
    QString chunk;
    const auto flush = [&] {
        if (chunk.isEmpty())
            return;
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + chunk.toUtf8().toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Never split a surrogate pair between two words.
        const QString piece = (c.isHighSurrogate() && i + 1 < text.size()) ? text.mid(i++, 2) : QString(c);
        // 45 UTF-8 bytes encode to 60 base64 characters, which with the 12 wrapping characters
        // makes a 72-character word. Longer text continues as a further word on a folded line.
        if ((chunk + piece).toUtf8().size() > 45)
            flush();
        chunk += piece;
    }
    flush();
    return out;
}

QByteArray HeaderText(const QString &text) { return IsAscii(text) ? text.toLatin1() : EncodedWords(text); }

// A display name: quoted when it holds specials, encoded when not ASCII.
QByteArray DisplayName(const QString &name)
{
    if (!IsAscii(name))
        return EncodedWords(name);
    // Atom characters and blanks pass unchanged. Anything else, such as the comma in "A, B", makes
    // the name a quoted string with its backslashes and double quotes escaped.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9!#$%&'*+/=?^_`{|}~ -]*$"));
    if (plain.match(name).hasMatch())
        return name.toLatin1();
    QString quoted = name;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return '"' + quoted.toLatin1() + '"';
}

QByteArray Base64Lines(const QByteArray &data)
{
    const QByteArray b64 = data.toBase64();
    QByteArray out;
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    // The text is cut into lines of 76 characters, each ended by CRLF; 100 bytes give 136
    // characters, written as lines of 76 and 60.
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + kCrLf;
    return out;
}

QByteArray AddressList(const QStringList &addresses) { return addresses.join(QStringLiteral(", ")).toLatin1(); }

QByteArray Domain(const QString &address)
{
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    // The domain is the text after the last at sign; an address without one gives localhost.
    return at < 0 ? QByteArray("localhost") : address.mid(at + 1).toLatin1();
}

// RFC 2231 parameter value: UTF-8, percent-encoded outside the token characters.
QByteArray ExtendedValue(const QString &value)
{
    // Bytes other than letters, digits, the unreserved marks and the listed marks are
    // percent-encoded, so "a b.jpg" becomes UTF-8''a%20b.jpg.
    return "UTF-8''" + value.toUtf8().toPercentEncoding("!#$&+-.^_`|~");
}

// "Thu, 17 Dec 2026 15:05:00 +0100": English names whatever the locale.
QByteArray MailDate(const QDateTime &now)
{
    // Seconds become minutes: an offset of -5400 gives -90, which prints as -0130.
    const int offset = now.offsetFromUtc() / 60;
    const int a = std::abs(offset);
    return QLocale::c().toString(now, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")).toLatin1() +
           (offset < 0 ? '-' : '+') + QString::asprintf("%02d%02d", a / 60, a % 60).toLatin1();
}

} // namespace

QStringList SplitRecipients(const QString &field)
{
    QStringList out;
    // Both separators split the field, and empty or blank parts are dropped, so "a@x; ,b@y" yields
    // two addresses.
    for (const QString &part : field.split(QRegularExpression(QStringLiteral("[;,]")))) {
        const QString address = part.trimmed();
        if (!address.isEmpty())
            out << address;
    }
    return out;
}

bool ValidMailAddress(const QString &address)
{
    // Printable ASCII only: no blanks, brackets or quotes that would change the
    // meaning of the SMTP command or the header.
    static const QRegularExpression form(
        QStringLiteral("^[A-Za-z0-9!#$%&'*+/=?^_`{|}~.-]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*$"));
    // The domain must be one or more dot-separated labels of letters, digits and hyphens; "a@b"
    // passes, while "a@b." and "a@@b" fail.
    return address.size() <= 254 && form.match(address).hasMatch();
}

QString CheckMailMessage(const TMailMessage &m)
{
    const struct {
        const char *field;
        QString text;
    } headers[] = {{"Your Name", m.FromName}, {"Your E-Mail Address", m.FromAddress}, {"Subject", m.Subject},
                   {"To", m.To.join(';')}, {"Cc", m.Cc.join(';')}};
    // The checks run in a fixed order and only the first failure is returned; an empty text means
    // every check passed.
    for (const auto &h : headers)
        if (HasLineBreak(h.text))
            return QStringLiteral("The field \"%1\" must not contain a line break.").arg(QLatin1String(h.field));
    if (!ValidMailAddress(m.FromAddress))
        return QStringLiteral("\"%1\" is not a valid e-mail address.").arg(m.FromAddress);
    if (m.To.isEmpty())
        return QStringLiteral("Please specify a recipient.");
    for (const QString &a : m.To + m.Cc)
        if (!ValidMailAddress(a))
            return QStringLiteral("\"%1\" is not a valid e-mail address.").arg(a);
    return QString();
}

bool BuildMimeMessage(const TMailMessage &m, const QDateTime &now, QByteArray &out, QString *error,
                      const std::function<void(const QString &)> &encoding)
{
    // The boundary comes from a fresh UUID rather than from the content, so it does not depend on
    // the attachment data.
    const QByteArray boundary = "=_glimora_" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    QByteArray mail;
    mail += "Date: " + MailDate(now) + kCrLf;
    mail += "Message-ID: <" + QUuid::createUuid().toString(QUuid::Id128).toLatin1() + '@' + Domain(m.FromAddress) + '>' +
            kCrLf;
    mail += "From: ";
    if (!m.FromName.isEmpty())
        mail += DisplayName(m.FromName) + ' ';
    mail += '<' + m.FromAddress.toLatin1() + '>' + kCrLf;
    mail += "To: " + AddressList(m.To) + kCrLf;
    if (!m.Cc.isEmpty())
        mail += "Cc: " + AddressList(m.Cc) + kCrLf;
    mail += "Subject: " + HeaderText(m.Subject) + kCrLf;
    mail += QByteArray("X-Mailer: ") + kGlimoraProgramName + ' ' + kGlimoraVersionNumber + kCrLf;
    mail += "MIME-Version: 1.0" + kCrLf;
    mail += "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + '"' + kCrLf;
    mail += kCrLf + "This is a multi-part message in MIME format." + kCrLf;

    QString body = m.Body;
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Line ends are first unified to LF and then all turned into CRLF, so "a\rb\r\nc" ends up as
    // "a\r\nb\r\nc".
    body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    mail += "--" + boundary + kCrLf;
    mail += "Content-Type: text/plain; charset=UTF-8" + kCrLf;
    mail += "Content-Transfer-Encoding: base64" + kCrLf + kCrLf;
    mail += Base64Lines(body.toUtf8());

    static const QMimeDatabase mimes;
    for (const QString &path : m.Attachments) {
        const QString name = QFileInfo(path).fileName();
        if (encoding)
            encoding(name);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("The file \"%1\" cannot be read: %2").arg(path, file.errorString());
            // A failed open or read returns at once and leaves out untouched; out is assigned only
            // after every part has been written.
            return false;
        }
        const QByteArray data = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            if (error)
                *error = QStringLiteral("The file \"%1\" cannot be read: %2").arg(path, file.errorString());
            return false;
        }
        const QByteArray type = mimes.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toLatin1();
        mail += "--" + boundary + kCrLf;
        mail += "Content-Type: " + type + ";\r\n name*=" + ExtendedValue(name) + kCrLf;
        mail += "Content-Transfer-Encoding: base64" + kCrLf;
        mail += "Content-Disposition: attachment;\r\n filename*=" + ExtendedValue(name) + kCrLf + kCrLf;
        mail += Base64Lines(data);
    }
    // The closing delimiter adds two dashes after the boundary.
    mail += "--" + boundary + "--" + kCrLf;
    out = mail;
    return true;
}
