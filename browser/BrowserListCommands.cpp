/*
 * Handles the list-side commands of the browser window: the sort key and direction, the file-type
 * filter and hidden files, the view style, finding by name, description or keyword, and select all
 * and deselect all. The sort key, sort direction and find state live in the shared browser state.
 * The Arrange, Show and view menus are checked from the current state when they open. The type
 * filter is a bit set held by the list, and kTypeFlags pairs each of its low 15 bits with a
 * browser preference flag. Changes run inside Guarded under a context name; the type, hidden-file
 * and select-all commands also suspend list painting while they work.
 */
#include "browser/BrowserListCommands.h"

#include "pictures/Keywords.h"
#include "services/ErrorLog.h"
#include "base/Messages.h"
#include "services/Preferences.h"
#include "widgets/BrowserIcons.h"
#include "browser/CommandGuards.h"
#include "widgets/DirTreeView.h"
#include "widgets/QvListView.h"
#include "dialogs/FindDialog.h"
#include "dialogs/FindKeywordDialog.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QMenu>

namespace {

// Filter bits 0 … 14 and the browser flags that keep them.
constexpr int kTypeFlags[15] = {bpShowBMP, bpShowDib, bpShowRLE, bpShowPCX, bpShowDCX,
                                bpShowTIF, bpShowGIF, bpShowFPX, bpShowTGA, bpShowIMG,
                                bpShowJpg, bpShowWPG, bpShowPCD, bpShowPNG, bpShowOther};

// Names beginning with "." shown or not, an integer Boolean.
const QString kShowHiddenKey = QStringLiteral("Browser\\");
// Read and written as a Boolean through ReadSettingBool and WriteSettingBool, with false as the
// default.
const QString kShowHiddenName = QStringLiteral("Show Hidden Files");

// The toolbar icon and hint for one view style.
struct TViewLook {
    TBrowserGlyph glyph;
    const char *hint;
};
// By "Listview View" value.
constexpr TViewLook kViews[5] = {
    {TBrowserGlyph::LargeIcons, "Large Icons"}, {TBrowserGlyph::SmallIcons, "Small Icons"},
    {TBrowserGlyph::List, "List"},              {TBrowserGlyph::Details, "Details"},
    {TBrowserGlyph::Thumbnails, "Thumbnails"},
};

} // namespace

// Returns -1 for any bit outside 0 to 14, for example 15.
int TBrowserListCommands::FlagOfTypeBit(int bit) { return bit >= 0 && bit < 15 ? kTypeFlags[bit] : -1; }

TBrowserListCommands::TBrowserListCommands(IBrowserContext &context) : QObject(context.Window()), m_ctx(context)
{
    const TBrowserActions &a = m_ctx.Actions();
    // The position of each Arrange action is its sort key; the lambda copies key.
    for (int key = 0; key < a.mnuView_Arrange_Keys.size(); ++key)
        connect(a.mnuView_Arrange_Keys.at(key), &QAction::triggered, this, [this, key] { SetSortKey(key); });
    connect(a.mnuView_Arrange_Forward, &QAction::triggered, this, [this] { SetSortForward(true); });
    connect(a.mnuView_Arrange_Backward, &QAction::triggered, this, [this] { SetSortForward(false); });
    connect(a.mnuView_Arrange, &QMenu::aboutToShow, this, &TBrowserListCommands::ArrangeMenuOpening);
    connect(m_ctx.List(), &TQvListView::columnClicked, this, &TBrowserListCommands::ColumnClicked);
    // The list calls this when an item's record changes; MetaChanged decides whether to re-sort.
    m_ctx.List()->OnMetaChange = [this](TQvListView *, IFSItem *) { MetaChanged(); };

    for (int bit = 0; bit < a.mnuView_Show_Types.size(); ++bit)
        connect(a.mnuView_Show_Types.at(bit), &QAction::triggered, this, [this, bit] { ToggleType(bit); });
    connect(a.mnuView_Show, &QMenu::aboutToShow, this, &TBrowserListCommands::ShowMenuOpening);
    connect(a.mnuView_ShowHidden, &QAction::triggered, this, [this](bool on) { SetShowHidden(on); });

    // In all three menus, an action's position is the view value it sets.
    for (const QList<QAction *> *items : {&a.mnuView_FileList_Views, &a.popBrowser_FileList_Views, &a.popViews_Views})
        for (int v = 0; v < items->size(); ++v)
            connect(items->at(v), &QAction::triggered, this, [this, v] { SetView(v); });
    for (QMenu *menu : {a.mnuView_FileList, a.popBrowser_FileList, a.popViews})
        connect(menu, &QMenu::aboutToShow, this, &TBrowserListCommands::CheckViewItems);
    connect(m_ctx.Toolbars().tbViews, &QAction::triggered, this, &TBrowserListCommands::CycleView);

    for (QAction *act : {a.mnuImage_FindByName, a.popFind_ByName})
        connect(act, &QAction::triggered, this, &TBrowserListCommands::FindByName);
    for (QAction *act : {a.mnuImage_FindByDescription, a.popFind_ByDescription})
        connect(act, &QAction::triggered, this, &TBrowserListCommands::FindByDescription);
    for (QAction *act : {a.mnuImage_FindByKeyword, a.popFind_ByKeyword})
        connect(act, &QAction::triggered, this, &TBrowserListCommands::FindByKeyword);
    for (QAction *act : {a.mnuImage_FindNext, a.popFind_FindNext})
        connect(act, &QAction::triggered, this, &TBrowserListCommands::FindNext);

    // The main menu's Select All acts on the list at once. The context menu's version below first
    // moves focus into the list.
    connect(a.mnuView_SelectAll, &QAction::triggered, this, &TBrowserListCommands::SelectAll);
    connect(a.mnuView_DeselectAll, &QAction::triggered, this, &TBrowserListCommands::DeselectAll);
    connect(a.popBrowser_SelectAll, &QAction::triggered, this, [this] {
        // The list takes the focus first, as a click into it would give it.
        QApplication::processEvents();
        if (QWidget *view = m_ctx.List()->ActiveView())
            view->setFocus(Qt::MouseFocusReason);
        // The second pass lets the focus change be handled before the selection is made.
        QApplication::processEvents();
        SelectAll();
    });
}

// ================================================================= sorting

void TBrowserListCommands::Sort() { m_ctx.List()->SortByKey(m_ctx.State().SortKey, m_ctx.State().SortForward); }

TQvSortOrder TBrowserListCommands::Order() const { return {m_ctx.State().SortKey, m_ctx.State().SortForward}; }

void TBrowserListCommands::SetSortKey(int key)
{
    Guarded("Arrange", [&] {
        // Out-of-range keys are clamped: -1 becomes 0, and a key past the last column becomes
        // kQvListColumnCount - 1.
        m_ctx.State().SortKey = qBound(0, key, kQvListColumnCount - 1);
        Sort();
    });
}

void TBrowserListCommands::SetSortForward(bool forward)
{
    Guarded("Arrange", [&] {
        m_ctx.State().SortForward = forward;
        Sort();
    });
}

void TBrowserListCommands::ColumnClicked(int column)
{
    Guarded("ListView1ColumnClick", [&] {
        // Clicking the current sort column flips the direction. Clicking another column keeps the
        // direction and changes the key. Example: key 2 forward, click column 2, now backward;
        // then click 3, key 3, still backward.
        if (column == m_ctx.State().SortKey)
            m_ctx.State().SortForward = !m_ctx.State().SortForward;
        m_ctx.State().SortKey = qBound(0, column, kQvListColumnCount - 1);
        Sort();
    });
}

void TBrowserListCommands::MetaChanged()
{
    // Keys that read the records re-sort once per burst of arrivals.
    if (m_ctx.State().SortKey < 4 || m_sortPosted)
        return;
    // While the flag is set, further arrivals post nothing. The queued call clears the flag first
    // and checks the key again, since the key may have dropped below 4 in the meantime.
    m_sortPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_sortPosted = false;
            if (m_ctx.State().SortKey >= 4) {
                try {
                    Sort();
                } catch (const std::exception &) {
                }
            }
        },
        Qt::QueuedConnection);
}

void TBrowserListCommands::ArrangeMenuOpening()
{
    const TBrowserActions &a = m_ctx.Actions();
    for (int key = 0; key < a.mnuView_Arrange_Keys.size(); ++key)
        a.mnuView_Arrange_Keys.at(key)->setChecked(key == m_ctx.State().SortKey);
    // The two direction items are checked as a pair, exactly one at a time.
    a.mnuView_Arrange_Forward->setChecked(m_ctx.State().SortForward);
    a.mnuView_Arrange_Backward->setChecked(!m_ctx.State().SortForward);
}

// ============================================================ type filter

void TBrowserListCommands::ApplyTypeFilterFromFlags()
{
    const TBrowserPreferences &prefs = *Preferences().Browser;
    // Starting from the list's current set leaves any bits above 14 untouched; bits 0 to 14 are
    // each set or cleared from their flag.
    TQvKindSet kinds = m_ctx.List()->KindFilter();
    for (int bit = 0; bit < 15; ++bit) {
        if (prefs.Option(kTypeFlags[bit]))
            kinds |= TQvKindSet(1u << bit);
        else
            kinds &= TQvKindSet(~(1u << bit));
    }
    m_ctx.List()->SetKindFilter(kinds);
}

void TBrowserListCommands::StoreTypeFilterFlags()
{
    const TQvKindSet kinds = m_ctx.List()->KindFilter();
    // Writes all 15 flags from the set. Of the menu items, only bit 14's check is set here;
    // ShowMenuOpening sets all of them when the menu opens.
    for (int bit = 0; bit < 15; ++bit)
        Preferences().Browser->SetOption(kTypeFlags[bit], kinds & (1u << bit));
    m_ctx.Actions().mnuView_Show_Types.at(14)->setChecked(kinds & (1u << 14));
}

void TBrowserListCommands::ToggleType(int bit)
{
    Guarded("Show File Type", [&] {
        m_ctx.SuspendListPainting();
        try {
            // ToggleKind returns the bit's new state, and that state is stored as the matching
            // preference flag.
            const bool on = m_ctx.List()->ToggleKind(bit, Order());
            Preferences().Browser->SetOption(FlagOfTypeBit(bit), on);
        } catch (...) {
            // Painting is resumed before the rethrow, so a failure never leaves the list frozen.
            m_ctx.ResumeListPainting("Show File Type");
            throw;
        }
        m_ctx.ResumeListPainting("Show File Type");
        m_ctx.PostBrowserMessage(wmUserRefreshList);
    });
}

void TBrowserListCommands::ApplyShowHiddenFromSetting()
{
    // Applied to the tree, to the list (re-sorted by the current order) and to the menu check.
    const bool on = ReadSettingBool(kShowHiddenKey, kShowHiddenName, false);
    m_ctx.Tree()->SetShowHidden(on);
    m_ctx.List()->SetShowHidden(on, Order());
    m_ctx.Actions().mnuView_ShowHidden->setChecked(on);
}

void TBrowserListCommands::SetShowHidden(bool on)
{
    Guarded("Show Hidden Files", [&] {
        // The check is set here as well, so calls that do not come from the menu still keep it
        // right.
        m_ctx.Actions().mnuView_ShowHidden->setChecked(on);
        WriteSettingBool(kShowHiddenKey, kShowHiddenName, on);
        m_ctx.Tree()->SetShowHidden(on);
        m_ctx.SuspendListPainting();
        try {
            m_ctx.List()->SetShowHidden(on, Order());
        } catch (...) {
            m_ctx.ResumeListPainting("Show Hidden Files");
            throw;
        }
        m_ctx.ResumeListPainting("Show Hidden Files");
        m_ctx.PostBrowserMessage(wmUserRefreshList);
    });
}

void TBrowserListCommands::ShowMenuOpening()
{
    const TQvKindSet kinds = m_ctx.List()->KindFilter();
    for (int bit = 0; bit < m_ctx.Actions().mnuView_Show_Types.size(); ++bit)
        m_ctx.Actions().mnuView_Show_Types.at(bit)->setChecked(kinds & (1u << bit));
}

// ================================================================== views

int TBrowserListCommands::View() const { return int(m_ctx.List()->ViewStyle()); }

void TBrowserListCommands::SetView(int value)
{
    Guarded("Set View", [&] {
        // Any value outside 0 to 4 falls back to the thumbnail style; for example, 7 becomes
        // vsThumbnail.
        const int v = (value >= 0 && value < 5) ? value : int(vsThumbnail);
        // Full view is left first when the sorter is on.
        if (m_ctx.State().FullView)
            m_ctx.LeaveFullView();
        // Stored as a byte in the browser preferences.
        Preferences().Browser->ListviewView = quint8(v);
        m_ctx.List()->SetViewStyle(TQvViewStyle(v));
        m_ctx.Toolbars().tbViews->setIcon(BrowserIcon(kViews[v].glyph));
        const QString hint = QString::fromLatin1(kViews[v].hint);
        m_ctx.Toolbars().tbViews->setToolTip(hint);
        m_ctx.Toolbars().tbViews->setText(hint);
        CheckViewItems();
    });
}

// Steps through the five styles in order, with 4 wrapping round to 0.
void TBrowserListCommands::CycleView() { SetView((View() + 1) % 5); }

void TBrowserListCommands::CheckViewItems()
{
    const int v = View();
    const TBrowserActions &a = m_ctx.Actions();
    for (const QList<QAction *> *items : {&a.mnuView_FileList_Views, &a.popBrowser_FileList_Views, &a.popViews_Views})
        for (int i = 0; i < items->size(); ++i)
            items->at(i)->setChecked(i == v);
}

// =================================================================== find

void TBrowserListCommands::SelectFound(int index)
{
    TQvListView *list = m_ctx.List();
    // Leaves the match as the only selected item, focused and scrolled into view.
    list->ClearSelection();
    list->SetSelected(index, true);
    list->SetFocused(index);
    list->ScrollIntoView(index);
}

bool TBrowserListCommands::FindName(const QString &text)
{
    // FindNext repeats the search by mode: 1 is name, 2 is keyword, 3 is description.
    m_ctx.State().FindMode = 1;
    m_ctx.State().FindText = text;
    // Searches from index 0, so the first match in the list order is found.
    const int found = m_ctx.List()->FindCaption(text, 0, true);
    if (found < 0) {
        ShowInfo(QStringLiteral("No image with a name beginning with ") + text + QStringLiteral(" was found."));
        return false;
    }
    SelectFound(found);
    return true;
}

bool TBrowserListCommands::FindDescription(const QString &text)
{
    m_ctx.State().FindMode = 3;
    m_ctx.State().FindText = text;
    TQvListView *list = m_ctx.List();
    // Items without a record are skipped; the description match ignores case.
    for (int i = 0; i < list->Count(); ++i) {
        TIntf<IQvMeta> meta = list->Item(i)->GetMeta();
        if (meta && meta->GetDescription().contains(text, Qt::CaseInsensitive)) {
            SelectFound(i);
            return true;
        }
    }
    ShowInfo(QStringLiteral("No image with ") + text + QStringLiteral(" in it's description was found."));
    return false;
}

void TBrowserListCommands::FindByName()
{
    Guarded("Find By Name", [this] {
        QString text;
        if (TfrmFind::Ask(m_ctx.Window(), QString(), QString(), text))
            FindName(text);
    });
}

void TBrowserListCommands::FindByDescription()
{
    Guarded("Find By Description", [this] {
        QString text;
        if (TfrmFind::Ask(m_ctx.Window(), QStringLiteral("Find Image By Description"),
                          QStringLiteral("Image description to find:"), text))
            FindDescription(text);
    });
}

void TBrowserListCommands::FindByKeyword()
{
    TKeywordSet wanted;
    try {
        if (!TfrmFindKeyword::Execute(wanted, m_ctx.Window()))
            return;
    } catch (const std::exception &e) {
        ReportException(QStringLiteral("Find By Keyword"), e);
        return;
    }
    // The mode is set even when nothing matches, but the keywords are stored only on a hit. After
    // a miss, FindNext keeps using the earlier set.
    m_ctx.State().FindMode = 2;
    try {
        TQvListView *list = m_ctx.List();
        for (int i = 0; i < list->Count(); ++i) {
            TIntf<IQvMeta> meta = list->Item(i)->GetMeta();
            if (meta && KeywordsMatch(meta->GetKeywords(), wanted)) {
                SelectFound(i);
                m_ctx.State().FindKeywords = wanted;
                return;
            }
        }
    } catch (const std::exception &) {
        return;
    }
    ShowInfo(QStringLiteral("No image matching the selected keywords was found."));
}

void TBrowserListCommands::FindNext()
{
    Guarded("Find Next", [this] {
        TQvListView *list = m_ctx.List();
        const QList<int> selected = list->SelectedIndexes();
        // Starts one past the first selected index, or at 0 when nothing is selected; for example,
        // selection {4, 7} starts at 5.
        const int start = selected.isEmpty() ? 0 : selected.first() + 1;
        int found = -1;
        switch (m_ctx.State().FindMode) {
        case 1:
            found = list->FindCaption(m_ctx.State().FindText, start, true);
            break;
        case 2:
        case 3:
            for (int i = start; i < list->Count() && found < 0; ++i) {
                TIntf<IQvMeta> meta = list->Item(i)->GetMeta();
                if (!meta)
                    continue;
                // The next match by the same rule as the first find.
                if (m_ctx.State().FindMode == 2 ? KeywordsMatch(meta->GetKeywords(), m_ctx.State().FindKeywords)
                                    : meta->GetDescription().contains(m_ctx.State().FindText, Qt::CaseInsensitive))
                    found = i;
            }
            break;
        // With no find done yet (any mode other than 1, 2 or 3), nothing is found and the message
        // is shown.
        default:
            break;
        }
        if (found < 0)
            ShowInfo(QStringLiteral("No image found."));
        else
            SelectFound(found);
    });
}

void TBrowserListCommands::SelectAll()
{
    Guarded("Select All", [this] {
        // Painting is suspended while every item is selected, then resumed in one step.
        m_ctx.SuspendListPainting();
        m_ctx.List()->SelectAll();
        m_ctx.ResumeListPainting("Select All");
    });
}

void TBrowserListCommands::DeselectAll()
{
    Guarded("Deselect All", [this] { m_ctx.List()->ClearSelection(); });
}
