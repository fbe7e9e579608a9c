// The confirmation window shown before a backup, a restore, a drive-to-drive
// clone or a clone from a backup file: where the data comes from, an arrow
// and where it goes, each with a picture, a caption and a value, and on the
// source side the partitions with marks for what will be copied. Only Ok
// lets the operation start.
#pragma once

#include "types.h"

#include <QDialog>
#include <QFrame>
#include <QListWidget>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;
class QResizeEvent;
class TDrive;
class TLabelGTK;
class TRestore;

// The partition list of the source side. Read-only: a click on a mark puts
// it back at once, and leaving the list with the mouse unselects every row.
class TConfChecks : public QListWidget {
    Q_OBJECT
public:
    explicit TConfChecks(QWidget *parent = nullptr);
    void addRow(const QString &text, bool marked);
    bool isMarked(int row) const;
    QString rowText(int row) const;
    // The widest row in the list's font + 40: how far the list scrolls.
    int fitScrollWidth();
    int scrollWidth() const { return scrollWidth_; }

protected:
    void leaveEvent(QEvent *event) override;

private:
    void restoreMark(QListWidgetItem *item);
    QList<bool> marks_;
    int scrollWidth_ = 0;
};

// A half of the window: picture, caption and value.
class TConfHalf : public QFrame {
    Q_OBJECT
public:
    TConfHalf(QWidget *parent, int width, int height);
    QLabel *PictureImg = nullptr;
    TLabelGTK *CaptionLbl = nullptr;
    TLabelGTK *ValueLbl = nullptr;
    // The bare name of the picture shown ("partition64.png"), empty for none.
    QString PictureName;
    void setPicture(const QString &fileName);
    // Picture centred vertically, 10 from the left.
    void placePicture();
    // Sets a caption label's text (a colon appended) and moves its value
    // label right beside it.
    static void setCaption(TLabelGTK *caption, TLabelGTK *value, const QString &text);
    static void placeValue(TLabelGTK *caption, TLabelGTK *value);
};

// The source side: caption, value and the partition marks.
class TDetail : public TConfHalf {
    Q_OBJECT
public:
    explicit TDetail(QWidget *parent = nullptr);
    TConfChecks *PartChecks = nullptr;
    // The list's height and width follow the panel's size.
    void layoutChecks();

protected:
    void resizeEvent(QResizeEvent *event) override;
};

// The destination side: two captions with their values.
class TInfo : public TConfHalf {
    Q_OBJECT
public:
    explicit TInfo(QWidget *parent = nullptr);
    TLabelGTK *Caption2Lbl = nullptr;
    TLabelGTK *Value2Lbl = nullptr;
    // A note under the target (clone drive to drive only), hidden otherwise.
    TLabelGTK *Caption3Lbl = nullptr;
    void placeNote();

protected:
    void resizeEvent(QResizeEvent *event) override;
};

class TConfForm : public QDialog {
    Q_OBJECT
public:
    explicit TConfForm(QWidget *owner = nullptr);

    TWrenType Kind = acBackup;
    int ButtonWidth = 0;
    int ButtonHeight = 0;
    QString FileName;
    TDetail *Detail = nullptr;
    TInfo *InfoPanel = nullptr;
    QLabel *ArrowImage = nullptr;
    QPushButton *OkBtn = nullptr;
    QPushButton *CancelBtn = nullptr;

    // The fill operations. False after an internal error (a missing role or
    // backup drive): the window must then not be shown.
    bool ConfirmBackup(const QString &fileName);
    bool ConfirmRestore(const QString &fileName);
    bool ConfirmClone();
    bool ConfirmCloneFile(const QString &fileName);

    void OKBtnClick();
    void CancelBtnClick();
    // The window manager's close box and Escape count as Cancel.
    void reject() override;

    // The label that shows the fitted file name and the caption in front of
    // it (nullptr for a clone drive to drive).
    TLabelGTK *fileLabel() const { return fileLabel_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void stack(QWidget *first, QWidget *last, int arrowLeft);
    void showFileName(TLabelGTK *caption, TLabelGTK *value);
    void fitFileName();
    void relayout();
    // Widens the window to its widest caption or value (at most the screen).
    void fitWidthToCaptions();
    // The clone kinds' destination: the warning and the target drive.
    bool fillCloneTarget(const QString &method);
    // A note under the target, the window grown by its lines.
    void showNote(const QString &text);
    // The set's rows under the target's names, marked as the panel's box 3.
    void addSetRows(const TDrive &target, const TRestore *panel);

    QWidget *first_ = nullptr;
    QWidget *last_ = nullptr;
    TLabelGTK *fileCaption_ = nullptr;
    TLabelGTK *fileLabel_ = nullptr;
};

// Shows the confirmation of an operation modally (through the dialog seam)
// and frees it; true when the user answered Ok. fileName: the description
// file (empty for a clone drive to drive). Verify asks nothing: true.
bool ConfirmOperation(TWrenType kind, const QString &fileName);

// Where the restore and clone-from-file confirmations read the marks of
// their panel's third box (row 0: the partition table): RestorePanel's or
// ClonePanel's Box3Checked unless a test installed another source. Returns the previous source.
using TRowMarks = std::function<bool(int row)>;
TRowMarks setRestoreMarks(TRowMarks marks);
