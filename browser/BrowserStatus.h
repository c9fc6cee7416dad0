#pragma once

#include <QLocale>
#include <QString>

#include <optional>

// The texts and button states the browser derives from its list and
// selection. Pure functions, so the rules are checked without a window.

// Panel 0: the number of listed items n with their total size, and the
// number selected k with the size of the selected files. Sizes use
// FormatSize; counts of two or more are grouped by thousands.
QString ListCountsText(int n, qint64 totalSize, int k, qint64 selectedSize, const QLocale &locale = QLocale());

// What is selected, for the button sets.
enum class TSelectionKind { None, OneImage, OneFile, OneFolder, SeveralImages, SeveralMixed };

// The buttons the selection decides; an empty value leaves the button as it is.
struct TSelectionButtons {
    std::optional<bool> View;       // and Edit
    std::optional<bool> Print;
    std::optional<bool> Properties;
    std::optional<bool> Rename;
    std::optional<bool> Delete;
    std::optional<bool> CutCopy;
    std::optional<bool> Send;
};

// `attributes` are those of the one selected item (can rename 8, can delete 2);
// `listFocused` whether the list holds the focus; `stealthFolder` whether
// the current folder is on a stealth drive.
TSelectionButtons SelectionButtons(TSelectionKind kind, quint16 attributes, bool hasPrinter, bool listFocused,
                                   bool stealthFolder);
