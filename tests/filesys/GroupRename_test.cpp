/*
 * Tests the group-rename planner against a folder simulated as a set of paths. The first test
 * replays each plan step by step, checking that every source exists and every target is free. It
 * then compares the end state with the intended renames and undoes the plan in reverse. Cases with
 * a clash must return a message and an empty plan. The second test checks that CurrentNames
 * reports where each batch file sits after only some steps have run.
 */
#include "filesys/GroupRename.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// One table row: from and to are parallel lists of bare names, so from[i] is meant to become
// to[i], and every name is moved under "/d/" by Paths before use.
struct TCase {
    const char *name;
    QStringList existing; // every file in the folder
    QStringList from;
    QStringList to;
    QString error;        // empty: the plan must work
};

// Prefixes each bare name with "/d/", keeping the order, so that the planner and the simulated
// folder both see full paths.
QStringList Paths(const QStringList &names)
{
    QStringList paths;
    for (const QString &n : names)
        paths << QStringLiteral("/d/") + n;
    return paths;
}

} // namespace

// Each plan is run over a set of names standing for the folder: every step
// must rename an existing name to a free one, and at the end each old file
// has its new name and nothing else changed. Undone in reverse, the same
// holds backwards.
TEST(GroupRename, PlansRenameWithoutReplacingAnyFile)
{
    const TCase cases[] = {
        {"disjoint", {"a.jpg", "b.jpg", "c.jpg"}, {"a.jpg", "b.jpg", "c.jpg"}, {"T7.jpg", "T8.jpg", "T9.jpg"}, {}},
        {"chain up", {"1.jpg", "2.jpg", "3.jpg"}, {"1.jpg", "2.jpg", "3.jpg"}, {"2.jpg", "3.jpg", "4.jpg"}, {}},
        {"chain down", {"2.jpg", "3.jpg", "4.jpg"}, {"2.jpg", "3.jpg", "4.jpg"}, {"1.jpg", "2.jpg", "3.jpg"}, {}},
        {"swap", {"a", "b"}, {"a", "b"}, {"b", "a"}, {}},
        {"cycle of three and a chain", {"a", "b", "c", "x"}, {"a", "b", "c", "x"}, {"b", "c", "a", "y"}, {}},
        {"same name kept", {"a", "b"}, {"a", "b"}, {"a", "c"}, {}},
        {"two targets alike", {"a", "b"}, {"a", "b"}, {"c", "c"}, "Two files would be named c."},
        {"clash outside the batch", {"a", "b", "z"}, {"a", "b"}, {"z", "y"}, "A file named z already exists."},
        {"a temporary name already there", {"a", "b", ".glimora-rename-1.tmp"}, {"a", "b"}, {"b", "a"}, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        QSet<QString> folder;
        for (const QString &p : Paths(c.existing))
            folder.insert(p);
        // Snapshot of the starting folder, used twice: to build the expected end state and to
        // check that undoing restores it exactly.
        const QSet<QString> before = folder;
        // The lambda holds a reference to folder, but the planner is called once, before any step
        // is replayed, so it only ever sees the starting contents.
        const auto exists = [&folder](const QString &p) { return folder.contains(p); };
        const TGroupRenamePlan plan = PlanGroupRename(Paths(c.from), Paths(c.to), exists);
        EXPECT_EQ(plan.Error, c.error);
        // An error plan must hold no steps, so there is nothing to replay and the case ends here.
        if (!c.error.isEmpty()) {
            EXPECT_TRUE(plan.From.isEmpty());
            continue;
        }
        // ASSERT rather than EXPECT, because the loop below indexes To with the indices of From.
        ASSERT_EQ(plan.From.size(), plan.To.size());
        for (qsizetype i = 0; i < plan.From.size(); ++i) {
            ASSERT_TRUE(folder.contains(plan.From[i])) << plan.From[i].toStdString();
            ASSERT_FALSE(folder.contains(plan.To[i])) << plan.To[i].toStdString();
            folder.remove(plan.From[i]);
            folder.insert(plan.To[i]);
        }
        // Expected end state: every old batch name removed and every new one added, all other
        // files untouched; in "same name kept", "/d/a" is removed and inserted again, so it stays.
        QSet<QString> expected = before;
        for (const QString &p : Paths(c.from))
            expected.remove(p);
        for (const QString &p : Paths(c.to))
            expected.insert(p);
        EXPECT_EQ(folder, expected);
        // With the step count set to the full plan length, CurrentNames must give exactly the
        // target paths, in the batch order.
        EXPECT_EQ(CurrentNames(plan, Paths(c.from), plan.From.size()), Paths(c.to));
        // Undo walks the steps backwards, and each one must again find its source present and its
        // target free.
        for (qsizetype i = plan.From.size() - 1; i >= 0; --i) {
            ASSERT_TRUE(folder.contains(plan.To[i]));
            ASSERT_FALSE(folder.contains(plan.From[i]));
            folder.remove(plan.To[i]);
            folder.insert(plan.From[i]);
        }
        EXPECT_EQ(folder, before);
    }
}

// A swap cannot be done directly, so the plan has a third step that goes through a temporary name
// in the same folder.
TEST(GroupRename, ANameStoppedHalfWayIsFoundUnderItsTemporaryName)
{
    QSet<QString> folder{"/d/a", "/d/b"};
    const TGroupRenamePlan plan =
        PlanGroupRename(Paths({"a", "b"}), Paths({"b", "a"}), [&](const QString &p) { return folder.contains(p); });
    ASSERT_EQ(plan.From.size(), 3);
    // The third argument is the number of steps already done; after one step, "a" has moved to the
    // temporary name while "b" is still unmoved.
    const QStringList now = CurrentNames(plan, Paths({"a", "b"}), 1);
    EXPECT_EQ(now[0], plan.To[0]);
    EXPECT_TRUE(plan.To[0].startsWith("/d/.glimora-rename-"));
    EXPECT_EQ(now[1], "/d/b");
}
