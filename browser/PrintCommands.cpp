#include "browser/PrintCommands.h"

#include "browser/CommandGuards.h"
#include "dialogs/PrintImageDialog.h"
#include "dialogs/SharedPrinter.h"
#include "pictures/QvImage.h"
#include "widgets/QvListView.h"
#include "widgets/QvPreview.h"

#include <QAction>

namespace {

// How often a waiting print looks for its picture; the loader reports on
// this thread, so a look never races it.
constexpr int kWaitInterval = 25;

} // namespace

TPrintCommands::TPrintCommands(IBrowserContext &context) : QObject(context.Window()), m_ctx(context)
{
    m_wait.setInterval(kWaitInterval);
    connect(&m_wait, &QTimer::timeout, this, &TPrintCommands::CheckPicture);

    const TBrowserActions &a = m_ctx.Actions();
    for (QAction *act : {a.mnuImage_Print, a.popBrowser_Print, m_ctx.Toolbars().btnPrint}) {
        if (!act)
            continue;
        TakeOverCommand(act);
        connect(act, &QAction::triggered, this, &TPrintCommands::Print);
    }
    if (auto *setup = m_ctx.Window()->findChild<QAction *>(QStringLiteral("mnuMain_File_PrintSetup"))) {
        TakeOverCommand(setup);
        connect(setup, &QAction::triggered, this, &TPrintCommands::PrintSetup);
    }
}

bool TPrintCommands::PictureReady() const
{
    const TQvImage *image = m_ctx.PreviewControl()->Image();
    return image && image->FileName() == m_path;
}

void TPrintCommands::Print()
{
    Guarded("Print", [this] {
        m_wait.stop();
        IFSItem *item = m_ctx.List()->Selected();
        if (!item || !IsImageItem(item) || m_ctx.List()->SelectedIndexes().size() != 1)
            return;
        m_path = item->GetPath();
        m_caption = item->GetDisplayName();
        if (PictureReady()) {
            OpenPrintWindow();
            return;
        }
        m_ctx.QueuePreview();
        m_wait.start();
    });
}

void TPrintCommands::CheckPicture()
{
    Guarded("Print", [this] {
        if (PictureReady()) {
            m_wait.stop();
            OpenPrintWindow();
            return;
        }
        IFSItem *item = m_ctx.List()->Selected();
        const bool moved = !item || item->GetPath() != m_path;
        const TBrowserState &s = m_ctx.State();
        const bool loadEnded = !s.LoaderBusy && s.PendingPreviewPath != m_path && !s.FileOpInProgress;
        // A failed load told the user "Unable to load image" already.
        if (moved || loadEnded)
            m_wait.stop();
    });
}

void TPrintCommands::OpenPrintWindow()
{
    // The print window gets its own copy: the preview may load another
    // picture while the window is open.
    const std::unique_ptr<TQvImage> image = m_ctx.PreviewControl()->Image()->Clone();
    TfrmPrintImage::Execute(image.get(), m_caption, m_ctx.Window());
}

void TPrintCommands::PrintSetup()
{
    Guarded("Print Setup", [this] { ShowPrinterSetup(m_ctx.Window()); });
}
