#pragma once

#include "filesys/FileOpUI.h"
#include "filesys/FileSystem.h"
#include "base/Exceptions.h"
#include "platform/NativeNames.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>

// A text as the tool prints it: bytes of a name that are no UTF-8 as \xE9.
inline QString Shown(const QString &text)
{
    return NativeNames::Display(text);
}

// A command used in a way the tool cannot serve (exit code 2).
GLIMORA_DECLARE_EXCEPTION(EToolUsage, Exception)

// Says what was wrong with the command line, then how the command is used;
// the usage exit code.
int UsageError(QTextStream &err, const QString &text, const QString &usage);
// Runs a command's body and turns what it throws into the tool's answer: a
// usage error as UsageError, any other error its message and exit code 1.
int RunCommand(QTextStream &err, const QString &usage, const std::function<int()> &body);

// Where passwords come from: the lines of standard input (--password-stdin),
// or the terminal, asked without echo.
class TPasswordSource {
public:
    explicit TPasswordSource(bool fromStdin) : m_fromStdin(fromStdin) {}
    // The next line of standard input, or the answer typed on the terminal
    // after `prompt`. EToolUsage when standard input is neither a terminal
    // nor meant for passwords, or has no line left.
    QString Read(const QString &prompt);
    bool FromStdin() const { return m_fromStdin; }

private:
    bool m_fromStdin;
};

// What every file command of the tool needs: the file-system registry with the
// disk mounted, an answerer that never waits for a person, and the stealth
// drives the command's paths reach into, opened on first use and closed when
// the session ends.
class TToolSession {
public:
    explicit TToolSession(bool overwrite = false, bool passwordStdin = false);
    ~TToolSession();
    TToolSession(const TToolSession &) = delete;
    TToolSession &operator=(const TToolSession &) = delete;

    TFileSystem &Registry() { return *m_registry; }
    // An absolute, normalised path of a command-line argument.
    static QString AbsolutePath(const QString &arg);
    // AbsolutePath, after opening the container a path reaches into
    // ("/x/Private.spf?/Trips"), asking for its password.
    QString Path(const QString &arg);
    // The container part of an absolute path: the text before a '?' that is
    // followed by '/' or ends the path, when that text names a regular file.
    // Empty for a disk path.
    static QString ContainerOf(const QString &absolutePath);
    // Whether anything (a link too) is at `path`, looked up by its exact bytes.
    static bool Exists(const QString &path);
    // Why the last operation stopped, when the answerer knows better than
    // the error (an existing target without --overwrite).
    QString Refusal() const { return m_ui.refusal; }

private:
    class TToolFileOpUI : public IFileOpUI {
    public:
        bool overwrite = false;
        QString refusal;
        int Confirm(TConfirmKind, const QStringList &, const QString &) override { return foYes; }
        int ErrorQuestion(TErrorKind, const QString &, const QString &, const QString &) override { return foCancel; }
        int Overwrite(IFSItem *transferred, IFSItem *existing, bool more, QString &name) override;
        std::unique_ptr<IFileOpProgress> CreateProgress(TFileOpMode, const QString &, bool, const QString &,
                                                        int) override;
    };

    TFileSystemUse m_registry;
    TToolFileOpUI m_ui;
    TPasswordSource m_passwords;
};
