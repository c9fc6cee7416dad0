/*
 * Turns the task form's picture reading into the show's loader. A request goes to the task form's
 * slide-show slot when a task form exists and is not closing; otherwise the picture is read by a
 * zero-delay timer queued on the show window. Both ways answer through the arrival callback with
 * the path and the picture, or none.
 */
#include "viewing/SlideShowLoader.h"

#include "filesys/FileSystem.h"
#include "pictures/QvImage.h"
#include "pictures/TaskForm.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace {

class TTaskFormSlideLoader : public ISlideShowLoader {
public:
    explicit TTaskFormSlideLoader(QObject *window) : m_window(window) {}

    void Request(const QString &path, const TImageWant &want, TArrival arrival) override
    {
        TTaskForm *form = TTaskForm::Instance();
        // A closing form is passed over, so the request falls through to the direct read below.
        if (form && !form->Closing()) {
            form->RegisterCaller(tsSlideShow, m_window);
            form->RequestImage(
                path, 0,
                [arrival](const QString &loaded, std::unique_ptr<TQvImage> image, qint32) {
                    arrival(loaded, std::move(image));
                },
                m_window, want);
            return;
        }
        // The window is the context: a show closed meanwhile gets nothing.
        QTimer::singleShot(0, m_window, [path, want, arrival] {
            std::unique_ptr<TQvImage> image;
            try {
                TFileSystem *registry = TFileSystem::Instance();
                TIntf<IFSItem> item = registry ? registry->FindItem(path) : TIntf<IFSItem>();
                if (item) {
                    image = std::make_unique<TQvImage>();
                    image->LoadFromItem(item.get(), want);
                }
            } catch (const std::exception &) {
                image.reset();
            }
            arrival(path, std::move(image));
        });
    }

private:
    QPointer<QObject> m_window;
};

} // namespace

std::unique_ptr<ISlideShowLoader> MakeTaskFormSlideLoader(QObject *window)
{
    return std::make_unique<TTaskFormSlideLoader>(window);
}
