/*
 * Turns a batch of renames into a sequence of single renames, each to a name that is free at its
 * turn. It first rejects unequal lengths, repeated sources, repeated targets and targets that
 * exist outside the batch. It then repeatedly takes the first pair whose target no waiting file
 * holds. When every pair is blocked, a cycle exists, and one file moves aside to a temporary name.
 * CurrentNames replays a prefix of the plan to tell where each source is now.
 */
#include "filesys/GroupRename.h"

#include "filesys/PathUtils.h"

#include <QSet>

namespace {

QString TemporaryName(const QString &folder, const QSet<QString> &taken,
                      const std::function<bool(const QString &)> &exists, int &counter)
{
    for (;;) {
        // counter persists across calls within one plan, so every temporary name gets a new
        // number. Names already used by the batch or present on disk are passed over.
        const QString path = JoinPath(folder, QStringLiteral(".glimora-rename-%1.tmp").arg(++counter));
        if (!taken.contains(path) && !exists(path))
            return path;
    }
}

} // namespace

TGroupRenamePlan PlanGroupRename(const QStringList &sources, const QStringList &destinations,
                                 const std::function<bool(const QString &)> &exists)
{
    TGroupRenamePlan plan;
    if (sources.size() != destinations.size()) {
        plan.Error = QStringLiteral("The lists of old and new names differ in length.");
        return plan;
    }
    QStringList from;
    QStringList to;
    QSet<QString> sourceSet;
    QSet<QString> targetSet;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        if (sourceSet.contains(sources[i])) {
            plan.Error = QStringLiteral("%1 is named twice.").arg(ExtractFileName(sources[i]));
            return plan;
        }
        sourceSet.insert(sources[i]);
        // An unchanged pair stays in sourceSet but needs no step.
        if (sources[i] == destinations[i])
            continue;
        if (targetSet.contains(destinations[i])) {
            plan.Error = QStringLiteral("Two files would be named %1.").arg(ExtractFileName(destinations[i]));
            return plan;
        }
        targetSet.insert(destinations[i]);
        from << sources[i];
        to << destinations[i];
    }
    for (const QString &target : std::as_const(to)) {
        // A target that exists on disk is allowed only when it is one of the batch's own sources,
        // since that name will be given up.
        if (!sourceSet.contains(target) && exists(target)) {
            plan.Error = QStringLiteral("A file named %1 already exists.").arg(ExtractFileName(target));
            return plan;
        }
    }

    // The names still held by a file waiting for its rename.
    QSet<QString> held(from.cbegin(), from.cend());
    QSet<QString> taken = sourceSet + targetSet;
    int counter = 0;
    // Example with a→b and b→a: nothing is ready, so a→t. Then b→a is ready because a is no longer
    // held. Finally t→b, giving the plan a→t, b→a, t→b.
    while (!from.isEmpty()) {
        qsizetype ready = -1;
        for (qsizetype i = 0; i < from.size() && ready < 0; ++i)
            if (!held.contains(to[i]))
                ready = i;
        if (ready >= 0) {
            plan.From << from[ready];
            plan.To << to[ready];
            held.remove(from[ready]);
            from.removeAt(ready);
            to.removeAt(ready);
            continue;
        }
        // Every waiting target is held: a cycle. Its first file steps aside.
        const QString temp = TemporaryName(ExtractFileDir(from.first()), taken, exists, counter);
        taken.insert(temp);
        plan.From << from.first();
        plan.To << temp;
        held.remove(from.first());
        held.insert(temp);
        // The blocked pair now starts from the temporary name and still ends at its original
        // target.
        from.first() = temp;
    }
    return plan;
}

QStringList CurrentNames(const TGroupRenamePlan &plan, const QStringList &sources, qsizetype done)
{
    QStringList names = sources;
    // Each step renames only the first name that matches its From. Example: the first two steps
    // above turn [a, b] into [t, a].
    for (qsizetype step = 0; step < done && step < plan.From.size(); ++step)
        for (QString &name : names)
            if (name == plan.From[step]) {
                name = plan.To[step];
                break;
            }
    return names;
}
