// The four-box selection panel shared by the Backup, Restore, Clone and
// Verify tabs: title, picture, four numbered captions and boxes and the
// final button, their layout at any window and font size, filling box 1
// with drives, emptying boxes, painting rows and the hints that explain
// each row and the drives left out of a box.
//
// A box holds plain text rows; the object behind a row is found again from
// the row's text in the inventory. A row's check mark is the choice and is
// only ever set by the panel (CheckFlags); the toolkit never toggles it.
#pragma once

#include <QList>
#include <QListWidget>
#include <QPoint>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class TLabelGTK;
class TWrenBox;

// The role of a box, which decides its rows, hints and painting.
enum TBoxType {
    bkBox1 = 0, bkBox2, bkBox3, bkBox4,
    reBox1, reBox2, reBox3, reBox4,
    clBox1, clBox1File, clBox2, clBox2File, clBox3, clBox4,
    veBox1, veBox2, veBox3
};

// Paints the rows of a box: the row height of the panel, the scroll extent
// the panel set, and (owner-drawn boxes) bold rows where an operating system
// was found and engraved rows while the main window is disabled. It never
// changes a check mark.
class TWrenRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TWrenRowDelegate(TWrenBox *box);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    // The style option of a row as painted (for finding its check mark).
    QStyleOptionViewItem rowOption(const QStyleOptionViewItem &base, const QModelIndex &index) const;

private:
    TWrenBox *box_;
};

// The list underneath both box kinds: one-row choice by the panel only, a
// fixed row height, a scroll extent set by the panel, pointer hints shown at
// once, and a click signal for mouse and keyboard alike.
class TWrenBox : public QListWidget {
    Q_OBJECT
public:
    explicit TWrenBox(QWidget *parent = nullptr);

    TBoxType BoxType = bkBox1;
    // Painted by the panel's row painter (bold / engraved rows).
    bool OwnerDrawn = false;
    // Which pointer handler of the panel explains the rows (0 drive rows,
    // 1 partition rows, 2 the destination list).
    int HintHandler = 0;

    int itemHeight() const { return itemHeight_; }
    void setItemHeight(int height);
    // Horizontal extent of the rows in pixels (FitScrollWidth).
    int scrollWidth() const { return scrollWidth_; }
    void setScrollWidth(int width);

    QString rowText(int row) const;
    // The row under a point of the viewport, or -1.
    int rowAt(const QPoint &viewportPos) const;

    // The hint last shown for this box (empty: none).
    QString hint() const { return hint_; }
    // Sets the hint and shows it at once at the global point (hides it when
    // empty).
    void showHint(const QString &text, const QPoint &globalPos);

signals:
    // A row was clicked or chosen with Space/Enter; currentRow() is the row.
    void rowClicked();
    // The pointer moved over the box (viewport coordinates).
    void pointerMoved(const QPoint &viewportPos, const QPoint &globalPos);
    // The pointer left the box.
    void pointerLeft();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    int itemHeight_ = 20;
    int scrollWidth_ = 0;
    QString hint_;
};

// A box with a check mark in front of every row (the check-list box).
class TWrenCheckBox : public TWrenBox {
    Q_OBJECT
public:
    explicit TWrenCheckBox(QWidget *parent = nullptr);

    // The state the panel decided for each row.
    QList<bool> CheckFlags;

    // Empties the box and its flags.
    void clearRows();
    // Appends a row with its mark; CheckFlags gets the same state.
    void addRow(const QString &text, bool checked);
    // The mark as shown (not the flag).
    bool isChecked(int row) const;
    // Sets the mark of one row (the flag is left alone).
    void setChecked(int row, bool checked);
    // Sets mark and flag of one row together.
    void setRow(int row, bool checked);
    // Puts every mark back to its CheckFlags entry.
    void restoreMarks();
    // The check mark's rectangle of a row, in viewport coordinates.
    QRect markRect(int row) const;

signals:
    // The pointer was released on a row's check mark (before rowClicked).
    void markClicked(int row);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // A mark changed by anything but the panel (such as an accessibility
    // action) is put back at once and taken as a click on the row.
    void guardMark(QListWidgetItem *item);
    bool settingMark_ = false;
};

// A plain list box (single choice, no marks): the restore panel's
// destination list.
class TWrenListBox : public TWrenBox {
    Q_OBJECT
public:
    explicit TWrenListBox(QWidget *parent = nullptr);
    void addRow(const QString &text);
};

class TBasePanel : public QWidget {
    Q_OBJECT
public:
    explicit TBasePanel(QWidget *owner = nullptr);
    ~TBasePanel() override;

    int ItemHeight = 20;
    QLabel *Image = nullptr;
    TLabelGTK *TitleLabel = nullptr;
    QComboBox *TypeCombo = nullptr;
    TLabelGTK *Box1Label = nullptr;
    TLabelGTK *Box2Label = nullptr;
    TLabelGTK *Box3Label = nullptr;
    TLabelGTK *Box4Label = nullptr;
    TLabelGTK *ExtraLabel = nullptr;
    TWrenCheckBox *Box1 = nullptr;
    TWrenCheckBox *Box2 = nullptr;
    TWrenCheckBox *Box3 = nullptr;
    TWrenCheckBox *Box4 = nullptr;
    TWrenListBox *DestList = nullptr;
    QPushButton *NextBtn = nullptr;

    // Fills box 1 with the drives eligible for its type. With exactly one
    // drive in the system it shows the fatal message (once per run), closes
    // the main window and returns false: the program is ending.
    bool PopulateBox1();
    // Empties and disables box n (2..4), unchecks box 1 (n = 1) or empties
    // the destination list (n = 40).
    void ClearBox(int n);
    void ResizeBoxes();
    void ApplyFontSize();
    // The page height the panel needs at its font size: every box three
    // rows high and all that stands below them in view.
    int neededHeight() const;
    void FitScrollWidth(TWrenCheckBox *box);
    void FitListScrollWidth(TWrenListBox *list);
    void FitAllScrollWidths();

    // Pointer handlers of the boxes (pos in the box's viewport).
    void DriveHint(TWrenBox *box, const QPoint &pos, const QPoint &globalPos);
    void PartHint(TWrenBox *box, const QPoint &pos, const QPoint &globalPos);
    void LBoxHint(TWrenBox *box, const QPoint &pos, const QPoint &globalPos);
    void ClearHover(TWrenBox *box);

    // The "Drives excluded" hint of a drive box by its type.
    static QString excludedDrivesHint(TBoxType type);
    // Whether row text of a box of that type is painted bold.
    static bool rowIsBold(TBoxType type, const QString &text);

    // Tells a box which hint handler it uses (drive, partition or list).
    enum HintKind { hkDrive, hkPart, hkList };
    void setHintKind(TWrenBox *box, HintKind kind);
    // Sets a caption and the accessible name of its box together.
    void setCaption(TLabelGTK *label, const QString &text);
    // Places every control by the anchors of the panel (also run by
    // ResizeBoxes and ApplyFontSize).
    void placeControls();

    // For tests: lets the one-drive message be shown again.
    static void resetOneDriveMessage();

protected:
    // The click rule of a single-choice box: row r flips its flag, every
    // other row is unchecked. Returns r's new state.
    static bool singleChoice(TWrenCheckBox *box, int r);
    // A refused row: unchecked, flag cleared.
    static void refuseRow(TWrenCheckBox *box, int r);
    // Where the final button stands: below box 4 (default), the destination
    // list, box 3, or (clone panel) below box 1 by the clone rule.
    enum ButtonAnchor { baBox4, baDestList, baBox3, baClone };
    ButtonAnchor NextAnchor = baBox4;
    // The picture's place: left spacing (before the first resize) and top.
    int ImageLeft = 602;
    int ImageTop = 10;
    // The button's left spacing (794 - width - 15 until the first resize).
    int nextLeft_ = 794 - 15;
    // Box 4's caption centred on box 3 (verify panel).
    bool Box4LabelBesideBox3 = false;
    // While ResizeBoxes runs for a caption that wrapped anew.
    bool sizing_ = false;
    // Called at the end of ResizeBoxes (the restore family refreshes its
    // box 3 caption there).
    virtual void afterResize() {}
    // Called at the end of placeControls: a panel places its own controls
    // that stand by the boxes (the restore family's grow box).
    virtual void placeOwnControls() {}
    // Called at the end of ApplyFontSize for the panels' own controls.
    virtual void afterFontSize() {}
    // The room the panel needs below its lower row of boxes: the final
    // button, and what a panel puts there besides.
    virtual int belowBoxes() const;
    // Wires a new box to the panel (hints, leave, row painting).
    void attachBox(TWrenBox *box, HintKind kind, bool ownerDrawn);

    void resizeEvent(QResizeEvent *event) override;

    QString caption(TLabelGTK *label) const;

private:
    // The page height that is not boxes: title, captions, gaps and what
    // stands below the boxes.
    int fixedHeight() const;
    TWrenBox *boxOfLabel(TLabelGTK *label) const;
    // A box's caption as wide as its text, or wrapped onto more lines
    // within the box's width when the text is wider than the box.
    void fitBoxCaption(TLabelGTK *label);
    void connectHints(TWrenBox *box);
    QList<TWrenBox *> boxes() const;
};

// The main window's font (the panels measure rows and buttons with it).
QFont mainWindowFont();
