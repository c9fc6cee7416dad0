#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

// The tips: three categories, each with its own list and its own place in
// it, kept under "General\Tip Of The Day" so that each opening shows the tip
// after the one shown last.
enum TTipCategory : int { tcBrowser = 0, tcEditor = 1, tcSlideShow = 2 };

// The tip window: not modal, on top of the window it belongs to, which is
// disabled while the tip window is open. One exists at a time.
class TfrmTipOfTheDay : public QDialog {
    Q_OBJECT
public:
    // `owner` is disabled until the window closes (may be null).
    explicit TfrmTipOfTheDay(QWidget *owner);
    ~TfrmTipOfTheDay() override;

    // The open tip window, if any.
    static TfrmTipOfTheDay *Instance();
    // Opens the tip window over `owner` (or brings the open one forward).
    static TfrmTipOfTheDay *ShowTipOfTheDay(QWidget *owner);

    static const QStringList &Tips(int category);

    QLabel *lblTip;
    QButtonGroup *rgCategory;
    QCheckBox *chkShowTips;
    QPushButton *btnPrevious;
    QPushButton *btnNext;
    QPushButton *btnClose;

    int Category() const;
    int Position(int category) const { return m_positions[category]; }
    void NextTip();
    void PreviousTip();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void ShowCurrent();
    void SelectCategory(int category);
    void Store();

    QPointer<QWidget> m_owner;
    int m_positions[3] = {0, 0, 0};
    bool m_shown = false;
    bool m_stored = false;
};
