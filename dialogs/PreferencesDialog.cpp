/*
 * Builds and runs the Preferences dialog, whose eight tab pages edit m_working, a copy of the
 * shared preferences that is copied back and saved only on OK. The constructor builds every page,
 * then FillControls writes the working copy into the widgets; StoreControls reads them back on
 * accept. The Slide Show page shows one numbered set at a time, and switching goes through
 * SelectSlideShowSet so the set being left is stored first. Favourites, keywords, the password and
 * a few settings written at once sit beside the working copy, each with its own save path.
 * m_filling makes the signal handlers ignore changes the code itself makes while filling.
 */
#include "dialogs/PreferencesDialog.h"

#include "base/Messages.h"
#include "dialogs/CheckPasswordDialog.h"
#include "dialogs/DialogProvider.h"
#include "dialogs/FavoriteFolderDialog.h"
#include "filesys/FileSystem.h"
#include "dialogs/SelectDirDialog.h"
#include "pictures/Keywords.h"
#include "services/AppPassword.h"
#include "services/FavoriteDirectories.h"
#include "services/Help.h"
#include "services/Preferences.h"
#include "services/SlideShowDelay.h"
#include "services/SlideShowShortcut.h"
#include "stealth/DriveLifeCycle.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Settings section prefixes passed to the Read/WriteSetting helpers together with a value name;
// kTipKey nests under the General prefix.
const QString kBrowserKey = QStringLiteral("Browser\\");
const QString kGeneralKey = QStringLiteral("General\\");
const QString kEditorKey = QStringLiteral("Editor\\");
const QString kTipKey = QStringLiteral("General\\Tip Of The Day\\");
// Row count of the favourites grid, fixed when it is created; FillFavoriteGrid shows at most this
// many favourites, and clearContents keeps the rows.
constexpr int kFavoriteRows = 200;

// Colours are stored as 0x00BBGGRR; a value with the high byte set names a
// system colour, shown as the palette's.
QColor ColorOf(qint32 value, const QColor &system)
{
    // Works on the unsigned bit pattern so the high-byte test and the shifts don't depend on the
    // sign. Example: 0x00336699 gives red 0x99, green 0x66, blue 0x33, while 0x80000005 has the
    // high byte set and yields the passed system colour.
    const quint32 v = quint32(value);
    if (v & 0xFF000000u)
        return system;
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

// Inverse of ColorOf for a real colour: red in the low byte, blue in the third, high byte zero, so
// a picked colour never reads back as a system colour.
qint32 ValueOf(const QColor &c) { return qint32(c.red() | (c.green() << 8) | (c.blue() << 16)); }

// The raw value is kept on the button in the colorValue property, so ColorValue returns it
// unchanged, system flag included, while only the resolved colour is painted; the role chooses
// which palette colour stands in for a system value.
void ShowColor(QPushButton *button, qint32 value, QPalette::ColorRole system = QPalette::Highlight)
{
    button->setProperty("colorValue", value);
    const QColor c = ColorOf(value, button->palette().color(system));
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; }").arg(c.name()));
    button->setFixedWidth(64);
}

// A button never given a value by ShowColor has an invalid property, which toInt turns into 0.
qint32 ColorValue(const QPushButton *button) { return button->property("colorValue").toInt(); }

// Adds a new checkbox to the layout, which takes it over, and returns it so the caller can store
// it by option bit.
QCheckBox *Box(const QString &caption, QLayout *layout)
{
    auto *box = new QCheckBox(caption);
    layout->addWidget(box);
    return box;
}

QSlider *Slider(int min, int max, Qt::Orientation o = Qt::Horizontal)
{
    auto *s = new QSlider(o);
    s->setRange(min, max);
    return s;
}

// The thumbnail sample of the Browser page.
class TThumbnailSample : public QWidget {
public:
    // Keeps the dialog to read the thumbnail sliders and the border colour button at paint time;
    // it holds no values of its own and is repainted through the connections made in BuildBrowser.
    TThumbnailSample(TfrmPreferences *dialog) : m_dialog(dialog) { setMinimumSize(170, 170); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Button));
        const int w = m_dialog->tbThumbWidth->value();
        // The height slider is stored inverted, so the drawn height is 160 minus its value.
        const int h = 160 - m_dialog->tbThumbHeight->value();
        const int border = m_dialog->tbBorder->value();
        // Centres the picture; outer adds the border plus one pixel on each side. Example: width
        // 100, height slider 60 and border 5 give a 100×100 grey square inside a 112×112 frame in
        // the border colour.
        const QRect inner((width() - w) / 2, (height() - h) / 2, w, h);
        const QRect outer = inner.adjusted(-(border + 1), -(border + 1), border + 1, border + 1);
        p.fillRect(outer, ColorOf(ColorValue(m_dialog->btnBorderColor), palette().color(QPalette::Highlight)));
        p.fillRect(inner, QColor(128, 128, 128));
        p.setPen(Qt::black);
        p.drawRect(outer.adjusted(-1, -1, 0, 0));
    }

private:
    TfrmPreferences *m_dialog;
};

// Ties one checkbox to an option bit: bit indexes the chkGeneral, chkBrowser or chkSlideShow array
// and the Option/SetOption calls, and an & in caption marks the keyboard mnemonic.
struct TOptionBox {
    int bit;
    const char *caption;
};

const TOptionBox kConfirmBoxes[] = {
    {gpConfirmFileDeletions, "File &Deletion"}, {gpConfirmExit, "Confirm &Exit"}, {gpConfirmFileMove, "File &Move"},
    {gpConfirmFileCopy, "File &Copy"},          {gpConfirmFileRename, "File &Rename"},
};

const TOptionBox kBrowserBoxes[] = {
    {bpShowMainToolbar, "&Main Toolbar"},          {bpShowImageToolbar, "&Image Toolbar"},
    {bpShowSorterToolbar, "So&rter Toolbar"},      {bpShowFavorites1Toolbar, "Favorites &1 Toolbar"},
    {bpShowFavorites2Toolbar, "Favorites &2 Toolbar"}, {bpShowFavorites3Toolbar, "Favorites &3 Toolbar"},
    {bpShowStatusbar, "&Status Bar"},              {bpShowPreview, "Image &Preview"},
    {bpAutoSelect, "&Auto-Select Items"},          {bpGridLines, "&Gridlines (Detail View)"},
};

const TOptionBox kSlideBoxes[] = {
    {spAutoRewind, "Auto &Wrap"},         {spUseSubdirectories, "Show &Pictures in Subfolders"},
    {spShowMainToolbar, "Main &Toolbar"}, {spShowStatusbar, "Show &Status Bar"},
    {spShowFilename, "Show &File Name"},  {spAutoHide, "&Auto Hide"},
    {spShowMainMenu, "&Main Menu"},       {spShowPointer, "Show Po&inter"},
};

// This order is also the order of chkShowFiles, so FillControls and StoreControls pair checkbox i
// with entry i's bit.
const TOptionBox kShowFileBoxes[] = {
    {bpShowBMP, "BMP"}, {bpShowDib, "DIB"}, {bpShowRLE, "RLE"}, {bpShowPCX, "PCX"}, {bpShowDCX, "DCX"},
    {bpShowTIF, "TIF"}, {bpShowGIF, "GIF"}, {bpShowFPX, "FPX"}, {bpShowTGA, "TGA"}, {bpShowIMG, "IMG"},
    {bpShowJpg, "JPG"}, {bpShowWPG, "WPG"}, {bpShowPCD, "PCD"}, {bpShowPNG, "PNG"}, {bpShowOther, "Non-Image Files"},
};

// Combo item order is the stored value order: scaling is stored one higher than its index, quality
// as the index itself.
const QStringList kScalings = {QStringLiteral("None"), QStringLiteral("Enlarge to Fit"), QStringLiteral("Shrink to Fit"),
                               QStringLiteral("Best Fit"), QStringLiteral("Fill")};
const QStringList kQualities = {QStringLiteral("Low"), QStringLiteral("Medium"), QStringLiteral("High")};

// Rows of the Key Mapping lists: a heading has an area, the rest an action.
struct TKeyRow {
    // A heading row fills only area and each action row leaves area empty, so the Area column
    // reads as group labels.
    const char *area;
    const char *action;
    const char *shortcut;
};

const TKeyRow kBrowserKeys[] = {
    {"General", "", ""},
    {"", "Help", "F1"}, {"", "Rename Selected Item", "F2"}, {"", "Find Next", "F3"}, {"", "Refresh", "F5"},
    {"", "Select All", "Control + A"}, {"", "MultiShow", "Control + M"}, {"", "Print", "Control + P"},
    {"", "SlideShow", "Control + S"}, {"", "Undo", "Control + Z"}, {"", "Copy Item", "Control + Drag"},
    {"", "Move Item", "Shift + Drag"}, {"", "Copy Item Outside The App.", "Alt + Drag"}, {"", "Exit", "Alt + X"},
    {"Previewer", "", ""},
    {"", "Fit", "Control + T"}, {"", "Fill", "Control + L"}, {"", "Shrink To Fit", "Control + H"},
    {"", "Enlarge To Fit", "Control + E"}, {"", "Original Size", "Control + N"}, {"", "Zoom In", "KeyPad +"},
    {"", "Zoom Out", "KeyPad - "},
};

const TKeyRow kSlideKeys[] = {
    {"General", "", ""},
    {"", "Panning", "Arrows"}, {"", "Help", "F1"}, {"", "Fit", "Control + T, F10"}, {"", "Fill", "Control + L, F9"},
    {"", "Shrink To Fit", "Control + H, F8"}, {"", "Enlarge To Fit", "Control + E, F7"},
    {"", "Original Size", "Control + N, F6"}, {"", "Zoom In", "KeyPad +"}, {"", "Zoom Out", "KeyPad - "},
    {"", "First Image", "Home"}, {"", "Previous Image", "Page Up"}, {"", "Next Image", "Page Down"},
    {"", "Next Page", "Control + Page Down"}, {"", "Last Image", "End"}, {"", "Pause SlideShow", "Pause"},
};

const TKeyRow kAppKeys[] = {
    {"Application", "", ""},
    {"", "Boss Key", "Space, Control + Space, F12"},
};

// N is deduced from the array, so each table yields exactly its own rows; the list allows no
// selection and its three columns are sized to their text.
template <size_t N> QTreeWidget *KeyList(const TKeyRow (&rows)[N])
{
    auto *list = new QTreeWidget;
    list->setHeaderLabels({QStringLiteral("Area"), QStringLiteral("Action"), QStringLiteral("Shortcut")});
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    for (const TKeyRow &r : rows)
        list->addTopLevelItem(new QTreeWidgetItem(
            {QString::fromLatin1(r.area), QString::fromLatin1(r.action), QString::fromLatin1(r.shortcut)}));
    for (int c = 0; c < 3; ++c)
        list->resizeColumnToContents(c);
    return list;
}

// Wraps a page layout in a plain widget so it can be passed to addTab.
QWidget *Page(QLayout *layout)
{
    auto *w = new QWidget;
    w->setLayout(layout);
    return w;
}

// Help topics by tab index, in the order the first six tabs are added; HelpClick falls back to the
// General topic for later tabs.
const HelpTopic kPageTopics[] = {HelpTopic::PreferencesGeneral,  HelpTopic::PreferencesBrowser,
                                 HelpTopic::PreferencesSlideShow, HelpTopic::PreferencesFavoriteDirectories,
                                 HelpTopic::PreferencesKeywords,  HelpTopic::PreferencesSecurity};

} // namespace

// Every control edits m_working, never the shared Preferences() directly; only accept copies it
// back.
TfrmPreferences::TfrmPreferences(QWidget *parent) : QDialog(parent), m_working(std::make_unique<TPreferences>())
{
    setObjectName(QStringLiteral("frmPreferences"));
    setWindowTitle(QStringLiteral("Preferences"));
    m_working->Assign(Preferences());

    pcPreferences = new QTabWidget;
    // Every page's tab in sight: the dialog grows to hold them.
    pcPreferences->setUsesScrollButtons(false);
    // The Build calls create the widget members that the keyword loop below and FillControls use,
    // so all of them must run first; lstKeywords, for one, comes from BuildKeywords.
    pcPreferences->addTab(BuildGeneral(), QStringLiteral("General"));
    pcPreferences->addTab(BuildBrowser(), QStringLiteral("Browser"));
    pcPreferences->addTab(BuildSlideShow(), QStringLiteral("Slide Show"));
    pcPreferences->addTab(BuildFavorites(), QStringLiteral("Favorite Directories"));
    pcPreferences->addTab(BuildKeywords(), QStringLiteral("Keywords"));
    pcPreferences->addTab(BuildSecurity(), QStringLiteral("Security"));
    pcPreferences->addTab(BuildKeyMapping(), QStringLiteral("Key Mapping"));
    pcPreferences->addTab(BuildShowFiles(), QStringLiteral("Show Files"));
    // Refills the controls from the current slide show set each time that tab is shown.
    connect(pcPreferences, &QTabWidget::currentChanged, this, [this](int page) {
        if (page == pgSlideShow)
            FillSlideShowSet();
    });

    btnOK = new QPushButton(QStringLiteral("OK"));
    // OK is the default button, so Enter in most fields accepts; eventFilter takes this away while
    // the password field has focus.
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"));
    btnHelp = new QPushButton(QStringLiteral("&Help"));
    btnReset = new QPushButton(QStringLiteral("&Reset Defaults"));
    // OK and Cancel go through the overridden accept and reject, which commit or drop the edits.
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, &TfrmPreferences::HelpClick);
    connect(btnReset, &QPushButton::clicked, this, &TfrmPreferences::ResetDefaults);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnReset);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pcPreferences);
    layout->addLayout(buttons);

    // Keywords: the file's names, else the 256 defaults.
    bool exists = false;
    QStringList names = ReadKeywordsFile(&exists);
    // When the keywords file doesn't exist, anything returned is dropped so all 256 rows take the
    // default names. A shorter file is padded: 10 names fill rows 0–9 and rows 10–255 get
    // DefaultKeywordName; names past 256 are not shown.
    if (!exists)
        names.clear();
    for (int i = 0; i < 256; ++i)
        lstKeywords->addItem(i < names.size() ? names.at(i) : DefaultKeywordName(i));
    // Every row becomes editable in place; the names are saved only in accept.
    for (int i = 0; i < lstKeywords->count(); ++i)
        lstKeywords->item(i)->setFlags(lstKeywords->item(i)->flags() | Qt::ItemIsEditable);
    // Reset after the rows are built and connected only now, so filling the list never counts as a
    // change; any later edit marks the keywords for saving.
    m_keywordsChanged = false;
    connect(lstKeywords, &QListWidget::itemChanged, this, [this] { m_keywordsChanged = true; });

    // Must precede FillControls, which ends by filling the favourites grid from m_favorites.
    LoadFavorites();
    FillControls();
    ApplyGeneralFont(this);
}

TfrmPreferences::~TfrmPreferences() = default;

// The dialog lives on the stack for one modal run, and the result is true only for OK.
// favoriteDeleted is called by DeleteFavorite with each removed favourite's name.
bool TfrmPreferences::Execute(int page, QWidget *parent, const QString &currentFolder,
                              std::function<void(const QString &)> favoriteDeleted)
{
    TfrmPreferences dlg(parent);
    dlg.SetCurrentFolder(currentFolder);
    dlg.OnFavoriteDeleted = std::move(favoriteDeleted);
    // Page 1 opens Browser, 2 General and 3 Slide Show; any other value reopens the page saved by
    // done, clamped to 0..2, the first three tabs in addTab order.
    switch (page) {
    case 1: dlg.ShowPage(pgBrowser); break;
    case 2: dlg.ShowPage(pgGeneral); break;
    case 3: dlg.ShowPage(pgSlideShow); break;
    default: dlg.ShowPage(qBound(0, int(ReadSettingInt(kGeneralKey, QStringLiteral("Preferences Page"), 0)), 2));
    }
    return ExecDialog(dlg) == QDialog::Accepted;
}

// Clamps into the tab range, so an index past the last tab shows the last one and a negative one
// the first.
void TfrmPreferences::ShowPage(int page) { pcPreferences->setCurrentIndex(qBound(0, page, pcPreferences->count() - 1)); }

// ================================================================ pages

QWidget *TfrmPreferences::BuildGeneral()
{
    // chkGeneral is indexed by option bit; the 17 null slots let only the bits with a checkbox get
    // one, and every loop over the array skips the nulls.
    for (int i = 0; i < 17; ++i)
        chkGeneral << nullptr;
    auto *recycle = new QGroupBox(QStringLiteral("Recycle Bin"));
    auto *rl = new QVBoxLayout(recycle);
    chkGeneral[gpUseRecycleBin] = Box(QStringLiteral("Use &Recycle Bin"), rl);
    chkGeneral[gpConfirmEmptyRecycleBin] = Box(QStringLiteral("&Confirm Empty Recycle Bin"), rl);
    chkGeneral[gpEmptyRecycleBinOnExit] = Box(QStringLiteral("&Empty Recycle Bin on Exit"), rl);
    rbEmptyAll = new QRadioButton(QStringLiteral("Empty All Files"));
    rbEmptyImages = new QRadioButton(QStringLiteral("Only Images"));
    auto *radios = new QHBoxLayout;
    radios->addWidget(rbEmptyAll);
    radios->addWidget(rbEmptyImages);
    rl->addLayout(radios);

    auto *confirm = new QGroupBox(QStringLiteral("Confirmations"));
    auto *cl = new QVBoxLayout(confirm);
    for (const TOptionBox &b : kConfirmBoxes)
        chkGeneral[b.bit] = Box(QString::fromLatin1(b.caption), cl);

    auto *show = new QGroupBox(QStringLiteral("Show"));
    auto *sl = new QVBoxLayout(show);
    chkGeneral[gpShowToolTips] = Box(QStringLiteral("Show &Tool Tips"), sl);
    chkGeneral[gpShowNameWithThumbnail] = Box(QStringLiteral("Show &File Names "), sl);
    chkGeneral[gpSaveWindowSettings] = Box(QStringLiteral("Save &Window Setting"), sl);
    chkShowIntro = Box(QStringLiteral("Show Welcome Screen"), sl);
    chkShowTips = Box(QStringLiteral("Show Tip Of The Day"), sl);
    chkShowSplash = Box(QStringLiteral("Show Splash Screen"), sl);
    chkConfirmSave = Box(QStringLiteral("Confirm save"), sl);
    // These four are no part of the working copy: written at once.
    connect(chkShowIntro, &QCheckBox::toggled, this, [this](bool on) {
        // The m_filling test keeps FillControls' setChecked from writing the value it just read
        // back into the settings; the other three handlers work the same way.
        if (!m_filling)
            WriteSettingBool(kBrowserKey, QStringLiteral("Show Intro"), on);
    });
    connect(chkShowTips, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_filling)
            WriteSettingBool(kTipKey, QStringLiteral("Show Tips"), on);
    });
    connect(chkShowSplash, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_filling)
            WriteSettingBool(kBrowserKey, QStringLiteral("Show Splash"), on);
    });
    connect(chkConfirmSave, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_filling)
            WriteSettingBool(kEditorKey, QStringLiteral("Confirm Save"), on);
    });

    auto *form = new QGridLayout;
    txtEditWith = new QLineEdit;
    btnSelectFile = new QPushButton(QStringLiteral("Select File"));
    auto *lblEdit = new QLabel(QStringLiteral("Edi&t with"));
    lblEdit->setBuddy(txtEditWith);
    form->addWidget(lblEdit, 0, 0);
    form->addWidget(txtEditWith, 0, 1);
    form->addWidget(btnSelectFile, 0, 2);
    auto *editorRow = new QHBoxLayout;
    chkGeneral[gpUseQuivellaEditor] = Box(QStringLiteral("&Use Glimora Editor"), editorRow);
    form->addLayout(editorRow, 1, 1, 1, 2);
    txtStartFolder = new QLineEdit;
    btnSelectFolder = new QPushButton(QStringLiteral("Select Folder"));
    auto *lblStart = new QLabel(QStringLiteral("Use &Default Start-Up Folder"));
    lblStart->setBuddy(txtStartFolder);
    form->addWidget(lblStart, 2, 0);
    form->addWidget(txtStartFolder, 2, 1);
    form->addWidget(btnSelectFolder, 2, 2);
    auto *lastRow = new QHBoxLayout;
    chkGeneral[gpStartInLastFolder] = Box(QStringLiteral("&Start In Last Folder"), lastRow);
    form->addLayout(lastRow, 3, 1, 1, 2);
    txtTrayHint = new QLineEdit;
    form->addWidget(new QLabel(QStringLiteral("Tray Icon Hint")), 4, 0);
    form->addWidget(txtTrayHint, 4, 1, 1, 2);
    cmbFont = new QFontComboBox;
    spnFontSize = new QSpinBox;
    spnFontSize->setRange(6, 72);
    btnFontColor = new QPushButton;
    auto *fontRow = new QHBoxLayout;
    fontRow->addWidget(cmbFont, 1);
    fontRow->addWidget(spnFontSize);
    fontRow->addWidget(btnFontColor);
    form->addWidget(new QLabel(QStringLiteral("Font")), 5, 0);
    form->addLayout(fontRow, 5, 1, 1, 2);

    connect(btnSelectFile, &QPushButton::clicked, this, &TfrmPreferences::SelectEditor);
    connect(btnSelectFolder, &QPushButton::clicked, this, &TfrmPreferences::SelectStartFolder);
    connect(btnFontColor, &QPushButton::clicked, this, [this] { PickColor(btnFontColor); });
    // These three boxes decide whether other controls are enabled; see EnableDependents.
    for (int bit : {gpUseRecycleBin, gpUseQuivellaEditor, gpStartInLastFolder})
        connect(chkGeneral[bit], &QCheckBox::toggled, this, &TfrmPreferences::EnableDependents);

    auto *top = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    left->addWidget(recycle);
    left->addWidget(confirm);
    top->addLayout(left);
    top->addWidget(show);
    auto *page = new QVBoxLayout;
    page->addLayout(top);
    page->addLayout(form);
    page->addStretch();
    return Page(page);
}

QWidget *TfrmPreferences::BuildBrowser()
{
    // Same scheme as chkGeneral, with 30 slots indexed by browser option bit.
    for (int i = 0; i < 30; ++i)
        chkBrowser << nullptr;
    auto *bars = new QGroupBox(QStringLiteral("Show"));
    auto *bl = new QVBoxLayout(bars);
    for (const TOptionBox &b : kBrowserBoxes)
        chkBrowser[b.bit] = Box(QString::fromLatin1(b.caption), bl);

    auto *form = new QFormLayout;
    cmbViewStyle = new QComboBox;
    cmbViewStyle->addItems({QStringLiteral("Large Icons"), QStringLiteral("Small Icons"), QStringLiteral("List"),
                            QStringLiteral("Details"), QStringLiteral("Thumbnail")});
    cmbPreviewQuality = new QComboBox;
    cmbPreviewQuality->addItems(kQualities);
    cmbPreviewScaling = new QComboBox;
    cmbPreviewScaling->addItems(kScalings);
    btnPreviewColor = new QPushButton;
    form->addRow(QStringLiteral("View Style"), cmbViewStyle);
    form->addRow(QStringLiteral("Preview Image Quality"), cmbPreviewQuality);
    form->addRow(QStringLiteral("Scaling"), cmbPreviewScaling);
    form->addRow(QStringLiteral("Preview Color"), btnPreviewColor);

    auto *thumb = new QGroupBox(QStringLiteral("Thumbnail"));
    auto *tl = new QGridLayout(thumb);
    // Both thumbnail sliders span 32..128; the height slider holds 160 minus the height, and since
    // 160 − 32 = 128 and 160 − 128 = 32, every height in that span maps back into range.
    tbThumbWidth = Slider(32, 128);
    tbThumbHeight = Slider(32, 128, Qt::Vertical);
    tbBorder = Slider(0, 20);
    btnBorderColor = new QPushButton;
    pbSample = new TThumbnailSample(this);
    tl->addWidget(tbThumbHeight, 0, 0);
    tl->addWidget(pbSample, 0, 1);
    tl->addWidget(tbThumbWidth, 1, 1);
    tl->addWidget(new QLabel(QStringLiteral("Border")), 2, 0);
    tl->addWidget(tbBorder, 2, 1);
    tl->addWidget(new QLabel(QStringLiteral("Color")), 3, 0);
    tl->addWidget(btnBorderColor, 3, 1, Qt::AlignLeft);
    // Any change of size or border repaints the sample at once.
    for (QSlider *s : {tbThumbWidth, tbThumbHeight, tbBorder})
        connect(s, &QSlider::valueChanged, pbSample, qOverload<>(&QWidget::update));
    // The sample is repainted after picking because it draws with the colour stored on the button.
    connect(btnBorderColor, &QPushButton::clicked, this, [this] {
        PickColor(btnBorderColor);
        pbSample->update();
    });
    connect(btnPreviewColor, &QPushButton::clicked, this, [this] { PickColor(btnPreviewColor); });

    auto *right = new QVBoxLayout;
    right->addLayout(form);
    right->addWidget(thumb);
    right->addStretch();
    auto *page = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    left->addWidget(bars);
    left->addStretch();
    page->addLayout(left);
    page->addLayout(right, 1);
    return Page(page);
}

QWidget *TfrmPreferences::BuildSlideShow()
{
    // Row 0 is the fixed Default set and rows 1 onward are the custom sets; the row number is the
    // set index used as m_set throughout.
    lstSettings = new QListWidget;
    lstSettings->setMaximumWidth(170);
    lstSettings->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    btnRenameSetting = new QPushButton(QStringLiteral("&Rename Setting"));
    // A row change by the user stores the set being left and loads the new one; rows moved while
    // filling are ignored.
    connect(lstSettings, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!m_filling && row >= 0)
            SelectSlideShowSet(row);
    });
    // Only custom sets can be renamed, so edits to row 0 are ignored; the new title goes straight
    // into the working copy.
    connect(lstSettings, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        const int row = lstSettings->row(item);
        if (!m_filling && row > 0)
            m_working->SlideShow(row).Title = item->text();
    });
    connect(btnRenameSetting, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem *item = lstSettings->currentItem(); item && lstSettings->currentRow() > 0)
            lstSettings->editItem(item);
    });
    auto *setsCol = new QVBoxLayout;
    setsCol->addWidget(new QLabel(QStringLiteral("Settings")));
    setsCol->addWidget(lstSettings, 1);
    setsCol->addWidget(btnRenameSetting);

    // Indexed by slide show option bit, 10 slots, with nulls skipped as for chkGeneral.
    for (int i = 0; i < 10; ++i)
        chkSlideShow << nullptr;
    auto *opts = new QGroupBox(QStringLiteral("Options"));
    auto *ol = new QVBoxLayout(opts);
    for (const TOptionBox &b : kSlideBoxes)
        chkSlideShow[b.bit] = Box(QString::fromLatin1(b.caption), ol);

    auto *seq = new QGroupBox(QStringLiteral("Sequence"));
    auto *ql = new QVBoxLayout(seq);
    rbBrowserOrder = new QRadioButton(QStringLiteral("Browser Order"));
    rbRandomOrder = new QRadioButton(QStringLiteral("Random Order"));
    ql->addWidget(rbBrowserOrder);
    ql->addWidget(rbRandomOrder);

    auto *look = new QFormLayout;
    tbSlideBorder = Slider(0, 20);
    btnSlideColor = new QPushButton;
    cmbSlideScaling = new QComboBox;
    cmbSlideScaling->addItems(kScalings);
    cmbSlideQuality = new QComboBox;
    cmbSlideQuality->addItems(kQualities);
    look->addRow(QStringLiteral("Border"), tbSlideBorder);
    look->addRow(QStringLiteral("Color"), btnSlideColor);
    look->addRow(QStringLiteral("Scaling"), cmbSlideScaling);
    look->addRow(QStringLiteral("Image Quality"), cmbSlideQuality);
    connect(btnSlideColor, &QPushButton::clicked, this, [this] { PickColor(btnSlideColor); });

    // Button ids 0 to 4 are the stored PaneLayout values; QButtonGroup is exclusive by default, so
    // only one layout stays checked.
    grpLayout = new QButtonGroup(this);
    auto *layouts = new QHBoxLayout;
    const QStringList layoutCaptions = {QStringLiteral("1 Pane"), QStringLiteral("2 Panes"), QStringLiteral("4 Panes"),
                                        QStringLiteral("6 Panes"), QStringLiteral("9 Panes")};
    for (int i = 0; i < layoutCaptions.size(); ++i) {
        auto *b = new QPushButton(layoutCaptions.at(i));
        b->setCheckable(true);
        grpLayout->addButton(b, i);
        layouts->addWidget(b);
    }

    grpDelay = new QGroupBox;
    auto *dl = new QVBoxLayout(grpDelay);
    // The slider holds positions on a delay scale, not the delay itself; PositionOfDelay and
    // DelayOfPosition convert between the two.
    tbDelay = Slider(kDelayPositionMin, kDelayPositionMax);
    dl->addWidget(tbDelay);
    connect(tbDelay, &QSlider::valueChanged, this, &TfrmPreferences::ShowDelayCaption);

    txtDirectory = new QLineEdit;
    btnSlideFolder = new QPushButton(QStringLiteral("Select Folder"));
    btnCreateShortcut = new QPushButton(QStringLiteral("Create Shortcut On Desktop"));
    btnCreateShortcut->setToolTip(QStringLiteral("Creates a Windows shortcut that you can use to launch this slideshow"));
    connect(btnSlideFolder, &QPushButton::clicked, this, &TfrmPreferences::SelectSlideFolder);
    connect(btnCreateShortcut, &QPushButton::clicked, this, &TfrmPreferences::CreateShortcutClick);
    auto *dirRow = new QHBoxLayout;
    dirRow->addWidget(new QLabel(QStringLiteral("Directory")));
    dirRow->addWidget(txtDirectory, 1);
    dirRow->addWidget(btnSlideFolder);

    auto *middle = new QVBoxLayout;
    auto *optRow = new QHBoxLayout;
    optRow->addWidget(opts);
    auto *seqCol = new QVBoxLayout;
    seqCol->addWidget(seq);
    seqCol->addLayout(look);
    seqCol->addStretch();
    optRow->addLayout(seqCol);
    middle->addLayout(optRow);
    middle->addLayout(layouts);
    middle->addWidget(grpDelay);
    middle->addLayout(dirRow);
    middle->addWidget(btnCreateShortcut, 0, Qt::AlignLeft);
    middle->addStretch();
    auto *page = new QHBoxLayout;
    page->addLayout(setsCol);
    page->addLayout(middle, 1);
    return Page(page);
}

QWidget *TfrmPreferences::BuildFavorites()
{
    // Every row exists from the start, but only the first m_favorites.size() hold data; cells are
    // never edited in place, only through the favourite dialogs.
    grdFavorites = new QTableWidget(kFavoriteRows, 2);
    grdFavorites->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Location")});
    grdFavorites->horizontalHeader()->setStretchLastSection(true);
    grdFavorites->setColumnWidth(0, 160);
    grdFavorites->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdFavorites->setSelectionMode(QAbstractItemView::SingleSelection);
    grdFavorites->setEditTriggers(QAbstractItemView::NoEditTriggers);
    btnFavAdd = new QPushButton(QStringLiteral("&Add"));
    btnFavEdit = new QPushButton(QStringLiteral("&Edit"));
    btnFavDelete = new QPushButton(QStringLiteral("&Delete"));
    // Insert, Space and Delete act as Add, Edit and Delete.
    btnFavAdd->setShortcut(QKeySequence(Qt::Key_Insert));
    btnFavEdit->setShortcut(QKeySequence(Qt::Key_Space));
    btnFavDelete->setShortcut(QKeySequence(Qt::Key_Delete));
    connect(btnFavAdd, &QPushButton::clicked, this, &TfrmPreferences::AddFavorite);
    connect(btnFavEdit, &QPushButton::clicked, this, &TfrmPreferences::EditFavorite);
    connect(grdFavorites, &QTableWidget::cellDoubleClicked, this, &TfrmPreferences::EditFavorite);
    chkFavShowDirs = new QCheckBox(QStringLiteral("Show Directory Names on Menu"));
    connect(btnFavDelete, &QPushButton::clicked, this, &TfrmPreferences::DeleteFavorite);
    // Only the row argument of currentCellChanged is used.
    connect(grdFavorites, &QTableWidget::currentCellChanged, this, [this](int row) {
        // Only the filled rows and the first empty one after them.
        if (row > m_favorites.size()) {
            // Example: with three favourites, clicking row 10 moves the cursor to row 3, the first
            // empty row, where Add appends; the move runs this handler again with row 3.
            grdFavorites->setCurrentCell(int(m_favorites.size()), 0);
            return;
        }
        // Edit and Delete need a filled row; the empty row after them allows only Add.
        btnFavDelete->setEnabled(row >= 0 && row < m_favorites.size());
        btnFavEdit->setEnabled(row >= 0 && row < m_favorites.size());
    });
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnFavAdd);
    buttons->addWidget(btnFavEdit);
    buttons->addWidget(btnFavDelete);
    buttons->addStretch();
    buttons->addWidget(chkFavShowDirs);
    auto *page = new QVBoxLayout;
    page->addWidget(grdFavorites, 1);
    page->addLayout(buttons);
    return Page(page);
}

QWidget *TfrmPreferences::BuildKeywords()
{
    lstKeywords = new QListWidget;
    lstKeywords->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // The filter swallows Enter and Esc on the list; see eventFilter.
    lstKeywords->installEventFilter(this);
    btnRenameKeyword = new QPushButton(QStringLiteral("&Rename Keyword"));
    connect(btnRenameKeyword, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem *item = lstKeywords->currentItem())
            lstKeywords->editItem(item);
    });
    auto *page = new QVBoxLayout;
    page->addWidget(lstKeywords, 1);
    page->addWidget(btnRenameKeyword, 0, Qt::AlignLeft);
    return Page(page);
}

QWidget *TfrmPreferences::BuildSecurity()
{
    chkUsePassword = new QCheckBox(QStringLiteral("Use Application Password"));
    txtPassword = new QLineEdit;
    txtPassword->setEchoMode(QLineEdit::Password);
    // Through the filter, Enter in this field verifies a typed password, and the default button
    // moves away while the field has focus.
    txtPassword->installEventFilter(this);
    connect(chkUsePassword, &QCheckBox::toggled, txtPassword, &QWidget::setEnabled);
    connect(txtPassword, &QLineEdit::editingFinished, this, &TfrmPreferences::PasswordEditDone);
    auto *form = new QFormLayout;
    form->addRow(chkUsePassword);
    form->addRow(QStringLiteral("Password"), txtPassword);
    auto *note = new QLabel(QStringLiteral("Type a new password to change it; leave the field empty to keep the "
                                           "current one. Changing it to nothing removes the password."));
    note->setWordWrap(true);
    auto *page = new QVBoxLayout;
    page->addLayout(form);
    page->addWidget(note);
    page->addStretch();
    return Page(page);
}

QWidget *TfrmPreferences::BuildKeyMapping()
{
    auto *space = new QGroupBox(QStringLiteral("Space Bar:"));
    auto *sl = new QHBoxLayout(space);
    rbSpaceBoss = new QRadioButton(QStringLiteral("Boss Key"));
    rbSpaceNext = new QRadioButton(QStringLiteral("Next Image"));
    sl->addWidget(rbSpaceBoss);
    sl->addWidget(rbSpaceNext);
    sl->addStretch();
    // lstKeys holds the three lists in the order of the tabs below, indices 0 to 2.
    lstKeys << KeyList(kBrowserKeys) << KeyList(kSlideKeys) << KeyList(kAppKeys);
    auto *lists = new QTabWidget;
    lists->addTab(lstKeys[0], QStringLiteral("Browser"));
    lists->addTab(lstKeys[1], QStringLiteral("Slide Show"));
    lists->addTab(lstKeys[2], QStringLiteral("Application Wide"));
    auto *page = new QVBoxLayout;
    page->addWidget(space);
    page->addWidget(lists, 1);
    return Page(page);
}

QWidget *TfrmPreferences::BuildShowFiles()
{
    auto *grid = new QGridLayout;
    int i = 0;
    for (const TOptionBox &b : kShowFileBoxes) {
        auto *box = new QCheckBox(QString::fromLatin1(b.caption));
        chkShowFiles << box;
        // Eight boxes per column: box i goes to row i % 8 and column i / 8, so the 15 boxes fill
        // column 0 and seven rows of column 1; JPG, index 10, lands at row 2, column 1.
        grid->addWidget(box, i % 8, i / 8);
        ++i;
    }
    auto *page = new QVBoxLayout;
    page->addLayout(grid);
    page->addStretch();
    return Page(page);
}

// =========================================================== fill / store

void TfrmPreferences::FillControls()
{
    // Set while every control is written, so the handlers that write settings or switch slide show
    // sets ignore these changes.
    m_filling = true;
    const TGeneralPreferences &g = *m_working->General;
    for (int bit = 0; bit < chkGeneral.size(); ++bit)
        if (chkGeneral[bit])
            chkGeneral[bit]->setChecked(g.Option(bit));
    rbEmptyAll->setChecked(g.Option(gpEmptyAllFiles));
    rbEmptyImages->setChecked(!g.Option(gpEmptyAllFiles));
    chkShowIntro->setChecked(ReadSettingBool(kBrowserKey, QStringLiteral("Show Intro"), true));
    chkShowTips->setChecked(ReadSettingBool(kTipKey, QStringLiteral("Show Tips"), true));
    chkShowSplash->setChecked(ReadSettingBool(kBrowserKey, QStringLiteral("Show Splash"), true));
    chkConfirmSave->setChecked(ReadSettingBool(kEditorKey, QStringLiteral("Confirm Save"), true));
    txtEditWith->setText(g.EditWith);
    // Shows the default start folder when one is set, else the current start folder; StoreControls
    // relies on this to avoid turning the latter into a default.
    txtStartFolder->setText(g.DefaultStartFolder.isEmpty() ? g.StartFolder : g.DefaultStartFolder);
    txtTrayHint->setText(ReadSettingString(kBrowserKey, QStringLiteral("Tray Icon Hint"), QStringLiteral("Raviriv Uraruzo")));
    cmbFont->setCurrentFont(QFont(g.FontName));
    spnFontSize->setValue(g.FontSize);
    ShowColor(btnFontColor, g.FontColor, QPalette::WindowText);

    const TBrowserPreferences &b = *m_working->Browser;
    for (int bit = 0; bit < chkBrowser.size(); ++bit)
        if (chkBrowser[bit])
            chkBrowser[bit]->setChecked(b.Option(bit));
    cmbViewStyle->setCurrentIndex(qBound(0, int(b.ListviewView), 4));
    cmbPreviewQuality->setCurrentIndex(qBound(0, int(b.PreviewQuality), 2));
    // Stored scaling is one higher than the index: 1 selects None and 5 Fill; 0 or a value past 5
    // is clamped into 0..4.
    cmbPreviewScaling->setCurrentIndex(qBound(0, int(b.PreviewScaling) - 1, 4));
    tbThumbWidth->setValue(b.ThumbnailWidth());
    // Stored inverted: a height of 100 sits at slider position 60.
    tbThumbHeight->setValue(160 - b.ThumbnailHeight());
    tbBorder->setValue(b.BorderSize());
    ShowColor(btnBorderColor, b.BorderColor());
    ShowColor(btnPreviewColor, b.PreviewColor());

    // Rebuilt on each fill so a reset also restores the titles; only the custom rows are editable.
    lstSettings->clear();
    lstSettings->addItem(QStringLiteral("Default"));
    for (int i = 1; i < TPreferences::kSlideShowCount; ++i) {
        auto *item = new QListWidgetItem(m_working->SlideShow(i).Title);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        lstSettings->addItem(item);
    }
    // Selected while m_filling is set, so the row change doesn't reach SelectSlideShowSet; m_set
    // itself is kept across a reset.
    lstSettings->setCurrentRow(m_set);
    chkFavShowDirs->setChecked(g.Option(gpFavoritesShowDirectories));

    chkUsePassword->setChecked(g.Option(gpUsePassword));
    // Set directly because toggled is not emitted when the checkbox keeps its state, so the
    // connection alone could leave the field out of step.
    txtPassword->setEnabled(g.Option(gpUsePassword));
    // Cleared on every fill, a reset included; no password text is ever put into it.
    txtPassword->clear();

    rbSpaceBoss->setChecked(g.Option(gpBossKeySpaceBar));
    rbSpaceNext->setChecked(!g.Option(gpBossKeySpaceBar));
    // Pairs checkbox i with kShowFileBoxes[i], the order BuildShowFiles created them in.
    for (int i = 0; i < chkShowFiles.size(); ++i)
        chkShowFiles[i]->setChecked(b.Option(kShowFileBoxes[i].bit));
    // Cleared before the calls below: FillSlideShowSet keeps its own guard, and the grid and
    // enabling steps trigger no guarded handlers.
    m_filling = false;
    FillSlideShowSet();
    FillFavoriteGrid();
    EnableDependents();
}

void TfrmPreferences::StoreControls()
{
    // Copies every control back into m_working; only accept calls it, so Cancel leaves the edited
    // controls unread.
    TGeneralPreferences &g = *m_working->General;
    for (int bit = 0; bit < chkGeneral.size(); ++bit)
        if (chkGeneral[bit])
            g.SetOption(bit, chkGeneral[bit]->isChecked());
    // Only rbEmptyAll is read: Only Images being chosen means this bit is off.
    g.SetOption(gpEmptyAllFiles, rbEmptyAll->isChecked());
    g.SetOption(gpFavoritesShowDirectories, chkFavShowDirs->isChecked());
    g.SetOption(gpUsePassword, chkUsePassword->isChecked());
    g.SetOption(gpBossKeySpaceBar, rbSpaceBoss->isChecked());
    g.EditWith = txtEditWith->text();
    // Example: the field shows the current start folder with no default set; left as is, no
    // default is written. Typing another folder, or already having a default, stores the field as
    // the default, even when it is empty.
    if (txtStartFolder->text() != g.StartFolder || !g.DefaultStartFolder.isEmpty())
        g.DefaultStartFolder = txtStartFolder->text();
    g.FontName = cmbFont->currentFont().family();
    g.FontSize = spnFontSize->value();
    g.FontColor = ColorValue(btnFontColor);

    TBrowserPreferences &b = *m_working->Browser;
    for (int bit = 0; bit < chkBrowser.size(); ++bit)
        if (chkBrowser[bit])
            b.SetOption(bit, chkBrowser[bit]->isChecked());
    // Combo indices are the stored values, with scaling shifted back up by one as in FillControls.
    b.ListviewView = quint8(cmbViewStyle->currentIndex());
    b.PreviewQuality = quint8(cmbPreviewQuality->currentIndex());
    b.PreviewScaling = quint8(cmbPreviewScaling->currentIndex() + 1);
    b.SetThumbnailWidth(tbThumbWidth->value());
    // Undoes the inversion: slider position 60 stores a height of 100.
    b.SetThumbnailHeight(160 - tbThumbHeight->value());
    b.SetBorderSize(tbBorder->value());
    b.SetBorderColor(ColorValue(btnBorderColor));
    b.SetPreviewColor(ColorValue(btnPreviewColor));
    for (int i = 0; i < chkShowFiles.size(); ++i)
        b.SetOption(kShowFileBoxes[i].bit, chkShowFiles[i]->isChecked());
    // The file filter keeps TIFF and JPEG with their short forms.
    b.SetOption(bpShowTIFF, b.Option(bpShowTIF));
    b.SetOption(bpShowJpeg, b.Option(bpShowJpg));
    // Stores the set now on screen; sets left earlier were stored by SelectSlideShowSet.
    StoreSlideShowSet();
}

void TfrmPreferences::SelectSlideShowSet(int index)
{
    // Out-of-range indices are ignored and the current set stays.
    if (index < 0 || index >= TPreferences::kSlideShowCount)
        return;
    // The set being left is stored before m_set moves; otherwise its edits would be lost when the
    // controls are refilled.
    StoreSlideShowSet();
    m_set = index;
    // The list row must follow when the call doesn't come from a click; the guard keeps
    // currentRowChanged from re-entering here.
    if (lstSettings->currentRow() != index) {
        m_filling = true;
        lstSettings->setCurrentRow(index);
        m_filling = false;
    }
    FillSlideShowSet();
}

void TfrmPreferences::FillSlideShowSet()
{
    // The caller's guard is restored rather than cleared, so a call made during another fill
    // doesn't end that fill's protection early.
    const bool wasFilling = m_filling;
    m_filling = true;
    const TSlideShowPreferences &s = m_working->SlideShow(m_set);
    for (int bit = 0; bit < chkSlideShow.size(); ++bit)
        if (chkSlideShow[bit])
            chkSlideShow[bit]->setChecked(s.Option(bit));
    rbBrowserOrder->setChecked(s.ImageSequencing == 0);
    rbRandomOrder->setChecked(s.ImageSequencing == 1);
    tbSlideBorder->setValue(s.BorderSize);
    ShowColor(btnSlideColor, s.BorderColor);
    // Same one-based scaling and clamps as the browser page; PaneLayout is clamped to the five
    // layout buttons.
    cmbSlideScaling->setCurrentIndex(qBound(0, int(s.ImageScaling) - 1, 4));
    cmbSlideQuality->setCurrentIndex(qBound(0, int(s.ImageQuality), 2));
    if (QAbstractButton *b = grpLayout->button(qBound(0, int(s.PaneLayout), 4)))
        b->setChecked(true);
    // Shows the position for the stored delay; the caption is refreshed directly because setValue
    // emits valueChanged only when the position changes.
    tbDelay->setValue(PositionOfDelay(s.Delay));
    ShowDelayCaption();
    txtDirectory->setText(s.Directory);
    // Set 0 is the Default set: it has no directory, shortcut or rename, so those controls are
    // off.
    const bool custom = m_set > 0;
    txtDirectory->setEnabled(custom);
    btnSlideFolder->setEnabled(custom);
    btnCreateShortcut->setEnabled(custom);
    btnRenameSetting->setEnabled(custom);
    m_filling = wasFilling;
}

void TfrmPreferences::StoreSlideShowSet()
{
    // Writes into whichever set m_set names, so it must run before m_set changes.
    TSlideShowPreferences &s = m_working->SlideShow(m_set);
    for (int bit = 0; bit < chkSlideShow.size(); ++bit)
        if (chkSlideShow[bit])
            s.SetOption(bit, chkSlideShow[bit]->isChecked());
    s.ImageSequencing = rbRandomOrder->isChecked() ? 1 : 0;
    s.BorderSize = tbSlideBorder->value();
    s.BorderColor = ColorValue(btnSlideColor);
    s.ImageScaling = quint8(cmbSlideScaling->currentIndex() + 1);
    s.ImageQuality = quint8(cmbSlideQuality->currentIndex());
    // checkedId is -1 when no layout button is checked, which stores layout 0.
    s.PaneLayout = quint8(qMax(0, grpLayout->checkedId()));
    // An untouched control keeps the stored delay (the scale rounds it).
    if (PositionOfDelay(s.Delay) != tbDelay->value())
        s.Delay = DelayOfPosition(tbDelay->value());
    // The Default set keeps its stored directory; its field is disabled anyway.
    if (m_set > 0)
        s.Directory = txtDirectory->text();
}

void TfrmPreferences::ShowDelayCaption()
{
    // DelayLabel turns the slider position into the caption text.
    grpDelay->setTitle(QStringLiteral("Delay:  ") + DelayLabel(tbDelay->value()));
}

void TfrmPreferences::EnableDependents()
{
    // The recycle bin options are enabled only with Use Recycle Bin checked; the editor path is
    // off while the gpUseQuivellaEditor box is checked, and the start folder is off while Start In
    // Last Folder is checked.
    const bool recycle = chkGeneral[gpUseRecycleBin]->isChecked();
    chkGeneral[gpConfirmEmptyRecycleBin]->setEnabled(recycle);
    chkGeneral[gpEmptyRecycleBinOnExit]->setEnabled(recycle);
    rbEmptyAll->setEnabled(recycle);
    rbEmptyImages->setEnabled(recycle);
    const bool ownEditor = chkGeneral[gpUseQuivellaEditor]->isChecked();
    txtEditWith->setEnabled(!ownEditor);
    btnSelectFile->setEnabled(!ownEditor);
    const bool last = chkGeneral[gpStartInLastFolder]->isChecked();
    txtStartFolder->setEnabled(!last);
    btnSelectFolder->setEnabled(!last);
}

// ============================================================ favourites

void TfrmPreferences::LoadFavorites() { m_favorites = ReadFavoriteLines(); }

void TfrmPreferences::FillFavoriteGrid()
{
    // clearContents drops the items but keeps all rows and the current cell, so rows left over
    // from a longer list become empty.
    grdFavorites->clearContents();
    for (int row = 0; row < m_favorites.size() && row < kFavoriteRows; ++row) {
        grdFavorites->setItem(row, 0, new QTableWidgetItem(FavoriteName(m_favorites.at(row))));
        grdFavorites->setItem(row, 1, new QTableWidgetItem(FavoritePath(m_favorites.at(row))));
    }
    // Edit and Delete follow the current row, which may now lie past the end after a deletion.
    const bool filled = grdFavorites->currentRow() >= 0 && grdFavorites->currentRow() < m_favorites.size();
    btnFavDelete->setEnabled(filled);
    btnFavEdit->setEnabled(filled);
}

namespace {

// A favourite's line from the dialog; empty fields stand as "{NONE}", and a
// missing folder is made (the dialog asked first).
QString FavoriteLineOf(const TfrmSelectFavoriteDirectory &dlg)
{
    // A favourite line is the name, a tab, then the folder.
    const QString none = QStringLiteral("{NONE}");
    const QString name = dlg.txtName->text().isEmpty() ? none : dlg.txtName->text();
    const QString dir = dlg.txtDirectory->text().isEmpty() ? none : dlg.txtDirectory->text();
    TFileSystem *registry = TFileSystem::Instance();
    // A folder that can't be created is only reported; the line is still returned and stored.
    if (registry && dir != none && !registry->IsFolder(dir) && !registry->ForceFolders(dir))
        ShowError(QStringLiteral("Unable to create the directory ") + dir);
    return name + QLatin1Char('\t') + dir;
}

// except leaves one index out, so when editing, a favourite's own name doesn't count as taken.
QStringList NamesOf(const QStringList &lines, int except = -1)
{
    QStringList names;
    for (int i = 0; i < lines.size(); ++i)
        if (i != except)
            names << FavoriteName(lines.at(i));
    return names;
}

} // namespace

void TfrmPreferences::AddFavorite()
{
    TfrmSelectFavoriteDirectory dlg(this);
    dlg.setWindowTitle(QStringLiteral("Add Favorite Directory"));
    dlg.lblExplination->setText(QStringLiteral("Select a directory below to add it to the list.\nThe name field is a "
                                               "nickname by which you want to refer to the directory as."));
    dlg.SetTakenNames(NamesOf(m_favorites));
    // The dialog starts at the folder passed to Execute.
    dlg.SetDirectory(m_currentFolder);
    if (ExecDialog(dlg) != QDialog::Accepted)
        return;
    // With a filled row current, the new favourite goes in before it; on the empty row or with no
    // selection it is appended. Example: three favourites with row 1 current put the new one at
    // row 1 and shift the others down.
    const int row = grdFavorites->currentRow();
    if (row < 0 || row >= m_favorites.size())
        m_favorites << FavoriteLineOf(dlg);
    else
        m_favorites.insert(row, FavoriteLineOf(dlg));
    FillFavoriteGrid();
}

void TfrmPreferences::EditFavorite()
{
    const int row = grdFavorites->currentRow();
    if (row < 0 || row >= m_favorites.size())
        return;
    TfrmSelectFavoriteDirectory dlg(this);
    dlg.setWindowTitle(QStringLiteral("Edit Favorite Directory"));
    dlg.lblExplination->setText(QStringLiteral("Edit the favorite directory."));
    // The favourite may keep its own name.
    dlg.SetTakenNames(NamesOf(m_favorites, row));
    dlg.txtName->setText(FavoriteName(m_favorites.at(row)));
    dlg.SetDirectory(FavoritePath(m_favorites.at(row)));
    if (ExecDialog(dlg) != QDialog::Accepted)
        return;
    // The edited line replaces the old one in place, keeping its position.
    m_favorites[row] = FavoriteLineOf(dlg);
    FillFavoriteGrid();
}

void TfrmPreferences::DeleteFavorite()
{
    const int row = grdFavorites->currentRow();
    if (row < 0 || row >= m_favorites.size())
        return;
    // A No answer leaves the list as it is.
    if (!AskYesNo(QStringLiteral("Delete ") + FavoriteName(m_favorites.at(row)) + QStringLiteral("?")))
        return;
    // The name is taken before removeAt and passed to the callback after the grid refresh; this
    // happens at once, not on OK.
    const QString name = FavoriteName(m_favorites.at(row));
    m_favorites.removeAt(row);
    FillFavoriteGrid();
    if (OnFavoriteDeleted)
        OnFavoriteDeleted(name);
}

// ============================================================== password

void TfrmPreferences::PasswordEditDone()
{
    const QString typed = txtPassword->text();
    // The field never shows the current password: an empty field keeps it,
    // unless the user cleared a password typed here before.
    if (typed.isEmpty() && !txtPassword->isModified())
        return;
    txtPassword->setModified(false);
    // current is the plain password in force before this edit: the one accepted earlier in this
    // dialog, or else the application's; it goes to UpdateDrivePasswords along with the new one.
    const QString current = m_passwordChanged ? m_newPassword : AppPasswordClearText();
    // Retyping the password already accepted here, or the stored one as checked next, changes
    // nothing and asks for no verification.
    if (m_passwordChanged && typed == m_newPassword)
        return;
    if (!m_passwordChanged && PasswordMatches(typed, m_working->General->Password) && !typed.isEmpty())
        return;
    // The verify dialog's "-" result is handled as a cancel.
    const QString verify = TfrmCheckPassword::Ask(QStringLiteral("Verify Password"));
    if (verify == QLatin1String("-")) {
        // Both failures clear the field and its modified flag, so leaving the field doesn't start
        // another verification.
        txtPassword->clear();
        txtPassword->setModified(false);
        ShowInfo(QStringLiteral("Change cancelled.\r\rPassword not changed."));
        return;
    }
    if (verify != typed) {
        txtPassword->clear();
        txtPassword->setModified(false);
        ShowInfo(QStringLiteral("The re-entered password is not the same.\r\rPassword not changed."));
        return;
    }
    // An empty entry verified as empty also arrives here, which is how clearing the field removes
    // the password.
    m_newPassword = typed;
    m_passwordChanged = true;
    // Only the verifier goes into the working copy; the plain text stays in m_newPassword until
    // accept hands it to SetAppPassword.
    m_working->General->Password = MakePasswordVerifier(typed);
    chkUsePassword->setFocus();
    // Drive passwords move from old to new here, before OK; nothing in reject undoes it.
    UpdateDrivePasswords(current, typed);
}

// ================================================================ buttons

void TfrmPreferences::accept()
{
    // A password typed but not yet verified is verified first.
    if (txtPassword->isModified())
        PasswordEditDone();
    // Order matters: controls into m_working, m_working into the shared preferences, then the new
    // password, and only then the save.
    StoreControls();
    Preferences().Assign(*m_working);
    if (m_passwordChanged)
        SetAppPassword(m_newPassword);
    Preferences().Save();
    WriteSettingString(kBrowserKey, QStringLiteral("Tray Icon Hint"), txtTrayHint->text());
    // An empty list is written only over an existing favourites file, so deleting every favourite
    // empties the file, and with no file and no favourites none is created.
    if (FavoritesFileExists() || !m_favorites.isEmpty())
        SaveFavoriteLines(m_favorites);
    // Keywords are written only after an edit; they are reloaded even when saving failed.
    if (m_keywordsChanged) {
        QStringList names;
        for (int i = 0; i < lstKeywords->count(); ++i)
            names << lstKeywords->item(i)->text();
        if (!SaveKeywords(names))
            ShowError(QStringLiteral("Unable to save the keywords."));
        ReloadKeywords();
    }
    QDialog::accept();
}

void TfrmPreferences::reject()
{
    // Confirm Save is written again on Cancel with the box's current state, which its toggle
    // handler has already written.
    WriteSettingBool(kEditorKey, QStringLiteral("Confirm Save"), chkConfirmSave->isChecked());
    // Cancel drops favourite edits by rereading the file; the deleted-favourite callback has
    // already run for any deletion made.
    LoadFavorites();
    FillFavoriteGrid();
    QDialog::reject();
}

void TfrmPreferences::done(int result)
{
    // Only pages between pgGeneral and pgSlideShow are remembered, matching the clamp in Execute;
    // this runs for OK and Cancel alike.
    const int page = pcPreferences->currentIndex();
    if (page >= pgGeneral && page <= pgSlideShow)
        WriteSettingInt(kGeneralKey, QStringLiteral("Preferences Page"), page);
    QDialog::done(result);
}

void TfrmPreferences::ResetDefaults()
{
    SoundBeep(mbDefaultBeep);
    if (!AskYesNo(QStringLiteral("This will reset all Settings back to their defaults and\rwill clear out special "
                                 "Settings such as folder locations.\r\rDo you wish to do this?"),
                  QString(), false))
        return;
    // Only m_working and the controls change here, so Cancel still discards the reset; the four
    // settings written at once are reread, not reset.
    m_working->Reset();
    FillControls();
}

void TfrmPreferences::HelpClick()
{
    const int page = pcPreferences->currentIndex();
    // Tabs past the six in kPageTopics, Key Mapping and Show Files, open the General topic.
    ShowHelpTopic(page >= 0 && page < int(std::size(kPageTopics)) ? kPageTopics[page] : HelpTopic::PreferencesGeneral);
}

void TfrmPreferences::keyPressEvent(QKeyEvent *event)
{
    // F1 opens the help of the current tab; every other key keeps the dialog's own handling, such
    // as Esc for Cancel.
    if (event->key() == Qt::Key_F1) {
        HelpClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TfrmPreferences::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const bool enterOrEsc = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
        // Renaming a keyword: Enter and Esc end the edit, never the dialog.
        if (watched == lstKeywords && enterOrEsc)
            return true;
        // Enter in the password field verifies a typed password, or acts as OK when nothing was
        // typed; either way the key goes no further.
        if (watched == txtPassword && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            if (txtPassword->isModified())
                PasswordEditDone();
            else
                accept();
            return true;
        }
    }
    // OK stops being the default while the field has focus and becomes the default again on
    // leaving it.
    if (watched == txtPassword && event->type() == QEvent::FocusIn)
        btnOK->setDefault(false);
    if (watched == txtPassword && event->type() == QEvent::FocusOut)
        btnOK->setDefault(true);
    return QDialog::eventFilter(watched, event);
}

void TfrmPreferences::SelectEditor()
{
    const QFileInfo current(txtEditWith->text());
    // The file dialog starts at the current editor path only when that file exists.
    const QString start = current.exists() ? current.absoluteFilePath() : QString();
    const QString file = QFileDialog::getOpenFileName(this, QString(), start,
                                                      QStringLiteral("Programs (*)"));
    // Cancel returns an empty name, which keeps the current path.
    if (!file.isEmpty())
        txtEditWith->setText(file);
}

void TfrmPreferences::SelectStartFolder()
{
    SelectDirectoryFor(txtStartFolder, this, QCoreApplication::applicationDirPath());
}

void TfrmPreferences::SelectSlideFolder() { SelectDirectoryFor(txtDirectory, this); }

void TfrmPreferences::CreateShortcutClick()
{
    // Set 0, the Default set, gets no shortcut.
    if (m_set < 1)
        return;
    try {
        // The shortcut takes the set's title from the list, which may hold a rename not yet saved.
        if (!CreateSlideShowShortcut(m_set, lstSettings->item(m_set)->text()))
            ShowInfo(QStringLiteral("There was an error while saving the shortcut."));
    } catch (const std::exception &) {
        ShowInfo(QStringLiteral("Exception in Slide Show Shortcut."));
    }
}

void TfrmPreferences::PickColor(QPushButton *button)
{
    // Starts the picker at the stored colour, or at the Highlight colour for a system value;
    // Cancel returns an invalid colour and the button is left as is.
    const QColor start = ColorOf(ColorValue(button), palette().color(QPalette::Highlight));
    const QColor c = QColorDialog::getColor(start, this);
    // A picked colour is always a plain RGB value, so it replaces any system-colour value the
    // button held.
    if (c.isValid())
        ShowColor(button, ValueOf(c));
}
