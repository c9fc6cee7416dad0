#pragma once

#include <QRect>
#include <QString>

#include <initializer_list>

class TQvImage;

// The adjustments of the built-in editor and the order it applies them in.
// The editor keeps the values in its controls; this is what they mean for
// the pixels.

// The single effect; the numbers are TQvImage::Filter's.
enum TEditEffect : int {
    eeNone = -1,
    eeSharpen = 0,
    eeLaPlacanSharp = 1,
    eeBlur = 2,
    eeEmboss = 3,
    eeDespeckle = 4,
};

struct TEditRecipe {
    int Brightness = 0;  // -255..255
    int Contrast = 0;    // -100..100
    int GammaStep = 0;   // -20..20, see GammaValue
    int Rotation = 1;    // hundredths of a degree, 1..35999
    bool FlipHoriz = false;
    bool FlipVert = false;
    int Effect = eeNone;
    bool Cropped = false;
    QRect CropRect;      // picture pixels
};

// One step of a rebuild.
enum TEditStage { esCrop, esBrightnessContrast, esGamma, esOrientation, esEffect };

// The gamma the slider step stands for, in tenths: the step + 10 above 0,
// the step - 10 otherwise, so the rest position gives -10 (an inverted gamma
// of 1.0, which leaves the picture as it is).
int GammaValue(int step);
// The rotation label: hundredths as degrees with two decimals, where the
// slider's ends 0.01 and 359.99 read "0.00" and "360.00".
QString RotationLabel(int hundredths);

// Applies one stage of the recipe. Errors of the picture object reach the
// caller, except the crop's: a stored rectangle that no longer fits is
// skipped.
void ApplyEditStage(TQvImage &image, const TEditRecipe &recipe, TEditStage stage);
void ApplyEditStages(TQvImage &image, const TEditRecipe &recipe, std::initializer_list<TEditStage> stages);
