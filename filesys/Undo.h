#pragma once

#include <QString>
#include <QStringList>

// Kinds of file action the browser can undo.
enum TUndoAction : quint8 { foNone = 0, foCopy = 1, foMove = 2, foDelete = 3, foRename = 4 };

// The browser's single-level undo: the last copy, move, delete or rename,
// with the paths it started from and the paths it produced, index by index,
// and the state of the Undo button that offers it.
class TUndo {
public:
    TUndoAction Action = foNone;
    QStringList Sources;
    QStringList Destinations;

    // What a finished step leaves: an empty list on either side empties the
    // record and resets the button; otherwise the record takes copies of both
    // lists and the button is enabled with the new hint.
    void Record(TUndoAction action, const QStringList &sources, const QStringList &destinations);
    // Nothing to undo: the record empties and the button resets.
    void Clear();

    // The button: disabled with the hint "Undo"; the record is left as it is.
    void ResetButton();
    // Back to what the record says, after a command that did nothing.
    void RestoreButton() { m_enabled = Action != foNone; }
    bool Enabled() const { return m_enabled; }
    // "Undo", or "Last Action:\r", the action word, "\r", every source
    // followed by "\r\n", "to", "\r", every destination followed by "\r\n".
    QString Hint() const { return m_enabled ? HintFor(Action, Sources, Destinations) : QStringLiteral("Undo"); }
    // The hint with its line breaks as a tool tip shows them ('\n').
    QString ToolTip() const;

    static QString ActionWord(TUndoAction action);
    static QString HintFor(TUndoAction action, const QStringList &sources, const QStringList &destinations);

private:
    bool m_enabled = false;
};
