#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>

// The typed settings file that stands in for the registry: a tree of keys
// holding integer and string values. Key paths are relative to the settings
// root and use "\" or "/" between names; key and value names compare without
// regard to case and keep the case they were first written with.
//
// The file is JSON, saved atomically (new file, then rename) under a lock
// file, and re-read when another process changed it, so each change is a
// read-modify-write of the current file. A file that cannot be parsed gives
// an empty tree; it is kept aside as "<name>.broken" before the first save, so
// nothing the user had is lost. A file larger than 16 MiB is taken for a
// damaged one without being parsed.
class TSettingsStore {
public:
    enum class TValueType { None, Integer, String };

    struct TNode;

    // The process-wide store: Paths::SettingsFolder()/Settings.json.
    static TSettingsStore &Instance();
    // Forgets the process-wide store so the next Instance() opens the file
    // of the current environment (tests move HOME between cases).
    static void ResetInstance();

    explicit TSettingsStore(QString filePath);
    ~TSettingsStore();

    QString FilePath() const { return m_filePath; }

    TValueType ValueType(const QString &key, const QString &name);
    std::optional<qint64> ReadInt(const QString &key, const QString &name);
    std::optional<QString> ReadString(const QString &key, const QString &name);
    bool KeyExists(const QString &key);
    QStringList ValueNames(const QString &key);
    QStringList SubKeys(const QString &key);

    // Each returns false when the change could not be saved; the change is
    // still kept in memory for the rest of the run.
    bool WriteInt(const QString &key, const QString &name, qint64 value);
    bool WriteString(const QString &key, const QString &name, const QString &value);
    bool CreateKey(const QString &key);
    bool DeleteValue(const QString &key, const QString &name);
    bool DeleteKey(const QString &key);

    // Many changes in one read-modify-write (a whole settings save).
    class TBatch {
    public:
        void WriteInt(const QString &key, const QString &name, qint64 value);
        void WriteString(const QString &key, const QString &name, const QString &value);
        void CreateKey(const QString &key);
        void DeleteValue(const QString &key, const QString &name);
        void DeleteKey(const QString &key);

    private:
        friend class TSettingsStore;
        explicit TBatch(TNode &root) : m_root(root) {}
        TNode &m_root;
    };
    bool Update(const std::function<void(TBatch &)> &change);

    // Removes the whole file (and its folders when they are left empty).
    bool DeleteAll();

    // The first problem met with the file (unreadable, corrupt, unwritable),
    // handed out once so that the caller reports it once.
    QString TakeProblem();

private:
    struct TStamp {
        bool exists = false;
        qint64 size = -1;
        qint64 mtimeNs = 0;
        quint64 inode = 0;
        bool operator==(const TStamp &) const = default;
    };

    TStamp StatFile() const;
    void RefreshLocked();
    void LoadLocked();
    bool SaveLocked();
    void NoteProblem(const QString &text);

    QString m_filePath;
    QMutex m_mutex;
    std::unique_ptr<TNode> m_root;
    TStamp m_stamp;
    bool m_loaded = false;
    bool m_brokenFileKept = true;
    bool m_problemReported = false;
    QString m_problem;
};
