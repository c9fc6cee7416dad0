#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QStringList>

#include <memory>

// One running program per user: a lock file in the runtime folder, and a
// local socket through which a second start asks the first to come forward.
class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // `name` is the base name of the lock file and socket in the folder.
    explicit TSingleInstance(const QString &folder, const QString &name = QStringLiteral("Glimora"),
                             QObject *parent = nullptr);
    ~TSingleInstance() override;

    // True when this process is now the only instance (and listens for others).
    bool TryAcquire();
    // From a second process: asks the running one to show its window, and to
    // act on `arguments` (the second start's own, paths made absolute).
    // True when the running instance received the request.
    bool AskRunningToActivate(int timeoutMs = 2000, const QStringList &arguments = {});
    void Release();

Q_SIGNALS:
    void ActivateRequested();
    // Sent after ActivateRequested when the request carried arguments.
    void ArgumentsReceived(const QStringList &arguments);

private:
    QString m_socketPath;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
};
