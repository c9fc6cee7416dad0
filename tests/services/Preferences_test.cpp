/*
 * Tests loading preferences from a settings store and saving them back. It covers the defaults for
 * an empty store, the value names written on first save, rejection of values that are out of range
 * or of the wrong type, case-insensitive group and value names, and full round trips. It also
 * covers option bit sets, listener notification on Assign, and the free setting accessors. The
 * settings store has a shared instance, which the fixture resets before and after each test so
 * that values cannot carry over between tests. Every slide-show slot points at the one Viewer
 * object of its TPreferences, and Assign must keep that link.
 */
#include "base/Exceptions.h"
#include "services/Preferences.h"
#include "platform/SettingsStore.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <set>

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    // Resetting in both the constructor and destructor isolates a test from whatever the shared
    // instance held before and leaves it empty afterwards.
    PreferencesTest() { TSettingsStore::ResetInstance(); }
    ~PreferencesTest() override { TSettingsStore::ResetInstance(); }

    TTestHome home;
    // Initialised after home because it is declared after it, so home.Path() is already valid.
    QString path = home.Path() + "/Settings.json";
};

// Records each change mask it receives, one entry per call, so a test can tell how often a
// listener was told and with which flags.
struct TRecordingListener : IBrowserPreferencesListener {
    QList<int> masks;
    void BrowserPreferencesChanged(TBrowserPreferences &, int mask) override { masks.append(mask); }
};

TEST_F(PreferencesTest, EmptyStoreGivesTheDefaults)
{
    TSettingsStore store(path);
    TPreferences p;
    // With nothing stored, Load leaves every field at its default.
    p.Load(store);
    const TGeneralPreferences &g = *p.General;
    EXPECT_EQ(g.FontName, "MS Sans Serif");
    EXPECT_EQ(g.FontSize, 8);
    EXPECT_EQ(quint32(g.FontColor), 0x80000008u);
    EXPECT_EQ(g.options.Bits(), 0x1FFCFu);
    EXPECT_TRUE(g.Option(gpStartInLastFolder));
    EXPECT_FALSE(g.Option(gpFavoritesShowDirectories));
    EXPECT_FALSE(g.Option(gpUsePassword));
    EXPECT_TRUE(g.Option(gpConfirmExit));

    const TBrowserPreferences &b = *p.Browser;
    EXPECT_EQ(b.ThumbnailWidth(), 96);
    EXPECT_EQ(b.ThumbnailHeight(), 96);
    EXPECT_EQ(b.PreviewQuality, 1);
    EXPECT_EQ(b.PreviewScaling, 4);
    EXPECT_EQ(b.ListviewOrder, 0);
    EXPECT_EQ(b.ListviewView, 4);
    EXPECT_EQ(b.options.Bits(), 0x0FFFFFE7u);

    EXPECT_EQ(p.Viewer->ImageQuality, 2);
    EXPECT_EQ(p.Viewer->ImageScaling, 4);
    EXPECT_EQ(p.Viewer->options.Bits(), 0x6Fu);

    // Every slot gets the same delay and options, a title carrying its own index, and a pointer to
    // the shared Viewer.
    for (int i = 0; i < TPreferences::kSlideShowCount; ++i) {
        const TSlideShowPreferences &s = p.SlideShow(i);
        EXPECT_EQ(s.Delay, 4000);
        EXPECT_EQ(s.options.Bits(), 0x277u);
        EXPECT_EQ(s.Title, QString("Settings %1").arg(i));
        EXPECT_EQ(s.Viewer(), p.Viewer);
    }
}

// Saving a freshly loaded set writes every value, not only changed ones. Each count is the number
// of value names expected under that key, written as the sum of two numbers.
TEST_F(PreferencesTest, FirstSaveWritesEveryValueUnderItsKey)
{
    TSettingsStore store(path);
    TPreferences p;
    p.Load(store);
    p.Save(store);

    TSettingsStore reread(path);
    const struct {
        const char *key;
        int count;
    } keys[] = {
        {"General", 7 + 17},
        {"Browser", 10 + 30},
        {"Editor", 5 + 7},
        {"SlideShow\\Default", 10 + 10},
        {"SlideShow\\10", 10 + 10},
    };
    for (const auto &k : keys)
        EXPECT_EQ(reread.ValueNames(k.key).size(), k.count) << k.key;
    // Slot 0 is saved under SlideShow\Default and slots 1 to 10 under their numbers.
    for (int i = 1; i <= 10; ++i)
        EXPECT_TRUE(reread.KeyExists(QString("SlideShow\\%1").arg(i)));
    // Booleans are stored as the integers 1 and 0.
    EXPECT_EQ(reread.ReadInt("General", "Confirm Exit"), 1);
    EXPECT_EQ(reread.ReadInt("General", "Use Password"), 0);
    EXPECT_EQ(reread.ReadInt("Browser", "GridLines"), 0);
    EXPECT_EQ(reread.ReadInt("Editor", "Show Filename"), 1);
    EXPECT_EQ(reread.ReadInt("SlideShow\\3", "Show Pointer"), 1);
    EXPECT_EQ(reread.ReadString("SlideShow\\3", "Title"), QString("Settings 3"));
    EXPECT_EQ(reread.ReadString("General", "Font Name"), QString("MS Sans Serif"));
}

// Each stored value is either outside its range or of the wrong type, and the loader must then
// keep the default. Listview Order 3 is inside its range, so it is taken.
TEST_F(PreferencesTest, OutOfRangeAndWrongTypeValuesKeepTheDefault)
{
    TSettingsStore store(path);
    store.WriteInt("Browser", "Preview Scaling", 7);
    store.WriteInt("Browser", "Listview View", -1);
    store.WriteInt("Browser", "Preview Quality", 3);
    store.WriteInt("Browser", "Listview Order", 3); // inside its range
    store.WriteString("SlideShow\\Default", "Delay", "1000");
    store.WriteInt("SlideShow\\1", "Pane Layout", 5);
    store.WriteInt("SlideShow\\2", "Image Sequencing", 1);
    store.WriteString("General", "Font Size", "12");
    store.WriteInt("General", "Font Name", 5);
    // 256 truncated to a byte would be 0, which is in range. The loader must therefore check the
    // full integer, so the default 2 stays.
    store.WriteInt("Editor", "Image Quality", 256); // would wrap into range as a byte

    TPreferences p;
    p.Load(store);
    EXPECT_EQ(p.Browser->PreviewScaling, 4);
    EXPECT_EQ(p.Browser->ListviewView, 4);
    EXPECT_EQ(p.Browser->PreviewQuality, 1);
    EXPECT_EQ(p.Browser->ListviewOrder, 3);
    EXPECT_EQ(p.SlideShow(0).Delay, 4000);
    EXPECT_EQ(p.SlideShow(1).PaneLayout, 0);
    EXPECT_EQ(p.SlideShow(2).ImageSequencing, 1);
    EXPECT_EQ(p.General->FontSize, 8);
    EXPECT_EQ(p.General->FontName, "MS Sans Serif");
    EXPECT_EQ(p.Viewer->ImageQuality, 2);
}

// Slot 3 keeps its default title while slot 4 takes the stored one. BROWSER/Gridlines and
// general/use password show that group and value names match regardless of case.
TEST_F(PreferencesTest, TitlesAndCaseOfValueNames)
{
    TSettingsStore store(path);
    store.WriteString("SlideShow\\4", "Title", "Holidays");
    store.WriteInt("BROWSER", "Gridlines", 1);
    store.WriteInt("general", "use password", 1);
    TPreferences p;
    p.Load(store);
    EXPECT_EQ(p.SlideShow(3).Title, "Settings 3");
    EXPECT_EQ(p.SlideShow(4).Title, "Holidays");
    EXPECT_TRUE(p.Browser->Option(bpGridLines));
    EXPECT_TRUE(p.General->Option(gpUsePassword));
}

TEST_F(PreferencesTest, SaveAndLoadReturnEveryField)
{
    TSettingsStore store(path);
    TPreferences a;
    a.Reset();
    a.General->EditWith = "gimp";
    // A colour with the top bit set is held in a qint32. After the round trip it must come back
    // with the same bit pattern, checked again below.
    a.General->FontColor = qint32(0x80000008u);
    a.General->StartFolder = "/home/ann/Pictures/Ünïcode";
    a.General->SetOption(gpUsePassword, true);
    a.General->SetOption(gpConfirmExit, false);
    a.Browser->SetThumbnailWidth(160);
    a.Browser->SetPreviewColor(0x00FF8040);
    a.Browser->SetOption(bpShowMainToolbar, false);
    a.Browser->SetOption(bpGridLines, true);
    a.Browser->ListviewView = 2;
    a.Viewer->BorderColor = 0x123456;
    a.Viewer->SetOption(vpAutoHide, true);
    a.SlideShow(7).Delay = 3600000;
    a.SlideShow(7).Directory = "/srv/photos";
    a.SlideShow(7).SetOption(spUseSubdirectories, true);
    // Slot 10 is the last slot, so a change there shows that the loop over kSlideShowCount reaches
    // the end.
    a.SlideShow(10).Title = "Last";
    a.Save(store);

    TPreferences b;
    b.Load(store);
    EXPECT_TRUE(*a.General == *b.General);
    EXPECT_TRUE(a.Browser->SameValues(*b.Browser));
    EXPECT_TRUE(*a.Viewer == *b.Viewer);
    for (int i = 0; i < TPreferences::kSlideShowCount; ++i)
        EXPECT_TRUE(a.SlideShow(i).SameValues(b.SlideShow(i))) << i;
    EXPECT_EQ(quint32(b.General->FontColor), 0x80000008u);
    EXPECT_FALSE(b.Browser->Option(bpShowMainToolbar));
}

// An index that is negative or past the end of the option set reads false, and setting it leaves
// the stored bits unchanged.
TEST_F(PreferencesTest, OptionBitsOutsideTheSetAreFalseAndIgnored)
{
    TGeneralPreferences g;
    EXPECT_FALSE(g.Option(17));
    EXPECT_FALSE(g.Option(-1));
    const quint32 before = g.options.Bits();
    g.SetOption(20, true);
    g.SetOption(-3, true);
    EXPECT_EQ(g.options.Bits(), before);
}

// Assign copies the values and tells each listener at most once, with the OR of the change flags.
// Both colours map to bcColor, and width with height gives two flags in one call. Changes only to
// fields without a flag (view, quality, options) tell nobody.
TEST_F(PreferencesTest, AssignTellsListenersOnceWithTheChangeMask)
{
    const struct {
        const char *what;
        void (*change)(TBrowserPreferences &);
        int mask;
    } cases[] = {
        {"preview colour", [](TBrowserPreferences &o) { o.SetPreviewColor(0xFF); }, bcColor},
        {"border colour", [](TBrowserPreferences &o) { o.SetBorderColor(0xFF); }, bcColor},
        {"width and height",
         [](TBrowserPreferences &o) {
             o.SetThumbnailWidth(120);
             o.SetThumbnailHeight(90);
         },
         bcThumbnailWidth | bcThumbnailHeight},
        {"border size", [](TBrowserPreferences &o) { o.SetBorderSize(3); }, bcBorderSize},
        {"colour index", [](TBrowserPreferences &o) { o.SetBorderColorIndex(5); }, bcBorderColorIndex},
        {"view only", [](TBrowserPreferences &o) { o.ListviewView = 1; }, 0},
        {"quality and options",
         [](TBrowserPreferences &o) {
             o.PreviewQuality = 2;
             o.SetOption(bpShowPreview, false);
         },
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TBrowserPreferences live;
        TRecordingListener first, second;
        live.AddListener(&first);
        live.AddListener(&second);
        TBrowserPreferences edited(live);
        c.change(edited);
        live.Assign(edited);
        EXPECT_TRUE(live.SameValues(edited));
        // A zero mask means no call at all, not a call with 0.
        const QList<int> expected = c.mask ? QList<int>{c.mask} : QList<int>{};
        EXPECT_EQ(first.masks, expected);
        EXPECT_EQ(second.masks, expected);
    }
}

// Without listeners a setter only stores the value. With a listener, setting the same value does
// nothing, while a new value is stored and then EAssertionFailed is thrown.
TEST_F(PreferencesTest, ListenerSlotsAndSetterAssertions)
{
    TBrowserPreferences b;
    TRecordingListener l1, l2, l3;
    b.SetThumbnailWidth(100); // no listener: a plain store
    EXPECT_EQ(b.ThumbnailWidth(), 100);

    b.AddListener(&l1);
    b.SetThumbnailWidth(100); // same value: nothing happens
    try {
        b.SetThumbnailWidth(120);
        FAIL() << "expected an assertion";
    } catch (const EAssertionFailed &e) {
        EXPECT_EQ(e.Message(), "Try one at a time first");
    }
    EXPECT_EQ(b.ThumbnailWidth(), 120) << "the value is stored before the assertion";

    // With l1 and l2 registered, a third AddListener throws. Removing a listener that was never
    // added throws too, and removing l1 frees a slot that l3 can then take.
    b.AddListener(&l2);
    try {
        b.AddListener(&l3);
        FAIL();
    } catch (const EAssertionFailed &e) {
        EXPECT_EQ(e.Message(), "methods full");
    }
    b.RemoveListener(&l1);
    try {
        b.RemoveListener(&l3);
        FAIL();
    } catch (const EAssertionFailed &e) {
        EXPECT_EQ(e.Message(), "method not found");
    }
    b.AddListener(&l3); // the freed slot is used again
    EXPECT_TRUE(l1.masks.isEmpty() && l2.masks.isEmpty());
}

// The edited copy is destroyed right after Assign. live must keep pointing its slide shows at its
// own Viewer; otherwise SlideShow(i).Viewer() would refer to the deleted object.
TEST_F(PreferencesTest, AssignCopiesAllGroupsButKeepsOwnViewerReference)
{
    TPreferences live;
    live.Reset();
    {
        auto edited = std::make_unique<TPreferences>();
        edited->Reset();
        edited->General->FontName = "DejaVu Sans";
        edited->Viewer->ImageScaling = 2;
        edited->SlideShow(5).Delay = 9000;
        edited->SlideShow(5).Title = "Five";
        live.Assign(*edited);
    } // the dialog's copy is gone
    EXPECT_EQ(live.General->FontName, "DejaVu Sans");
    EXPECT_EQ(live.Viewer->ImageScaling, 2);
    EXPECT_EQ(live.SlideShow(5).Delay, 9000);
    EXPECT_EQ(live.SlideShow(5).Title, "Five");
    for (int i = 0; i < TPreferences::kSlideShowCount; ++i)
        EXPECT_EQ(live.SlideShow(i).Viewer(), live.Viewer);
    // The copied scaling is reached through a slide show, which shows the Viewer values were
    // copied into live's own object.
    EXPECT_EQ(live.SlideShow(5).Viewer()->ImageScaling, 2);
}

// The free accessors use the shared settings instance. A trailing backslash on the group and the
// case of the value name do not change which value is read.
TEST_F(PreferencesTest, AdHocAccessors)
{
    EXPECT_EQ(ReadSettingInt("SlideShow\\", "Current Layout", -9999), -9999) << "missing value";
    WriteSettingInt("SlideShow\\", "Current Layout", 4);
    EXPECT_EQ(ReadSettingInt("SlideShow", "current layout", -9999), 4);

    EXPECT_TRUE(ReadSettingBool("Browser\\", "Show Intro", true));
    WriteSettingBool("Browser\\", "Show Intro", false);
    EXPECT_FALSE(ReadSettingBool("Browser\\", "Show Intro", true));

    EXPECT_EQ(ReadSettingString("General\\Mail\\", "Port", "25"), "25");
    WriteSettingString("General\\Mail\\", "Port", "587");
    EXPECT_EQ(ReadSettingString("General\\Mail\\", "Port", "25"), "587");
    // A value of another type falls back to the default.
    EXPECT_EQ(ReadSettingInt("General\\Mail\\", "Port", 25), 25);

    // They land in the settings file of the user's config folder.
    TSettingsStore direct(home.ConfigHome() + "/Ostrevo/Glimora/Settings.json");
    EXPECT_EQ(direct.ReadString("General\\Mail", "Port"), QString("587"));

    // DeleteSettingsKey removes the stored values. Resetting the instance then makes the next read
    // go through a new instance, so the check sees what is left in storage.
    DeleteSettingsKey();
    TSettingsStore::ResetInstance();
    EXPECT_EQ(ReadSettingInt("SlideShow\\", "Current Layout", -9999), -9999);
}

} // namespace
