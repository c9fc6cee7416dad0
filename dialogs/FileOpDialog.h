#pragma once

#include "filesys/FSItem.h"

#include <QDialog>
#include <QList>

#include <exception>

class QCheckBox;
class QIcon;
class QLabel;
class QPushButton;
class QWidget;

// Kinds of button of the question dialog, in the order they are placed from the right.
enum TFileOpButtonKind : int {
    fbCancel = 0,
    fbRename = 1,
    fbSkipAll = 2,
    fbSkip = 3,
    fbYes = 4,
    fbYesToAll = 5,
};

// The question window of the file operations: confirmations, per-entry
// errors and the overwrite question. It closes with a TFileOpAnswer code.
class TFileOpDialog : public QDialog {
    Q_OBJECT
public:
    explicit TFileOpDialog(QWidget *parent = nullptr);
    ~TFileOpDialog() override;

    QLabel *lblOperation;
    QLabel *imgMessage;
    QPushButton *Button1;
    QPushButton *Button2;
    QPushButton *Button3;
    QPushButton *Button4;
    QPushButton *Button5;
    QPushButton *Button6;
    QCheckBox *chkDontShowAgain;
    QWidget *pnlImages;
    // The two sides of the image panel.
    QLabel *lblTransferredTitle;
    QLabel *imgTransferred;
    QLabel *lblTransferredSize;
    QLabel *lblTransferredCreated;
    QLabel *lblTransferredModified;
    QLabel *lblTransferredAccessed;
    QLabel *lblDestinationTitle;
    QLabel *imgDestination;
    QLabel *lblDestinationSize;
    QLabel *lblDestinationCreated;
    QLabel *lblDestinationModified;
    QLabel *lblDestinationAccessed;

    void SetMessage(const QString &text);
    void SetMessageIcon(const QIcon &icon);
    // Shows one button per kind, the lowest kind on Button6 and leftwards from
    // there. Raises Exception "Too many buttons" when they run out.
    void SetButtons(QList<TFileOpButtonKind> kinds);
    // The button showing that kind, or none.
    QPushButton *ButtonOfKind(TFileOpButtonKind kind) const;

    // The two items of an overwrite question and the proposed name, which
    // the Rename button may change.
    void SetOverwriteItems(IFSItem *transferred, IFSItem *existing, const QString &name);
    QString NewName() const { return m_newName; }
    // Fills both sides of the image panel from the overwrite items and shows it.
    void ShowImages();

    // Places the controls by the layout rules and sizes the window.
    void Arrange();
    // Runs the dialog modally and returns the answer code; an error of the
    // rename window is passed on from here.
    int Execute();

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private Q_SLOTS:
    void ButtonClick();

private:
    struct TSide {
        QLabel *preview, *size, *created, *modified, *accessed;
    };
    QWidget *MakeSide(const QString &title, QLabel *&titleLabel, TSide &side);
    void FillSide(const TSide &side, IFSItem *item);
    // The picture of an item in its preview, decoded off this thread at about
    // the preview's size; it arrives a moment later. A picture that cannot be
    // loaded leaves the preview empty; an item that is no picture shows its icon.
    void LoadPreview(QLabel *preview, IFSItem *item);
    void RenameClick();

    QList<QPushButton *> m_buttons; // Button1 .. Button6
    TSide m_transferredSide{};
    TSide m_destinationSide{};
    TIntf<IFSItem> m_transferred;
    TIntf<IFSItem> m_existing;
    QString m_newName;
    std::exception_ptr m_error;
};
