#include "services/AppPassword.h"

#include "base/Messages.h"
#include "services/Preferences.h"

#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

// scrypt cost: about 16 MiB and a few tens of milliseconds per check.
constexpr quint64 kScryptN = 1u << 14;
constexpr quint64 kScryptR = 8;
constexpr quint64 kScryptP = 1;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
const QString kPrefix = QStringLiteral("scrypt");

QString g_clearText;
bool g_known = false;

QByteArray Derive(const QString &text, const QByteArray &salt, quint64 n, quint64 r, quint64 p)
{
    const QByteArray pass = text.toUpper().toUtf8();
    QByteArray out(kHashBytes, '\0');
    const quint64 maxMem = 128 * n * r * p + (1u << 20) * 2;
    if (EVP_PBE_scrypt(pass.constData(), size_t(pass.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                       size_t(salt.size()), n, r, p, maxMem, reinterpret_cast<unsigned char *>(out.data()),
                       size_t(out.size())) != 1)
        return {};
    return out;
}

} // namespace

QString MakePasswordVerifier(const QString &clearText)
{
    if (clearText.isEmpty())
        return {};
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), kSaltBytes) != 1)
        return {};
    const QByteArray hash = Derive(clearText, salt, kScryptN, kScryptR, kScryptP);
    if (hash.isEmpty())
        return {};
    return QStringLiteral("%1$%2$%3$%4$%5$%6")
        .arg(kPrefix)
        .arg(kScryptN)
        .arg(kScryptR)
        .arg(kScryptP)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
}

bool PasswordMatches(const QString &typed, const QString &storedValue)
{
    if (storedValue.isEmpty())
        return typed.isEmpty();
    const QStringList parts = storedValue.split(QLatin1Char('$'));
    if (parts.size() != 6 || parts[0] != kPrefix)
        return false;
    bool okN = false, okR = false, okP = false;
    const quint64 n = parts[1].toULongLong(&okN);
    const quint64 r = parts[2].toULongLong(&okR);
    const quint64 p = parts[3].toULongLong(&okP);
    // Refuse parameters a hand-edited file could use to exhaust memory or time.
    if (!okN || !okR || !okP || n < 2 || n > (1u << 20) || (n & (n - 1)) != 0 || r < 1 || r > 32 || p < 1 || p > 16)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[4].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[5].toLatin1());
    if (salt.isEmpty() || expected.size() != kHashBytes)
        return false;
    const QByteArray got = Derive(typed, salt, n, r, p);
    return got.size() == expected.size() && CRYPTO_memcmp(got.constData(), expected.constData(), size_t(got.size())) == 0;
}

void SetAppPassword(const QString &clearText)
{
    Preferences().General->Password = MakePasswordVerifier(clearText);
    g_clearText = clearText;
    g_known = true;
}

QString AppPasswordClearText() { return g_clearText; }

bool AppPasswordKnown() { return g_known; }

void ForgetAppPassword()
{
    g_clearText.fill(QLatin1Char('\0'));
    g_clearText.clear();
    g_known = false;
}

TPasswordGateResult RunPasswordGate(const std::function<QString()> &prompt)
{
    constexpr int kTries = 3;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        const QString text = prompt();
        if (text == QLatin1String("-"))
            return TPasswordGateResult::Cancelled;
        if (PasswordMatches(text, Preferences().General->Password)) {
            g_clearText = text;
            g_known = true;
            return TPasswordGateResult::Passed;
        }
        const int left = kTries - attempt;
        if (left > 0)
            ShowInfo(QStringLiteral("Incorrect password.\r\rYou have %1%2")
                         .arg(left)
                         .arg(left > 1 ? QStringLiteral(" tries remaining.") : QStringLiteral(" try remaining.")));
        else
            ShowInfo(QStringLiteral("Incorrect Password.\r\rThe application will now close."));
    }
    return TPasswordGateResult::Failed;
}
