#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFontComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTreeWidget;
class TPreferences;

// "Preferences": eight pages over a working copy of the program's settings;
// "OK" assigns the copy back, "&Cancel" drops it. The opener re-applies the
// settings to its windows after "OK".
class TfrmPreferences : public QDialog {
    Q_OBJECT
public:
    enum TPage { pgGeneral, pgBrowser, pgSlideShow, pgFavorites, pgKeywords, pgSecurity, pgKeyMapping, pgShowFiles };

    explicit TfrmPreferences(QWidget *parent = nullptr);
    ~TfrmPreferences() override;

    // The opener's entry: page 1 Browser, 2 General, 3 Slide Show, 0 the
    // remembered page. True after "OK".
    // `currentFolder`: where "&Add" starts (the browser's folder).
    static bool Execute(int page, QWidget *parent, const QString &currentFolder = QString(),
                        std::function<void(const QString &)> favoriteDeleted = {});
    void SetCurrentFolder(const QString &path) { m_currentFolder = path; }
    // Told the name of a favourite deleted from the list, at once (even when
    // the dialog is then cancelled): the browser unbinds its buttons.
    std::function<void(const QString &name)> OnFavoriteDeleted;

    // The copy the controls edit.
    TPreferences &Working() { return *m_working; }
    // The keyword list was edited (OK rewrites the keywords file).
    bool KeywordsChanged() const { return m_keywordsChanged; }
    // The favourite lines, "name<tab>path", as the grid shows them.
    QStringList FavoriteLines() const { return m_favorites; }

    void ShowPage(int page);
    // Fills every control from the working copy.
    void FillControls();
    // The slide-show set the page shows (0 the default set).
    void SelectSlideShowSet(int index);
    int SlideShowSet() const { return m_set; }

    // ---- the controls the tests drive
    QTabWidget *pcPreferences;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    QPushButton *btnHelp;
    QPushButton *btnReset;
    // General
    QList<QCheckBox *> chkGeneral;     // by TGeneralOption bit; null where no box
    QRadioButton *rbEmptyAll;
    QRadioButton *rbEmptyImages;
    QCheckBox *chkShowIntro;
    QCheckBox *chkShowTips;
    QCheckBox *chkShowSplash;
    QCheckBox *chkConfirmSave;
    QLineEdit *txtEditWith;
    QPushButton *btnSelectFile;
    QLineEdit *txtTrayHint;
    QLineEdit *txtStartFolder;
    QPushButton *btnSelectFolder;
    QFontComboBox *cmbFont;
    QSpinBox *spnFontSize;
    QPushButton *btnFontColor;
    // Browser
    QList<QCheckBox *> chkBrowser;     // by TBrowserOption bit; null where no box
    QComboBox *cmbViewStyle;
    QComboBox *cmbPreviewQuality;
    QComboBox *cmbPreviewScaling;
    QSlider *tbThumbWidth;
    QSlider *tbThumbHeight;
    QSlider *tbBorder;
    QPushButton *btnBorderColor;
    QPushButton *btnPreviewColor;
    QWidget *pbSample;
    // Slide Show
    QListWidget *lstSettings;
    QPushButton *btnRenameSetting;
    QList<QCheckBox *> chkSlideShow;   // by TSlideShowOption bit; null where no box
    QRadioButton *rbBrowserOrder;
    QRadioButton *rbRandomOrder;
    QSlider *tbSlideBorder;
    QPushButton *btnSlideColor;
    QComboBox *cmbSlideScaling;
    QComboBox *cmbSlideQuality;
    QButtonGroup *grpLayout;
    QGroupBox *grpDelay;
    QSlider *tbDelay;
    QLineEdit *txtDirectory;
    QPushButton *btnSlideFolder;
    QPushButton *btnCreateShortcut;
    // Favorite Directories
    QTableWidget *grdFavorites;
    QPushButton *btnFavAdd;
    QPushButton *btnFavEdit;
    QPushButton *btnFavDelete;
    QCheckBox *chkFavShowDirs;
    // Keywords
    QListWidget *lstKeywords;
    QPushButton *btnRenameKeyword;
    // Security
    QCheckBox *chkUsePassword;
    QLineEdit *txtPassword;
    // Key Mapping
    QRadioButton *rbSpaceBoss;
    QRadioButton *rbSpaceNext;
    QList<QTreeWidget *> lstKeys;
    // Show Files
    QList<QCheckBox *> chkShowFiles;   // BMP … PNG, then "Non-Image Files"

    // The password edit was left: verifies a changed password.
    void PasswordEditDone();

protected:
    void accept() override;
    void reject() override;
    void done(int result) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *BuildGeneral();
    QWidget *BuildBrowser();
    QWidget *BuildSlideShow();
    QWidget *BuildFavorites();
    QWidget *BuildKeywords();
    QWidget *BuildSecurity();
    QWidget *BuildKeyMapping();
    QWidget *BuildShowFiles();
    void StoreControls();
    void StoreSlideShowSet();
    void FillSlideShowSet();
    void FillFavoriteGrid();
    void LoadFavorites();
    void EnableDependents();
    void ShowDelayCaption();
    void ResetDefaults();
    void HelpClick();
    void SelectEditor();
    void SelectStartFolder();
    void SelectSlideFolder();
    void CreateShortcutClick();
    void AddFavorite();
    void EditFavorite();
    void DeleteFavorite();
    void PickColor(QPushButton *button);

    std::unique_ptr<TPreferences> m_working;
    QStringList m_favorites;
    QString m_currentFolder;
    bool m_keywordsChanged = false;
    bool m_filling = false;
    int m_set = 0;
    // The new program password typed and verified in this dialog.
    QString m_newPassword;
    bool m_passwordChanged = false;
};
