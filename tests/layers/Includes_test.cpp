#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

// The layers from the bottom up; a file may include its own layer and the
// ones below, never one above. The command-line tool sits beside the window
// layers and may use only the layers without widgets. This list is the only
// place the order is written.
namespace {

const QStringList kLayers{"base",     "platform", "services", "imagekit", "filesys", "pictures",
                          "stealth",  "widgets",  "dialogs",  "viewing",  "browser", "app"};
const QString kTool = QStringLiteral("tools");
const QString kHighestForTool = QStringLiteral("stealth");

int Rank(const QString &layer)
{
    if (layer == kTool)
        return int(kLayers.indexOf(kHighestForTool)) + 1; // above stealth, beside the windows
    return int(kLayers.indexOf(layer));
}

// Whether `from` may include a header of `to`; both are top folders.
bool Allowed(const QString &from, const QString &to)
{
    if (!kLayers.contains(to) && to != kTool)
        return true; // not a layer: tests/, third-party paths
    if (from == kTool)
        return to == kTool || Rank(to) < Rank(kTool);
    if (to == kTool)
        return false;
    return Rank(to) <= Rank(from);
}


// Every `#include "folder/..."` of the files under `root`'s layer folders
// that reaches above its own layer, as "file:line: include".
QStringList Violations(const QString &root)
{
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*"([^"/]+)/[^"]*")"));
    QStringList out;
    QStringList folders = kLayers;
    folders << kTool;
    for (const QString &folder : folders) {
        QDirIterator it(root + u'/' + folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                out << path + QStringLiteral(": cannot be read");
                continue;
            }
            int line = 0;
            while (!file.atEnd()) {
                const QString text = QString::fromUtf8(file.readLine()).trimmed();
                ++line;
                const QRegularExpressionMatch m = include.match(text);
                if (m.hasMatch() && !Allowed(folder, m.captured(1)))
                    out << QStringLiteral("%1:%2: %3").arg(path.mid(root.size() + 1)).arg(line).arg(text);
            }
        }
    }
    return out;
}

} // namespace

TEST(LayerIncludes, TheOrderItselfIsSound)
{
    struct TCase {
        const char *from, *to;
        bool allowed;
    } cases[] = {
        {"base", "base", true},         {"base", "platform", false},   {"filesys", "pictures", false},
        {"pictures", "filesys", true},  {"stealth", "pictures", true}, {"pictures", "stealth", false},
        {"widgets", "browser", false},  {"dialogs", "widgets", true},  {"dialogs", "browser", false},
        {"app", "browser", true},       {"tools", "stealth", true},    {"tools", "widgets", false},
        {"tools", "tools", true},       {"stealth", "tools", false},   {"browser", "tests", true},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(Allowed(QString::fromLatin1(c.from), QString::fromLatin1(c.to)), c.allowed)
            << c.from << " -> " << c.to;
}

TEST(LayerIncludes, NoFileIncludesALayerAboveItsOwn)
{
    const QString root = QStringLiteral(GLIMORA_SOURCE_DIR);
    ASSERT_TRUE(QFile::exists(root + QStringLiteral("/base"))) << root.toStdString();
    const QStringList found = Violations(root);
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}
