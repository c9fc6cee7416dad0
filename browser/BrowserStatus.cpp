/*
 * Builds the status bar's item-count text and the button states that follow the selection, as
 * plain functions of the counts, sizes, selection kind and flags passed in. Neither function reads
 * or changes any window, so the same inputs always give the same text or button set.
 */
#include "browser/BrowserStatus.h"

#include "filesys/FSItem.h"
#include "base/Formatting.h"

namespace {

QString Count(int n, const QLocale &locale)
{
    // A copy of the caller's locale with OmitGroupSeparator cleared, so grouping is on even if the
    // caller turned it off: 12345 becomes "12,345" in an English locale, while 0 and 1 go through
    // QString::number ungrouped.
    QLocale grouped = locale;
    grouped.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return n >= 2 ? grouped.toString(n) : QString::number(n);
}

} // namespace

QString ListCountsText(int n, qint64 totalSize, int k, qint64 selectedSize, const QLocale &locale)
{
    // Zero or a negative count gives this text whatever k and the sizes are.
    if (n <= 0)
        return QStringLiteral("No Items");
    const QString items = n == 1 ? QStringLiteral("One Item (") : Count(n, locale) + QStringLiteral(" Items (");
    const QString head = items + FormatSize(totalSize, locale) + QStringLiteral("), ");
    // With nothing selected the selected size is not formatted; the "(0K)" is literal text.
    if (k <= 0)
        return head + QStringLiteral("0 Selected (0K)");
    return head + Count(k, locale) + QStringLiteral(" Selected (") + FormatSize(selectedSize, locale) + QStringLiteral(")");
}

TSelectionButtons SelectionButtons(TSelectionKind kind, quint16 attributes, bool hasPrinter, bool listFocused,
                                   bool stealthFolder)
{
    TSelectionButtons b;
    const bool canRename = attributes & faCanRename;
    const bool canDelete = attributes & faCanDelete;
    // Set only when the list has the focus; otherwise empty, so Cut and Copy keep their state for
    // every kind but None.
    const std::optional<bool> cutCopy = listFocused ? std::optional<bool>(true) : std::nullopt;
    switch (kind) {
    case TSelectionKind::OneImage:
        b = {true, hasPrinter, true, canRename, canDelete, cutCopy, !stealthFolder};
        break;
    case TSelectionKind::OneFile:
        b = {false, false, true, canRename, canDelete, cutCopy, !stealthFolder};
        break;
    case TSelectionKind::OneFolder:
        b = {false, false, false, canRename, canDelete, cutCopy, !stealthFolder};
        break;
    case TSelectionKind::SeveralImages:
        b = {false, false, false, false, true, cutCopy, !stealthFolder};
        break;
    case TSelectionKind::SeveralMixed:
        // Several mixed items leave Rename as it is and turn Send off even outside a stealth
        // drive.
        b = {false, false, false, std::nullopt, true, cutCopy, false};
        break;
    case TSelectionKind::None:
        // No selection turns every button off, CutCopy included, whatever holds the focus.
        b = {false, false, false, false, false, false, false};
        break;
    }
    return b;
}
