#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class TSettingsStore;

// Yes/no options of one group, kept as bits of one word.
class TOptionSet {
public:
    TOptionSet(int bitCount, quint32 defaults) : m_count(bitCount), m_bits(defaults) {}
    bool Option(int bit) const { return bit >= 0 && bit < m_count && (m_bits >> bit) & 1u; }
    void SetOption(int bit, bool on)
    {
        if (bit < 0 || bit >= m_count)
            return;
        m_bits = on ? (m_bits | (1u << bit)) : (m_bits & ~(1u << bit));
    }
    quint32 Bits() const { return m_bits; }
    void SetBits(quint32 bits) { m_bits = bits & Mask(); }
    int Count() const { return m_count; }
    bool operator==(const TOptionSet &o) const { return m_bits == o.m_bits && m_count == o.m_count; }

private:
    quint32 Mask() const { return m_count >= 32 ? 0xFFFFFFFFu : ((1u << m_count) - 1u); }
    int m_count;
    quint32 m_bits;
};

// The system's "window text" colour; windows resolve it from the palette.
inline constexpr qint32 kColorWindowText = qint32(0x80000008u);

// General option bits.
enum TGeneralOption {
    gpStartInLastFolder = 0,
    gpUseQuivellaEditor = 1,
    gpShowToolTips = 2,
    gpBossKeySpaceBar = 3,
    gpFavoritesShowDirectories = 4,
    gpUsePassword = 5,
    gpShowNameWithThumbnail = 6,
    gpSaveWindowSettings = 7,
    gpUseRecycleBin = 8,
    gpEmptyAllFiles = 9,
    gpConfirmEmptyRecycleBin = 10,
    gpEmptyRecycleBinOnExit = 11,
    gpConfirmFileMove = 12,
    gpConfirmFileCopy = 13,
    gpConfirmFileRename = 14,
    gpConfirmFileDeletions = 15,
    gpConfirmExit = 16,
};

// Browser option bits.
enum TBrowserOption {
    bpShowMainToolbar = 0,
    bpShowCDToolbar = 1,
    bpShowFavorites1Toolbar = 2,
    bpShowFavorites2Toolbar = 3,
    bpShowFavorites3Toolbar = 4,
    bpShowImageToolbar = 5,
    bpShowSorterToolbar = 6,
    bpShowPreview = 7,
    bpShowStatusbar = 8,
    bpShowPath = 9,
    bpShowFilename = 10,
    bpShowBMP = 11,
    bpShowDib = 12,
    bpShowRLE = 13,
    bpShowPCX = 14,
    bpShowDCX = 15,
    bpShowTIF = 16,
    bpShowTIFF = 17,
    bpShowGIF = 18,
    bpShowFPX = 19,
    bpShowTGA = 20,
    bpShowIMG = 21,
    bpShowJpg = 22,
    bpShowJpeg = 23,
    bpShowWPG = 24,
    bpShowPCD = 25,
    bpShowPNG = 26,
    bpShowOther = 27,
    bpAutoSelect = 28,
    bpGridLines = 29,
};

// Viewer option bits.
enum TViewerOption {
    vpShowMainToolbar = 0,
    vpShowImageToolbar = 1,
    vpShowEditingToolbar = 2,
    vpShowMainMenu = 3,
    vpAutoHide = 4,
    vpShowStatusbar = 5,
    vpShowFilename = 6,
};

// Slide-show option bits.
enum TSlideShowOption {
    spShowCDToolbar = 0,
    spShowMainToolbar = 1,
    spShowMainMenu = 2,
    spAutoHide = 3,
    spShowStatusbar = 4,
    spShowFilename = 5,
    spAutoRewind = 6,
    spUseSubdirectories = 7,
    spShowToolbarCaptions = 8,
    spShowPointer = 9,
};

// Change-mask bits passed to the Browser group's listeners.
enum TBrowserChange {
    bcThumbnailWidth = 1,
    bcThumbnailHeight = 2,
    bcBorderSize = 4,
    bcColor = 8,
    bcBorderColorIndex = 16,
};

class TGeneralPreferences {
public:
    TGeneralPreferences();
    void Reset();
    bool Option(int bit) const { return options.Option(bit); }
    void SetOption(int bit, bool on) { options.SetOption(bit, on); }
    template <class V> void Visit(V &v);
    bool operator==(const TGeneralPreferences &) const = default;

    QString EditWith;
    QString FontName;
    qint32 FontSize;
    qint32 FontColor;
    QString Password;     // a salted verifier, never the clear text
    QString StartFolder;
    QString DefaultStartFolder;
    TOptionSet options;
};

class TBrowserPreferences;

// Told when Assign changes a field that the views draw with.
class IBrowserPreferencesListener {
public:
    virtual ~IBrowserPreferencesListener() = default;
    virtual void BrowserPreferencesChanged(TBrowserPreferences &prefs, int changeMask) = 0;
};

class TBrowserPreferences {
public:
    TBrowserPreferences();
    TBrowserPreferences(const TBrowserPreferences &other);
    TBrowserPreferences &operator=(const TBrowserPreferences &) = delete;
    void Reset();
    bool Option(int bit) const { return options.Option(bit); }
    void SetOption(int bit, bool on) { options.SetOption(bit, on); }
    template <class V> void Visit(V &v);
    // Every stored field equal (listeners are not compared).
    bool SameValues(const TBrowserPreferences &o) const;

    qint32 ThumbnailWidth() const { return m_thumbnailWidth; }
    qint32 ThumbnailHeight() const { return m_thumbnailHeight; }
    qint32 BorderSize() const { return m_borderSize; }
    qint32 BorderColor() const { return m_borderColor; }
    qint32 PreviewColor() const { return m_previewColor; }
    qint32 BorderColorIndex() const { return m_borderColorIndex; }
    // Single-field setters never notify; with a listener registered a new
    // value raises "Try one at a time first" (after storing it).
    void SetThumbnailWidth(qint32 v);
    void SetThumbnailHeight(qint32 v);
    void SetBorderSize(qint32 v);
    void SetBorderColor(qint32 v);
    void SetPreviewColor(qint32 v);
    void SetBorderColorIndex(qint32 v);

    void AddListener(IBrowserPreferencesListener *listener);
    void RemoveListener(IBrowserPreferencesListener *listener);
    // Copies every field and tells the listeners, slot 0 first, once.
    void Assign(const TBrowserPreferences &other);

    quint8 PreviewQuality;
    quint8 PreviewScaling;
    TOptionSet options;
    quint8 ListviewOrder;
    quint8 ListviewView;

private:
    void SetWatched(qint32 &field, qint32 v);

    qint32 m_thumbnailWidth;
    qint32 m_thumbnailHeight;
    qint32 m_borderSize;
    qint32 m_borderColor;
    qint32 m_previewColor;
    qint32 m_borderColorIndex;
    std::array<IBrowserPreferencesListener *, 2> m_listeners{nullptr, nullptr};
};

class TViewerPreferences {
public:
    TViewerPreferences();
    void Reset();
    bool Option(int bit) const { return options.Option(bit); }
    void SetOption(int bit, bool on) { options.SetOption(bit, on); }
    template <class V> void Visit(V &v);
    bool operator==(const TViewerPreferences &) const = default;

    quint8 ImageQuality;
    qint32 BorderSize;
    qint32 BorderColor;
    qint32 BorderColorIndex;
    TOptionSet options;
    quint8 ImageScaling;
};

class TSlideShowPreferences {
public:
    explicit TSlideShowPreferences(TViewerPreferences *viewer);
    void Reset();
    bool Option(int bit) const { return options.Option(bit); }
    void SetOption(int bit, bool on) { options.SetOption(bit, on); }
    template <class V> void Visit(V &v);
    // Copies the stored fields; the viewer reference stays this set's own.
    void AssignValues(const TSlideShowPreferences &o);
    bool SameValues(const TSlideShowPreferences &o) const;
    TViewerPreferences *Viewer() const { return m_viewer; }

    qint32 BorderSize;
    quint8 ImageQuality;
    qint32 BorderColor;
    qint32 BorderColorIndex;
    TOptionSet options;
    quint8 ImageScaling;
    quint8 ImageSequencing;
    qint32 Delay;
    quint8 PaneLayout;
    QString Title;
    QString Directory;

private:
    TViewerPreferences *m_viewer;
};

class TPreferences {
public:
    static constexpr int kSlideShowCount = 11;

    TPreferences();
    ~TPreferences();
    TPreferences(const TPreferences &) = delete;
    TPreferences &operator=(const TPreferences &) = delete;

    void Load(TSettingsStore &store);
    void Save(TSettingsStore &store) const;
    void Load();        // the process-wide store
    void Save() const;
    void Reset();
    void Assign(const TPreferences &other);
    TSlideShowPreferences &SlideShow(int index);
    const TSlideShowPreferences &SlideShow(int index) const;

    // Store key of each group, relative to the settings root.
    static QString SlideShowKey(int index);

    TGeneralPreferences *General;
    TBrowserPreferences *Browser;
    TViewerPreferences *Viewer;
    std::array<TSlideShowPreferences *, kSlideShowCount> SlideShows;
};

// The process-wide preferences: created and loaded before start-up runs,
// saved when the program ends.
TPreferences &Preferences();
void InitializePreferences();
// Saves and frees them; with deleteSettings the whole settings store goes
// afterwards (the unregister switch).
void FinalizePreferences(bool deleteSettings);

// Ad-hoc values under the settings root. The sub-key may end with "\";
// failures never reach the caller.
void WriteSettingBool(const QString &subKey, const QString &name, bool value);
bool ReadSettingBool(const QString &subKey, const QString &name, bool def);
void WriteSettingInt(const QString &subKey, const QString &name, qint32 value);
qint32 ReadSettingInt(const QString &subKey, const QString &name, qint32 def);
void WriteSettingString(const QString &subKey, const QString &name, const QString &value);
QString ReadSettingString(const QString &subKey, const QString &name, const QString &def);

// Removes every setting of the program (the settings file); nothing else of
// the maker's folder is touched.
void DeleteSettingsKey();
