/*
 * Connects the browser's View, Edit, Copy to Clipboard and Set As Wallpaper actions to their
 * handlers, each run inside Guarded. View starts a paused slide show when the selection holds a
 * picture. Edit either opens the internal preview editor or launches an outside program through a
 * replaceable starter. Copy to Clipboard and Set As Wallpaper both work from the preview control's
 * current image.
 */
#include "browser/PictureCommands.h"

#include "filesys/FSErrors.h"
#include "pictures/QvImage.h"
#include "services/ErrorLog.h"
#include "base/Formatting.h"
#include "base/Messages.h"
#include "services/Preferences.h"
#include "browser/CommandGuards.h"
#include "widgets/QvListView.h"
#include "imagekit/DibImage.h"
#include "platform/Desktop.h"
#include "platform/Wallpaper.h"
#include "widgets/QvPreview.h"
#include "viewing/PreviewEditor.h"
#include "browser/BrowserEditorHost.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>

namespace {

// The default launcher starts the program detached, so the browser does not wait for it to exit.
TPictureCommands::TProgramStarter RealStarter()
{
    return [](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments);
    };
}

// A function-local static, built on first use and shared by every TPictureCommands.
TPictureCommands::TProgramStarter &Starter()
{
    static TPictureCommands::TProgramStarter starter = RealStarter();
    return starter;
}

} // namespace

TPictureCommands::TProgramStarter TPictureCommands::SetProgramStarter(TProgramStarter starter)
{
    TProgramStarter previous = Starter();
    // An empty starter is never stored: passing none restores the real launcher. The old starter
    // is returned so a caller can put it back.
    Starter() = starter ? std::move(starter) : RealStarter();
    return previous;
}

TPictureCommands::TPictureCommands(IBrowserContext &context) : QObject(context.Window()), m_ctx(context)
{
    ConnectItems();
}

void TPictureCommands::ConnectItems()
{
    const TBrowserActions &a = m_ctx.Actions();
    const TBrowserToolbars &t = m_ctx.Toolbars();
    // A table of actions and member handlers; several actions share one handler, and null actions
    // are skipped below.
    const struct {
        QAction *act;
        void (TPictureCommands::*command)();
    } items[] = {
        {t.btnViewer, &TPictureCommands::View},
        {a.mnuImage_View, &TPictureCommands::View},
        {a.popBrowser_View, &TPictureCommands::View},
        {t.btnEditor, &TPictureCommands::Edit},
        {a.mnuImage_Edit, &TPictureCommands::Edit},
        {a.popBrowser_Edit, &TPictureCommands::Edit},
        {a.mnuImage_CopyToClipboard, &TPictureCommands::CopyToClipboard},
        {a.popBrowser_CopyToClipboard, &TPictureCommands::CopyToClipboard},
        {a.mnuImage_Wallpaper, &TPictureCommands::SetAsWallpaper},
        {a.popBrowser_Wallpaper, &TPictureCommands::SetAsWallpaper},
    };
    for (const auto &item : items) {
        if (!item.act)
            continue;
        TakeOverCommand(item.act);
        connect(item.act, &QAction::triggered, this, item.command);
    }
}

// ===================================================================== View

void TPictureCommands::View()
{
    Guarded("Display Single Image", [this] {
        bool anyImage = false;
        for (int i : m_ctx.List()->SelectedIndexes())
            anyImage = anyImage || IsImageItem(m_ctx.List()->Item(i));
        // The paused one-picture show, stepping through the folder.
        if (anyImage)
            m_ctx.StartSlideShow(0, true, true);
    });
}

// ===================================================================== Edit

void TPictureCommands::Edit()
{
    const TGeneralPreferences &g = *Preferences().General;
    // The preference is read on each call, so changing it takes effect at the next Edit.
    if (g.Option(gpUseQuivellaEditor)) {
        Guarded("Show Viewer - Internal Editor", [this] {
            // The internal editor needs both a decoded preview image and a selected item.
            if (!m_ctx.PreviewControl()->Image() || !m_ctx.List()->Selected()) {
                ShowInfo(QStringLiteral("This image cannot be read. Exiting edit."));
                return;
            }
            TBrowserEditorHost host(m_ctx);
            TfrmPreview::Execute(host, m_ctx.Window());
        });
        return;
    }
    Guarded("Show Viewer - External Editor", [this, &g] {
        IFSItem *item = m_ctx.List()->Selected();
        if (!item)
            return;
        // An outside program can only open a clear file, and a picture inside
        // a stealth drive must never leave it in the clear.
        if (ItemAttributes(item, faStealth)) {
            ShowStatus(QStringLiteral("You cannot edit images that reside in a stealth directory with an external editor."),
                       mbInformationBeep);
            return;
        }
        // When ShortPathName gives nothing, the full path is passed instead.
        QString path = ShortPathName(item->GetPath());
        if (path.isEmpty())
            path = item->GetPath();
        const QString program = g.EditWith.trimmed();
        bool started = false;
        if (!program.isEmpty()) {
            try {
                // A launcher that throws a standard exception counts as a failed start. An empty
                // EditWith setting also ends in the error box below.
                started = Starter()(program, {path});
            } catch (const std::exception &) {
                started = false;
            }
        }
        if (!started) {
            TMessageRequest box;
            box.kind = TMsgKind::Error;
            box.text = QStringLiteral("An error occurred while bringing up the Editor.");
            box.beep = mbNoBeep;
            MessageBox(box);
        }
    });
}

// ======================================================== Copy to Clipboard

QImage PictureToQImage(const TQvImage &image)
{
    const TBitmapInfoHeader *h = image.DIBHeader();
    const uchar *bits = image.DIBBits();
    if (!h || !bits || image.Width() <= 0 || image.Height() <= 0)
        return QImage();
    // The packed DIB as the toolkit holds it: header, colour table, rows.
    const qsizetype stride = TPackedDib::StrideFor(h->biWidth, h->biBitCount);
    const int colors = TPackedDib::ColorsFor(h->biBitCount, h->biClrUsed);
    // The byte count is the header, plus 4 bytes per colour-table entry, plus stride times rows. A
    // zero stride, or a height of zero or below (a top-down DIB, by the bitmap format), skips this
    // step and uses the drawing fallback.
    if (stride > 0 && h->biHeight > 0) {
        const qsizetype size = qsizetype(sizeof(TBitmapInfoHeader)) + 4 * colors + stride * qsizetype(h->biHeight);
        const TPackedDib dib = TPackedDib::FromBytes(QByteArray(reinterpret_cast<const char *>(h), size));
        if (!dib.IsNull()) {
            QImage copy = DibToQImage(dib);
            if (!copy.isNull())
                return copy;
        }
    }
    // Any other layout: drawn 1:1 onto a true-colour bitmap.
    QImage copy(image.Width(), image.Height(), QImage::Format_RGB32);
    copy.fill(Qt::black);
    QPainter painter(&copy);
    image.Draw(painter, QRect(0, 0, image.Width(), image.Height()));
    painter.end();
    return copy;
}

void TPictureCommands::CopyToClipboard()
{
    Guarded("Copy to Clipboard", [this] {
        const TQvImage *image = m_ctx.PreviewControl()->Image();
        if (!image)
            return;
        const QImage copy = PictureToQImage(*image);
        // An image that cannot be converted leaves the clipboard unchanged.
        if (copy.isNull())
            return;
        QGuiApplication::clipboard()->setImage(copy);
    });
}

// ========================================================== Set As Wallpaper

void TPictureCommands::SetAsWallpaper()
{
    Guarded("Set As Wallpaper", [this] {
        TQvImage *image = m_ctx.PreviewControl()->Image();
        if (!image) {
            ShowInfo(QStringLiteral("This image cannot be read."));
            return;
        }
        TBusyCursor busy;
        try {
            // The image is first saved as a file at the wallpaper path, then applied. An empty
            // path throws, and the Exception handler shows the message to the user.
            const QString bitmap = Wallpaper::BitmapPath();
            if (bitmap.isEmpty())
                throw Exception(QStringLiteral("Unable to set the wallpaper: the data folder cannot be made."));
            image->SaveToFile(bitmap);
            Wallpaper::Apply(bitmap);
        } catch (const Exception &e) {
            // The desktop's refusals are the user's to read, not a program fault.
            ShowError(e.Message());
        }
    });
}
