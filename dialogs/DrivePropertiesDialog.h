#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTabWidget;

// The drive properties window: one "General" page with a picture, the
// container's path and "Change Password" (a new password for the drive,
// asked twice; the window stays open), then "OK" and "&Help".
class TfrmProperties_Drives : public QDialog {
    Q_OBJECT
public:
    // `driveId` is the drive whose password "Change Password" changes.
    explicit TfrmProperties_Drives(int driveId, QWidget *parent = nullptr);

    QTabWidget *pcProperties;
    QLabel *lblPath;
    QPushButton *btnChangePassword;
    QPushButton *btnOK;
    QPushButton *btnHelp;

    // Shows the container path, shortened to the label's width.
    void SetPath(const QString &containerPath);
    QString FullPath() const { return m_path; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void FitPath();

    int m_driveId;
    QString m_path;
};
