#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

// Where and as whom mail is sent. A port of 465 means TLS from the start;
// any other port uses STARTTLS whenever the server offers it. A user name and
// password, when both are given, go only over TLS.
struct TSmtpServer {
    QString Host;
    int Port = 25;
    QString UserID;
    QString Password;
};

// The outcome of a session; `Error` is the reason when it failed.
struct TSmtpResult {
    bool Ok = false;
    bool Cancelled = false;
    QString Error;
};

// One SMTP session over libcurl. Runs on the calling thread (a worker);
// `cancel`, set from any thread, ends it at the next step.
class TSmtpSession {
public:
    using TProgress = std::function<void(qint64 sent, qint64 total)>;

    TSmtpSession(TSmtpServer server, const std::atomic_bool *cancel = nullptr);
    ~TSmtpSession();
    TSmtpSession(const TSmtpSession &) = delete;
    TSmtpSession &operator=(const TSmtpSession &) = delete;

    // Connects, greets and leaves the connection open: a connection test.
    TSmtpResult Connect();
    // Sends `mail` (MIME text, CRLF lines) to every recipient.
    TSmtpResult Send(const QString &from, const QStringList &recipients, const QByteArray &mail,
                     const TProgress &progress = {});

    // The handle and the upload in flight (the library's callbacks reach it).
    struct TState;

private:
    std::unique_ptr<TState> d;
};
