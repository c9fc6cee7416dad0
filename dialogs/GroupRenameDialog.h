#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;

// "Group Rename": new names for the selected items from a prefix and a
// running number with a chosen least number of digits, previewed old beside
// new before anything is renamed. The prefix, start and format are kept in
// the settings when the window goes, whatever button closed it.
class TfrmGroupRename : public QDialog {
    Q_OBJECT
public:
    // Renames the two lists of full paths (same order); true on success.
    using TRenameFn = std::function<bool(const QStringList &oldPaths, const QStringList &newPaths)>;

    // `paths`: the selected items in the list's order.
    TfrmGroupRename(const QStringList &paths, TRenameFn rename, QWidget *parent = nullptr);
    ~TfrmGroupRename() override;

    QLineEdit *txtFilename;
    QSpinBox *seInc;
    QGroupBox *rgIncrement;
    QButtonGroup *rgIncrementButtons;
    QTreeWidget *lvFiles;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    QPushButton *btnHelp;

    const QStringList &OldPaths() const { return m_oldPaths; }
    const QStringList &NewPaths() const { return m_newPaths; }
    int IncrementFormat() const;
    void SetIncrementFormat(int index);

    // prefix + number with at least `digits` digits + extension.
    static QString NewName(const QString &oldName, const QString &prefix, int number, int digits);

    static bool Execute(const QStringList &paths, TRenameFn rename, QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;

private Q_SLOTS:
    void BuildPreview();
    void btnOKClick();

private:
    bool PrefixAcceptable();

    QStringList m_paths;
    TRenameFn m_rename;
    QStringList m_oldPaths;
    QStringList m_newPaths;
};
