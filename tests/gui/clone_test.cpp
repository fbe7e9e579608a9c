// The Clone tab in both kinds: drive to drive (source, target and the size
// check) and backup file to drive (the set's drive and partition, its
// contents, which take no choices, and the target with the set's size
// check); targets are never the source, the drive holding the set or the
// boot drive; the confirmation shows what the run writes.
#include "panel_fixture.h"
#include "set_fixture.h"

#include "confform.h"
#include "fittarget.h"
#include "progressform.h"
#include "run.h"
#include "il8nstrings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>

using namespace il8nstrings;
using namespace panelfixture;
using namespace setfixture;

namespace {

class ClonePanelTest : public SetPanelTest<TClone> {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(showPanel(ClonePanel, TMainFm::pgClone));
    }
    // The source's partitions replaced by one ending at sector end.
    static void oneEnding(TDrive *d, const QString &table, int sectorSize, int64_t end)
    {
        d->TableType = table;
        d->SectorSize = sectorSize;
        d->Parts.Clear();
        TPart *part = addPart(*d, "1", "ext4", 0, 0);
        part->Start = 256;
        part->SizeBlocks = sectorsToKiB(end - 256, sectorSize);
    }
    QString fileMode()
    {
        p->TypeCombo->setCurrentIndex(1);
        const QString file = dir.path() + "/set.backup";
        writeText(file, description({}));
        writeText(sfdiskFileName(file), gptDump("sdb", false));
        return file;
    }
};

} // namespace

TEST_F(ClonePanelTest, DriveToDriveTargetsAndTheSizeCheck)
{
    EXPECT_EQ(rowNames(p->Box1), QStringList({"sdb", "nvme0n1", "sde", "sdf"}));
    EXPECT_TRUE(p->Box3->isHidden());
    EXPECT_TRUE(p->Box4->isHidden());
    struct Case {
        const char *what;
        const char *table;
        int sectorSize;
        int64_t end;      // sector after the last partition
        int64_t target;   // target size, KiB
        int64_t needed;   // KiB
    };
    const QList<Case> cases{
        {"gpt fits exactly", "gpt", 512, 999966, 500000, 500000},
        {"gpt one KiB short", "gpt", 512, 999966, 499999, 500000},
        {"msdos adds nothing", "msdos", 512, 1000000, 500000, 500000},
        {"msdos one KiB short", "msdos", 512, 1000000, 499999, 500000},
        {"4096-byte sectors", "gpt", 4096, 124966, 500000, 500000},
        {"4096-byte sectors short", "gpt", 4096, 124966, 499996, 500000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        oneEnding(drive("sdb"), c.table, c.sectorSize, c.end);
        ASSERT_EQ(TClone::NeededSize(*drive("sdb")), c.needed);
        drive("sde")->SizeBlocks = c.target;
        dialogs.messages.clear();
        if (p->Box1->CheckFlags.value(0)) choose(p->Box1, "sdb"); // off
        choose(p->Box1, "sdb");
        // Never the source, never the boot drive; blank drives may.
        ASSERT_EQ(rowNames(p->Box2), QStringList({"sdc", "sdd", "nvme0n1", "sde", "sdf"}));
        choose(p->Box2, "sde");
        if (c.target >= c.needed) {
            EXPECT_EQ(target(), "sde");
            EXPECT_TRUE(p->NextBtn->isEnabled());
            EXPECT_TRUE(dialogs.messages.isEmpty());
        } else {
            EXPECT_EQ(target(), "");
            EXPECT_FALSE(p->NextBtn->isEnabled());
            EXPECT_EQ(marks(p->Box2), "00000");
            ASSERT_EQ(dialogs.messages.size(), 1);
            EXPECT_EQ(dialogs.messages[0].caption, rnoclonetitlestr);
            EXPECT_EQ(dialogs.messages[0].type, mtError);
            EXPECT_EQ(dialogs.messages[0].lines,
                      QStringList({"sdb will not clone to sde", "Last partition ends at " + sizeTextMB(c.needed) + " on sdb",
                                   "Target drive size " + sizeTextMB(c.target),
                                   "Shrink the partitions on sdb with gparted and try again."}));
        }
    }
    // A target that fits, then one too small: no target is left.
    drive("sde")->SizeBlocks = 500000;
    drive("sdf")->SizeBlocks = 10;
    choose(p->Box2, "sde");
    ASSERT_EQ(target(), "sde");
    choose(p->Box2, "sdf");
    EXPECT_EQ(target(), "");
    EXPECT_EQ(marks(p->Box2), "00000");
    EXPECT_FALSE(p->NextBtn->isEnabled());
}

TEST_F(ClonePanelTest, DriveToDriveConfirmationSaysTheIdentifiersAreShared)
{
    choose(p->Box1, "sdb");
    choose(p->Box2, "sde");
    ASSERT_TRUE(p->NextBtn->isEnabled());
    QString note, title;
    dialogs.modalHandler = [&](QDialog *d) {
        if (auto *c = qobject_cast<TConfForm *>(d)) {
            title = c->windowTitle();
            note = c->InfoPanel->Caption3Lbl->isHidden() ? QString() : c->InfoPanel->Caption3Lbl->text();
        }
        return int(mrCancel);
    };
    p->NextBtn->click();
    EXPECT_EQ(dialogs.modalCount, 1);
    EXPECT_EQ(title, rconfirmclonestr);
    EXPECT_EQ(note, rsameidsstr);
}

TEST_F(ClonePanelTest, FileModeContentsTakeNoChoices)
{
    const QString file = fileMode();
    EXPECT_EQ(rowNames(p->Box1), QStringList({"sda", "sdb", "sdc", "nvme0n1", "sde", "sdf", "Network"}));
    EXPECT_FALSE(p->Box3->isHidden());
    choose(p->Box1, "sde");
    EXPECT_EQ(rowNames(p->Box2), QStringList({"sde1", "sde2", "sde4"}));
    dialogs.openPaths << file;
    choose(p->Box2, "sde1");
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text().toStdString();
    EXPECT_EQ(p->Box3->rowText(0), rparttablestr);
    EXPECT_EQ(rowNames(p->Box3).mid(1), QStringList({"sdb1", "sdb2", "sdb3", "sdb4"}));
    EXPECT_EQ(marks(p->Box3), "11101");
    EXPECT_FALSE(p->BackupDateValue->isHidden());
    // Targets: never the drive holding the set, never the boot drive.
    EXPECT_EQ(rowNames(p->Box4), QStringList({"sdb", "sdc", "sdd", "nvme0n1", "sdf"}));
    EXPECT_TRUE(p->Box4->isEnabled());
    EXPECT_EQ(target(), "");

    for (int row : {3, 1, 0, 2}) {
        SCOPED_TRACE(row);
        dialogs.messages.clear();
        clickRow(p->Box3, row);
        clickMark(p->Box3, row);
        EXPECT_EQ(marks(p->Box3), "11101");
        if (row == 3) {
            ASSERT_EQ(dialogs.messages.size(), 2);
            EXPECT_EQ(dialogs.messages[0].caption, rclonemsgtitle);
            EXPECT_EQ(dialogs.messages[0].lines, QStringList{rclonemsgstr});
            EXPECT_EQ(dialogs.messages[0].type, mtWarning);
        } else {
            EXPECT_TRUE(dialogs.messages.isEmpty());
        }
    }
}

TEST_F(ClonePanelTest, FileModeTargetSizeCheckAndConfirmation)
{
    dialogs.openPaths << fileMode();
    choose(p->Box1, "sde");
    choose(p->Box2, "sde1");
    // The set's last partition ends at sector 1058015232, plus the gpt
    // backup table.
    const int64_t needed = 529007633;
    ASSERT_EQ(TClone::NeededSize(*BackupDrive), needed);

    choose(p->Box4, "sdb");
    EXPECT_EQ(target(), "sdb");
    EXPECT_TRUE(p->NextBtn->isEnabled());
    // 500 GiB: too small for the layout as saved, not for the data; the
    // fitted layout turned down leaves the drive unchosen.
    dialogs.answers << mrNo;
    choose(p->Box4, "nvme0n1");
    EXPECT_EQ(target(), "");
    EXPECT_EQ(marks(p->Box4), "00000");
    EXPECT_FALSE(p->NextBtn->isEnabled());
    EXPECT_FALSE(FitToTarget);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].caption, rfitofferstr);
    // 150 GiB: the ext4 partition the set holds no image of keeps its
    // 200 GiB, so not even the data fits: refused with the plan's numbers.
    dialogs.messages.clear();
    drive("nvme0n1")->SizeBlocks = 150 * GiB;
    choose(p->Box4, "nvme0n1");
    EXPECT_EQ(target(), "");
    EXPECT_FALSE(p->NextBtn->isEnabled());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].caption, rnoclonetitlestr);
    const QStringList lines = dialogs.messages[0].lines;
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.mid(0, 3),
              QStringList({"The backup will not clone to nvme0n1", "Last partition in the backup ends at " + sizeTextMB(needed),
                           "Target drive size " + sizeTextMB(150 * GiB)}));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("The data of the set does not fit on /dev/nvme0n1: its partitions need a drive of at least ")))
        << lines[3].toStdString();
    EXPECT_TRUE(lines[3].contains(QStringLiteral("/dev/nvme0n1 has 153600 MiB"))) << lines[3].toStdString();

    // A large enough drive of another name: the confirmation names the rows
    // after it and marks what the run writes.
    drive("nvme0n1")->SizeBlocks = needed;
    choose(p->Box4, "nvme0n1");
    ASSERT_EQ(target(), "nvme0n1");
    QStringList names;
    QList<bool> marked;
    dialogs.modalHandler = [&](QDialog *d) {
        if (auto *c = qobject_cast<TConfForm *>(d))
            for (int i = 0; i < c->Detail->PartChecks->count(); ++i) {
                names << c->Detail->PartChecks->rowText(i).section(u' ', 0, 0);
                marked << c->Detail->PartChecks->isMarked(i);
            }
        return int(mrCancel);
    };
    p->NextBtn->click();
    EXPECT_EQ(names, QStringList({"Partition", "nvme0n1p1", "nvme0n1p2", "nvme0n1p3", "nvme0n1p4"}));
    EXPECT_EQ(marked, QList<bool>({true, true, true, false, true}));
    EXPECT_EQ(p->Box3Marks(), marked);
}

TEST_F(ClonePanelTest, FileModeOffersTheFittedLayoutAndTheGrowAndTheConfirmationNamesIt)
{
    dialogs.openPaths << fileMode();
    choose(p->Box1, "sde");
    choose(p->Box2, "sde1");
    // As saved onto a drive of its size: nothing to fit, nothing to grow
    // into; a larger drive may have its partitions grown (off by default).
    EXPECT_FALSE(p->GrowBox->isHidden());
    drive("sdb")->SizeBlocks = TClone::NeededSize(*BackupDrive);
    choose(p->Box4, "sdb");
    ASSERT_EQ(target(), "sdb");
    EXPECT_FALSE(p->GrowBox->isEnabled());
    drive("sdf")->SizeBlocks = 2000 * GiB;
    choose(p->Box4, "sdf");
    ASSERT_EQ(target(), "sdf");
    EXPECT_TRUE(p->GrowBox->isEnabled());
    EXPECT_FALSE(p->GrowBox->isChecked());
    EXPECT_FALSE(GrowToFill);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    p->GrowBox->setChecked(true);
    EXPECT_TRUE(GrowToFill);
    EXPECT_TRUE(runInputFor(acCloneF, QString(), {}).growToFill);
    EXPECT_FALSE(runInputFor(acVerify, QString(), {}).growToFill); // a verify writes nothing
    // Another target clears it.
    choose(p->Box4, "sdb");
    EXPECT_EQ(target(), "sdb");
    EXPECT_FALSE(GrowToFill);
    EXPECT_FALSE(p->GrowBox->isChecked());

    // 500 GiB: the plan is shown, each partition old and new, and taken.
    dialogs.answers << mrYes;
    choose(p->Box4, "nvme0n1");
    ASSERT_EQ(target(), "nvme0n1");
    EXPECT_TRUE(p->NextBtn->isEnabled());
    EXPECT_TRUE(FitToTarget);
    EXPECT_TRUE(runInputFor(acCloneF, QString(), {}).fitTable);
    ASSERT_EQ(dialogs.messages.size(), 1);
    const QStringList lines = dialogs.messages[0].lines;
    EXPECT_EQ(lines.value(1), rfitlayoutstr);
    EXPECT_EQ(lines.value(2), QStringLiteral("nvme0n1p1: 512 MiB (as it is)"));
    EXPECT_TRUE(lines.value(3).startsWith(QStringLiteral("nvme0n1p2: 307200 MiB → "))) << lines.value(3).toStdString();
    EXPECT_EQ(lines.value(4), QStringLiteral("nvme0n1p3: 204800 MiB (as it is)")); // no image: kept
    EXPECT_TRUE(lines.value(5).startsWith(QStringLiteral("nvme0n1p4: 4096 MiB → "))) << lines.value(5).toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("Fit the partitions to nvme0n1?"));

    QString note;
    dialogs.modalHandler = [&](QDialog *d) {
        if (auto *c = qobject_cast<TConfForm *>(d)) note = c->InfoPanel->Caption3Lbl->text();
        return int(mrCancel);
    };
    p->NextBtn->click();
    EXPECT_TRUE(note.startsWith(rfitlayoutstr + " nvme0n1p1: 512 MiB (as it is); nvme0n1p2: 307200 MiB → "))
        << note.toStdString();
    EXPECT_EQ(note.mid(rfitlayoutstr.size() + 1).split(QStringLiteral("; ")), lines.mid(2, 4));
}

TEST_F(ClonePanelTest, SwitchingTheKindResetsEveryPanel)
{
    // The backup tab is not shown: its box 1 handler is run directly.
    BackPanel->Box1->setCurrentRow(int(rowNames(BackPanel->Box1).indexOf("sdb")));
    BackPanel->Box1CK();
    ASSERT_GT(BackPanel->Box2->count(), 0);
    choose(p->Box1, "sdb");
    p->TypeCombo->setCurrentIndex(1);
    EXPECT_EQ(BackPanel->Box2->count(), 0);
    EXPECT_EQ(p->Box2->count(), 0);
    EXPECT_EQ(DriveList->IndexOfAction(acSource), -1);
    EXPECT_EQ(rowNames(p->Box1), QStringList({"sda", "sdb", "sdc", "nvme0n1", "sde", "sdf", "Network"}));
    p->TypeCombo->setCurrentIndex(0);
    EXPECT_EQ(rowNames(p->Box1), QStringList({"sdb", "nvme0n1", "sde", "sdf"}));
    EXPECT_TRUE(p->Box3->isHidden());
}

namespace {

// Drive to drive from sdb with its partitions where its table has them
// (sfdisk's dump of it), onto sde; nvme0n1p1 (90 GiB free) and the exfat
// stick are mounted, as are a partition of the target and of the source.
class DriveFitTest : public ClonePanelTest {
protected:
    void SetUp() override
    {
        ClonePanelTest::SetUp();
        const int64_t starts[] = {2048, 1050624, 630196224, 1049626624};
        for (int i = 0; i < 4; ++i) drive("sdb")->Parts[i]->Start = starts[i];
        drive("sdb")->Parts[2]->MountPoint = "/mnt/data";
        drive("nvme0n1")->Parts[0]->MountPoint = "/mnt/fast";
        drive("sdc")->Parts[0]->MountPoint = "/media/stick";
        drive("sde")->Parts[0]->MountPoint = "/mnt/backup";
        runner.on("pkexec sfdisk --dump /dev/sdb", gptDump("sdb", true).toUtf8());
    }
    // Box 1 sdb, box 2 sde of size KiB.
    void cloneOnto(int64_t size)
    {
        drive("sde")->SizeBlocks = size;
        if (p->Box1->CheckFlags.value(rowNames(p->Box1).indexOf("sdb"))) choose(p->Box1, "sdb"); // off
        choose(p->Box1, "sdb");
        choose(p->Box2, "sde");
    }
};

} // namespace

TEST_F(DriveFitTest, SmallerTargetOffersTheFitWithItsScratchFolderOnAThirdDrive)
{
    struct Case {
        const char *what;
        int64_t fastUsed;   // on nvme0n1p1 (100 GiB), KiB
        int answer;         // to the offer, if one is asked
        QString caption;    // of the one message
        bool chosen;
    };
    // ntfs holds the most data (40 GiB): its scratch file needs 45056 MiB.
    const QList<Case> cases{
        {"room on nvme0n1p1, taken", 10 * GiB, mrYes, rfitofferstr, true},
        {"room on nvme0n1p1, turned down", 10 * GiB, mrNo, rfitofferstr, false},
        {"no third drive with room", 60 * GiB, mrNone, rnoclonetitlestr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        drive("nvme0n1")->Parts[0]->UsedBlocks = c.fastUsed;
        dialogs.messages.clear();
        if (c.answer != mrNone) dialogs.answers << c.answer;
        cloneOnto(500 * GiB);
        EXPECT_EQ(target(), c.chosen ? "sde" : "");
        EXPECT_EQ(p->NextBtn->isEnabled(), c.chosen);
        EXPECT_EQ(FitToTarget, c.chosen);
        EXPECT_EQ(p->ScratchBtn->isEnabled(), c.chosen);
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].caption, c.caption);
        const QStringList lines = dialogs.messages[0].lines;
        if (c.caption == rnoclonetitlestr) {
            // Refused before any question, naming what is needed.
            EXPECT_EQ(lines, QStringList{"The scratch file of sdb2 needs 45056 MiB free in a folder on a drive that is "
                                         "neither sdb nor sde, and no mounted partition of another drive has that much "
                                         "room. Mount one that has and choose the target again."});
            EXPECT_EQ(ScratchFolder, "");
            continue;
        }
        ASSERT_EQ(lines.size(), 8);
        EXPECT_EQ(lines[0], "The partitions of sdb do not fit on sde as they are, but their data does. "
                            "The partitions can be fitted to the target:");
        EXPECT_EQ(lines[2], "sde1: 512 MiB (as it is)");
        EXPECT_TRUE(lines[3].startsWith("sde2: 307200 MiB → ")) << lines[3].toStdString();
        EXPECT_EQ(lines[6], "Scratch files in /mnt/fast.");
        EXPECT_EQ(lines[7], "Fit the partitions to sde?");
        if (!c.chosen) continue;
        const TRunInput in = runInputFor(acClone, QString());
        EXPECT_TRUE(in.fitTable);
        EXPECT_FALSE(in.growToFill);
        EXPECT_EQ(in.scratchFolder, "/mnt/fast");
    }
}

TEST_F(DriveFitTest, ScratchFolderChosenInTheDialogMustBeOnAThirdDriveWithRoom)
{
    dialogs.answers << mrYes;
    cloneOnto(500 * GiB);
    ASSERT_EQ(ScratchFolder, "/mnt/fast");
    struct Case {
        const char *what;
        QString chosen;     // in the folder dialog ("" cancelled)
        QString kept;       // the scratch folder after it
        QString refusal;    // the one message's line, "" none
    };
    const QList<Case> cases{
        {"cancelled", "", "/mnt/fast", ""},
        {"on the target", "/mnt/backup/tmp", "/mnt/fast",
         "The scratch file of sdb2 needs a folder on a drive that is neither the source nor the target; /mnt/backup/tmp is not one."},
        {"on the source", "/mnt/data", "/mnt/fast",
         "The scratch file of sdb2 needs a folder on a drive that is neither the source nor the target; /mnt/data is not one."},
        {"on no mounted partition", "/srv/elsewhere", "/mnt/fast",
         "The scratch file of sdb2 needs a folder on a drive that is neither the source nor the target; /srv/elsewhere is not one."},
        {"exfat: no sparse files, the partition's whole size", "/media/stick/work", "/mnt/fast",
         "There is not enough room for the scratch file of sdb2 in /media/stick/work: it needs 307200 MiB, the folder's drive has 14336 MiB free."},
        {"a folder of the third drive", "/mnt/fast/scratch", "/mnt/fast/scratch", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.messages.clear();
        dialogs.folderPaths << c.chosen;
        const QString before = ScratchFolder;
        p->ScratchBtn->click();
        // Opened where the scratch files go now.
        EXPECT_EQ(dialogs.fileDialogFolders.value(dialogs.fileDialogFolders.size() - 1), before);
        EXPECT_EQ(ScratchFolder, c.kept);
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text().toStdString();
        } else {
            ASSERT_EQ(dialogs.messages.size(), 1);
            EXPECT_EQ(dialogs.messages[0].lines, QStringList{c.refusal});
        }
    }
    EXPECT_EQ(runInputFor(acClone, QString()).scratchFolder, "/mnt/fast/scratch");

    // The confirmation names the new layout and the scratch folder.
    QString note;
    dialogs.modalHandler = [&](QDialog *d) {
        if (auto *c = qobject_cast<TConfForm *>(d)) note = c->InfoPanel->Caption3Lbl->text();
        return int(mrCancel);
    };
    p->NextBtn->click();
    EXPECT_TRUE(note.startsWith(rsameidsstr + " " + rfitlayoutstr + " sde1: 512 MiB (as it is); sde2: 307200 MiB → "))
        << note.toStdString();
    EXPECT_TRUE(note.endsWith("Scratch files in /mnt/fast/scratch.")) << note.toStdString();

    // Another target: the fit and its folder are dropped.
    cloneOnto(1000 * GiB);
    EXPECT_EQ(target(), "sde");
    EXPECT_FALSE(FitToTarget);
    EXPECT_EQ(ScratchFolder, "");
    EXPECT_FALSE(p->ScratchBtn->isEnabled());
}

TEST_F(DriveFitTest, LargerTargetOffersTheGrowOffByDefault)
{
    // Up to the end of the source's last partition: nothing to grow into.
    cloneOnto(TClone::NeededSize(*drive("sdb")));
    ASSERT_EQ(target(), "sde");
    EXPECT_FALSE(p->GrowBox->isHidden());
    EXPECT_FALSE(p->GrowBox->isEnabled());
    cloneOnto(2000 * GiB);
    ASSERT_EQ(target(), "sde");
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text().toStdString();
    EXPECT_TRUE(p->GrowBox->isEnabled());
    EXPECT_FALSE(p->GrowBox->isChecked());
    EXPECT_FALSE(runInputFor(acClone, QString()).fitTable);
    p->GrowBox->setChecked(true);
    const TRunInput in = runInputFor(acClone, QString());
    EXPECT_TRUE(in.fitTable);
    EXPECT_TRUE(in.growToFill);
    EXPECT_EQ(in.scratchFolder, ""); // nothing shrinks
    EXPECT_FALSE(p->ScratchBtn->isEnabled());
    // A new target clears it.
    cloneOnto(2000 * GiB);
    EXPECT_FALSE(p->GrowBox->isChecked());
    EXPECT_FALSE(GrowToFill);
}
