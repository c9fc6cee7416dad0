#pragma once

#include "browser/BrowserContext.h"
#include <QObject>
#include <QString>

struct TQvSortOrder;

// The list commands that change no files: sorting by the eight keys (Arrange
// menu, Forward/Backward, column headers), the type filter of the "S&how"
// menu, the five views and the Views button, find by name, description and
// keyword with Find Next, and select or deselect all.
class TBrowserListCommands : public QObject {
    Q_OBJECT
public:
    explicit TBrowserListCommands(IBrowserContext &context);

    // Sorts the list by SortKey in the SortForward direction.
    void Sort();
    // That order, for filling the list already sorted.
    TQvSortOrder Order() const;
    void SetSortKey(int key);
    void SetSortForward(bool forward);
    // A header click: the same column again turns the direction round.
    void ColumnClicked(int column);

    // The list's filter from the "bpShow…" flags and back.
    void ApplyTypeFilterFromFlags();
    void StoreTypeFilterFlags();
    // Filter bit 0 … 14 of the "S&how" menu; stores its flag at once.
    void ToggleType(int bit);
    // "Show &Hidden Files": names beginning with "." in the tree and the
    // list. The stored value is applied at start; a change is stored at once.
    void ApplyShowHiddenFromSetting();
    void SetShowHidden(bool on);

    // "Listview View" value 0 … 4 (large icons, small icons, list, details,
    // thumbnails); stores it and gives the Views button its glyph and hint.
    void SetView(int value);
    int View() const;
    // The Views button itself steps to the next view.
    void CycleView();
    void CheckViewItems();

    void FindByName();
    void FindByDescription();
    void FindByKeyword();
    void FindNext();
    // The searches once the text or set is known (also what the dialogs lead to).
    bool FindName(const QString &text);
    bool FindDescription(const QString &text);

    void SelectAll();
    void DeselectAll();

    // The flag of each filter bit.
    static int FlagOfTypeBit(int bit);

private:
    void SelectFound(int index);
    void ArrangeMenuOpening();
    void ShowMenuOpening();
    void MetaChanged();

    IBrowserContext &m_ctx;
    bool m_sortPosted = false;
};
