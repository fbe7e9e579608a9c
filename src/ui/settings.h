// The Settings tab: backup file options (compress, split), whether single
// partitions may be picked, the interface font size that the whole main
// window follows, and the debug log switch. Nothing is kept between runs.
#pragma once

#include "types.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class TLabelGTK;

class TSettings : public QWidget {
    Q_OBJECT
public:
    explicit TSettings(QWidget *owner = nullptr);
    ~TSettings() override;

    bool PartSelect = false;
    QLabel *Image = nullptr;
    TLabelGTK *TitleLabel = nullptr;
    TLabelGTK *BackupLabel = nullptr;
    QFrame *BackupGroup = nullptr;
    QCheckBox *CompressBox = nullptr;
    QCheckBox *SplitBox = nullptr;
    // gzip (pigz) or zstd for compressed backups.
    QComboBox *CompressorCombo = nullptr;
    QCheckBox *VerifyAfterBox = nullptr;
    QFrame *UserGroup = nullptr;
    TLabelGTK *UserLabel = nullptr;
    QCheckBox *PartSelectBox = nullptr;
    QComboBox *FontCombo = nullptr;
    TLabelGTK *FontLabel = nullptr;
    QFrame *TroubleGroup = nullptr;
    TLabelGTK *TroubleLabel = nullptr;
    QCheckBox *DebugBox = nullptr;
    TLabelGTK *DebugPathLabel = nullptr;
    // The About panel's title follows the font size too (set by whoever
    // builds the About panel).
    QPointer<TLabelGTK> AboutTitleLabel;

    // The backup file options live in the program-wide BackSet (drives.h),
    // which the free-space check and the FAT32 rule read.
    TBackSet backSet() const;
    // Whether "Split backup files" is ticked.
    bool SplitTicked() const;
    // The font size chosen (10..18).
    int fontSize() const;

    void ResizeSettings();
    void CompressBoxCK();
    void SplitBoxCK();
    void CompressorComboChange();
    void VerifyAfterBoxCK();
    void PartSelectBoxCK();
    void FontComboChange();
    void DebugBoxCK();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeGroups();
    int groupHeight_ = 0;
    int groupWidth_ = 670;
};

extern TSettings *SettingsPanel;
