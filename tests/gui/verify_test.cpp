// The Verify tab: the set's drive and partition, the set's partitions in
// box 3 with the rules for what can be checked (and their messages), and
// the Verify button, which starts without a confirmation.
#include "panel_fixture.h"
#include "set_fixture.h"

#include "GTKlabel.h"
#include "confform.h"
#include "buttonkeys.h"
#include "il8nstrings.h"
#include "progressform.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

using namespace il8nstrings;
using namespace panelfixture;
using namespace setfixture;

namespace {

// An msdos set of sdb with every kind of row box 3 can hold.
struct Entry {
    // The fields stay plain C strings so that the table below can be a constant array.
    const char *number, *fs, *type;
    int used; // 0: no image (an extended or swap partition is still held)
};
// Number 4 is missing because logical partitions count from 5, inside the extended sdb3. Rows
// therefore differ from numbers: sdb5 is row 3 and sdb10 is row 8.
const Entry kEntries[] = {
    {"1", "ext4", "primary", 5000},     {"2", "ntfs", "primary", 5000},   {"3", "extended", "", 0},
    {"5", "f2fs", "logical", 5000},     {"6", "hfsplus", "logical", 5000}, {"7", "fat16", "logical", 5000},
    {"8", "swap", "", 0},               {"9", "xfs", "logical", 0},        {"10", "unknown", "logical", 5000},
};

// Writes the set's description and, beside it, the partition table dump under the name
// sfdiskFileName gives. No image file is written, so a test that needs one must add it. Returns
// the description's path, ready to be queued as the answer to the open dialog.
QString writeSet(const QString &folder)
{
    QString dump = "label: dos\nlabel-id: 0x1234abcd\ndevice: /dev/sdb\nunit: sectors\n\n";
    QString text = "24 Dec 2026, 10:00\nVersion:1\nPart table:YES\nCompression:NO\nSplit files:YES\n"
                   "Model:Data HDD\nSerial:SN-sdb\nSector size:512\nMount point:sdb\n";
    // Each size is 2097152 sectors of 512 bytes, or 1073741824 bytes, which is the 1,074MB written
    // in the text. The step of 2099200 leaves 2048 sectors between partitions: the first ends
    // before 2099200 and the second starts at 2101248.
    qint64 start = 2048;
    for (const Entry &e : kEntries) {
        const QString n = QString("sdb") + e.number;
        dump += "/dev/" + n + " : start=" + QString::number(start) + ", size=2097152, type=83\n";
        start += 2099200;
        // Made a QString so that the comparisons below look at the text; == on two C strings would
        // compare pointers.
        const QString fs = e.fs;
        // An extended partition has no further fields and swap carries its UUID, while the others
        // give filesystem, type, size and use.
        if (fs == "extended") text += "Partition:" + n + " : extended\n";
        else if (fs == "swap") text += "Partition:" + n + " : swap : 0a1b2c3d-1111-4222-8333-444455556666\n";
        else text += "Partition:" + n + " : " + fs + " : " + e.type + " : 1,074MB : 1% used\n";
        // sdb3, sdb8 and sdb9 all get 0 here, yet only sdb9 is later reported as not backed up.
        // The other two are refused for their kind.
        text += "Blocks:" + n + "," + QString::number(e.used) + "\n";
    }
    const QString file = folder + "/verify.backup";
    writeText(file, text + "End\n");
    writeText(sfdiskFileName(file), dump);
    return file;
}

class VerifyPanelTest : public SetPanelTest<TVerify> {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        // A fatal failure inside a called function only leaves that function, so the macro is
        // needed to stop SetUp as well.
        ASSERT_NO_FATAL_FAILURE(showPanel(VerifyPanel, TMainFm::pgVerify));
    }
};

} // namespace

TEST_F(VerifyPanelTest, SetContentsStartUncheckedBesideTheirCaption)
{
    const QString file = writeSet(dir.path());
    EXPECT_EQ(rowNames(p->Box1), QStringList({"sda", "sdb", "sdc", "nvme0n1", "sde", "sdf", "Network"}));
    choose(p->Box1, "sde");
    EXPECT_EQ(rowNames(p->Box2), QStringList({"sde1", "sde2", "sde4"}));
    EXPECT_TRUE(p->Box4Label->isHidden());
    // The path must be queued before sde1 is chosen, because that choice is what asks for the
    // file.
    dialogs.openPaths << file;
    choose(p->Box2, "sde1");
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text().toStdString();
    EXPECT_EQ(RestoreFile, file);
    // No table row: row i is partition i of the set.
    EXPECT_EQ(rowNames(p->Box3),
              QStringList({"sdb1", "sdb2", "sdb3", "sdb5", "sdb6", "sdb7", "sdb8", "sdb9", "sdb10"}));
    // One digit for each row, in row order, with 1 for a checked row.
    EXPECT_EQ(marks(p->Box3), "000000000");
    EXPECT_FALSE(p->Box4Label->isHidden());
    EXPECT_EQ(p->Box4Label->text(), rverifybox4str);
    EXPECT_FALSE(p->BackupDateValue->isHidden());
    EXPECT_FALSE(p->NextBtn->isEnabled());
    // Nothing is restored: no destination.
    EXPECT_EQ(DriveList->IndexOfAction(acTarget), -1);
    // The drive that holds the set is the source here, although the partitions listed are those of
    // sdb.
    EXPECT_EQ(drive("sde")->Action, acSource);

    // A click in box 2 empties box 3 and hides its caption again.
    choose(p->Box2, "sde1");
    EXPECT_EQ(p->Box3->count(), 0);
    EXPECT_TRUE(p->Box4Label->isHidden());
}

TEST_F(VerifyPanelTest, OnlyImagesThatCanBeCheckedAreTaken)
{
    dialogs.openPaths << writeSet(dir.path());
    choose(p->Box1, "sde");
    choose(p->Box2, "sde1");
    ASSERT_EQ(p->Box3->count(), 9);

    const QString tail = " " + rnoverifystr;
    // One click and the state expected after it. onMark chooses between clicking the check mark
    // and clicking the rest of the row, which must act alike.
    struct Step {
        const char *row;
        bool onMark;
        const char *marks;
        bool button;
        QString caption; // "" no message
        QStringList lines;
    };
    // The steps share one panel, so each starts from the marks the last one left and their order
    // matters. A refused row changes nothing: after sdb2 is checked, sdb3 to sdb6 leave 010000000,
    // and sdb7 then makes it 010001000. The button is enabled as long as at least one row is
    // checked, so it goes off again when sdb7 is cleared.
    const QList<Step> steps{
        {"sdb5", false, "000000000", false, runsupportedstr, {"sdb5 constains a f2fs filesystem.", rrawimagestr, rnoverifystr}},
        {"sdb1", false, "100000000", true, "", {}},
        {"sdb1", true, "000000000", false, "", {}},
        {"sdb2", true, "010000000", true, "", {}},
        {"sdb3", false, "010000000", true, rexttitle, {rextmsg + tail}},
        {"sdb5", true, "010000000", true, runsupportedstr, {"sdb5 constains a f2fs filesystem.", rrawimagestr, rnoverifystr}},
        {"sdb6", false, "010000000", true, runsupportedstr, {"sdb6 constains a hfsplus filesystem.", rrawimagestr, rnoverifystr}},
        {"sdb7", false, "010001000", true, "", {}}, // fat16 has a partclone program of its own
        {"sdb8", false, "010001000", true, rswapstr, {rswapmsgstr + tail}},
        {"sdb9", false, "010001000", true, rnobackupstr, {"sdb9 was not backed up when the backup was taken." + tail}},
        {"sdb10", false, "010001000", true, runsupportedstr, {"sdb10 constains a unknown filesystem.", rrawimagestr, rnoverifystr}},
        {"sdb2", false, "000001000", true, "", {}},
        {"sdb7", false, "000000000", false, "", {}},
        {"sdb9", true, "000000000", false, rnobackupstr, {"sdb9 was not backed up when the backup was taken." + tail}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(std::string(s.row) + (s.onMark ? " mark" : ""));
        // Cleared at each step so that expectOnlyMessage sees just what this click caused.
        dialogs.messages.clear();
        const int r = rowNames(p->Box3).indexOf(s.row);
        if (s.onMark)
            clickMark(p->Box3, r);
        else
            clickRow(p->Box3, r);
        EXPECT_EQ(marks(p->Box3), s.marks);
        EXPECT_EQ(p->NextBtn->isEnabled(), s.button);
        ASSERT_NO_FATAL_FAILURE(expectOnlyMessage(s.caption, s.lines, mtInformation));
    }
}

TEST_F(VerifyPanelTest, VerifyStartsWithoutAConfirmation)
{
    dialogs.openPaths << writeSet(dir.path());
    choose(p->Box1, "sde");
    choose(p->Box2, "sde1");
    clickRow(p->Box3, 0);
    clickRow(p->Box3, 3); // refused, stays unchecked
    ASSERT_TRUE(p->NextBtn->isEnabled());
    EXPECT_EQ(p->Box3Marks(), QList<bool>({true, false, false, false, false, false, false, false, false}));
    dialogs.messages.clear();
    int confirmations = 0;
    // Counts confirmations and answers each dialog with Cancel, so a confirmation that did appear
    // would be counted and turned down.
    dialogs.modalHandler = [&](QDialog *d) {
        if (qobject_cast<TConfForm *>(d)) ++confirmations;
        return int(mrCancel);
    };
    // The check runs inside this call, so the window can be examined in its finished state
    // straight afterwards.
    p->NextBtn->click();
    EXPECT_EQ(confirmations, 0);

    // The progress window ran the check: the set holds no piece of sdb1's
    // image, so the step fails on that file's name and the window says so.
    ASSERT_NE(ProgressFm, nullptr);
    TProgressFm *fm = ProgressFm;
    EXPECT_EQ(fm->NoteBtn->text(), buttonCaption(rviewlogstr));
    EXPECT_TRUE(fm->NoteBtn->isEnabled());
    EXPECT_TRUE(fm->FinishBtn->isEnabled());
    EXPECT_FALSE(fm->CancelBtn->isEnabled());
    EXPECT_FALSE(fm->CancelBtn->isHidden());
    EXPECT_TRUE(fm->stepText(0).endsWith(QStringLiteral("]")) && fm->stepText(0).contains(QStringLiteral(" [Failed ")))
        << fm->stepText(0).toStdString();
    // Unselected partitions keep their own step rows, so step i still matches row i of box 3.
    EXPECT_TRUE(fm->stepText(1).endsWith(TRun::sNotSelected));
    EXPECT_EQ(fm->windowTitle(), rverifyfailedstr + ": sdb1");
    ASSERT_FALSE(dialogs.messages.isEmpty());
    // The set is marked as split, so the name looked for is that of the first piece, ending in
    // .00.
    EXPECT_EQ(dialogs.messages[0].lines, (QStringList{rverifymissingstr, dir.path() + "/verify.sdb1.img.00"}));
    // The missing file is found before any partclone command is run.
    EXPECT_TRUE(runner.commands().filter(QStringLiteral("partclone")).isEmpty());
    fm->FinishBtn->click();
    // A deferred delete is not carried out by ordinary event processing at this level, so it is
    // sent explicitly before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ProgressFm, nullptr);
}

TEST(VerifiableFilesystems, ThoseWithAPartcloneProgramOfTheirOwn)
{
    // fat12, fat16 and fat32 are accepted, while the general names fat and vfat are refused below.
    for (const char *fs : {"ext2", "ext3", "ext4", "btrfs", "ntfs", "exfat", "fat12", "fat16", "fat32", "xfs"})
        EXPECT_TRUE(TVerify::Verifiable(fs)) << fs;
    // The whole name, never a piece of one.
    for (const char *fs : {"", "vfat", "hfsplus", "swap", "f2fs", "unknown", "ext4 ", "fat", "t2", "dd", "ext4.btrfs", "fat32;reboot"})
        EXPECT_FALSE(TVerify::Verifiable(fs)) << fs;
}

// Cancel during a check: the step row says cancelled, not failed, and so do
// the caption and the status line (the window stays while its partclone
// has not ended).
TEST_F(VerifyPanelTest, ACancelledCheckSaysCancelled)
{
    dialogs.openPaths << writeSet(dir.path());
    // With a first piece in place the check gets past the missing-file failure and reaches
    // partclone, where it can be cancelled. The contents do not matter, as the runner's answer is
    // scripted.
    writeText(dir.path() + "/verify.sdb1.img.00", "image");
    choose(p->Box1, "sde");
    choose(p->Box2, "sde1");
    clickRow(p->Box3, 0);
    ASSERT_TRUE(p->NextBtn->isEnabled());
    // Shortens the wait for partclone to end, since the scripted process stays listed until live
    // is cleared. The value is static and outlives this test, which is why it is set back at the
    // end.
    TProgressFm::EndWaitMs = 300;
    bool live = true;
    // Stands for the process list: while live is true it shows a partclone with process 4243 in
    // group 4242, and afterwards it is empty. The flag is captured by reference so that the test
    // can end the process later.
    runner.onCall(QStringLiteral("^ps -e -o pgid=,pid=,stat=,args=$"), [&live](const QString &) {
        ScriptedAnswer a;
        if (live) a.out = "   4242    4243 S    partclone.chkimg -s -\n";
        return a;
    });
    // Cancel is clicked from within the command's own answer, so it arrives while the check is
    // running. Only the first 400 bytes of the recorded output follow, as from a run that was cut
    // short.
    runner.onCall(QStringLiteral("partclone\\.chkimg"), [](const QString &) {
        ProgressFm->CancelBtn->click();
        ScriptedAnswer a;
        a.errChunks = {fixture(QStringLiteral("partclone/chkimg-split.stderr")).left(400)};
        return a;
    });
    dialogs.messages.clear();
    p->NextBtn->click();

    ASSERT_NE(ProgressFm, nullptr);
    TProgressFm *fm = ProgressFm;
    EXPECT_TRUE(fm->stepText(0).contains(QStringLiteral(" [Cancelled "))) << fm->stepText(0).toStdString();
    EXPECT_TRUE(fm->stepTexts().filter(QStringLiteral("[Failed")).isEmpty());
    EXPECT_EQ(fm->windowTitle(), rverifycancelledstr);
    EXPECT_EQ(fm->StatusLbl->text(), rverifycancelledstr);
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.messages[0].caption, rnotecancel);
    // Once its partclone has ended, Finish closes the window.
    live = false;
    // live has to be false before this click, or the window would still find its partclone
    // running.
    fm->FinishBtn->click();
    TProgressFm::EndWaitMs = 30000;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ProgressFm, nullptr);
}
