#include "filesys/Undo.h"

namespace {

// Every entry followed by a carriage return and a line feed.
QString ListText(const QStringList &list)
{
    QString text;
    for (const QString &entry : list)
        text += entry + QStringLiteral("\r\n");
    return text;
}

} // namespace

void TUndo::Record(TUndoAction action, const QStringList &sources, const QStringList &destinations)
{
    if (action == foNone || sources.isEmpty() || destinations.isEmpty()) {
        Clear();
        return;
    }
    Action = action;
    Sources = sources;
    Destinations = destinations;
    m_enabled = true;
}

void TUndo::Clear()
{
    Action = foNone;
    Sources.clear();
    Destinations.clear();
    ResetButton();
}

void TUndo::ResetButton() { m_enabled = false; }

QString TUndo::ToolTip() const
{
    QString text = Hint();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString TUndo::ActionWord(TUndoAction action)
{
    switch (action) {
    case foCopy:
        return QStringLiteral("Copy");
    case foMove:
        return QStringLiteral("Move");
    case foDelete:
        return QStringLiteral("Delete");
    case foRename:
        return QStringLiteral("Rename");
    case foNone:
        break;
    }
    return QString();
}

QString TUndo::HintFor(TUndoAction action, const QStringList &sources, const QStringList &destinations)
{
    if (action == foNone)
        return QStringLiteral("Undo");
    return QStringLiteral("Last Action:\r") + ActionWord(action) + QStringLiteral("\r") + ListText(sources)
           + QStringLiteral("to") + QStringLiteral("\r") + ListText(destinations);
}
