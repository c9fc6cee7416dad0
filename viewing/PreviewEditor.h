#pragma once

#include "pictures/ImageEdits.h"

#include <QDialog>
#include <QRect>

#include <memory>

class IEditorHost;
class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMouseEvent;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;
class QToolButton;
class TQvImage;
class TQvPreview;

// The built-in editor: the picture unchanged on the left, the result on the
// right, and one tab page per adjustment below. HoldImage keeps the picture
// with every adjustment but the active page's, so a slider step costs one
// operation on a copy of it; a page change rebuilds HoldImage. "&Save"
// writes over the picture's file, "Save &As..." a copy in a chosen folder and
// type. Modal; created for one edit.
class TfrmPreview : public QDialog {
    Q_OBJECT
public:
    // Editing qualities: the index of rgQuality and the "Image Quality" setting.
    enum TLevel { qlLow = 0, qlMedium = 1, qlHigh = 2 };
    // Pages of pcEdit, in tab order.
    enum TPage { epBrightness, epGamma, epOrientation, epEffects, epCrop, epPreferences };

    explicit TfrmPreview(IEditorHost &host, QWidget *parent = nullptr);
    ~TfrmPreview() override;

    // The whole edit: opens the window on the host's picture, modally, and
    // reports errors under "Show Viewer - Internal Editor".
    static void Execute(IEditorHost &host, QWidget *parent);
    // Everything Execute does before showing the window; false (reported)
    // when the picture could not be prepared.
    bool Prepare();

    TQvPreview *ReferenceImage;
    TQvPreview *HoldImage;
    TQvPreview *ModifiedImage;
    TQvPreview *qvpSave;
    QWidget *pnlReference;
    QWidget *pnlModified;
    QTabWidget *pcEdit;

    QSlider *tbBrightness;
    QLabel *lblBrightness;
    QToolButton *btnResetBrightness;
    QSlider *tbContrast;
    QLabel *lblContrast;
    QToolButton *btnResetContrast;
    QSlider *tbGamma;
    QLabel *lblGamma;
    QToolButton *btnResetGamma;
    QSlider *tbRotate;
    QLabel *lblRotate;
    QToolButton *btnResetRotate;
    QCheckBox *chkFlipHoriz;
    QCheckBox *chkFlipVert;
    QToolButton *sbtnSharpen;
    QToolButton *sbtnBlur;
    QToolButton *sbtnEmboss;
    QToolButton *sbtnLaPlacanSharp;
    QToolButton *sbtnDespeckle;
    QPushButton *btnCrop;
    QPushButton *btnCropReset;
    QGroupBox *rgQuality;
    QRadioButton *rbQuality[3];
    QCheckBox *chkConfirmSave;
    QToolButton *sbtnShowReference;
    QPushButton *btnSave;
    QPushButton *btnSaveAs;
    QPushButton *btnCancel;

    int Level() const { return m_level; }
    bool Cropped() const { return m_cropped; }
    bool CropMode() const { return m_cropMode; }
    QRect CropRect() const { return m_recipe.CropRect; }
    // The adjustments the controls hold now.
    TEditRecipe Recipe() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void done(int result) override;

private:
    QWidget *BuildBrightnessPage();
    QWidget *BuildGammaPage();
    QWidget *BuildOrientationPage();
    QWidget *BuildEffectsPage();
    QWidget *BuildCropPage();
    QWidget *BuildPreferencesPage();
    void UpdateLabels();
    void ApplyReferenceLayout();

    // Sets the editing quality: the modified pane's picture made anew from
    // the opener's, at screen size (Low) or whole.
    void ApplyLevel(int level);
    void Rebuild();
    void ApplyPageAdjustment(TQvImage &image, int page) const;
    void AdjustmentChanged(int page);
    void EffectToggled(QToolButton *button, bool down);
    void LevelClicked(int level);
    void CheckCropAvailable();
    void CropReset();
    void ModifiedMouseDown(QMouseEvent *event);
    void ModifiedMouseMove(QMouseEvent *event);
    void ModifiedMouseUp(QMouseEvent *event);
    void BuildSaveImage();
    void SaveClick();
    void SaveAsClick();
    // A multi-page file keeps only the shown page: asks first. True to go on.
    bool ConfirmSinglePage(const QString &target);
    void ReadFormState();
    void SaveFormState();

    IEditorHost &m_host;
    std::unique_ptr<TQvImage> m_source; // the opener's picture, copied at open
    int m_pageCount = 1;                 // of the file it came from
    QString m_folder;                    // where it came from
    QString m_name;
    int m_level = qlMedium;
    bool m_building = false;
    bool m_cropMode = false;
    bool m_cropped = false;
    bool m_selecting = false;
    TEditRecipe m_recipe; // only the crop lives here; the rest is in the controls
};
