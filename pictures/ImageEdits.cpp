/*
 * Turns an editor recipe into calls on the picture object, one stage at a time. The caller chooses
 * which stages run and in what order; a stage whose values are at rest, such as no crop or no
 * effect, leaves the picture untouched.
 */
#include "pictures/ImageEdits.h"

#include "pictures/PictureErrors.h"
#include "pictures/QvImage.h"

#include <QColor>

namespace {

// Contrast on every colour channel.
constexpr int kAllChannels = 3;
constexpr int kMirrorLeftRight = 0;
constexpr int kMirrorUpsideDown = 1;

} // namespace

// Step 5 gives 15, step 0 gives -10, step -5 gives -15.
int GammaValue(int step) { return step > 0 ? step + 10 : step - 10; }

QString RotationLabel(int hundredths)
{
    // 35999 reads "360.00", 1 reads "0.00", 150 reads "1.50".
    if (hundredths >= 35999)
        return QStringLiteral("360.00");
    if (hundredths <= 1)
        return QStringLiteral("0.00");
    return QString::number(hundredths / 100.0, 'f', 2);
}

void ApplyEditStage(TQvImage &image, const TEditRecipe &recipe, TEditStage stage)
{
    switch (stage) {
    case esCrop:
        if (!recipe.Cropped)
            return;
        try {
            // The crop is the only stage whose errors are swallowed.
            image.Crop(recipe.CropRect);
        } catch (const Exception &) {
            // The rectangle was chosen on another size; the picture stays whole.
        }
        return;
    case esBrightnessContrast:
        image.Brightness(recipe.Brightness);
        image.Contrast(recipe.Contrast, kAllChannels);
        return;
    case esGamma:
        image.Gamma(GammaValue(recipe.GammaStep));
        return;
    case esOrientation:
        image.Rotate(recipe.Rotation, Qt::black);
        // Mirroring runs after the rotation, left-right before upside-down.
        if (recipe.FlipHoriz)
            image.Mirror(kMirrorLeftRight);
        if (recipe.FlipVert)
            image.Mirror(kMirrorUpsideDown);
        return;
    case esEffect:
        if (recipe.Effect != eeNone)
            image.Filter(recipe.Effect);
        return;
    }
}

void ApplyEditStages(TQvImage &image, const TEditRecipe &recipe, std::initializer_list<TEditStage> stages)
{
    // Stages run in the order the list gives them; the same stage may be listed twice.
    for (TEditStage stage : stages)
        ApplyEditStage(image, recipe, stage);
}
