#include "platform/SettingsStore.h"
#include "platform/NativeNames.h"

#include "platform/Paths.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMutexLocker>
#include <QSaveFile>

#include <sys/stat.h>

namespace {

// Far more than every key and value the program writes; a file beyond it is
// not ours and would cost gigabytes to parse, so it is taken for damage.
constexpr qint64 kMaxSettingsBytes = qint64(16) << 20;

} // namespace

struct TSettingsStore::TNode {
    struct TValue {
        QString name;
        QVariant value; // qint64 or QString
    };
    QString name;
    std::map<QString, TValue> values;                // by folded name
    std::map<QString, std::unique_ptr<TNode>> keys;  // by folded name

    static QString Fold(const QString &s) { return s.toCaseFolded(); }

    TNode *Child(const QString &childName, bool create)
    {
        const QString f = Fold(childName);
        auto it = keys.find(f);
        if (it != keys.end())
            return it->second.get();
        if (!create)
            return nullptr;
        auto node = std::make_unique<TNode>();
        node->name = childName;
        TNode *raw = node.get();
        keys.emplace(f, std::move(node));
        return raw;
    }

    void SetValue(const QString &valueName, QVariant v)
    {
        TValue &slot = values[Fold(valueName)];
        if (slot.name.isEmpty())
            slot.name = valueName;
        slot.value = std::move(v);
    }

    QJsonObject ToJson() const
    {
        QJsonObject vals;
        for (const auto &[f, v] : values) {
            if (v.value.typeId() == QMetaType::QString)
                vals.insert(v.name, v.value.toString());
            else
                vals.insert(v.name, double(v.value.toLongLong()));
        }
        QJsonObject subs;
        for (const auto &[f, k] : keys)
            subs.insert(k->name, k->ToJson());
        QJsonObject o;
        if (!vals.isEmpty())
            o.insert(QStringLiteral("values"), vals);
        if (!subs.isEmpty())
            o.insert(QStringLiteral("keys"), subs);
        return o;
    }

    // Returns false when the object is not of the file's shape.
    bool FromJson(const QJsonObject &o, int depth)
    {
        if (depth > 64)
            return false;
        const QJsonValue vals = o.value(QStringLiteral("values"));
        if (!vals.isUndefined()) {
            if (!vals.isObject())
                return false;
            const QJsonObject vo = vals.toObject();
            for (auto it = vo.begin(); it != vo.end(); ++it) {
                if (it.value().isString())
                    SetValue(it.key(), it.value().toString());
                else if (it.value().isDouble())
                    SetValue(it.key(), qint64(it.value().toDouble()));
                else
                    return false;
            }
        }
        const QJsonValue subs = o.value(QStringLiteral("keys"));
        if (!subs.isUndefined()) {
            if (!subs.isObject())
                return false;
            const QJsonObject so = subs.toObject();
            for (auto it = so.begin(); it != so.end(); ++it) {
                if (!it.value().isObject() || it.key().isEmpty())
                    return false;
                if (!Child(it.key(), true)->FromJson(it.value().toObject(), depth + 1))
                    return false;
            }
        }
        return true;
    }
};

namespace {

QStringList SplitKey(const QString &key)
{
    QString k = key;
    k.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return k.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

TSettingsStore::TNode *FindNode(TSettingsStore::TNode *root, const QString &key, bool create)
{
    TSettingsStore::TNode *n = root;
    for (const QString &part : SplitKey(key)) {
        n = n->Child(part, create);
        if (!n)
            return nullptr;
    }
    return n;
}

std::unique_ptr<TSettingsStore> &GlobalStore()
{
    static std::unique_ptr<TSettingsStore> store;
    return store;
}

} // namespace

// ------------------------------------------------------------------ batch

void TSettingsStore::TBatch::WriteInt(const QString &key, const QString &name, qint64 value)
{
    FindNode(&m_root, key, true)->SetValue(name, value);
}

void TSettingsStore::TBatch::WriteString(const QString &key, const QString &name, const QString &value)
{
    FindNode(&m_root, key, true)->SetValue(name, value);
}

void TSettingsStore::TBatch::CreateKey(const QString &key)
{
    FindNode(&m_root, key, true);
}

void TSettingsStore::TBatch::DeleteValue(const QString &key, const QString &name)
{
    if (TNode *n = FindNode(&m_root, key, false))
        n->values.erase(TNode::Fold(name));
}

void TSettingsStore::TBatch::DeleteKey(const QString &key)
{
    const QStringList parts = SplitKey(key);
    if (parts.isEmpty()) {
        m_root.values.clear();
        m_root.keys.clear();
        return;
    }
    TNode *parent = FindNode(&m_root, parts.mid(0, parts.size() - 1).join(QLatin1Char('/')), false);
    if (parent)
        parent->keys.erase(TNode::Fold(parts.last()));
}

namespace {

// The first of NAME.broken, NAME.broken.1, NAME.broken.2 ... that is free.
QString FreeBrokenPath(const QString &filePath)
{
    const QString base = filePath + QStringLiteral(".broken");
    QString candidate = base;
    struct stat st {};
    for (int n = 1; ::lstat(NativeNames::Encode(candidate).constData(), &st) == 0; ++n)
        candidate = base + QLatin1Char('.') + QString::number(n);
    return candidate;
}

// Copies a regular file to a new file `to`; never reads anything else.
bool KeepCopy(const QString &from, const QString &to)
{
    QFile in(from);
    if (!RegularFile::OpenFile(in, QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    QFile out(to);
    // Private: the settings hold the program password's verifier.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    if (out.write(bytes) != bytes.size() || !out.flush()) {
        out.close();
        out.remove();
        return false;
    }
    return true;
}

} // namespace

// ------------------------------------------------------------------ store

TSettingsStore &TSettingsStore::Instance()
{
    auto &store = GlobalStore();
    if (!store)
        store = std::make_unique<TSettingsStore>(Paths::SettingsFolder() + QStringLiteral("/Settings.json"));
    return *store;
}

void TSettingsStore::ResetInstance()
{
    GlobalStore().reset();
}

TSettingsStore::TSettingsStore(QString filePath)
    : m_filePath(std::move(filePath)), m_root(std::make_unique<TNode>())
{
}

TSettingsStore::~TSettingsStore() = default;

TSettingsStore::TStamp TSettingsStore::StatFile() const
{
    struct stat st {};
    TStamp s;
    if (::stat(NativeNames::Encode(m_filePath).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.size = st.st_size;
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.inode = st.st_ino;
    return s;
}

void TSettingsStore::NoteProblem(const QString &text)
{
    if (m_problem.isEmpty() && !m_problemReported)
        m_problem = text;
}

QString TSettingsStore::TakeProblem()
{
    QMutexLocker lock(&m_mutex);
    RefreshLocked();
    if (m_problemReported)
        return {};
    if (!m_problem.isEmpty())
        m_problemReported = true;
    return std::exchange(m_problem, QString());
}

void TSettingsStore::RefreshLocked()
{
    const TStamp now = StatFile();
    if (m_loaded && now == m_stamp)
        return;
    LoadLocked();
}

void TSettingsStore::LoadLocked()
{
    m_loaded = true;
    m_stamp = StatFile();
    auto fresh = std::make_unique<TNode>();
    if (!m_stamp.exists) {
        m_root = std::move(fresh);
        return;
    }
    QFile f(m_filePath);
    QString why;
    if (!RegularFile::OpenFile(f, QIODevice::ReadOnly, &why)) {
        // Keep what we had; an unreadable file is not replaced. A FIFO or a
        // device is never read: it would hang the start or never end.
        NoteProblem(QStringLiteral("Unable to read the settings file %1 (%2). The default settings are used.")
                        .arg(m_filePath, why));
        m_brokenFileKept = false;
        m_root = std::move(fresh);
        return;
    }
    // Read one byte past the bound, so a file that grew since it was looked
    // at is still caught without reading all of it.
    const QByteArray data = f.read(kMaxSettingsBytes + 1);
    const bool tooLarge = data.size() > kMaxSettingsBytes;
    QJsonParseError err{};
    const QJsonDocument doc = tooLarge ? QJsonDocument() : QJsonDocument::fromJson(data, &err);
    if (tooLarge || err.error != QJsonParseError::NoError || !doc.isObject() || !fresh->FromJson(doc.object(), 0)) {
        NoteProblem(QStringLiteral("The settings file %1 is damaged. The default settings are used; "
                                   "the damaged file is kept as %2.")
                        .arg(m_filePath, FreeBrokenPath(m_filePath)));
        m_brokenFileKept = false;
        m_root = std::make_unique<TNode>();
        return;
    }
    m_brokenFileKept = true;
    m_root = std::move(fresh);
}

bool TSettingsStore::SaveLocked()
{
    const QString dir = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(dir)) {
        NoteProblem(QStringLiteral("Unable to create the settings folder %1. Settings will not be saved.").arg(dir));
        return false;
    }
    if (!m_brokenFileKept) {
        // Keep the user's damaged file before it is replaced, beside the
        // copies kept before.
        if (!KeepCopy(m_filePath, FreeBrokenPath(m_filePath))) {
            NoteProblem(QStringLiteral("Unable to keep the damaged settings file %1. Settings will not be saved.").arg(m_filePath));
            return false;
        }
        m_brokenFileKept = true;
    }
    const QByteArray json = QJsonDocument(m_root->ToJson()).toJson(QJsonDocument::Indented);
    QSaveFile out(m_filePath);
    if (!out.open(QIODevice::WriteOnly) || out.write(json) != json.size() || !out.commit()) {
        NoteProblem(QStringLiteral("Unable to save the settings file %1.").arg(m_filePath));
        return false;
    }
    m_stamp = StatFile();
    return true;
}

TSettingsStore::TValueType TSettingsStore::ValueType(const QString &key, const QString &name)
{
    QMutexLocker lock(&m_mutex);
    RefreshLocked();
    TNode *n = FindNode(m_root.get(), key, false);
    if (!n)
        return TValueType::None;
    auto it = n->values.find(TNode::Fold(name));
    if (it == n->values.end())
        return TValueType::None;
    return it->second.value.typeId() == QMetaType::QString ? TValueType::String : TValueType::Integer;
}

std::optional<qint64> TSettingsStore::ReadInt(const QString &key, const QString &name)
{
    QMutexLocker lock(&m_mutex);
    RefreshLocked();
    TNode *n = FindNode(m_root.get(), key, false);
    if (!n)
        return std::nullopt;
    auto it = n->values.find(TNode::Fold(name));
    if (it == n->values.end() || it->second.value.typeId() == QMetaType::QString)
        return std::nullopt;
    return it->second.value.toLongLong();
}

std::optional<QString> TSettingsStore::ReadString(const QString &key, const QString &name)
{
    QMutexLocker lock(&m_mutex);
    RefreshLocked();
    TNode *n = FindNode(m_root.get(), key, false);
    if (!n)
        return std::nullopt;
    auto it = n->values.find(TNode::Fold(name));
    if (it == n->values.end() || it->second.value.typeId() != QMetaType::QString)
        return std::nullopt;
    return it->second.value.toString();
}

bool TSettingsStore::KeyExists(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    RefreshLocked();
    return FindNode(m_root.get(), key, false) != nullptr;
}

QStringList TSettingsStore::ValueNames(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    RefreshLocked();
    QStringList out;
    if (TNode *n = FindNode(m_root.get(), key, false))
        for (const auto &[f, v] : n->values)
            out << v.name;
    return out;
}

QStringList TSettingsStore::SubKeys(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    RefreshLocked();
    QStringList out;
    if (TNode *n = FindNode(m_root.get(), key, false))
        for (const auto &[f, k] : n->keys)
            out << k->name;
    return out;
}

bool TSettingsStore::Update(const std::function<void(TBatch &)> &change)
{
    QMutexLocker lock(&m_mutex);
    // Serialise writers of other processes; a stale lock of a dead process is taken over.
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QLockFile fileLock(m_filePath + QStringLiteral(".lock"));
    fileLock.setStaleLockTime(10000);
    const bool locked = fileLock.tryLock(2000);
    RefreshLocked();
    TBatch batch(*m_root);
    change(batch);
    if (!locked) {
        NoteProblem(QStringLiteral("Unable to lock the settings file %1. Settings will not be saved.").arg(m_filePath));
        return false;
    }
    return SaveLocked();
}

bool TSettingsStore::WriteInt(const QString &key, const QString &name, qint64 value)
{
    return Update([&](TBatch &b) { b.WriteInt(key, name, value); });
}

bool TSettingsStore::WriteString(const QString &key, const QString &name, const QString &value)
{
    return Update([&](TBatch &b) { b.WriteString(key, name, value); });
}

bool TSettingsStore::CreateKey(const QString &key)
{
    return Update([&](TBatch &b) { b.CreateKey(key); });
}

bool TSettingsStore::DeleteValue(const QString &key, const QString &name)
{
    return Update([&](TBatch &b) { b.DeleteValue(key, name); });
}

bool TSettingsStore::DeleteKey(const QString &key)
{
    return Update([&](TBatch &b) { b.DeleteKey(key); });
}

bool TSettingsStore::DeleteAll()
{
    QMutexLocker lock(&m_mutex);
    m_root = std::make_unique<TNode>();
    m_brokenFileKept = true;
    bool ok = !QFileInfo::exists(m_filePath) || QFile::remove(m_filePath);
    QFile::remove(m_filePath + QStringLiteral(".lock"));
    m_stamp = StatFile();
    m_loaded = true;
    // Remove our own folders (…/Ostrevo/Glimora) only when nothing else is in them.
    QDir dir(QFileInfo(m_filePath).absolutePath());
    if (dir.dirName() == QLatin1String("Glimora") && dir.exists() && dir.isEmpty()) {
        dir.cdUp();
        dir.rmdir(QStringLiteral("Glimora"));
        if (dir.dirName() == QLatin1String("Ostrevo") && dir.isEmpty()) {
            dir.cdUp();
            dir.rmdir(QStringLiteral("Ostrevo"));
        }
    }
    return ok;
}
