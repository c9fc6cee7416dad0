#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The order of the renames of a group rename, checked as a whole before any
// name changes. Targets may be names the batch gives up (1→2, 2→3, 3→4), so
// the renames run in an order where each target is free when its turn comes,
// and a cycle (a→b, b→a) goes through a temporary name in the same folder.
// Every step of the plan renames to a name that does not exist then, so no
// file is replaced; undone in reverse order the steps give the old names back.
struct TGroupRenamePlan {
    QStringList From;
    QStringList To;
    // Why the batch cannot be renamed; empty when it can.
    QString Error;
};

// `exists` tells whether a path exists now. Pairs whose name stays the same
// are left out. Refused: pairs of unequal length, a target named twice, and
// a target that exists outside the batch.
TGroupRenamePlan PlanGroupRename(const QStringList &sources, const QStringList &destinations,
                                 const std::function<bool(const QString &)> &exists);

// Where each source ended up after the first `done` steps of the plan
// (the name it has now), for the report of a rename stopped part way.
QStringList CurrentNames(const TGroupRenamePlan &plan, const QStringList &sources, qsizetype done);
