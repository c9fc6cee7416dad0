#include "platform/SingleInstance.h"
#include "platform/NativeNames.h"

#include <QLocalSocket>

#include <optional>

namespace {
// One line a request: the word, then each argument percent-encoded (UTF-8)
// after a space, so that no argument can end or split the line.
const QByteArray kActivate = QByteArrayLiteral("activate");
// A request line is short; a peer that sends more is not one of ours.
constexpr qint64 kMaxRequest = 64 * 1024;

QByteArray RequestLine(const QStringList &arguments)
{
    QByteArray line = kActivate;
    for (const QString &a : arguments)
        line += ' ' + NativeNames::Encode(a).toPercentEncoding(); // paths keep their bytes
    return line + '\n';
}

// Nothing when the line is not a request.
std::optional<QStringList> ParseRequest(QByteArray line)
{
    if (!line.endsWith('\n'))
        return std::nullopt;
    line.chop(1);
    const QList<QByteArray> words = line.split(' ');
    if (words.first() != kActivate)
        return std::nullopt;
    QStringList arguments;
    for (qsizetype i = 1; i < words.size(); ++i)
        arguments << NativeNames::Decode(QByteArray::fromPercentEncoding(words[i]));
    return arguments;
}
} // namespace

TSingleInstance::TSingleInstance(const QString &folder, const QString &name, QObject *parent)
    : QObject(parent), m_socketPath(folder + QLatin1Char('/') + name + QStringLiteral(".socket")),
      m_lock(folder + QLatin1Char('/') + name + QStringLiteral(".lock"))
{
    // Only a dead owner makes the lock stale, never its age.
    m_lock.setStaleLockTime(0);
}

TSingleInstance::~TSingleInstance() { Release(); }

bool TSingleInstance::TryAcquire()
{
    if (!m_lock.tryLock(0))
        return false;
    // We own the lock, so a socket file left behind is a dead one.
    QLocalServer::removeServer(m_socketPath);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *s = m_server->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (!s->canReadLine()) {
                    if (s->bytesAvailable() > kMaxRequest)
                        s->abort();
                    return;
                }
                const std::optional<QStringList> arguments = ParseRequest(s->readLine(kMaxRequest));
                if (!arguments) {
                    s->abort();
                    return;
                }
                s->write("ok\n");
                s->flush();
                Q_EMIT ActivateRequested();
                if (!arguments->isEmpty())
                    Q_EMIT ArgumentsReceived(*arguments);
            });
        }
    });
    m_server->listen(m_socketPath);
    return true;
}

bool TSingleInstance::AskRunningToActivate(int timeoutMs, const QStringList &arguments)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(RequestLine(arguments));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    return socket.readLine() == "ok\n";
}

void TSingleInstance::Release()
{
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
    if (m_lock.isLocked())
        m_lock.unlock();
}
