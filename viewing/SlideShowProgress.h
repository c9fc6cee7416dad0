#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

// The small window shown while folders are searched for a slide show: the
// folder being searched, a bar over the folders and the count found so far.
// Cancel only raises a flag; the search looks at it between folders.
class TfrmSlideShowProgress : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSlideShowProgress(QWidget *parent = nullptr);

    // 0 … folders − 1.
    void SetFolderCount(int folders);
    void SetFolderIndex(int index);
    // The folder being searched, shortened to the label's width.
    void SetFolder(const QString &path);
    void SetFound(int pictures);
    // The search is over: the show comes next.
    void Complete();
    bool Cancelled() const { return m_cancelled; }
    void Cancel();

    QLabel *DirLabel() const { return lblDir; }
    QLabel *FoundLabel() const { return lblPixFound; }
    QLabel *WhereAtLabel() const { return lblWhereAt; }
    QProgressBar *Bar() const { return pbProgress; }
    QPushButton *CancelButton() const { return btnCancel; }

private:
    QProgressBar *aniSearch;
    QLabel *lblWhereAt;
    QLabel *lblDir;
    QProgressBar *pbProgress;
    QLabel *lblPixFound;
    QPushButton *btnCancel;
    bool m_cancelled = false;
};
