#pragma once

#include "filesys/FileOpUI.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;
class TFileOpAnimation;

// The progress window of one file operation. While it exists it is the
// current progress window; while it is shown the main window is disabled, so
// only its Cancel can act.
class TFileOpProgress : public QDialog, public IFileOpProgress {
    Q_OBJECT
public:
    explicit TFileOpProgress(TFileOpMode mode = fmNone, QWidget *parent = nullptr);
    ~TFileOpProgress() override;

    QLabel *lblFrom;      // "From:" or the operation's own title
    QLabel *lblTo;        // "To:"
    QLabel *lblFromPath;
    QLabel *lblToPath;
    QProgressBar *ProgressBar1;
    QPushButton *btnCancel;
    TFileOpAnimation *aniFileOp;

    TFileOpMode Mode() const { return m_mode; }
    void SetMode(TFileOpMode mode);
    void SetFromTitle(const QString &title);
    // Shows or hides the "To:" title and its path.
    void SetToVisible(bool visible);
    // One step per entry; with a single entry the bar starts full.
    void SetMaximum(int maximum);

    // IFileOpProgress: the paths come as they are to be shown and are
    // shortened to the labels' width here.
    void SetPaths(const QString &from, const QString &to) override;
    void StepIt() override;
    bool Cancelled() const override { return m_cancelled; }

    // The window to disable while a progress window is shown (the browser);
    // without one, the active window at that moment.
    static void SetMainWindow(QWidget *window);
    static QWidget *MainWindow();

public Q_SLOTS:
    // Escape cancels the operation; the operation frees the window.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private Q_SLOTS:
    void btnCancelClick();

private:
    void DisableMainWindow();

    TFileOpMode m_mode = fmNone;
    bool m_cancelled = false;
    QPointer<QWidget> m_disabledWindow;
};
