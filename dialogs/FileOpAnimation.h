#pragma once

#include "filesys/FileOpUI.h"

#include <QIcon>
#include <QTimer>
#include <QWidget>

// The moving picture of the progress window: a page travelling from a folder
// to a folder (copy and move) or into the trash (delete).
class TFileOpAnimation : public QWidget {
    Q_OBJECT
public:
    explicit TFileOpAnimation(QWidget *parent = nullptr);

    // Starts the picture of the mode; fmNone shows nothing.
    void Start(TFileOpMode mode);
    void Stop();
    bool IsRunning() const { return m_timer.isActive(); }
    TFileOpMode Mode() const { return m_mode; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer m_timer;
    TFileOpMode m_mode = fmNone;
    int m_frame = 0;
    QIcon m_from, m_to, m_page;
};
