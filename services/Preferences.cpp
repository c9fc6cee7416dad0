/*
 * Holds the program's preferences in groups. Each group lists its stored fields once, in a
 * templated Visit, so that one list drives loading, saving and resetting through three visitor
 * types. TPreferences owns the general, browser and viewer groups and an array of slide-show
 * groups that all point at its viewer group, and it maps each group to a key of the settings
 * store. The browser group tells its registered listeners about certain changes made by Assign. A
 * process-wide instance is created and loaded on first use and saved on finalize, and free
 * functions read and write single values with fallback defaults.
 */
#include "services/Preferences.h"

#include "base/Exceptions.h"
#include "platform/SettingsStore.h"

#include <limits>

namespace {

// The position of a name in each of these arrays is the bit number of its option, so reordering or
// inserting names moves stored values onto other options.
const char *const kGeneralOptionNames[] = {
    "Start in Last Folder", "Use Quivella Editor", "Show Tool Tips", "Boss Key Space Bar",
    "Favorites Show Directories", "Use Password", "Show Name With Thumbnail", "Save Window Settings",
    "Use Recycle Bin", "Empty All Files", "Confirm Empty Recycle Bin", "Empty Recycle Bin On Exit",
    "Confirm File Move", "Confirm File Copy", "Confirm File Rename", "Confirm File Deletions",
    "Confirm Exit",
};

const char *const kBrowserOptionNames[] = {
    "Show Main Toolbar", "Show CD Toolbar", "Show Favorites1 Toolbar", "Show Favorites2 Toolbar",
    "Show Favorites3 Toolbar", "Show Image Toolbar", "Show Sorter Toolbar", "Show Preview",
    "Show Statusbar", "Show Path", "Show Filename", "bpShowBMP", "bpShowDib", "bpShowRLE",
    "bpShowPCX", "bpShowDCX", "bpShowTIF", "bpShowTIFF", "bpShowGIF", "bpShowFPX", "bpShowTGA",
    "bpShowIMG", "bpShowJpg", "bpShowJpeg", "bpShowWPG", "bpShowPCD", "bpShowPNG", "bpShowOther",
    "Auto Select", "GridLines",
};

const char *const kViewerOptionNames[] = {
    "Show Main Toolbar", "Show Image Toolbar", "Show Editing Toolbar", "Show Main Menu",
    "Auto Hide", "Show Statusbar", "Show Filename",
};

const char *const kSlideShowOptionNames[] = {
    "Show CD Toolbar", "Show Main Toolbar", "Show Main Menu", "Auto Hide", "Show Statusbar",
    "Show Filename", "Auto Rewind", "Use Subdirectories", "Show Toolbar Captions", "Show Pointer",
};

// Bit i of each default mask is the reset value of option i in the matching names array.
constexpr quint32 kGeneralDefaults = 0x1FFCF;
constexpr quint32 kBrowserDefaults = 0x0FFFFFE7;
constexpr quint32 kViewerDefaults = 0x6F;
constexpr quint32 kSlideShowDefaults = 0x277;

// This yields the array length at compile time, so an option set is sized to its name list.
template <size_t N>
constexpr int Count(const char *const (&)[N]) { return int(N); }

// A stored integer is a 32-bit registry word; anything else is of the wrong type.
std::optional<qint32> AsInt32(std::optional<qint64> v)
{
    if (!v)
        return std::nullopt;
    // The range of either a signed or an unsigned 32-bit word is accepted. Values above the signed
    // maximum wrap, so 4294967295 reads as -1, while 4294967296 is rejected.
    if (*v < std::numeric_limits<qint32>::min() || *v > qint64(std::numeric_limits<quint32>::max()))
        return std::nullopt;
    return qint32(quint32(*v));
}

QString SubKeyPath(const QString &subKey)
{
    QString k = subKey;
    // Trailing slashes and backslashes are dropped, so "SlideShow\" and "SlideShow" name the same
    // key; an empty key stays empty.
    while (k.endsWith(QLatin1Char('\\')) || k.endsWith(QLatin1Char('/')))
        k.chop(1);
    return k;
}

// Reads each field that exists with the right type and range; the rest keep their values.
struct TLoader {
    // The store and key are fixed for one group, and each method reads one named value under that
    // key.
    TSettingsStore &store;
    QString key;

    void Str(const char *name, QString &field, const QString &)
    {
        // Only a stored string replaces the field.
        if (auto v = store.ReadString(key, QLatin1String(name)))
            field = *v;
    }
    void Int(const char *name, qint32 &field, qint32)
    {
        // A missing value, or one outside the 32-bit word range, leaves the field as it was.
        if (auto v = AsInt32(store.ReadInt(key, QLatin1String(name))))
            field = *v;
    }
    void Byte(const char *name, quint8 &field, quint8, int min, int max)
    {
        // An integer outside min..max is ignored like a missing one: a stored Preview Quality of 3
        // leaves the current value.
        if (auto v = AsInt32(store.ReadInt(key, QLatin1String(name))); v && *v >= min && *v <= max)
            field = quint8(*v);
    }
    template <size_t N>
    void Options(TOptionSet &set, const char *const (&names)[N], quint32)
    {
        // Each option is read by its own name. Only a nonzero value sets the bit, and an absent
        // name leaves its bit as it was.
        for (int bit = 0; bit < int(N); ++bit)
            if (auto v = AsInt32(store.ReadInt(key, QLatin1String(names[bit]))))
                set.SetOption(bit, *v != 0);
    }
};

// The saver writes every field unconditionally, so after a save each name is present in the store
// with the current value.
struct TSaver {
    TSettingsStore::TBatch &batch;
    QString key;

    void Str(const char *name, QString &field, const QString &) { batch.WriteString(key, QLatin1String(name), field); }
    void Int(const char *name, qint32 &field, qint32) { batch.WriteInt(key, QLatin1String(name), field); }
    // A byte field is stored as an ordinary integer; its range is enforced only when reading.
    void Byte(const char *name, quint8 &field, quint8, int, int) { batch.WriteInt(key, QLatin1String(name), field); }
    template <size_t N>
    void Options(TOptionSet &set, const char *const (&names)[N], quint32)
    {
        // Options are stored one name each, as 1 or 0, not as a mask.
        for (int bit = 0; bit < int(N); ++bit)
            batch.WriteInt(key, QLatin1String(names[bit]), set.Option(bit) ? 1 : 0);
    }
};

// The resetter sets each field to the default passed by Visit; the whole option set takes the
// default mask at once.
struct TResetter {
    void Str(const char *, QString &field, const QString &def) { field = def; }
    void Int(const char *, qint32 &field, qint32 def) { field = def; }
    void Byte(const char *, quint8 &field, quint8 def, int, int) { field = def; }
    template <size_t N>
    void Options(TOptionSet &set, const char *const (&)[N], quint32 def) { set.SetBits(def); }
};

// Each of these helpers builds the matching visitor and lets the group's Visit drive it over all
// of its fields.
template <class Group>
void LoadGroup(Group &g, TSettingsStore &store, const QString &key)
{
    TLoader l{store, key};
    g.Visit(l);
}

template <class Group>
void SaveGroup(Group &g, TSettingsStore::TBatch &batch, const QString &key)
{
    TSaver s{batch, key};
    g.Visit(s);
}

template <class Group>
void ResetGroup(Group &g)
{
    TResetter r;
    g.Visit(r);
}

} // namespace

// ------------------------------------------------------------------ General

TGeneralPreferences::TGeneralPreferences() : options(Count(kGeneralOptionNames), kGeneralDefaults) { Reset(); }

void TGeneralPreferences::Reset() { ResetGroup(*this); }

// The name strings are the stored value names, and each default is used only by the resetter.
// Adding a line here makes the field loaded, saved and reset together.
template <class V>
void TGeneralPreferences::Visit(V &v)
{
    v.Str("Edit With", EditWith, QString());
    v.Str("Font Name", FontName, QStringLiteral("MS Sans Serif"));
    v.Int("Font Size", FontSize, 8);
    v.Int("Font Color", FontColor, kColorWindowText);
    v.Str("Password", Password, QString());
    v.Str("Start Folder", StartFolder, QString());
    v.Str("Default Start Folder", DefaultStartFolder, QString());
    v.Options(options, kGeneralOptionNames, kGeneralDefaults);
}

// ------------------------------------------------------------------ Browser

TBrowserPreferences::TBrowserPreferences() : options(Count(kBrowserOptionNames), kBrowserDefaults) { Reset(); }

// Every stored value is copied; the listener slots are not among the copied members.
TBrowserPreferences::TBrowserPreferences(const TBrowserPreferences &o)
    : PreviewQuality(o.PreviewQuality), PreviewScaling(o.PreviewScaling), options(o.options),
      ListviewOrder(o.ListviewOrder), ListviewView(o.ListviewView), m_thumbnailWidth(o.m_thumbnailWidth),
      m_thumbnailHeight(o.m_thumbnailHeight), m_borderSize(o.m_borderSize), m_borderColor(o.m_borderColor),
      m_previewColor(o.m_previewColor), m_borderColorIndex(o.m_borderColorIndex)
{
}

void TBrowserPreferences::Reset() { ResetGroup(*this); }

template <class V>
void TBrowserPreferences::Visit(V &v)
{
    v.Int("Thumbnail Width", m_thumbnailWidth, 96);
    v.Int("Thumbnail Height", m_thumbnailHeight, 96);
    v.Int("Border Size", m_borderSize, 0);
    v.Byte("Preview Quality", PreviewQuality, 1, 0, 2);
    v.Byte("Preview Scaling", PreviewScaling, 4, 0, 5);
    v.Int("Border Color", m_borderColor, 0);
    v.Int("Preview Color", m_previewColor, 0);
    v.Int("Border Color Index", m_borderColorIndex, 0);
    v.Options(options, kBrowserOptionNames, kBrowserDefaults);
    v.Byte("Listview Order", ListviewOrder, 0, 0, 3);
    v.Byte("Listview View", ListviewView, 4, 0, 4);
}

// Only the stored values are compared; listeners play no part.
bool TBrowserPreferences::SameValues(const TBrowserPreferences &o) const
{
    return m_thumbnailWidth == o.m_thumbnailWidth && m_thumbnailHeight == o.m_thumbnailHeight &&
           m_borderSize == o.m_borderSize && PreviewQuality == o.PreviewQuality &&
           PreviewScaling == o.PreviewScaling && m_borderColor == o.m_borderColor &&
           m_previewColor == o.m_previewColor && m_borderColorIndex == o.m_borderColorIndex &&
           options == o.options && ListviewOrder == o.ListviewOrder && ListviewView == o.ListviewView;
}

void TBrowserPreferences::SetWatched(qint32 &field, qint32 v)
{
    // An unchanged value returns at once, touching nothing.
    if (field == v)
        return;
    field = v;
    if (m_listeners[0] || m_listeners[1])
        throw EAssertionFailed(QStringLiteral("Try one at a time first"));
}

void TBrowserPreferences::SetThumbnailWidth(qint32 v) { SetWatched(m_thumbnailWidth, v); }
void TBrowserPreferences::SetThumbnailHeight(qint32 v) { SetWatched(m_thumbnailHeight, v); }
void TBrowserPreferences::SetBorderSize(qint32 v) { SetWatched(m_borderSize, v); }
void TBrowserPreferences::SetBorderColor(qint32 v) { SetWatched(m_borderColor, v); }
void TBrowserPreferences::SetPreviewColor(qint32 v) { SetWatched(m_previewColor, v); }
void TBrowserPreferences::SetBorderColorIndex(qint32 v) { SetWatched(m_borderColorIndex, v); }

void TBrowserPreferences::AddListener(IBrowserPreferencesListener *listener)
{
    // A listener takes the first empty slot. Adding the same listener twice fills two slots, and
    // adding to a full set throws EAssertionFailed.
    for (auto &slot : m_listeners) {
        if (!slot) {
            slot = listener;
            return;
        }
    }
    throw EAssertionFailed(QStringLiteral("methods full"));
}

void TBrowserPreferences::RemoveListener(IBrowserPreferencesListener *listener)
{
    for (auto &slot : m_listeners) {
        // The first slot holding the listener is cleared; a null pointer, or a listener that was
        // never added, throws EAssertionFailed.
        if (slot == listener && listener) {
            slot = nullptr;
            return;
        }
    }
    throw EAssertionFailed(QStringLiteral("method not found"));
}

void TBrowserPreferences::Assign(const TBrowserPreferences &o)
{
    // The change mask is computed before copying, since it compares the old values with the new
    // ones. Border colour and preview colour share one bit.
    int mask = 0;
    if (m_thumbnailWidth != o.m_thumbnailWidth)
        mask |= bcThumbnailWidth;
    if (m_thumbnailHeight != o.m_thumbnailHeight)
        mask |= bcThumbnailHeight;
    if (m_borderSize != o.m_borderSize)
        mask |= bcBorderSize;
    if (m_borderColor != o.m_borderColor || m_previewColor != o.m_previewColor)
        mask |= bcColor;
    if (m_borderColorIndex != o.m_borderColorIndex)
        mask |= bcBorderColorIndex;

    m_thumbnailWidth = o.m_thumbnailWidth;
    m_thumbnailHeight = o.m_thumbnailHeight;
    m_borderSize = o.m_borderSize;
    m_borderColor = o.m_borderColor;
    m_previewColor = o.m_previewColor;
    m_borderColorIndex = o.m_borderColorIndex;
    PreviewQuality = o.PreviewQuality;
    PreviewScaling = o.PreviewScaling;
    options = o.options;
    ListviewOrder = o.ListviewOrder;
    ListviewView = o.ListviewView;

    // Changes to preview quality, scaling, options or the list-view settings set no bit, so when
    // only those differ no listener is told.
    if (mask == 0)
        return;
    // A listener may remove itself while being told; take the slots first.
    const auto listeners = m_listeners;
    // Because the loop runs over the copy, a listener removed during the loop is still called in
    // this round.
    for (IBrowserPreferencesListener *l : listeners)
        if (l)
            l->BrowserPreferencesChanged(*this, mask);
}

// ------------------------------------------------------------------ Viewer

TViewerPreferences::TViewerPreferences() : options(8, kViewerDefaults) { Reset(); }

void TViewerPreferences::Reset() { ResetGroup(*this); }

template <class V>
void TViewerPreferences::Visit(V &v)
{
    v.Byte("Image Quality", ImageQuality, 2, 0, 2);
    v.Int("Border Size", BorderSize, 0);
    v.Int("Border Color", BorderColor, 0);
    v.Int("Border Color Index", BorderColorIndex, 0);
    v.Options(options, kViewerOptionNames, kViewerDefaults);
    v.Byte("Image Scaling", ImageScaling, 4, 0, 5);
}

// ------------------------------------------------------------------ Slide show

TSlideShowPreferences::TSlideShowPreferences(TViewerPreferences *viewer)
    : options(16, kSlideShowDefaults), m_viewer(viewer)
{
    Reset(); // the title's default is empty until load or reset names it
}

void TSlideShowPreferences::Reset() { ResetGroup(*this); }

template <class V>
void TSlideShowPreferences::Visit(V &v)
{
    v.Int("Border Size", BorderSize, 0);
    v.Byte("Image Quality", ImageQuality, 2, 0, 2);
    v.Int("Border Color", BorderColor, 0);
    v.Int("Border Color Index", BorderColorIndex, 0);
    v.Options(options, kSlideShowOptionNames, kSlideShowDefaults);
    v.Byte("Image Scaling", ImageScaling, 4, 0, 5);
    v.Byte("Image Sequencing", ImageSequencing, 0, 0, 1);
    // Delay has no range check on load; any 32-bit value that is read is kept.
    v.Int("Delay", Delay, 4000);
    v.Byte("Pane Layout", PaneLayout, 0, 0, 4);
    v.Str("Title", Title, QString());
    v.Str("Directory", Directory, QString());
}

// Only values are copied; m_viewer keeps pointing at this object's own Viewer group.
void TSlideShowPreferences::AssignValues(const TSlideShowPreferences &o)
{
    BorderSize = o.BorderSize;
    ImageQuality = o.ImageQuality;
    BorderColor = o.BorderColor;
    BorderColorIndex = o.BorderColorIndex;
    options = o.options;
    ImageScaling = o.ImageScaling;
    ImageSequencing = o.ImageSequencing;
    Delay = o.Delay;
    PaneLayout = o.PaneLayout;
    Title = o.Title;
    Directory = o.Directory;
}

bool TSlideShowPreferences::SameValues(const TSlideShowPreferences &o) const
{
    return BorderSize == o.BorderSize && ImageQuality == o.ImageQuality && BorderColor == o.BorderColor &&
           BorderColorIndex == o.BorderColorIndex && options == o.options && ImageScaling == o.ImageScaling &&
           ImageSequencing == o.ImageSequencing && Delay == o.Delay && PaneLayout == o.PaneLayout &&
           Title == o.Title && Directory == o.Directory;
}

// ------------------------------------------------------------------ TPreferences

TPreferences::TPreferences()
    : General(new TGeneralPreferences), Browser(new TBrowserPreferences), Viewer(new TViewerPreferences)
{
    // Every slide-show set is given this object's own Viewer group.
    for (auto &s : SlideShows)
        s = new TSlideShowPreferences(Viewer);
}

TPreferences::~TPreferences()
{
    delete General;
    delete Browser;
    for (auto *s : SlideShows)
        delete s;
    // Viewer is freed after the slide-show sets that hold pointers to it.
    delete Viewer;
}

QString TPreferences::SlideShowKey(int index)
{
    // Index 0 gives SlideShow\Default and index 3 gives SlideShow\3.
    return index == 0 ? QStringLiteral("SlideShow\\Default") : QStringLiteral("SlideShow\\%1").arg(index);
}

void TPreferences::Load(TSettingsStore &store)
{
    LoadGroup(*General, store, QStringLiteral("General"));
    LoadGroup(*Browser, store, QStringLiteral("Browser"));
    // The viewer group is stored under the Editor key.
    LoadGroup(*Viewer, store, QStringLiteral("Editor"));
    for (int i = 0; i < kSlideShowCount; ++i) {
        LoadGroup(*SlideShows[i], store, SlideShowKey(i));
        // A set whose stored title is missing or empty is named after its index, so set 2 becomes
        // "Settings 2".
        if (SlideShows[i]->Title.isEmpty())
            SlideShows[i]->Title = QStringLiteral("Settings %1").arg(i);
    }
}

void TPreferences::Save(TSettingsStore &store) const
{
    // All groups are written through one batch that is handed to store.Update.
    store.Update([this](TSettingsStore::TBatch &batch) {
        SaveGroup(*General, batch, QStringLiteral("General"));
        SaveGroup(*Browser, batch, QStringLiteral("Browser"));
        SaveGroup(*Viewer, batch, QStringLiteral("Editor"));
        for (int i = 0; i < kSlideShowCount; ++i)
            SaveGroup(*SlideShows[i], batch, SlideShowKey(i));
    });
}

void TPreferences::Load() { Load(TSettingsStore::Instance()); }

void TPreferences::Save() const { Save(TSettingsStore::Instance()); }

void TPreferences::Reset()
{
    General->Reset();
    Browser->Reset();
    Viewer->Reset();
    for (int i = 0; i < kSlideShowCount; ++i) {
        SlideShows[i]->Reset();
        // The title is named after the group reset, because the default title in Visit is empty.
        SlideShows[i]->Title = QStringLiteral("Settings %1").arg(i);
    }
}

void TPreferences::Assign(const TPreferences &other)
{
    *General = *other.General;
    // Browser goes through Assign rather than plain assignment, so that its listeners are told
    // what changed.
    Browser->Assign(*other.Browser);
    *Viewer = *other.Viewer;
    // Each set keeps pointing at this object's own Viewer group: pointing it at
    // the other's would leave it dangling once the other is freed.
    for (int i = 0; i < kSlideShowCount; ++i)
        SlideShows[i]->AssignValues(*other.SlideShows[i]);
}

TSlideShowPreferences &TPreferences::SlideShow(int index) { return *SlideShows.at(size_t(index)); }

const TSlideShowPreferences &TPreferences::SlideShow(int index) const { return *SlideShows.at(size_t(index)); }

// ------------------------------------------------------------------ process-wide

namespace {
std::unique_ptr<TPreferences> g_preferences;
}

TPreferences &Preferences()
{
    // The first call creates the instance and loads it from the store.
    if (!g_preferences)
        InitializePreferences();
    return *g_preferences;
}

void InitializePreferences()
{
    // Any existing instance is replaced without being saved first.
    g_preferences = std::make_unique<TPreferences>();
    g_preferences->Load();
}

void FinalizePreferences(bool deleteSettings)
{
    if (g_preferences) {
        g_preferences->Save();
        g_preferences.reset();
    }
    // Deleting happens after the save, so the values just written are removed as well.
    if (deleteSettings)
        DeleteSettingsKey();
}

// ------------------------------------------------------------------ ad-hoc values

void WriteSettingBool(const QString &subKey, const QString &name, bool value)
{
    // A bool is stored as the integer 1 or 0.
    TSettingsStore::Instance().WriteInt(SubKeyPath(subKey), name, value ? 1 : 0);
}

bool ReadSettingBool(const QString &subKey, const QString &name, bool def)
{
    const auto v = AsInt32(TSettingsStore::Instance().ReadInt(SubKeyPath(subKey), name));
    // Any nonzero stored integer reads as true; a missing value, or one of another type, gives
    // def.
    return v ? *v != 0 : def;
}

void WriteSettingInt(const QString &subKey, const QString &name, qint32 value)
{
    TSettingsStore::Instance().WriteInt(SubKeyPath(subKey), name, value);
}

qint32 ReadSettingInt(const QString &subKey, const QString &name, qint32 def)
{
    const auto v = AsInt32(TSettingsStore::Instance().ReadInt(SubKeyPath(subKey), name));
    // A missing, wrongly typed or out-of-range value gives def.
    return v ? *v : def;
}

void WriteSettingString(const QString &subKey, const QString &name, const QString &value)
{
    TSettingsStore::Instance().WriteString(SubKeyPath(subKey), name, value);
}

QString ReadSettingString(const QString &subKey, const QString &name, const QString &def)
{
    const auto v = TSettingsStore::Instance().ReadString(SubKeyPath(subKey), name);
    // Only a missing value gives def; a stored value is returned even when it is empty.
    return v ? *v : def;
}

void DeleteSettingsKey()
{
    TSettingsStore::Instance().DeleteAll();
}
