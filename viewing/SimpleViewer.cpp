/*
 * Shows pictures from a path list one at a time in a single shared window and steps through them
 * by key. Open makes the window or reuses the one held in g_viewer, then SetPictures replaces the
 * list and either shows an already decoded first picture or calls ShowPicture. ShowPicture records
 * the path in m_wanted and asks the task form's loader for it, with PictureLoaded as the callback;
 * when that is not possible it reads the picture at once through the file-system registry.
 * PictureLoaded drops any result whose path is no longer m_wanted, and UpdateCaption builds the
 * title from the display name and the position.
 */
#include "viewing/SimpleViewer.h"

#include "filesys/FileSystem.h"
#include "pictures/QvImage.h"
#include "pictures/TaskForm.h"
#include "services/ErrorLog.h"
#include "platform/Desktop.h"
#include "widgets/QvPreview.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// The window deletes itself on close (WA_DeleteOnClose) and QPointer then reads null, so Instance
// returns none and the next Open builds a fresh window.
QPointer<TfrmSimpleViewer> g_viewer;

} // namespace

TfrmSimpleViewer *TfrmSimpleViewer::Instance() { return g_viewer.data(); }

TfrmSimpleViewer *TfrmSimpleViewer::Open(const QStringList &paths, int start, std::unique_ptr<TQvImage> first,
                                         QWidget *owner)
{
    // `owner` only matters the first time; a window that already exists keeps its parent and just
    // gets the new list.
    if (!g_viewer)
        g_viewer = new TfrmSimpleViewer(owner);
    TfrmSimpleViewer *v = g_viewer.data();
    v->SetPictures(paths, start, std::move(first));
    v->show();
    v->raise();
    v->activateWindow();
    return v;
}

// Qt::Window keeps it a top-level window even with a parent, so the parent only ties its lifetime.
TfrmSimpleViewer::TfrmSimpleViewer(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmSimpleViewer"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_preview = new TQvPreview(this);
    m_preview->setObjectName(QStringLiteral("QvPreview1"));
    m_preview->SetColor(Qt::black);
    m_preview->SetStretch(isFit);
    m_preview->SetQuality(pqHigh);
    layout->addWidget(m_preview);
    setFocusPolicy(Qt::StrongFocus);

    // Most of the screen, centred; the picture is fitted into it.
    QRect area(0, 0, 800, 600);
    // Falls back to 800x600 without a primary screen. With an available area of 1920x1040 the
    // window is 1536x832, moved so that its centre is the area's centre.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    const QSize size(area.width() * 4 / 5, area.height() * 4 / 5);
    resize(size);
    move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    setWindowTitle(QStringLiteral("Glimora"));

    // Registered once here and again before each request in ShowPicture.
    if (TTaskForm *form = TTaskForm::Instance())
        form->RegisterCaller(tsSlideShow, this);
}

TfrmSimpleViewer::~TfrmSimpleViewer() = default;

void TfrmSimpleViewer::SetPictures(const QStringList &paths, int start, std::unique_ptr<TQvImage> first)
{
    m_paths = paths;
    // With an empty list m_current stays -1, which UpdateCaption treats as no picture.
    m_current = -1;
    if (paths.isEmpty()) {
        m_shownPath.clear();
        m_wanted.clear();
        m_preview->SetImage(nullptr);
        UpdateCaption();
        return;
    }
    // Clamps a bad start: start 7 with 3 paths gives 2, and -1 gives 0.
    start = qBound(0, start, int(paths.size()) - 1);
    // An already decoded picture is shown directly. Clearing m_wanted makes PictureLoaded drop any
    // late result of an earlier request.
    if (first) {
        m_current = start;
        m_wanted.clear();
        m_shownPath = paths.at(start);
        m_preview->SetImage(std::move(first));
        UpdateCaption();
        return;
    }
    ShowPicture(start);
}

void TfrmSimpleViewer::ShowPicture(int index)
{
    // Out-of-range indexes are ignored; keyPressEvent bounds them already.
    if (index < 0 || index >= m_paths.size())
        return;
    m_current = index;
    const QString path = m_paths.at(index);
    // PictureLoaded compares against this. A newer call replaces it, so the result for an older
    // step is thrown away.
    m_wanted = path;
    UpdateCaption();
    // The picture shown goes before the next is read: never two at once here.
    m_preview->ReleaseImage();
    TTaskForm *form = TTaskForm::Instance();
    // While the task form is closing, or when there is none, the picture is read here instead.
    if (form && !form->Closing()) {
        try {
            // The slot keeps only the latest request, so stepping quickly
            // loads just the picture asked for last.
            form->RegisterCaller(tsSlideShow, this);
            form->RequestImage(
                path, 0,
                [this](const QString &loaded, std::unique_ptr<TQvImage> image, qint32) {
                    PictureLoaded(loaded, std::move(image));
                },
                this);
            // The result comes later through the callback; the caption already names the new
            // picture.
            return;
        } catch (const std::exception &) {
            // Read it here instead.
        }
    }
    // Reading here blocks until done, with a busy cursor meanwhile.
    TBusyCursor busy;
    std::unique_ptr<TQvImage> image;
    try {
        TFileSystem *registry = TFileSystem::Instance();
        // A path the registry does not know leaves image null, which PictureLoaded reports as
        // unloadable.
        TIntf<IFSItem> item = registry ? registry->FindItem(path) : TIntf<IFSItem>();
        if (item) {
            image = std::make_unique<TQvImage>();
            image->LoadFromItem(item.get());
        }
    } catch (const std::exception &) {
        // A read that throws counts as unloadable, not as an error report.
        image.reset();
    }
    PictureLoaded(path, std::move(image));
}

void TfrmSimpleViewer::PictureLoaded(const QString &path, std::unique_ptr<TQvImage> image)
{
    try {
        // A picture the user has stepped past is not shown.
        if (path != m_wanted)
            return;
        // Cleared so that a second callback for the same path is ignored.
        m_wanted.clear();
        // The caption is the picture's already: ShowPicture set it with the request.
        if (image) {
            m_shownPath = path;
            m_preview->SetImage(std::move(image));
        } else {
            // m_shownPath is cleared so ShownPath reports no picture after a failure.
            m_shownPath.clear();
            m_preview->SetImage(nullptr);
            ShowStatus(QStringLiteral("Unable to load image"));
        }
    } catch (const std::exception &e) {
        ReportException(QStringLiteral("Display Single Image"), e);
    }
}

void TfrmSimpleViewer::UpdateCaption()
{
    if (m_current < 0 || m_current >= m_paths.size()) {
        setWindowTitle(QStringLiteral("Glimora"));
        return;
    }
    QString name = QFileInfo(m_paths.at(m_current)).fileName();
    // The registry's display name replaces the plain file name when the item is found; a lookup
    // that throws keeps the file name.
    if (TFileSystem *registry = TFileSystem::Instance()) {
        try {
            if (TIntf<IFSItem> item = registry->FindItem(m_paths.at(m_current)))
                name = item->GetDisplayName();
        } catch (const std::exception &) {
        }
    }
    QString title = QStringLiteral("Glimora - ") + name;
    // The position is added only for more than one picture, e.g. " (3/10)" for m_current 2 of 10.
    if (m_paths.size() > 1)
        title += QStringLiteral(" (%1/%2)").arg(m_current + 1).arg(m_paths.size());
    setWindowTitle(title);
}

void TfrmSimpleViewer::keyPressEvent(QKeyEvent *event)
{
    // last is -1 for an empty list, so no step below can run.
    const int last = int(m_paths.size()) - 1;
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_PageDown:
    case Qt::Key_Space:
    case Qt::Key_Right:
        // No wrap-around: stepping past either end does nothing.
        if (m_current < last)
            ShowPicture(m_current + 1);
        return;
    case Qt::Key_PageUp:
    case Qt::Key_Backspace:
    case Qt::Key_Left:
        if (m_current > 0)
            ShowPicture(m_current - 1);
        return;
    case Qt::Key_Home:
        if (last >= 0)
            ShowPicture(0);
        return;
    case Qt::Key_End:
        if (last >= 0)
            ShowPicture(last);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
