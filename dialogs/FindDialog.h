#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the text to look for in the browser's list. Callers may change the
// caption and the label (finding by description uses the same window).
class TfrmFind : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFind(QWidget *parent = nullptr);

    QLabel *lblFind;
    QLineEdit *txtFind;
    QPushButton *btnOK;
    QPushButton *btnCancel;

    // Shows the window modally; true with the typed text on OK. An empty
    // caption or label keeps the window's own.
    static bool Ask(QWidget *parent, const QString &caption, const QString &label, QString &text);
};
