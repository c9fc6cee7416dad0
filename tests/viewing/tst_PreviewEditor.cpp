#include "dialogs/DialogProvider.h"
#include "dialogs/SaveFileDialog.h"
#include "filesys/FileSystem.h"
#include "filesys/NSFileSystem.h"
#include "pictures/QvImage.h"
#include "services/Preferences.h"
#include "stealth/CFileSystem.h"
#include "tests/imagekit/ImageFixtures.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/QtTestMain.h"
#include "viewing/EditorHost.h"
#include "viewing/PreviewEditor.h"
#include "widgets/QvPreview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace BrowserTest;

namespace {

// The browser's side of an edit, as the editor sees it.
struct TFakeHost : IEditorHost {
    std::unique_ptr<TQvImage> picture;
    QString folder;
    QString name;
    QList<QSize> shown;
    int relists = 0;

    const TQvImage *Picture() override { return picture.get(); }
    QString FolderPath() override { return folder; }
    QString FileName() override { return name; }
    void ShowSavedPicture(std::unique_ptr<TQvImage> p) override { shown << QSize(p->Width(), p->Height()); }
    void RelistFolder() override
    {
        ++relists;
        // Listing again may move the opener's selection.
        name = "moved.bmp";
    }
};

// A picture of four coloured quadrants: red, green / blue, yellow.
QImage Quadrants(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, y < h / 2 ? (x < w / 2 ? 0xffc00000 : 0xff00c000) : (x < w / 2 ? 0xff0000c0 : 0xffc0c000));
    return img;
}

// The picture's pixels at 1:1.
QImage Pixels(const TQvImage *image)
{
    if (!image)
        return QImage();
    QImage out(image->Width(), image->Height(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    image->Draw(p, QRect(0, 0, image->Width(), image->Height()));
    p.end();
    return out;
}

QSize FileSize(const QString &path) { return QImageReader(path).size(); }

QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Mouse(QWidget *w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The superuser writes into read-only folders; for a while this thread
// gives up that right, as an ordinary user never had it.
class TNoPermissionOverride {
public:
    TNoPermissionOverride()
    {
        if (geteuid() != 0) {
            m_active = true;
            return;
        }
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct dropped[2] = {m_saved[0], m_saved[1]};
        dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        m_active = m_dropped = syscall(SYS_capset, &m_header, dropped) == 0;
    }
    ~TNoPermissionOverride()
    {
        if (m_dropped)
            syscall(SYS_capset, &m_header, m_saved);
    }
    bool Active() const { return m_active; }

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_active = false;
    bool m_dropped = false;
};

} // namespace

// The built-in editor on a real picture: every page changes the modified pane,
// crop and the two saves write what the pane shows.
class TestPreviewEditor : public QObject {
    Q_OBJECT

    std::unique_ptr<TServices> services;
    TRecordingMessageProvider *boxes = nullptr;
    QString root;
    TFakeHost host;

    // Writes the picture as a file of the folder and gives it to the host.
    void Picture(const QString &name, const QImage &image, const char *format = nullptr)
    {
        QVERIFY(image.save(root + "/" + name, format));
        Load(name);
    }
    void Load(const QString &name)
    {
        TIntf<IFSItem> item = TFileSystem::Instance()->FindItem(root + "/" + name);
        host.picture = std::make_unique<TQvImage>();
        host.picture->LoadFromItem(item.get());
        host.name = name;
        host.folder = root;
    }

    std::unique_ptr<TfrmPreview> Open()
    {
        auto editor = std::make_unique<TfrmPreview>(host);
        editor->resize(760, 600);
        if (!editor->Prepare())
            return nullptr;
        editor->show();
        if (!QTest::qWaitForWindowExposed(editor.get()))
            qWarning("editor not exposed");
        return editor;
    }

    // Drags a selection over the middle half of the modified pane's picture
    // in crop mode and answers the question.
    static void CropMiddle(TfrmPreview &e)
    {
        TQvPreview *m = e.ModifiedImage;
        const TRectI d = m->DestRect();
        const QPoint from(d.Left + d.Width() / 4, d.Top + d.Height() / 4);
        const QPoint to(d.Left + 3 * d.Width() / 4, d.Top + 3 * d.Height() / 4);
        Mouse(m, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        Mouse(m, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        Mouse(m, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        Mouse(m, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }

private Q_SLOTS:
    void init()
    {
        services = std::make_unique<TServices>();
        boxes = services->boxes.get();
        TFileSystem::Acquire();
        TNSFileSystem::Create();
        root = services->home.Path() + "/Pictures";
        QDir().mkpath(root);
        host = {};
        Preferences().Viewer->ImageQuality = TfrmPreview::qlMedium;
        Picture("x.bmp", Quadrants(80, 60), "BMP");
    }
    void cleanup()
    {
        host.picture.reset();
        SetDialogHook(nullptr);
        TFileSystem::Release();
        services.reset();
    }

    void opensOnACopyWithTheDefaults()
    {
        auto e = Open();
        QVERIFY(e);
        QCOMPARE(e->windowTitle(), QStringLiteral("Edit x.bmp"));
        QCOMPARE(e->pcEdit->count(), 6);
        QCOMPARE(e->Level(), int(TfrmPreview::qlMedium));
        QVERIFY(e->rbQuality[1]->isChecked());
        QCOMPARE(e->ReferenceImage->Image()->Width(), 80);
        QCOMPARE(Pixels(e->ReferenceImage->Image()), Pixels(e->ModifiedImage->Image()));
        QCOMPARE(e->ModifiedImage->Stretch(), isFit);
        QCOMPARE(e->lblBrightness->text(), QStringLiteral("0"));
        QCOMPARE(e->lblGamma->text(), QStringLiteral("-10"));
        QCOMPARE(e->lblRotate->text(), QStringLiteral("0.00"));
        e->tbRotate->setValue(e->tbRotate->maximum());
        QCOMPARE(e->lblRotate->text(), QStringLiteral("360.00"));
        QVERIFY(e->chkConfirmSave->isChecked());
        QVERIFY(e->sbtnShowReference->isChecked() && e->pnlReference->isVisible());
        e->sbtnShowReference->click();
        QVERIFY(!e->pnlReference->isVisible());
        QCOMPARE(e->sbtnShowReference->toolTip(), QStringLiteral("Show Reference Image"));
        QVERIFY(boxes->shown.isEmpty());
        // The editor's copy is its own: the opener may drop its picture.
        host.picture.reset();
        e->tbBrightness->setValue(40);
        QVERIFY(e->ModifiedImage->Image());
    }

    void eachPageChangesTheModifiedPane_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("control");
        QTest::newRow("brightness") << int(TfrmPreview::epBrightness) << "tbBrightness";
        QTest::newRow("contrast") << int(TfrmPreview::epBrightness) << "tbContrast";
        QTest::newRow("gamma") << int(TfrmPreview::epGamma) << "tbGamma";
        QTest::newRow("rotation") << int(TfrmPreview::epOrientation) << "tbRotate";
        QTest::newRow("flip horizontal") << int(TfrmPreview::epOrientation) << "chkFlipHoriz";
        QTest::newRow("flip vertical") << int(TfrmPreview::epOrientation) << "chkFlipVert";
        QTest::newRow("sharpen") << int(TfrmPreview::epEffects) << "sbtnSharpen";
        QTest::newRow("blur") << int(TfrmPreview::epEffects) << "sbtnBlur";
        QTest::newRow("emboss") << int(TfrmPreview::epEffects) << "sbtnEmboss";
        QTest::newRow("laplacian") << int(TfrmPreview::epEffects) << "sbtnLaPlacanSharp";
    }
    void eachPageChangesTheModifiedPane()
    {
        QFETCH(int, page);
        QFETCH(QString, control);
        auto e = Open();
        QVERIFY(e);
        e->pcEdit->setCurrentIndex(page);
        const QImage hold = Pixels(e->HoldImage->Image());
        // At rest the page adds nothing, gamma's inverted 1.0 included; the
        // rotation's rest is its smallest step, which keeps the size.
        if (page != TfrmPreview::epOrientation)
            QCOMPARE(Pixels(e->ModifiedImage->Image()), hold);
        else
            QCOMPARE(Pixels(e->ModifiedImage->Image()).size(), hold.size());
        QObject *c = e->findChild<QObject *>(control);
        QVERIFY(c);
        if (auto *slider = qobject_cast<QSlider *>(c))
            slider->setValue(control == "tbRotate" ? 4500 : slider->maximum() / 2);
        else
            qobject_cast<QAbstractButton *>(c)->click();
        QVERIFY(Pixels(e->ModifiedImage->Image()) != hold);
        // The step starts from the held picture, which did not change.
        QCOMPARE(Pixels(e->HoldImage->Image()), hold);
    }

    void aPageChangeKeepsTheOtherPagesAdjustments()
    {
        auto e = Open();
        QVERIFY(e);
        e->pcEdit->setCurrentIndex(TfrmPreview::epBrightness);
        e->tbBrightness->setValue(100);
        e->pcEdit->setCurrentIndex(TfrmPreview::epGamma);
        // The red quadrant is lighter in the held picture now.
        QVERIFY(Pixels(e->HoldImage->Image()).pixelColor(5, 5).green() > 60);
        QCOMPARE(Pixels(e->ReferenceImage->Image()).pixelColor(5, 5).green(), 0);
        QCOMPARE(e->lblBrightness->text(), QStringLiteral("100"));
        // Reset puts the slider back and the picture with it.
        e->pcEdit->setCurrentIndex(TfrmPreview::epBrightness);
        e->btnResetBrightness->click();
        QCOMPARE(e->tbBrightness->value(), 0);
        QCOMPARE(Pixels(e->ModifiedImage->Image()).pixelColor(5, 5).green(), 0);
        // One effect at a time; releasing it takes it away.
        e->pcEdit->setCurrentIndex(TfrmPreview::epEffects);
        e->sbtnBlur->click();
        e->sbtnEmboss->click();
        QVERIFY(e->sbtnEmboss->isChecked() && !e->sbtnBlur->isChecked());
        QCOMPARE(e->Recipe().Effect, int(eeEmboss));
        e->sbtnEmboss->click();
        QCOMPARE(e->Recipe().Effect, int(eeNone));
        QCOMPARE(Pixels(e->ModifiedImage->Image()), Pixels(e->HoldImage->Image()));
    }

    void cropThenSaveWritesTheCrop()
    {
        auto e = Open();
        QVERIFY(e);
        const QByteArray before = FileBytes(root + "/x.bmp");
        e->pcEdit->setCurrentIndex(TfrmPreview::epCrop);
        QVERIFY(e->btnCrop->isEnabled());
        e->btnCrop->click();
        QVERIFY(e->CropMode());
        QCOMPARE(e->ModifiedImage->cursor().shape(), Qt::CrossCursor);
        boxes->answers = {mbYes};
        CropMiddle(*e);
        QCOMPARE(BoxTexts(*boxes), QStringList{"Crop Image?"});
        QVERIFY(!e->CropMode() && e->Cropped() && !e->btnCrop->isEnabled());
        const QSize crop = e->CropRect().size();
        QVERIFY2(crop.width() >= 30 && crop.width() <= 50 && crop.height() >= 20 && crop.height() <= 40,
                 qPrintable(QStringLiteral("%1x%2").arg(crop.width()).arg(crop.height())));
        QCOMPARE(QSize(e->ModifiedImage->Image()->Width(), e->ModifiedImage->Image()->Height()), crop);

        boxes->answers = {mbYes};
        e->btnSave->click();
        QCOMPARE(boxes->shown.last().text, QStringLiteral("Save changes?"));
        QVERIFY(before != FileBytes(root + "/x.bmp"));
        QCOMPARE(FileSize(root + "/x.bmp"), crop);
        QCOMPARE(host.shown, QList<QSize>{crop});
        QCOMPARE(e->result(), int(QDialog::Accepted));
    }

    void declinedCropAndResetAndLevelChange()
    {
        auto e = Open();
        QVERIFY(e);
        e->pcEdit->setCurrentIndex(TfrmPreview::epCrop);
        e->btnCrop->click();
        boxes->answers = {mbNo};
        CropMiddle(*e);
        QVERIFY(!e->Cropped());
        QCOMPARE(e->ModifiedImage->Image()->Width(), e->HoldImage->Image()->Width());
        e->btnCrop->click();
        boxes->answers = {mbYes};
        CropMiddle(*e);
        QVERIFY(e->Cropped());
        // A level change asks first; No keeps everything.
        e->pcEdit->setCurrentIndex(TfrmPreview::epPreferences);
        boxes->answers = {mbNo};
        e->rbQuality[2]->click();
        QCOMPARE(boxes->shown.last().text,
                 QStringLiteral("Changing the quality of a cropped image will clear the crop.\n\nProceed?"));
        QVERIFY(e->Cropped() && e->rbQuality[1]->isChecked());
        QCOMPARE(e->Level(), int(TfrmPreview::qlMedium));
        boxes->answers = {mbYes};
        e->rbQuality[2]->click();
        QVERIFY(!e->Cropped());
        QCOMPARE(e->Level(), int(TfrmPreview::qlHigh));
        QCOMPARE(e->ModifiedImage->Quality(), pqHigh);
        QCOMPARE(e->ModifiedImage->Image()->Width(), 80);
        // Reset after a crop gives the whole picture back.
        e->pcEdit->setCurrentIndex(TfrmPreview::epCrop);
        e->btnCrop->click();
        boxes->answers = {mbYes};
        CropMiddle(*e);
        QVERIFY(e->ModifiedImage->Image()->Width() < 60);
        e->btnCropReset->click();
        QVERIFY(!e->Cropped() && e->btnCrop->isEnabled());
        QCOMPARE(e->ModifiedImage->Image()->Width(), 80);
    }

    void lowQualityEditsAScreenCopyAndSavesTheWholePicture()
    {
        Picture("big.bmp", Quadrants(1200, 900), "BMP");
        Preferences().Viewer->ImageQuality = TfrmPreview::qlLow;
        auto e = Open();
        QVERIFY(e);
        QCOMPARE(e->Level(), int(TfrmPreview::qlLow));
        QCOMPARE(e->ModifiedImage->Quality(), pqNone);
        QVERIFY(e->ModifiedImage->Image()->Width() < 1200);
        // The crop is not offered at Low, with the reason every time.
        for (int i = 0; i < 2; ++i) {
            e->pcEdit->setCurrentIndex(TfrmPreview::epCrop);
            QVERIFY(!e->btnCrop->isEnabled() && !e->btnCropReset->isEnabled());
            QCOMPARE(boxes->shown.size(), i + 1);
            QCOMPARE(boxes->shown.last().text,
                     QStringLiteral("You cannot crop images while in low quality.\n\n"
                                    "Change the quality level on the preferences page to enable cropping."));
            e->pcEdit->setCurrentIndex(TfrmPreview::epBrightness);
        }
        e->tbBrightness->setValue(60);
        e->chkConfirmSave->setChecked(false);
        e->btnSave->click();
        QCOMPARE(boxes->shown.size(), 2);
        QCOMPARE(FileSize(root + "/big.bmp"), QSize(1200, 900));
        const QColor saved = QImage(root + "/big.bmp").pixelColor(10, 10);
        QVERIFY2(saved.green() > 40 && saved.red() > 230, qPrintable(saved.name()));
        QCOMPARE(host.shown, QList<QSize>{QSize(1200, 900)});
    }

    void saveAsAsksAboutTheFileThatWillBeWritten()
    {
        Picture("x.jpg", Quadrants(80, 60), "JPG");
        QVERIFY(Quadrants(8, 8).save(root + "/Copy of x.jpg", "JPG"));
        QVERIFY(Quadrants(8, 8).save(root + "/a.jpg", "JPG"));
        auto e = Open();
        QVERIFY(e);
        QStringList seen;
        QStringList typed = {QString(), QString(), "a.bmp"};
        SetDialogHook([&](QDialog &d) {
            auto &s = dynamic_cast<TfrmSaveFile &>(d);
            seen << s.SelectedPath() + "|" + s.FileName() + "|" + QString::number(s.FileType());
            if (typed.isEmpty())
                return int(QDialog::Rejected);
            const QString name = typed.takeFirst();
            if (!name.isEmpty()) {
                s.txtFilename->setText(name);
                s.cmbFileType->setCurrentIndex(5);
            }
            s.btnOK->click();
            return s.result();
        });
        // No to the overwrite: the dialog again, with what was entered.
        boxes->answers = {mbNo, mbNo, mbYes};
        e->btnSaveAs->click();
        QCOMPARE(seen.value(0), root + "|Copy of x.jpg|5");
        QCOMPARE(seen.value(1), root + "|Copy of x.jpg|5");
        QCOMPARE(BoxTexts(*boxes),
                 (QStringList{"File exists, overwrite?", "File exists, overwrite?", "File exists, overwrite?"}));
        // "a.bmp" as a Jpg is "a.jpg": that is the file asked about and written.
        QVERIFY(!QFile::exists(root + "/a.bmp"));
        QCOMPARE(FileSize(root + "/a.jpg"), QSize(80, 60));
        QCOMPARE(FileSize(root + "/Copy of x.jpg"), QSize(8, 8));
        QCOMPARE(host.relists, 1);
        QCOMPARE(ReadSettingString("Editor", "Editor Save As Location", ""), root);
        QVERIFY(e->isVisible());
        // Save still writes the picture's own file, whatever the opener
        // selected meanwhile.
        e->chkConfirmSave->setChecked(false);
        e->btnSave->click();
        QVERIFY(!QFile::exists(root + "/moved.bmp"));
        QCOMPARE(FileSize(root + "/x.jpg"), QSize(80, 60));
        QCOMPARE(host.shown.size(), 2);
    }

    void saveAsPreselectsTheTypeByTheExactExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::newRow("bmp") << "p.bmp" << 0;
        QTest::newRow("png") << "p.png" << 6;
        QTest::newRow("capital JPG") << "p.JPG" << 5;
        QTest::newRow("capital GIF") << "p.GIF" << 5;
    }
    void saveAsPreselectsTheTypeByTheExactExtension()
    {
        QFETCH(QString, name);
        QFETCH(int, type);
        // Read by content: the name only decides the preselection.
        Picture(name, Quadrants(16, 12), "BMP");
        auto e = Open();
        QVERIFY(e);
        int seenType = -1;
        QString seenName, seenTitle;
        int seenCount = 0;
        SetDialogHook([&](QDialog &d) -> int {
            auto &s = dynamic_cast<TfrmSaveFile &>(d);
            seenType = s.FileType();
            seenName = s.FileName();
            seenTitle = s.windowTitle();
            seenCount = s.cmbFileType->count();
            return QDialog::Rejected;
        });
        e->btnSaveAs->click();
        QCOMPARE(seenType, type);
        QCOMPARE(seenName, "Copy of " + name);
        QCOMPARE(seenTitle, QStringLiteral("Save Image As"));
        QCOMPARE(seenCount, 8);
    }

    void typedNamesMustBeFileNames()
    {
        auto e = Open();
        QVERIFY(e);
        QStringList results;
        SetDialogHook([&](QDialog &d) {
            auto &s = dynamic_cast<TfrmSaveFile &>(d);
            for (const QString &name : {QStringLiteral("a/b"), QStringLiteral("q?"), QStringLiteral(".."), QString()}) {
                s.txtFilename->setText(name);
                s.btnOK->click();
                results << QString::number(s.result());
            }
            s.txtFilename->setText("fine");
            s.cmbFileType->setCurrentIndex(6);
            s.btnOK->click();
            return s.result();
        });
        e->btnSaveAs->click();
        QCOMPARE(results, (QStringList{"0", "0", "0", "0"}));
        QCOMPARE(boxes->shown.size(), 4);
        QCOMPARE(FileSize(root + "/fine.png"), QSize(80, 60));
        QCOMPARE(QDir(root).entryList(QDir::Files).size(), 2);
    }

    void aFailedSaveLeavesTheOriginalWhole()
    {
        // A type that has no writer fails before anything is written...
        Picture("x.wpg", Quadrants(40, 30), "BMP");
        auto e = Open();
        QVERIFY(e);
        const QByteArray before = FileBytes(root + "/x.wpg");
        e->chkConfirmSave->setChecked(false);
        e->tbBrightness->setValue(50);
        e->btnSave->click();
        QCOMPARE(FileBytes(root + "/x.wpg"), before);
        QVERIFY(e->isVisible());
        QVERIFY(host.shown.isEmpty());
        e.reset();

        // ...and a folder that cannot be written to keeps the file as it was.
        Picture("y.bmp", Quadrants(40, 30), "BMP");
        TNoPermissionOverride asUser;
        if (!asUser.Active())
            QSKIP("the permission override of the superuser could not be dropped");
        e = Open();
        const QByteArray original = FileBytes(root + "/y.bmp");
        e->chkConfirmSave->setChecked(false);
        e->tbBrightness->setValue(50);
        QVERIFY(QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        e->btnSave->click();
        QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(FileBytes(root + "/y.bmp"), original);
        QVERIFY(host.shown.isEmpty());
    }

    void aStealthDriveFolderIsSavedIntoLikeTheDisk()
    {
        TIntf<TCFileSystem> drive =
            TCFileSystem::Create(services->home.Path() + "/Private.spf", "pw", true, TKdfParams{4, 1, 1});
        const QString driveRoot = drive->GetRoot()->GetPath();
        auto e = Open();
        QVERIFY(e);
        QString seenFolder;
        SetDialogHook([&](QDialog &d) -> int {
            auto &s = dynamic_cast<TfrmSaveFile &>(d);
            s.SetPath(driveRoot);
            seenFolder = s.SelectedPath();
            s.cmbFileType->setCurrentIndex(6);
            s.btnOK->click();
            return s.result();
        });
        e->tbBrightness->setValue(30);
        e->btnSaveAs->click();
        QCOMPARE(seenFolder, driveRoot);
        // Written inside the drive, readable through it, never beside it in the clear.
        TQvImage saved;
        TIntf<IFSItem> item = TFileSystem::Instance()->FindItem(driveRoot + "Copy of x.png");
        QVERIFY(item);
        saved.LoadFromItem(item.get());
        QCOMPARE(QSize(saved.Width(), saved.Height()), QSize(80, 60));
        QCOMPARE(QDir(root).entryList(QDir::Files), QStringList{"x.bmp"});
        QCOMPARE(ReadSettingString("Editor", "Editor Save As Location", ""), driveRoot);
        e.reset();

        // "&Save" of a picture of the drive writes it back into the drive.
        host.folder = driveRoot;
        host.name = "Copy of x.png";
        host.picture = std::make_unique<TQvImage>();
        host.picture->LoadFromItem(item.get());
        e = Open();
        e->chkConfirmSave->setChecked(false);
        e->pcEdit->setCurrentIndex(TfrmPreview::epOrientation);
        e->tbRotate->setValue(9000);
        e->btnSave->click();
        QCOMPARE(e->result(), int(QDialog::Accepted));
        TQvImage turned;
        item = TFileSystem::Instance()->FindItem(driveRoot + "Copy of x.png");
        turned.LoadFromItem(item.get());
        QCOMPARE(QSize(turned.Width(), turned.Height()), QSize(60, 80));
        e.reset();
        host.picture.reset();
        item.reset();
        TFileSystem::Instance()->Unmount(drive.get());
    }

    void savingOverSeveralPagesAsksFirst()
    {
        WriteFile(root + "/m.tif",
                  fixtures::EncodePages({fixtures::Quadrants(40, 30), fixtures::Quadrants(40, 30)}, "TIFF"));
        Load("m.tif");
        QCOMPARE(host.picture->PageCount(), 2);
        const QByteArray before = FileBytes(root + "/m.tif");
        auto e = Open();
        QVERIFY(e);
        e->chkConfirmSave->setChecked(false);
        e->tbBrightness->setValue(50);
        boxes->answers = {mbNo};
        e->btnSave->click();
        QCOMPARE(BoxTexts(*boxes), QStringList{"This file holds 2 pages; only the page shown is kept when it is saved.\n\n"
                                               "Proceed?"});
        QCOMPARE(FileBytes(root + "/m.tif"), before);
        QVERIFY(e->isVisible());
        boxes->answers = {mbYes};
        e->btnSave->click();
        QVERIFY(FileBytes(root + "/m.tif") != before);
        Load("m.tif");
        QCOMPARE(host.picture->PageCount(), 1);
    }

    void keypadZoomEscAndStoredSettings()
    {
        auto e = Open();
        QVERIFY(e);
        QTest::keyClick(e.get(), Qt::Key_Plus, Qt::KeypadModifier);
        QCOMPARE(e->ModifiedImage->Stretch(), isCustom);
        e->ModifiedImage->SetZoom(0.1);
        QTest::keyClick(e.get(), Qt::Key_Minus, Qt::KeypadModifier);
        QCOMPARE(e->ModifiedImage->Zoom(), 0.1);
        QVERIFY(e->ModifiedImage->DestRect().Width() > 0);
        QTest::keyClick(e.get(), Qt::Key_Plus, Qt::KeypadModifier);
        QVERIFY(qAbs(e->ModifiedImage->Zoom() - 0.2) < 1e-9);

        e->pcEdit->setCurrentIndex(TfrmPreview::epCrop);
        e->chkConfirmSave->setChecked(false);
        e->sbtnShowReference->setChecked(false);
        QTest::keyClick(e.get(), Qt::Key_Escape);
        QCOMPARE(e->result(), int(QDialog::Rejected));
        QVERIFY(!e->isVisible());
        e.reset();
        QCOMPARE(ReadSettingInt("Editor", "Page", -1), 6);
        QCOMPARE(ReadSettingBool("Editor", "Confirm Save", true), false);
        QCOMPARE(ReadSettingBool("Editor", "Show Reference Image", true), false);
        QCOMPARE(ReadSettingInt("Editor\\Edit Preview\\Form State", "Width", -1), 760);
        QCOMPARE(int(Preferences().Viewer->ImageQuality), int(TfrmPreview::qlMedium));
        // The next edit opens on the stored page with the stored choices.
        auto again = Open();
        QVERIFY(again);
        QCOMPARE(again->pcEdit->currentIndex(), int(TfrmPreview::epCrop));
        QVERIFY(again->btnCrop->isEnabled());
        QVERIFY(!again->chkConfirmSave->isChecked());
        QVERIFY(!again->pnlReference->isVisible());
        QVERIFY(!boxes->shown.size());
    }
};

GLIMORA_QTEST_MAIN(TestPreviewEditor)
#include "tst_PreviewEditor.moc"
