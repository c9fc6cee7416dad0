#pragma once

#include <QDialog>

class QPushButton;

// The note shown when an unassigned favourites button is clicked: how to
// assign a folder to it, with a way to the help page on these buttons.
class TfrmFavoritesNotBinded : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFavoritesNotBinded(QWidget *parent = nullptr);

    QPushButton *btnMoreInfo;
    QPushButton *btnOK;
};
