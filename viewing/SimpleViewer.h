#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class TQvImage;
class TQvPreview;

// A plain window that shows pictures fitted to it, one at a time: what View
// opens until the slide show does. Esc closes it; Page Down, Space, Page Up,
// Backspace, Home and End step through the pictures it was given. Pictures
// come from the loader thread (the slide show's request slot) when the task
// form runs, else they are read at once. One window for the whole program.
class TfrmSimpleViewer : public QWidget {
    Q_OBJECT
public:
    // Shows the window (made on first use, owned by `owner`, so that it goes
    // with it) with `paths`, starting at `start`. `first`, when given, is the
    // picture of paths[start] already decoded.
    static TfrmSimpleViewer *Open(const QStringList &paths, int start = 0, std::unique_ptr<TQvImage> first = nullptr,
                                  QWidget *owner = nullptr);
    // The open window, or none.
    static TfrmSimpleViewer *Instance();

    explicit TfrmSimpleViewer(QWidget *parent = nullptr);
    ~TfrmSimpleViewer() override;

    void SetPictures(const QStringList &paths, int start, std::unique_ptr<TQvImage> first = nullptr);
    void ShowPicture(int index);

    TQvPreview *Preview() const { return m_preview; }
    QStringList Paths() const { return m_paths; }
    int Current() const { return m_current; }
    // The path of the picture shown ("" while none or while it loads).
    QString ShownPath() const { return m_shownPath; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void PictureLoaded(const QString &path, std::unique_ptr<TQvImage> image);
    void UpdateCaption();

    TQvPreview *m_preview = nullptr;
    QStringList m_paths;
    int m_current = -1;
    QString m_shownPath;
    QString m_wanted;
};
