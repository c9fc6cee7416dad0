/*
 * Sends mail over SMTP with libcurl, using one easy handle per Connect or Send, kept in the shared
 * TState. NewHandle sets the URL, TLS and credentials, and the cancel flag is polled through the
 * transfer-info callback. Send streams the caller's buffer through ReadMail, which advances an
 * offset and reports progress. Outcome turns the result code and error buffer into a TSmtpResult.
 * Connect's handle stays open until the next call or destruction, while Send closes its own.
 */
#include "services/SmtpSender.h"

#include <QUrl>

#include <curl/curl.h>

#include <cstring>
#include <mutex>

struct TSmtpSession::TState {
    TSmtpServer server;
    const std::atomic_bool *cancel = nullptr;
    CURL *curl = nullptr;
    // libcurl writes its detailed error text here during perform; the text is cleared before each
    // run so that Outcome sees only the current error.
    char errorText[CURL_ERROR_SIZE] = {};
    // The upload in flight.
    const QByteArray *mail = nullptr;
    qsizetype offset = 0;
    TProgress progress;
};

namespace {

// curl_global_init is not thread-safe, so it runs once per process no matter how many sessions
// start on worker threads.
void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t ReadMail(char *buffer, size_t size, size_t count, void *user)
{
    auto *s = static_cast<TSmtpSession::TState *>(user);
    const qsizetype left = s->mail->size() - s->offset;
    // Copies at most libcurl's buffer size, and returning 0 at the end ends the upload. For
    // example, a 40000-byte mail read into a 16384-byte buffer goes out as 16384, 16384, 7232,
    // then 0.
    const size_t n = std::min<size_t>(size * count, size_t(left));
    std::memcpy(buffer, s->mail->constData() + s->offset, n);
    s->offset += qsizetype(n);
    if (s->progress)
        s->progress(s->offset, s->mail->size());
    return n;
}

int Progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *s = static_cast<TSmtpSession::TState *>(user);
    // A nonzero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, which Outcome reports
    // as Cancelled.
    return s->cancel && s->cancel->load() ? 1 : 0;
}

} // namespace

TSmtpSession::TSmtpSession(TSmtpServer server, const std::atomic_bool *cancel) : d(std::make_unique<TState>())
{
    d->server = std::move(server);
    d->cancel = cancel;
}

TSmtpSession::~TSmtpSession()
{
    if (d->curl)
        curl_easy_cleanup(d->curl);
}

namespace {

// A fresh handle set up for the server; the URL names our host for EHLO.
CURL *NewHandle(TSmtpSession::TState &s)
{
    GlobalInit();
    CURL *curl = curl_easy_init();
    if (!curl)
        return nullptr;
    const bool implicitTls = s.server.Port == 465;
    const QByteArray url = QByteArray(implicitTls ? "smtps://" : "smtp://") +
                           QUrl::toAce(s.server.Host) + ':' + QByteArray::number(s.server.Port) + "/glimora";
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, s.errorText);
    // Stops libcurl from using signals, which is needed when it runs on worker threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const bool login = !s.server.UserID.isEmpty() && !s.server.Password.isEmpty();
    // Credentials never go in the clear: without TLS the session fails.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, login ? long(CURLUSESSL_ALL) : long(CURLUSESSL_TRY));
    if (login) {
        // libcurl copies string options, so the temporary UTF-8 buffers may be destroyed right
        // after each call.
        curl_easy_setopt(curl, CURLOPT_USERNAME, s.server.UserID.toUtf8().constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, s.server.Password.toUtf8().constData());
    }
    // The transfer-info callback runs only while NOPROGRESS is off, and it is the only way cancel
    // interrupts a connect or a send.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &s);
    return curl;
}

TSmtpResult Outcome(CURLcode code, const TSmtpSession::TState &s)
{
    TSmtpResult r;
    r.Ok = code == CURLE_OK;
    r.Cancelled = code == CURLE_ABORTED_BY_CALLBACK;
    // The specific text libcurl left in the error buffer is preferred over the generic message for
    // the code.
    if (!r.Ok)
        r.Error = r.Cancelled ? QStringLiteral("Cancelled.")
                  : s.errorText[0] ? QString::fromUtf8(s.errorText).trimmed()
                                   : QString::fromUtf8(curl_easy_strerror(code));
    return r;
}

} // namespace

TSmtpResult TSmtpSession::Connect()
{
    if (d->curl)
        curl_easy_cleanup(d->curl);
    d->errorText[0] = 0;
    d->curl = NewHandle(*d);
    if (!d->curl)
        return {false, false, QStringLiteral("The mail library could not start.")};
    // perform stops once the connection is set up, with no mail transfer. The handle stays in
    // d->curl until the destructor or the next call closes it.
    curl_easy_setopt(d->curl, CURLOPT_CONNECT_ONLY, 1L);
    const TSmtpResult r = Outcome(curl_easy_perform(d->curl), *d);
    if (!r.Ok) {
        curl_easy_cleanup(d->curl);
        d->curl = nullptr;
    }
    return r;
}

TSmtpResult TSmtpSession::Send(const QString &from, const QStringList &recipients, const QByteArray &mail,
                               const TProgress &progress)
{
    // Sending uses its own connection; a test connection is closed.
    if (d->curl)
        curl_easy_cleanup(d->curl);
    d->errorText[0] = 0;
    d->curl = NewHandle(*d);
    if (!d->curl)
        return {false, false, QStringLiteral("The mail library could not start.")};
    d->mail = &mail;
    d->offset = 0;
    d->progress = progress;
    const QByteArray fromArg = '<' + from.toLatin1() + '>';
    curl_easy_setopt(d->curl, CURLOPT_MAIL_FROM, fromArg.constData());
    curl_slist *rcpt = nullptr;
    for (const QString &r : recipients)
        rcpt = curl_slist_append(rcpt, ('<' + r.toLatin1() + '>').constData());
    curl_easy_setopt(d->curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(d->curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(d->curl, CURLOPT_READFUNCTION, ReadMail);
    curl_easy_setopt(d->curl, CURLOPT_READDATA, d.get());
    curl_easy_setopt(d->curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(mail.size()));
    const TSmtpResult r = Outcome(curl_easy_perform(d->curl), *d);
    // The recipient list must outlive perform, so it is freed only now. The handle is closed as
    // well, so the next Send or Connect starts fresh.
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(d->curl);
    d->curl = nullptr;
    // mail points into the caller's buffer, which is valid only during this call.
    d->mail = nullptr;
    return r;
}
