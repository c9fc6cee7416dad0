/*
 * Runs a modal picture editor that shows a reference pane and a modified pane above six tab pages
 * of controls, and writes the edited picture back through an IEditorHost. Execute builds the
 * dialog, and Prepare copies the host's picture into m_source, makes a working copy at the chosen
 * quality level and clones that copy into the reference pane. From then on HoldImage holds the
 * reference with every stage applied except the current page's. A control change only reapplies
 * its own page's stage to a copy of HoldImage, while a page switch or a change to a hidden page's
 * control runs Rebuild. Saving builds a separate copy from m_source with every stage. Choices and
 * window geometry are read in the constructor and Prepare, and written in done and the destructor.
 */
#include "viewing/PreviewEditor.h"

#include "base/Exceptions.h"
#include "base/Messages.h"
#include "dialogs/DialogProvider.h"
#include "dialogs/SaveFileDialog.h"
#include "filesys/FileSystem.h"
#include "pictures/QvImage.h"
#include "pictures/SaveImageTypes.h"
#include "platform/Desktop.h"
#include "services/ErrorLog.h"
#include "services/Preferences.h"
#include "viewing/EditorHost.h"
#include "widgets/QvPreview.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Settings key for the editor's own choices: confirm save, show reference, page and the Save As
// folder.
const QString kEditorKey = QStringLiteral("Editor");
const QString kFormStateKey = QStringLiteral("Editor\\Edit Preview\\Form State\\");
// The default handed back for a form-state value that was never stored; ReadFormState treats it as
// absent and falls back to the current position or a fallback size.
constexpr qint32 kMissing = -9999;
// Used for a side that is missing when the other side was stored.
constexpr int kDefaultSide = 400;
// Each keypad plus or minus press moves the modified pane's zoom by this amount.
constexpr double kZoomStep = 0.1;
// The keypad zoom never goes down to 0: the preview divides by it.
constexpr double kSmallestZoom = 1e-6;
// Bounds of the rotation slider. The page labels its ends 0 and 360, and Reset returns the slider
// to this minimum rather than to 0.
constexpr int kRotateMin = 1;
constexpr int kRotateMax = 35999;
// The stored "Page" of each tab; 4 and 5 are not used.
constexpr int kStoredPage[] = {0, 1, 2, 3, 6, 7};
// Indexed by level (0 to 2), the same index as rbQuality, the button ids and kLevelContext.
constexpr TPreviewQuality kLevelQuality[] = {pqNone, pqLow, pqHigh};
// Context names for error reports, indexed by level.
const char *const kLevelContext[] = {"Set Low Quality", "Set Medium Quality", "Set High Quality"};

// Shown by CheckCropAvailable whenever the level is Low.
const QString kLowCrop = QStringLiteral("You cannot crop images while in low quality.\n\n"
                                        "Change the quality level on the preferences page to enable cropping.");

// Maps a stored page number back to a tab index, the reverse of kStoredPage. For example, stored 6
// gives index 4 (Crop), and stored 4, 5 or any unknown number gives the first tab.
int PageFromStored(int stored)
{
    for (int i = 0; i < int(std::size(kStoredPage)); ++i)
        if (kStoredPage[i] == stored)
            return i;
    return 0;
}

// The range is set before the value, so a starting value outside QSlider's default range is not
// clamped.
QSlider *Slider(QWidget *parent, const char *name, int min, int max, int tick, int value)
{
    auto *s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(min, max);
    s->setTickInterval(tick);
    s->setTickPosition(QSlider::TicksBelow);
    s->setValue(value);
    return s;
}

// A tool button with the same text and tooltip, one for each slider row.
QToolButton *ResetButton(QWidget *parent, const char *name)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(QStringLiteral("Reset"));
    b->setToolTip(QStringLiteral("Reset"));
    return b;
}

// Labels built without a name are plain captions; only the value labels are named.
QLabel *Label(const QString &text, QWidget *parent, const char *name = nullptr)
{
    auto *l = new QLabel(text, parent);
    if (name)
        l->setObjectName(QLatin1String(name));
    return l;
}

// One slider row: caption, minimum, slider, maximum, value label, reset.
void AddSliderRow(QGridLayout *grid, int row, const QString &caption, QSlider *slider, QLabel *value,
                  QToolButton *reset)
{
    // The caption and end labels take the slider's parent, so they belong to the same page.
    QWidget *parent = slider->parentWidget();
    grid->addWidget(Label(caption, parent), row, 0);
    // The end labels are read from the slider's real range, so they always match it.
    grid->addWidget(Label(QString::number(slider->minimum()), parent), row, 1, Qt::AlignRight);
    grid->addWidget(slider, row, 2);
    grid->addWidget(Label(QString::number(slider->maximum()), parent), row, 3);
    // Sizing the value column to fit "-360.00" keeps the row from shifting as the label's text
    // changes length.
    value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("-360.00")));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(value, row, 4);
    grid->addWidget(reset, row, 5);
}

// Avoids a doubled separator: "/pics/" or "/pics" joined with "a.jpg" both give "/pics/a.jpg". An
// empty folder gives "/a.jpg".
QString JoinPath(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// Asks the program's file system registry when one exists, and QFileInfo otherwise. A folder at
// the path, or a lookup that throws, counts as no file, so Save As then asks no overwrite
// question.
bool FileExists(const QString &path)
{
    TFileSystem *registry = TFileSystem::Instance();
    if (!registry)
        return QFileInfo::exists(path);
    try {
        TIntf<IFSItem> item = registry->FindItem(path);
        return item && !ItemAttributes(item.get(), faFolder);
    } catch (const Exception &) {
        return false;
    }
}

} // namespace

// Builds every widget and reads the stored choices, but loads no picture; Prepare must run before
// the panes show anything.
TfrmPreview::TfrmPreview(IEditorHost &host, QWidget *parent) : QDialog(parent), m_host(host)
{
    setObjectName(QStringLiteral("frmPreview"));
    setWindowTitle(QStringLiteral("Edit Image"));
    setModal(true);
    setSizeGripEnabled(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);

    // The two panes.
    pnlReference = new QWidget(this);
    pnlReference->setObjectName(QStringLiteral("pnlReference"));
    ReferenceImage = new TQvPreview(pnlReference);
    ReferenceImage->setObjectName(QStringLiteral("ReferenceImage"));
    auto *refLayout = new QVBoxLayout(pnlReference);
    refLayout->setContentsMargins(0, 0, 0, 0);
    refLayout->setSpacing(2);
    refLayout->addWidget(Label(QStringLiteral("Reference Image"), pnlReference));
    refLayout->addWidget(ReferenceImage, 1);

    pnlModified = new QWidget(this);
    pnlModified->setObjectName(QStringLiteral("pnlModified"));
    ModifiedImage = new TQvPreview(pnlModified);
    ModifiedImage->setObjectName(QStringLiteral("ModifiedImage"));
    auto *modLayout = new QVBoxLayout(pnlModified);
    modLayout->setContentsMargins(0, 0, 0, 0);
    modLayout->setSpacing(2);
    modLayout->addWidget(Label(QStringLiteral("Modified Image"), pnlModified));
    modLayout->addWidget(ModifiedImage, 1);
    // Both visible panes get a black background and a floor on their size.
    for (TQvPreview *p : {ReferenceImage, ModifiedImage}) {
        p->SetColor(Qt::black);
        p->setMinimumSize(120, 90);
    }

    // Hidden holders.
    HoldImage = new TQvPreview(this);
    HoldImage->setObjectName(QStringLiteral("HoldImage"));
    HoldImage->hide();
    qvpSave = new TQvPreview(this);
    qvpSave->setObjectName(QStringLiteral("qvpSave"));
    qvpSave->hide();

    auto *panes = new QHBoxLayout;
    panes->setSpacing(4);
    panes->addWidget(pnlReference, 1);
    panes->addWidget(pnlModified, 1);

    pcEdit = new QTabWidget(this);
    pcEdit->setObjectName(QStringLiteral("pcEdit"));
    pcEdit->addTab(BuildBrightnessPage(), QStringLiteral("Brightness"));
    pcEdit->addTab(BuildGammaPage(), QStringLiteral("Gamma"));
    pcEdit->addTab(BuildOrientationPage(), QStringLiteral("Orientation"));
    pcEdit->addTab(BuildEffectsPage(), QStringLiteral("Effects"));
    pcEdit->addTab(BuildCropPage(), QStringLiteral("Crop"));
    pcEdit->addTab(BuildPreferencesPage(), QStringLiteral("Preferences"));
    // A fixed vertical size policy keeps the tab strip at its own height, so the panes take the
    // extra room.
    pcEdit->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    sbtnShowReference = new QToolButton(this);
    sbtnShowReference->setObjectName(QStringLiteral("sbtnShowReference"));
    sbtnShowReference->setText(QStringLiteral("<<"));
    sbtnShowReference->setCheckable(true);
    btnSave = new QPushButton(QStringLiteral("&Save"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSaveAs = new QPushButton(QStringLiteral("Save &As..."), this);
    btnSaveAs->setObjectName(QStringLiteral("btnSaveAs"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(5);
    buttons->addWidget(sbtnShowReference);
    buttons->addStretch(1);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnSaveAs);
    buttons->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addLayout(panes, 1);
    layout->addWidget(pcEdit);
    layout->addLayout(buttons);

    // Shows or hides the reference pane and swaps the button's tooltip.
    connect(sbtnShowReference, &QToolButton::toggled, this, [this] { ApplyReferenceLayout(); });
    connect(btnSave, &QPushButton::clicked, this, &TfrmPreview::SaveClick);
    connect(btnSaveAs, &QPushButton::clicked, this, &TfrmPreview::SaveAsClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // A page switch must rebuild, because the held picture has to leave out the new page's stage
    // and include the old one's. Exceptions are reported inside the slot and go no further.
    connect(pcEdit, &QTabWidget::currentChanged, this, [this] {
        try {
            Rebuild();
        } catch (const std::exception &e) {
            ReportException(QStringLiteral("Edit Page Change"), e);
        }
    });
    // These three handlers carry out the crop selection on the modified pane.
    connect(ModifiedImage, &TQvPreview::MouseDown, this, &TfrmPreview::ModifiedMouseDown);
    connect(ModifiedImage, &TQvPreview::MouseMove, this, &TfrmPreview::ModifiedMouseMove);
    connect(ModifiedImage, &TQvPreview::MouseUp, this, &TfrmPreview::ModifiedMouseUp);

    // Create: the stored choices and the form state.
    sbtnShowReference->setChecked(ReadSettingBool(kEditorKey, QStringLiteral("Show Reference Image"), true));
    // chkConfirmSave exists only because BuildPreferencesPage already ran in the addTab calls
    // above.
    chkConfirmSave->setChecked(ReadSettingBool(kEditorKey, QStringLiteral("Confirm Save"), true));
    // Called directly because setChecked emits toggled only when the state changes; a stored false
    // leaves the button unchecked and emits nothing.
    ApplyReferenceLayout();
    UpdateLabels();
    // Runs last, after the layout exists, so the stored size and position win.
    ReadFormState();
}

// Runs after Execute's dialog ends, and also when Prepare returned false, so the settings are
// written in either case. The level chosen here becomes the viewer's stored image quality, which
// Prepare reads next time.
TfrmPreview::~TfrmPreview()
{
    WriteSettingBool(kEditorKey, QStringLiteral("Confirm Save"), chkConfirmSave->isChecked());
    WriteSettingBool(kEditorKey, QStringLiteral("Show Reference Image"), sbtnShowReference->isChecked());
    TViewerPreferences &viewer = *Preferences().Viewer;
    viewer.ImageQuality = quint8(m_level);
    // A custom stretch is not stored, so the viewer keeps its last non-custom scaling.
    if (ModifiedImage->Stretch() != isCustom)
        viewer.ImageScaling = quint8(ModifiedImage->Stretch());
    SaveFormState();
}

// ================================================================== pages

QWidget *TfrmPreview::BuildBrightnessPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsBrightness"));
    // Brightness runs from -255 to 255 and contrast from -100 to 100, both starting at 0.
    tbBrightness = Slider(page, "tbBrightness", -255, 255, 51, 0);
    lblBrightness = Label(QString(), page, "lblBrightness");
    btnResetBrightness = ResetButton(page, "btnResetBrightness");
    tbContrast = Slider(page, "tbContrast", -100, 100, 10, 0);
    lblContrast = Label(QString(), page, "lblContrast");
    btnResetContrast = ResetButton(page, "btnResetContrast");
    auto *grid = new QGridLayout(page);
    AddSliderRow(grid, 0, QStringLiteral("Brightness"), tbBrightness, lblBrightness, btnResetBrightness);
    AddSliderRow(grid, 1, QStringLiteral("Contrast"), tbContrast, lblContrast, btnResetContrast);
    grid->setColumnStretch(2, 1);
    // Both sliders report epBrightness because they share one stage, esBrightnessContrast.
    for (QSlider *s : {tbBrightness, tbContrast})
        connect(s, &QSlider::valueChanged, this, [this] { AdjustmentChanged(epBrightness); });
    connect(btnResetBrightness, &QToolButton::clicked, this, [this] {
        // setValue emits valueChanged only on a change, so the explicit call below still redraws
        // when the slider already sat at 0.
        tbBrightness->setValue(0);
        AdjustmentChanged(epBrightness);
    });
    connect(btnResetContrast, &QToolButton::clicked, this, [this] {
        tbContrast->setValue(0);
        AdjustmentChanged(epBrightness);
    });
    return page;
}

QWidget *TfrmPreview::BuildGammaPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsGamma"));
    // A step value from -20 to 20; the shown label is GammaValue of the step, not the step itself.
    tbGamma = Slider(page, "tbGamma", -20, 20, 2, 0);
    lblGamma = Label(QString(), page, "lblGamma");
    btnResetGamma = ResetButton(page, "btnResetGamma");
    auto *grid = new QGridLayout(page);
    AddSliderRow(grid, 0, QStringLiteral("Gamma"), tbGamma, lblGamma, btnResetGamma);
    grid->setColumnStretch(2, 1);
    // The stretching empty row keeps the single slider row at the top of the page.
    grid->setRowStretch(1, 1);
    connect(tbGamma, &QSlider::valueChanged, this, [this] { AdjustmentChanged(epGamma); });
    connect(btnResetGamma, &QToolButton::clicked, this, [this] {
        tbGamma->setValue(0);
        AdjustmentChanged(epGamma);
    });
    return page;
}

QWidget *TfrmPreview::BuildOrientationPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsOrientation"));
    tbRotate = Slider(page, "tbRotate", kRotateMin, kRotateMax, 1000, kRotateMin);
    // Page Up and Page Down move the slider 10 units, far less than its 1000-unit tick interval.
    tbRotate->setPageStep(10);
    lblRotate = Label(QString(), page, "lblRotate");
    btnResetRotate = ResetButton(page, "btnResetRotate");
    chkFlipHoriz = new QCheckBox(QStringLiteral("Flip Horizontial"), page);
    chkFlipHoriz->setObjectName(QStringLiteral("chkFlipHoriz"));
    chkFlipVert = new QCheckBox(QStringLiteral("Flip Vertical"), page);
    chkFlipVert->setObjectName(QStringLiteral("chkFlipVert"));
    auto *grid = new QGridLayout(page);
    grid->addWidget(Label(QStringLiteral("Rotate"), page), 0, 0);
    grid->addWidget(Label(QStringLiteral("0"), page), 0, 1, Qt::AlignRight);
    grid->addWidget(tbRotate, 0, 2);
    grid->addWidget(Label(QStringLiteral("360"), page), 0, 3);
    lblRotate->setMinimumWidth(lblRotate->fontMetrics().horizontalAdvance(QStringLiteral("-360.00")));
    lblRotate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(lblRotate, 0, 4);
    grid->addWidget(btnResetRotate, 0, 5);
    auto *flips = new QHBoxLayout;
    flips->addWidget(chkFlipHoriz);
    flips->addWidget(chkFlipVert);
    flips->addStretch(1);
    // The flip boxes sit under the slider column.
    grid->addLayout(flips, 1, 2);
    grid->setColumnStretch(2, 1);
    connect(tbRotate, &QSlider::valueChanged, this, [this] { AdjustmentChanged(epOrientation); });
    connect(chkFlipHoriz, &QCheckBox::toggled, this, [this] { AdjustmentChanged(epOrientation); });
    connect(chkFlipVert, &QCheckBox::toggled, this, [this] { AdjustmentChanged(epOrientation); });
    connect(btnResetRotate, &QToolButton::clicked, this, [this] {
        tbRotate->setValue(kRotateMin);
        AdjustmentChanged(epOrientation);
    });
    return page;
}

QWidget *TfrmPreview::BuildEffectsPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsEffects"));
    auto *row = new QHBoxLayout(page);
    // Holds the address of each member pointer, so the loop can create the button and store it in
    // its field.
    const struct {
        QToolButton **button;
        const char *name;
        const char *caption;
    } effects[] = {
        {&sbtnSharpen, "sbtnSharpen", "Sharpen"},
        {&sbtnBlur, "sbtnBlur", "Blur"},
        {&sbtnEmboss, "sbtnEmboss", "Emboss"},
        {&sbtnLaPlacanSharp, "sbtnLaPlacanSharp", "LaPlacan Sharp"},
        {&sbtnDespeckle, "sbtnDespeckle", "Despeckle"},
    };
    for (const auto &e : effects) {
        auto *b = new QToolButton(page);
        b->setObjectName(QLatin1String(e.name));
        b->setText(QLatin1String(e.caption));
        b->setCheckable(true);
        b->setMinimumWidth(90);
        row->addWidget(b);
        *e.button = b;
        // The lambda captures the button so that EffectToggled knows which one changed.
        connect(b, &QToolButton::toggled, this, [this, b](bool down) { EffectToggled(b, down); });
    }
    row->addStretch(1);
    // Despeckle is built but hidden. Recipe and the one-at-a-time rule still include it.
    sbtnDespeckle->hide();
    return page;
}

QWidget *TfrmPreview::BuildCropPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsCrop"));
    btnCrop = new QPushButton(QStringLiteral("Crop"), page);
    btnCrop->setObjectName(QStringLiteral("btnCrop"));
    btnCrop->setCheckable(true);
    btnCropReset = new QPushButton(QStringLiteral("Reset"), page);
    btnCropReset->setObjectName(QStringLiteral("btnCropReset"));
    btnCropReset->setToolTip(QStringLiteral("Reset"));
    auto *grid = new QGridLayout(page);
    auto *help = Label(QStringLiteral("After pressing the 'crop' button select the crop area in the Modified Image above."),
                       page);
    help->setWordWrap(true);
    auto *once = Label(QStringLiteral("You may only crop the image once. To reset the image to the size it was before the\n"
                                      "crop occured, use the 'reset' button."),
                       page);
    once->setWordWrap(true);
    grid->addWidget(help, 0, 0);
    grid->addWidget(once, 1, 0);
    grid->addWidget(btnCrop, 0, 1);
    grid->addWidget(btnCropReset, 1, 1);
    grid->setColumnStretch(0, 1);
    // Entering crop mode with no modified picture is undone at once. The signal is blocked so this
    // handler does not run again for the undo. m_cropMode is what lets ModifiedMouseDown start a
    // selection.
    connect(btnCrop, &QPushButton::toggled, this, [this](bool on) {
        if (on && !ModifiedImage->Image()) {
            QSignalBlocker block(btnCrop);
            btnCrop->setChecked(false);
            return;
        }
        m_cropMode = on;
        if (on)
            ModifiedImage->setCursor(Qt::CrossCursor);
        else
            ModifiedImage->unsetCursor();
    });
    // The reset runs in the slot's own try, so a failure is reported and the dialog stays open.
    connect(btnCropReset, &QPushButton::clicked, this, [this] {
        try {
            CropReset();
        } catch (const std::exception &e) {
            ReportException(QStringLiteral("Crop Reset"), e);
        }
    });
    return page;
}

QWidget *TfrmPreview::BuildPreferencesPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsPreferences"));
    rgQuality = new QGroupBox(QStringLiteral("Editing Image Quality (Does not affect actual image)"), page);
    rgQuality->setObjectName(QStringLiteral("rgQuality"));
    // Button id i is the level index, so idClicked hands LevelClicked the level directly.
    auto *group = new QButtonGroup(rgQuality);
    auto *qualities = new QHBoxLayout(rgQuality);
    const char *captions[] = {"Low", "Medium", "High"};
    for (int i = 0; i < 3; ++i) {
        rbQuality[i] = new QRadioButton(QLatin1String(captions[i]), rgQuality);
        qualities->addWidget(rbQuality[i]);
        group->addButton(rbQuality[i], i);
    }
    qualities->addStretch(1);
    chkConfirmSave = new QCheckBox(QStringLiteral("Confirm save"), page);
    chkConfirmSave->setObjectName(QStringLiteral("chkConfirmSave"));
    auto *col = new QVBoxLayout(page);
    col->addWidget(rgQuality);
    col->addWidget(chkConfirmSave);
    col->addStretch(1);
    // idClicked is emitted only on a user click; the setChecked calls in Prepare, Rebuild and
    // LevelClicked do not re-enter LevelClicked.
    connect(group, &QButtonGroup::idClicked, this, &TfrmPreview::LevelClicked);
    return page;
}

// Every label is read back from its slider, so calling this at any time brings all four labels in
// step.
void TfrmPreview::UpdateLabels()
{
    lblBrightness->setText(QString::number(tbBrightness->value()));
    lblContrast->setText(QString::number(tbContrast->value()));
    lblGamma->setText(QString::number(GammaValue(tbGamma->value())));
    lblRotate->setText(RotationLabel(tbRotate->value()));
}

void TfrmPreview::ApplyReferenceLayout()
{
    const bool shown = sbtnShowReference->isChecked();
    pnlReference->setVisible(shown);
    sbtnShowReference->setToolTip(shown ? QStringLiteral("Hide Reference Image") : QStringLiteral("Show Reference Image"));
}

// ================================================================= opening

void TfrmPreview::Execute(IEditorHost &host, QWidget *parent)
{
    // The editor lives on the stack, so its destructor writes the settings as soon as the dialog
    // is closed. Exceptions from construction, Prepare or the dialog's run are reported and stop
    // here.
    try {
        TfrmPreview editor(host, parent);
        if (editor.Prepare())
            ExecDialog(editor);
    } catch (const std::exception &e) {
        ReportException(QStringLiteral("Show Viewer - Internal Editor"), e);
    }
}

bool TfrmPreview::Prepare()
{
    // With no picture the dialog is never shown.
    const TQvImage *picture = m_host.Picture();
    if (!picture)
        return false;
    // Where the picture lives, fixed for the edit: a Save As relists the
    // opener's folder, which may change its selection.
    m_folder = m_host.FolderPath();
    m_name = m_host.FileName();
    setWindowTitle(QStringLiteral("Edit ") + m_name);
    // The busy cursor stays on until Prepare returns and covers the clone and the level's copy.
    TBusyCursor busy;
    // The opener's picture may change while the editor is open (its loader
    // keeps running); the editor works on its own copy.
    m_source = picture->Clone();
    // Recorded so that ConfirmSinglePage can warn before a multi-page file is overwritten.
    m_pageCount = picture->PageCount();
    // The panes get their sizes before the Low copy is made to fit them.
    if (QLayout *l = layout())
        l->activate();
    // m_building makes AdjustmentChanged, EffectToggled and Rebuild return at once until the
    // reference exists.
    m_building = true;
    // A stored quality outside 0 to 2 is clamped; for example, 7 becomes 2 (High).
    const int level = qBound(0, int(Preferences().Viewer->ImageQuality), 2);
    ApplyLevel(level);
    const int page = PageFromStored(ReadSettingInt(kEditorKey, QStringLiteral("Page"), 0));
    {
        // The blocker keeps currentChanged from calling Rebuild while the starting tab is chosen.
        QSignalBlocker block(pcEdit);
        pcEdit->setCurrentIndex(page);
    }
    for (TQvPreview *p : {ReferenceImage, ModifiedImage, qvpSave})
        p->SetStretch(isFit);
    rbQuality[m_level]->setChecked(true);
    QApplication::processEvents();
    // The reference is a copy of the level's working picture, a scaled copy at Low, and not of
    // m_source. Every Rebuild starts from it.
    ReferenceImage->SetImage(ModifiedImage->Image()->Clone());
    m_building = false;
    // Opening on the crop page offers the crop only where the level allows it.
    if (page == epCrop)
        CheckCropAvailable();
    return true;
}

// level must be 0, 1 or 2, since it indexes the level arrays; Prepare clamps it and LevelClicked
// gets it from a button id. At Low the working copy is scaled to fit the pane's current size, so
// the edits run on fewer pixels. Medium and High both clone the full picture and differ only in
// preview quality.
void TfrmPreview::ApplyLevel(int level)
{
    try {
        TBusyCursor busy;
        const TPreviewQuality quality = kLevelQuality[level];
        for (TQvPreview *p : {ModifiedImage, HoldImage, qvpSave})
            p->SetQuality(quality);
        if (level == qlLow)
            ModifiedImage->SetImage(m_source->StretchCopy(ModifiedImage->width(), ModifiedImage->height(), 1.0, isFit));
        else
            ModifiedImage->SetImage(m_source->Clone());
        TQvImage *image = ModifiedImage->Image();
        // A picture whose BitCount is not 24 goes through SetColorDepth(2). BuildSaveImage does
        // the same to its copy, so both start alike.
        if (image->BitCount() != 24)
            image->SetColorDepth(2);
        // The held picture starts as the working copy with no stage applied.
        HoldImage->SetImage(image->Clone());
        for (TQvPreview *p : {ReferenceImage, ModifiedImage, qvpSave})
            p->SetStretch(isFit);
        // m_level changes only when every step above succeeded; on an exception the old level
        // stays and the error is reported, not rethrown.
        m_level = level;
    } catch (const std::exception &e) {
        ReportException(QString::fromLatin1(kLevelContext[level]), e);
    }
}

// ================================================================ editing

TEditRecipe TfrmPreview::Recipe() const
{
    // Starting from m_recipe carries the crop rectangle; every other field is read from the
    // controls.
    TEditRecipe r = m_recipe;
    r.Brightness = tbBrightness->value();
    r.Contrast = tbContrast->value();
    r.GammaStep = tbGamma->value();
    r.Rotation = tbRotate->value();
    r.FlipHoriz = chkFlipHoriz->isChecked();
    r.FlipVert = chkFlipVert->isChecked();
    r.Cropped = m_cropped;
    // The order the buttons are asked in decides, should two be down.
    const std::pair<QToolButton *, int> effects[] = {{sbtnSharpen, eeSharpen},
                                                     {sbtnEmboss, eeEmboss},
                                                     {sbtnBlur, eeBlur},
                                                     {sbtnDespeckle, eeDespeckle},
                                                     {sbtnLaPlacanSharp, eeLaPlacanSharp}};
    // With no effect button down, the effect stage has nothing to apply.
    r.Effect = eeNone;
    for (const auto &[button, effect] : effects)
        if (button->isChecked()) {
            r.Effect = effect;
            break;
        }
    return r;
}

// Applies only the stage that the given page owns. The Crop and Preferences pages own none, so on
// them the picture is left as it was.
void TfrmPreview::ApplyPageAdjustment(TQvImage &image, int page) const
{
    const TEditRecipe r = Recipe();
    switch (page) {
    case epBrightness:
        ApplyEditStage(image, r, esBrightnessContrast);
        break;
    case epGamma:
        ApplyEditStage(image, r, esGamma);
        break;
    case epOrientation:
        ApplyEditStage(image, r, esOrientation);
        break;
    case epEffects:
        ApplyEditStage(image, r, esEffect);
        break;
    default:
        break;
    }
}

// Keeps the rule that HoldImage equals the reference with every stage except the current page's,
// and that ModifiedImage equals HoldImage plus that page's stage. For example, on the Gamma page
// the held copy gets crop, brightness/contrast, orientation and effect, so moving the gamma slider
// only reapplies gamma to a fresh copy of it.
void TfrmPreview::Rebuild()
{
    // Nothing to rebuild while Prepare is still running or before a reference exists.
    if (m_building || !ReferenceImage->Image())
        return;
    TBusyCursor busy;
    const int page = pcEdit->currentIndex();
    HoldImage->SetImage(ReferenceImage->Image()->Clone());
    TQvImage &hold = *HoldImage->Image();
    const TEditRecipe r = Recipe();
    switch (page) {
    case epBrightness:
        ApplyEditStages(hold, r, {esCrop, esGamma, esOrientation, esEffect});
        break;
    case epGamma:
        ApplyEditStages(hold, r, {esCrop, esBrightnessContrast, esOrientation, esEffect});
        break;
    case epOrientation:
        ApplyEditStages(hold, r, {esCrop, esBrightnessContrast, esGamma, esEffect});
        break;
    case epEffects:
        ApplyEditStages(hold, r, {esCrop, esBrightnessContrast, esGamma, esOrientation});
        break;
    // The Crop and Preferences pages hold every stage, with the effect before the orientation, and
    // add nothing of their own, so the modified pane shows the full result.
    case epCrop:
        ApplyEditStages(hold, r, {esCrop, esBrightnessContrast, esGamma, esEffect, esOrientation});
        break;
    case epPreferences:
    default: {
        // Puts the radio buttons back on the current level; the blocker keeps the group box from
        // emitting anything while they change.
        QSignalBlocker block(rgQuality);
        rbQuality[m_level]->setChecked(true);
        ApplyEditStages(hold, r, {esCrop, esBrightnessContrast, esGamma, esEffect, esOrientation});
        break;
    }
    }
    ModifiedImage->SetImage(hold.Clone());
    ApplyPageAdjustment(*ModifiedImage->Image(), page);
    // Reopens the question of whether cropping is allowed each time the crop page is rebuilt.
    if (page == epCrop)
        CheckCropAvailable();
}

void TfrmPreview::AdjustmentChanged(int page)
{
    // The labels follow the sliders even while Prepare is running.
    UpdateLabels();
    if (m_building || !HoldImage->Image())
        return;
    if (page != pcEdit->currentIndex()) {
        // A control of a page that is not shown: the whole picture again.
        Rebuild();
        return;
    }
    // The fast path: only this page's stage is redone, on a fresh copy of the held picture.
    ModifiedImage->SetImage(HoldImage->Image()->Clone());
    ApplyPageAdjustment(*ModifiedImage->Image(), page);
}

void TfrmPreview::EffectToggled(QToolButton *button, bool down)
{
    // The same guard as AdjustmentChanged: nothing is drawn before Prepare has finished.
    if (m_building || !HoldImage->Image())
        return;
    try {
        if (down) {
            // One effect at a time.
            for (QToolButton *other : {sbtnSharpen, sbtnBlur, sbtnEmboss, sbtnLaPlacanSharp, sbtnDespeckle})
                if (other != button && other->isChecked()) {
                    // Blocked so that unchecking the other button does not run this handler again
                    // for it.
                    QSignalBlocker block(other);
                    other->setChecked(false);
                }
            // The effect was chosen while another page is shown, so the held picture itself must
            // now include it.
            if (pcEdit->currentIndex() != epEffects) {
                Rebuild();
                return;
            }
            ModifiedImage->SetImage(HoldImage->Image()->Clone());
            ApplyPageAdjustment(*ModifiedImage->Image(), epEffects);
        } else {
            // Releasing the pressed button clears all of them, so Recipe then reports no effect
            // and Rebuild redraws without one.
            for (QToolButton *b : {sbtnSharpen, sbtnBlur, sbtnEmboss, sbtnLaPlacanSharp, sbtnDespeckle}) {
                QSignalBlocker block(b);
                b->setChecked(false);
            }
            ModifiedImage->SetImage(HoldImage->Image()->Clone());
            Rebuild();
        }
    } catch (const std::exception &e) {
        ReportException(QStringLiteral("Image Effect"), e);
    }
}

void TfrmPreview::LevelClicked(int level)
{
    // Clicking the level that is already active does nothing.
    if (level == m_level)
        return;
    // The crop is cleared before a level change, but only after asking; a No puts the radio button
    // back on the current level.
    if (m_cropped) {
        if (!AskYesNo(QStringLiteral("Changing the quality of a cropped image will clear the crop.\n\nProceed?"))) {
            rbQuality[m_level]->setChecked(true);
            return;
        }
        CropReset();
    }
    ApplyLevel(level);
    // The reference follows the level, or every rebuild would start again
    // from the old level's copy.
    if (ModifiedImage->Image())
        ReferenceImage->SetImage(ModifiedImage->Image()->Clone());
    // If ApplyLevel failed, m_level still holds the old level, so this puts the radio button back
    // on it.
    rbQuality[m_level]->setChecked(true);
    try {
        Rebuild();
    } catch (const std::exception &e) {
        ReportException(QString::fromLatin1(kLevelContext[m_level]), e);
    }
}

// =================================================================== crop

void TfrmPreview::CheckCropAvailable()
{
    // At Low both crop buttons are disabled and the message is shown on every call. Crop also
    // stays disabled once a crop was made, so there is one crop per reset.
    const bool available = m_level != qlLow;
    btnCrop->setEnabled(available && !m_cropped);
    btnCropReset->setEnabled(available);
    if (!available)
        ShowInfo(kLowCrop);
}

void TfrmPreview::CropReset()
{
    // The held copy replaces the cropped picture. Clearing the recipe means later rebuilds, which
    // start from the reference, carry no crop.
    if (HoldImage->Image())
        ModifiedImage->SetImage(HoldImage->Image()->Clone());
    // Crop becomes available again only when the level is not Low.
    btnCrop->setEnabled(m_level != qlLow);
    m_cropped = false;
    m_recipe.Cropped = false;
    m_recipe.CropRect = QRect();
}

void TfrmPreview::ModifiedMouseDown(QMouseEvent *event)
{
    // Only a press of the left button alone, in crop mode, starts a selection; BeginSelection can
    // still refuse it.
    if (!m_cropMode || event->button() != Qt::LeftButton || event->buttons() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    if (!ModifiedImage->BeginSelection(p.x(), p.y()))
        return;
    ModifiedImage->setCursor(Qt::WaitCursor);
    // From here on, moves and the release belong to this selection.
    m_selecting = true;
}

void TfrmPreview::ModifiedMouseMove(QMouseEvent *event)
{
    // Moves count only while a selection is under way and the left button is still held.
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint p = event->position().toPoint();
    ModifiedImage->ExtendSelection(p.x(), p.y());
}

void TfrmPreview::ModifiedMouseUp(QMouseEvent *event)
{
    // Only a left release ends the selection, and only one that ModifiedMouseDown started.
    if (!m_selecting || event->button() != Qt::LeftButton)
        return;
    m_selecting = false;
    btnCrop->setChecked(false); // leaves crop mode and resets the cursor
    const TRectI selection = ModifiedImage->SelectionRect();
    // The selection is read before the question, so the answer applies to the rectangle that was
    // drawn.
    const bool yes = AskYesNo(QStringLiteral("Crop Image?"));
    ModifiedImage->RepaintImage();
    // A No, an empty selection or a missing picture leaves the image as it was. Crop mode has
    // already ended, so Crop must be pressed again to retry.
    if (!yes || selection == TRectI() || !ModifiedImage->Image())
        return;
    try {
        // The crop is made directly on the shown picture. Recording the rectangle in the recipe
        // lets Rebuild and BuildSaveImage apply it again through esCrop.
        ModifiedImage->Image()->Crop(selection.ToQRect());
        m_recipe.CropRect = selection.ToQRect();
        m_recipe.Cropped = true;
        m_cropped = true;
        // One crop only, until Crop Reset.
        btnCrop->setEnabled(false);
    } catch (const std::exception &e) {
        ReportException(QStringLiteral("Crop Image"), e);
    }
}

// ================================================================= saving

void TfrmPreview::BuildSaveImage()
{
    // Starts from m_source at full size rather than from a preview copy. The four stages are
    // applied first and the crop last, after the copy's stretch is set.
    TBusyCursor busy;
    qvpSave->resize(ModifiedImage->size());
    qvpSave->SetImage(m_source->Clone());
    TQvImage &image = *qvpSave->Image();
    if (image.BitCount() != 24)
        image.SetColorDepth(2);
    const TEditRecipe r = Recipe();
    ApplyEditStages(image, r, {esBrightnessContrast, esGamma, esOrientation, esEffect});
    qvpSave->SetStretch(isFit);
    ApplyEditStage(image, r, esCrop);
}

bool TfrmPreview::ConfirmSinglePage(const QString &target)
{
    // Asks only when the picture has more than one page and the target is the opened file itself.
    // For example, saving a 3-page file over itself asks, while a Save As to another name does
    // not.
    if (m_pageCount <= 1 || target != JoinPath(m_folder, m_name))
        return true;
    return AskYesNo(QStringLiteral("This file holds %1 pages; only the page shown is kept when it is saved.\n\n"
                                   "Proceed?")
                        .arg(m_pageCount),
                    QString(), false);
}

void TfrmPreview::SaveClick()
{
    try {
        // The save copy is built before any question, so a later step can choose it.
        BuildSaveImage();
        // Answering No closes the editor without saving.
        if (chkConfirmSave->isChecked() && !AskYesNo(QStringLiteral("Save changes?"))) {
            accept();
            return;
        }
        const QString target = JoinPath(m_folder, m_name);
        // A No on the multi-page question keeps the editor open with its edits.
        if (!ConfirmSinglePage(target))
            return;
        TQvImage *result = nullptr;
        // At Low the full-size save copy is written; at Medium and High the modified pane's
        // picture is written as shown.
        if (m_level == qlLow)
            result = qvpSave->Image();
        else if (m_level == qlMedium || m_level == qlHigh)
            result = ModifiedImage->Image();
        else
            throw EAssertionFailed(QStringLiteral("Assert: Bad quality in Preview Save"));
        {
            TBusyCursor busy;
            // Written beside the file and renamed over it: a failure leaves it whole.
            result->SaveToFile(target);
        }
        // The host is given a copy, and the editor then closes.
        m_host.ShowSavedPicture(result->Clone());
        accept();
    } catch (const std::exception &e) {
        // The edit stays open, so that it can be saved elsewhere.
        ReportException(QStringLiteral("Preview Save"), e);
    }
}

// Unlike Save, the editor stays open afterwards, and the full-size save copy is written whatever
// the level.
void TfrmPreview::SaveAsClick()
{
    try {
        BuildSaveImage();
        TfrmSaveFile dialog(this);
        dialog.SetPath(m_folder);
        // The dialog opens in the picture's folder, offering "Copy of" plus its name.
        dialog.SetFileName(QStringLiteral("Copy of ") + m_name);
        const QString suffix = QFileInfo(m_name).suffix();
        // The starting type comes from the original extension: "pic.jpg" gives ".jpg", and a name
        // with no extension gives an empty string.
        dialog.SetFileType(SaveTypeForExtension(suffix.isEmpty() ? QString() : u'.' + suffix));
        QString folder, target;
        // Cancel leaves without writing; a No to either question opens the dialog again.
        for (;;) {
            if (!dialog.Execute())
                return;
            folder = dialog.SelectedPath();
            // The question is about the file that will be written.
            target = JoinPath(folder, WithSaveTypeExtension(dialog.FileName(), dialog.FileType()));
            if (FileExists(target) && !AskYesNo(QStringLiteral("File exists, overwrite?")))
                continue;
            if (!ConfirmSinglePage(target))
                continue;
            break;
        }
        TQvImage &result = *qvpSave->Image();
        {
            TBusyCursor busy;
            result.SaveToFile(target);
        }
        m_host.ShowSavedPicture(result.Clone());
        // The new file may sit in the opener's folder, so the host relists it.
        m_host.RelistFolder();
        // Only reached after a successful write.
        WriteSettingString(kEditorKey, QStringLiteral("Editor Save As Location"), folder);
    } catch (const std::exception &e) {
        ReportException(QStringLiteral("Preview Save As"), e);
    }
}

// ============================================================ window events

void TfrmPreview::keyPressEvent(QKeyEvent *event)
{
    // Only the keypad's plus and minus change the zoom; every other key goes to QDialog, so Escape
    // still closes the dialog.
    if ((event->modifiers() & Qt::KeypadModifier) &&
        (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Minus)) {
        // Plus has no upper bound. Minus is skipped when it would not leave the zoom above
        // kSmallestZoom: at 0.15 it gives 0.05, and at 0.05 the zoom stays at 0.05.
        double zoom = ModifiedImage->Zoom();
        if (event->key() == Qt::Key_Plus)
            zoom += kZoomStep;
        else if (zoom - kZoomStep > kSmallestZoom)
            zoom -= kZoomStep;
        ModifiedImage->SetZoom(zoom);
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmPreview::done(int result)
{
    // Stores the tab as its stored page number, for example Crop (index 4) becomes 6. qBound turns
    // an index of -1 into 0.
    WriteSettingInt(kEditorKey, QStringLiteral("Page"), kStoredPage[qBound(0, pcEdit->currentIndex(), 5)]);
    QDialog::done(result);
}

void TfrmPreview::ReadFormState()
{
    // A maximized window ignores the stored position and size.
    if (ReadSettingBool(kFormStateKey, QStringLiteral("Form Maximized"), false)) {
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    const qint32 top = ReadSettingInt(kFormStateKey, QStringLiteral("Top"), kMissing);
    const qint32 left = ReadSettingInt(kFormStateKey, QStringLiteral("Left"), kMissing);
    const qint32 width = ReadSettingInt(kFormStateKey, QStringLiteral("Width"), kMissing);
    const qint32 height = ReadSettingInt(kFormStateKey, QStringLiteral("Height"), kMissing);
    // Each missing coordinate keeps the current one.
    if (top != kMissing || left != kMissing)
        move(left != kMissing ? left : x(), top != kMissing ? top : y());
    // A first edit gets room for both panes and the pages.
    const QSize fallback = width == kMissing && height == kMissing ? QSize(760, 600) : QSize(kDefaultSide, kDefaultSide);
    // With nothing stored the window is 760 by 600. With only Width 900 stored it is 900 by 400.
    resize(width != kMissing ? width : fallback.width(), height != kMissing ? height : fallback.height());
}

void TfrmPreview::SaveFormState()
{
    // When maximized only the flag is written, so the geometry from the last normal close is kept.
    const bool maximized = isMaximized();
    WriteSettingBool(kFormStateKey, QStringLiteral("Form Maximized"), maximized);
    if (maximized)
        return;
    WriteSettingInt(kFormStateKey, QStringLiteral("Top"), y());
    WriteSettingInt(kFormStateKey, QStringLiteral("Left"), x());
    WriteSettingInt(kFormStateKey, QStringLiteral("Width"), width());
    WriteSettingInt(kFormStateKey, QStringLiteral("Height"), height());
}
