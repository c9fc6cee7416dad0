#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {
const char *const kVars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR",
                             "XDG_CACHE_HOME", "GLIMORA_DATA_DIR"};
}

TTestHome::TTestHome()
{
    if (!m_dir.isValid())
        std::abort();
    for (const char *v : kVars)
        m_saved.append({v, qgetenv(v)});
    QDir d(m_dir.path());
    for (const char *sub : {"home", "home/.config", "home/.local/share", "home/.cache", "runtime", "data"})
        d.mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(RuntimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", QFile::encodeName(Home()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(ConfigHome()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(DataHome()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(Home() + "/.cache"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(RuntimeDir()));
    qputenv("GLIMORA_DATA_DIR", QFile::encodeName(DataDir()));
}

TTestHome::~TTestHome()
{
    for (const auto &[name, value] : m_saved) {
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
    // By bytes: the folder's own removal skips names that are not valid
    // UTF-8, which some tests make, and would leave the folder behind.
    std::error_code ignored;
    std::filesystem::remove_all(QFile::encodeName(m_dir.path()).toStdString(), ignored);
}

QString TTestHome::Home() const { return m_dir.path() + "/home"; }
QString TTestHome::ConfigHome() const { return Home() + "/.config"; }
QString TTestHome::DataHome() const { return Home() + "/.local/share"; }
QString TTestHome::DataDir() const { return m_dir.path() + "/data"; }
QString TTestHome::RuntimeDir() const { return m_dir.path() + "/runtime"; }

QString TTestHome::WriteFile(const QString &relPath, const QByteArray &content) const
{
    const QString path = m_dir.path() + '/' + relPath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        std::abort();
    return path;
}

QByteArray TTestHome::ReadFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void SetUpProcessTestHome()
{
    // Lives for the whole process and goes with it at exit (every test
    // process would otherwise leave a folder behind); each test that needs a
    // clean slate makes its own.
    static TTestHome home;
}
