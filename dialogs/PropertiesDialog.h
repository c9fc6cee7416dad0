#pragma once

#include "filesys/FSItem.h"
#include "filesys/QvMetaIntf.h"

#include <QDialog>
#include <QIcon>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TKeywordCheckList;

// A box that draws a metadata record's thumbnail fitted and centred in it,
// only while its page is the one shown.
class TThumbnailBox : public QWidget {
    Q_OBJECT
public:
    explicit TThumbnailBox(QWidget *parent = nullptr);
    void SetMeta(TIntf<IQvMeta> meta) { m_meta = std::move(meta); update(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TIntf<IQvMeta> m_meta;
};

// The item properties window: "General" (names, type, location, size, times,
// attributes), and for a picture with a record "Image" (dimensions, depth),
// "Description" and "Keywords", whose edits OK stores in the record.
class TfrmProperties : public QDialog {
    Q_OBJECT
public:
    explicit TfrmProperties(QWidget *parent = nullptr);
    ~TfrmProperties() override;

    // Fills every page from the item; the picture pages only when
    // `withImagePages` and the item has a record.
    void SetItem(IFSItem *item, const QIcon &icon, bool withImagePages);

    QString FullPath() const { return m_path; }
    bool ImagePagesShown() const;
    bool DescriptionChanged() const { return m_descriptionChanged; }
    bool KeywordsChanged() const { return m_keywordsChanged; }

    QTabWidget *pcProperties;
    QWidget *tsGeneral;
    QWidget *tsImage;
    QWidget *tsDescription;
    QWidget *tsKeywords;
    QLabel *lblName;
    QLabel *lblType;
    QLabel *lblLocation;
    QLabel *lblSize;
    QLabel *lblShortName;
    QLabel *lblCreated;
    QLabel *lblModified;
    QLabel *lblAccessed;
    QCheckBox *chkReadOnly;
    QCheckBox *chkDirectory;
    QLabel *lblName2;
    QLabel *lblDimensions;
    QLabel *lblBitDepth;
    TThumbnailBox *PaintBox2;
    TThumbnailBox *PaintBox4;
    QPlainTextEdit *memDescription;
    TKeywordCheckList *cklstKeywords;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    QPushButton *btnHelp;

    // Opens the window on the item modally; true when closed with OK.
    static bool Execute(IFSItem *item, const QIcon &icon, bool withImagePages, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private Q_SLOTS:
    void btnOKClick();
    void pcPropertiesChange(int index);

private:
    void FitPaths();
    void SetPathLabel(QLabel *label, const QString &text);

    TIntf<IFSItem> m_item;
    TIntf<IQvMeta> m_meta;
    bool m_thumbnailLocked = false;
    QString m_path;
    bool m_descriptionChanged = false;
    bool m_keywordsChanged = false;
};
