// The Restore tab: the set's drive and partition, the description file
// chosen in the open dialog, the set's contents with their rules and
// messages, the destination drive (never the drive holding the set, never
// the boot drive), the partition table comparison, the note viewer and the
// confirmation.
#include "panel_fixture.h"
#include "set_fixture.h"

#include "confform.h"
#include "buttonkeys.h"
#include "fittarget.h"
#include "il8nstrings.h"
#include "noteform.h"
#include "progressform.h"
#include "run.h"

#include <QCheckBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

using namespace il8nstrings;
using namespace panelfixture;
using namespace setfixture;

namespace {

class RestorePanelTest : public SetPanelTest<TRestore> {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(showPanel(RestorePanel, TMainFm::pgRestore));
        ASSERT_EQ(rowNames(p->Box1), QStringList({"sda", "sdb", "sdc", "nvme0n1", "sde", "sdf", "Network"}));
    }
    void TearDown() override
    {
        if (SettingsPanel && SettingsPanel->PartSelect) SettingsPanel->PartSelectBox->click();
        PanelTest::TearDown();
    }
    QString setPath(const QString &base = "set") const { return dir.path() + "/" + base + ".backup"; }
    // Writes the set; the current dump of the destination, when given, is
    // what sfdisk prints for it now.
    QString writeSet(const SetSpec &s, const QString &base = "set")
    {
        const QString file = setPath(base);
        writeText(file, description(s));
        writeText(sfdiskFileName(file), s.msdos ? dosDump(s.name, false) : gptDump(s.name, false));
        return file;
    }
    int rowOf(TWrenBox *box, const QString &name) { return rowNames(box).indexOf(name); }
    // Box 1 sde, box 2 sde1, the dialog answering file.
    void open(const QString &file)
    {
        choose(p->Box1, "sde");
        dialogs.openPaths << file;
        choose(p->Box2, "sde1");
    }
    void partSelection(bool on)
    {
        if (SettingsPanel->PartSelect != on) SettingsPanel->PartSelectBox->click();
        ASSERT_EQ(SettingsPanel->PartSelect, on);
    }
    QStringList captions() const
    {
        QStringList c;
        for (const auto &m : dialogs.messages) c << m.caption;
        return c;
    }
};

} // namespace

TEST_F(RestorePanelTest, SetOnItsDriveFillsContentsAndDestination)
{
    const QString file = writeSet({});
    choose(p->Box1, "sde");
    EXPECT_EQ(drive("sde")->Action, acSource);
    // Only partitions that can hold files.
    EXPECT_EQ(rowNames(p->Box2), QStringList({"sde1", "sde2", "sde4"}));
    EXPECT_FALSE(p->NextBtn->isEnabled());

    dialogs.openPaths << file;
    choose(p->Box2, "sde1");
    EXPECT_EQ(dialogs.fileDialogFolders, QStringList{dir.path()});
    EXPECT_EQ(RestoreFile, file);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text().toStdString();
    EXPECT_EQ(marks(p->Box2), "100");
    // Only the partition holding the set is ticked on its drive.
    for (const auto &part : drive("sde")->Parts) EXPECT_EQ(part->Selected, part->Name() == "sde1");

    // Row 0, then the partitions; checked where the set holds an image
    // (swap is made again, so it counts as held).
    EXPECT_EQ(p->Box3->rowText(0), rrestptable);
    EXPECT_EQ(rowNames(p->Box3).mid(1), QStringList({"sdb1", "sdb2", "sdb3", "sdb4"}));
    EXPECT_EQ(marks(p->Box3), "11101");
    EXPECT_TRUE(p->Box3->isEnabled());
    EXPECT_TRUE(p->Box3Label->text().startsWith(rrestbox3str + " "));
    EXPECT_TRUE(p->Box3Label->text().endsWith("set.backup"));

    EXPECT_EQ(target(), "sdb");
    EXPECT_EQ(rowNames(p->DestList), QStringList({"sdb1", "sdb2", "sdb3", "sdb4"}));
    EXPECT_TRUE(p->DestList->isEnabled());
    EXPECT_FALSE(p->ExtraLabel->isHidden());
    EXPECT_EQ(p->Box4Label->text(), rrestbox4str + " sdb \u2022 Data HDD \u2022 " + sizeText(1000 * GiB)
                                        + " \u2022 Serial number SN-sdb");
    EXPECT_FALSE(p->BackupDateValue->isHidden());
    EXPECT_EQ(p->BackupDateValue->text(), "24 Dec 2026, 10:00");
    EXPECT_TRUE(p->ViewNoteBtn->isHidden());
    EXPECT_TRUE(p->NextBtn->isEnabled());
    EXPECT_EQ(p->Box3Marks(), QList<bool>({true, true, true, false, true}));

    // Unchecking the partition in box 2 empties what followed it.
    choose(p->Box2, "sde1");
    EXPECT_EQ(p->Box3->count(), 0);
    EXPECT_EQ(p->DestList->count(), 0);
    EXPECT_TRUE(p->BackupDateValue->isHidden());
    EXPECT_FALSE(p->NextBtn->isEnabled());
}

TEST_F(RestorePanelTest, SetThatCannotBeOpenedLeavesRowTwoUnchecked)
{
    const QString good = writeSet({});
    const QString noDump = dir.path() + "/nodump.backup";
    // Written without writeSet so that no dump lies beside the description.
    writeText(noDump, description({}));
    // writeSet first supplies a proper dump, then the description alone is overwritten. The
    // altered mount point is thereby the one reason for refusal, and the message has to quote it
    // with its line number.
    const QString crafted = writeSet({}, "crafted");
    QString text = description({});
    writeText(crafted, text.replace("Mount point:sdb", "Mount point:sdb$(reboot)"));
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.path() + "/set.backup";
    writeText(outside, description({}));
    // The outside set is given its dump too, so that its location is the one thing that can be
    // refused.
    writeText(sfdiskFileName(outside), gptDump("sdb", false));

    struct Case {
        const char *what;
        QString answer;    // of the open dialog ("" cancelled)
        QString caption;   // of the one message, "" for none
        QString line;      // a line it holds
    };
    const QList<Case> cases{
        {"cancelled", "", "", ""},
        {"outside the partition", outside, rwrongparttitle, rwrongpartmsg2 + " " + dir.path()},
        {"no table dump", noDump, rfilenotfoundstr, sfdiskFileName(noDump)},
        {"crafted mount point", crafted, rerrorstr, "Line 9: Mount point:sdb$(reboot)"},
    };
    // Box 1 is chosen once for all cases. Each refused answer leaves sde1 unticked, so the next
    // click on it ticks it again and opens the dialog again. If a case left it ticked, the
    // following click would merely untick it.
    choose(p->Box1, "sde");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.messages.clear();
        dialogs.openPaths << c.answer;
        choose(p->Box2, "sde1");
        EXPECT_EQ(marks(p->Box2), "000");
        EXPECT_EQ(p->Box3->count(), 0);
        EXPECT_EQ(target(), "");
        EXPECT_FALSE(p->NextBtn->isEnabled());
        // The main window must be usable again after the dialog and the message, also when the
        // user cancelled.
        EXPECT_TRUE(form->isEnabled());
        if (c.caption.isEmpty()) {
            EXPECT_TRUE(dialogs.messages.isEmpty());
        } else {
            ASSERT_EQ(dialogs.messages.size(), 1);
            EXPECT_EQ(dialogs.messages[0].caption, c.caption);
            EXPECT_TRUE(dialogs.messages[0].lines.contains(c.line)) << dialogs.messages[0].text().toStdString();
        }
    }
    // Then the good set is taken.
    dialogs.openPaths << good;
    // A good set straight after the refusals shows that none of them left state behind that blocks
    // a later choice.
    choose(p->Box2, "sde1");
    EXPECT_EQ(target(), "sdb");

    // A partition whose filesystem is unknown is listed but never opened.
    drive("sde")->Parts[1]->FsType = "unknown";
    // The first click unticks sde and the second ticks it again, which fills box 2 anew after the
    // change of file system.
    choose(p->Box1, "sde");
    choose(p->Box1, "sde");
    // The earlier cases have already recorded dialog folders, so the count before the click is
    // kept and compared rather than expecting zero.
    const int before = int(dialogs.fileDialogFolders.size());
    choose(p->Box2, "sde2");
    EXPECT_EQ(marks(p->Box2), "000");
    EXPECT_EQ(dialogs.fileDialogFolders.size(), before);
}

// The destination is never the drive holding the set nor the boot drive;
// among several drives of the set's model and serial the set's name decides.
TEST_F(RestorePanelTest, DestinationIsNeverTheHolderNorTheBootDrive)
{
    struct Case {
        const char *what;
        SetSpec set;
        QStringList twins; // drives given sdb's model and serial as well
        QString expected;  // the destination, "" for none
        bool many;         // the message tells of several drives
    };
    const QList<Case> cases{
        {"the one match", {}, {}, "sdb", false},
        {"only the holder matches", {"Backup Disk", "SN-sde", "sde"}, {}, "", false},
        {"only the boot drive matches", {"Boot SSD", "SN-sda", "sda"}, {}, "", false},
        {"holder and boot drive share it", {}, {"sda", "sde"}, "sdb", false},
        {"two match, the set's name decides", {"Data HDD", "SN-sdb", "sdf"}, {"sdf"}, "sdf", false},
        {"two match, the other name", {}, {"sdf"}, "sdb", false},
        {"two match, neither name", {"Data HDD", "SN-sdb", "sdz"}, {"sdf"}, "", true},
        {"model without serial", {"Data HDD", "", "sdb"}, {}, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        buildInventory();
        // Twins of sdb, of its size.
        for (const QString &t : c.twins) {
            drive(t)->Model = "Data HDD";
            drive(t)->Serial = "SN-sdb";
            drive(t)->SizeBlocks = 1000 * GiB;
        }
        populateAllPanels();
        dialogs.messages.clear();
        dialogs.answers << mrNo; // a moved-drive question, if any, is answered No
        open(writeSet(c.set));
        if (c.expected.isEmpty()) {
            EXPECT_EQ(target(), "");
            EXPECT_EQ(marks(p->Box2), "000");
            EXPECT_EQ(p->Box3->count(), 0);
            EXPECT_FALSE(p->NextBtn->isEnabled());
            ASSERT_EQ(dialogs.messages.size(), 1);
            EXPECT_EQ(dialogs.messages[0].caption, rdrivenotfoundstr);
            EXPECT_EQ(dialogs.messages[0].lines.first(), rdrivefailstr);
            EXPECT_EQ(dialogs.messages[0].lines.last(), rnodestleftstr);
            EXPECT_EQ(dialogs.messages[0].lines.contains(QString(rdestmanystr).replace("[drive]", c.set.name)), c.many);
        } else {
            EXPECT_EQ(target(), c.expected);
            EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text().toStdString();
            EXPECT_TRUE(p->NextBtn->isEnabled());
        }
        dialogs.answers.clear();
    }
}

TEST_F(RestorePanelTest, MovedDriveIsAskedForAndItsTableComparedUnderTheNewName)
{
    // With partition selection off, clicks in box 3 change no marks and row 0 could not be
    // unticked further down.
    partSelection(true);
    // Model and serial are those of sdb while the recorded name is sdx, so the drive is recognised
    // but under another name.
    const SetSpec moved{"Data HDD", "SN-sdb", "sdx"};
    const QString file = writeSet(moved);
    // sfdisk now names the drive sdb, adds its sector-size line and has
    // another disk identifier: the same table.
    runner.on("pkexec sfdisk --dump /dev/sdb", gptDump("sdb", true, "99999999-0000-4000-8000-000000000009").toUtf8());

    dialogs.answers << mrNo;
    open(file);
    ASSERT_EQ(dialogs.messages.size(), 1);
    const RecordedMessage &q = dialogs.messages[0];
    EXPECT_EQ(q.caption, rchangemttitlestr);
    EXPECT_EQ(q.lines, QStringList({"Drive Data HDD was on sdx when the backup was taken, it is now on sdb.",
                                    "Continue with restore to sdb?"}));
    EXPECT_EQ(q.type, mtConfirmation);
    EXPECT_EQ(q.buttons, QList<TMsgDlgBtn>({mbYes, mbNo}));
    // No: as after the click, without a destination.
    EXPECT_EQ(target(), "");
    EXPECT_EQ(p->Box3->count(), 0);
    EXPECT_EQ(p->DestList->count(), 0);
    EXPECT_TRUE(p->BackupDateValue->isHidden());
    EXPECT_FALSE(p->NextBtn->isEnabled());
    // Declining the move keeps sde1 ticked, unlike a set that could not be opened, which unticks
    // it.
    EXPECT_EQ(marks(p->Box2), "100");

    dialogs.messages.clear();
    dialogs.answers << mrYes;
    // One path is enough for the two clicks that follow: the first unticks sde1 and opens no
    // dialog.
    dialogs.openPaths << file;
    choose(p->Box2, "sde1"); // off
    choose(p->Box2, "sde1"); // on again, Yes
    EXPECT_EQ(target(), "sdb");
    EXPECT_TRUE(p->NextBtn->isEnabled());
    // Box 3 keeps the names stored in the set, sdx1 to sdx4, although the destination is now sdb.
    EXPECT_EQ(rowNames(p->Box3).mid(1), QStringList({"sdx1", "sdx2", "sdx3", "sdx4"}));

    // The table is the same, so row 0 may be unchecked.
    dialogs.messages.clear();
    clickRow(p->Box3, 0);
    EXPECT_EQ(marks(p->Box3), "01101");
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text().toStdString();
    // The count covers the whole test, so opening the set twice and answering the question ran no
    // dump; the click on row 0 is what compares the tables.
    EXPECT_EQ(runner.count("pkexec sfdisk --dump /dev/sdb"), 1);
}

// Box 3 with partition selection on: each rule and its message.
TEST_F(RestorePanelTest, ContentsRulesAndTheirMessages)
{
    partSelection(true);
    // One sector less on sdb3 is enough to count as another table.
    QString changed = gptDump("sdb", true);
    changed.replace("size=   419430400", "size=   419430399");
    struct Step {
        const char *what;
        QString current;    // the destination's dump now ("" unchanged)
        int row;
        bool onMark;        // clicked on its check mark
        const char *marks;  // after the click
        QString caption;    // the message, "" for none
        QStringList lines;
    };
    // The steps share one panel, so each expects the marks left by the one before and their order
    // matters. Dropping the last two newline fields removes sdb4, giving 3 partitions against 4.
    // The msdos dump has three partitions and gets a fourth line, so the counts agree and the
    // label is what differs. After row 0 is unticked (01101), row 1 may follow (00101); ticking
    // row 0 again gives 10101 and leaves row 1 as it was.
    const QList<Step> steps{
        {"not in backup", "", 3, false, "11101", rnobackupstr,
         {"sdb3 was not backed up when the backup was taken, it cannot be restored."}},
        {"not in backup, by its mark", "", 3, true, "11101", rnobackupstr,
         {"sdb3 was not backed up when the backup was taken, it cannot be restored."}},
        {"EFI forced with the table", "", 1, false, "11101", refititle,
         {"sdb1 is the EFI partition", refimsg2}},
        {"a partition toggles", "", 2, false, "11001", "", {}},
        {"and back", "", 2, true, "11101", "", {}},
        {"table changed: stays checked", changed, 0, false, "11101", rparttablestr,
         {rchkptchangestr + ": ",
          "Backup: /dev/sdb3 : start=   630196224, size=   419430400, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, uuid=F5BD1A5E-F5C6-1444-9313-7D5ECB354F20, name=\"data\"",
          "Current drive: /dev/sdb3 : start=   630196224, size=   419430399, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, uuid=F5BD1A5E-F5C6-1444-9313-7D5ECB354F20, name=\"data\"",
          rchkptreplacestr}},
        {"one partition fewer", gptDump("sdb", true).section('\n', 0, -3) + "\n", 0, false, "11101", rparttablestr,
         {rchkptchangestr + ": ", "The backup contains 4 partitions", "The current drive has 3 partitions",
          rchkptreplacestr}},
        {"another label type", dosDump("sdb", true) + "/dev/sdb4 : start=1, size=2, type=82\n", 0, false, "11101",
         rparttablestr, {rchkptchangestr + ": ", "Backup: label: gpt", "Current drive: label: dos", rchkptreplacestr}},
        {"unchanged: row 0 unchecks", "", 0, false, "01101", "", {}},
        {"EFI free without the table", "", 1, false, "00101", "", {}},
        {"row 0 checks again", "", 0, true, "10101", "", {}},
    };
    QString current;
    // The rule captures current by reference and reads it when the command runs, so each step can
    // change the destination's table after the set has been opened.
    runner.onCall("^pkexec sfdisk --dump /dev/sdb$", [&](const QString &) {
        ScriptedAnswer a;
        a.out = current.toUtf8();
        return a;
    });
    open(writeSet({}));
    ASSERT_EQ(marks(p->Box3), "11101");
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        // This must be set before the click, because the comparison runs inside it.
        current = s.current.isEmpty() ? gptDump("sdb", true) : s.current;
        dialogs.messages.clear();
        if (s.onMark)
            clickMark(p->Box3, s.row);
        else
            clickRow(p->Box3, s.row);
        EXPECT_EQ(marks(p->Box3), s.marks);
        // A changed partition table is reported as an error, the other refusals as information. An
        // empty caption stands for no message at all.
        ASSERT_NO_FATAL_FAILURE(expectOnlyMessage(s.caption, s.lines, s.caption == rparttablestr ? mtError : mtInformation));
    }
}

TEST_F(RestorePanelTest, ExtendedPartitionFollowsTheTableRow)
{
    partSelection(true);
    // The dump agrees with the saved msdos table, so the comparison lets row 0 be unticked.
    runner.on("pkexec sfdisk --dump /dev/nvme0n1", dosDump("nvme0n1", true).toUtf8());
    open(writeSet({"Fast NVMe", "SN-nvme0n1", "nvme0n1", true}));
    ASSERT_EQ(target(), "nvme0n1");
    ASSERT_EQ(marks(p->Box3), "1111");
    clickRow(p->Box3, 0);
    // One click clears two marks: row 0 and the extended partition in row 2, which exists only as
    // part of the table. Rows 1 and 3 keep theirs.
    EXPECT_EQ(marks(p->Box3), "0101");
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // The extended row itself takes row 0's mark, with its message.
    clickRow(p->Box3, 2);
    EXPECT_EQ(marks(p->Box3), "0101");
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].caption, rexttitle);
    EXPECT_EQ(dialogs.messages[0].lines, QStringList{rextmsg});
    clickRow(p->Box3, 0);
    EXPECT_EQ(marks(p->Box3), "1111");
    clickRow(p->Box3, 2);
    // Clicking the extended row cannot clear it while row 0 is ticked, just as it could not set it
    // while row 0 was off.
    EXPECT_EQ(marks(p->Box3), "1111");
}

TEST_F(RestorePanelTest, SelectionOffKeepsTheMarksAndSaysSoOnce)
{
    // Partition selection is left off here, unlike in the tests that change marks.
    open(writeSet({}));
    // Five clicks in all, counting the one on the mark, share a single message. They include row
    // 3, which is not in the backup, and row 1, the EFI partition, yet their own messages stay
    // away because the selection setting is looked at first.
    for (int row : {0, 2, 3, 1}) clickRow(p->Box3, row);
    clickMark(p->Box3, 2);
    EXPECT_EQ(marks(p->Box3), "11101");
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].caption, rparteditcapstr);
    EXPECT_EQ(dialogs.messages[0].lines, QStringList{rparteditstr});
    // The refusal comes before any table comparison, so sfdisk is not run.
    EXPECT_EQ(runner.count("pkexec sfdisk --dump /dev/sdb"), 0);
}

TEST_F(RestorePanelTest, NoteViewerShowsTheNoteReadOnly)
{
    const QString file = writeSet({});
    writeText(noteFileName(file), "Before the upgrade.\n");
    open(file);
    ASSERT_FALSE(p->ViewNoteBtn->isHidden());
    QString shown;
    bool readOnly = false, mainEnabled = true;
    QString button;
    dialogs.modalHandler = [&](QDialog *d) {
        auto *note = qobject_cast<TNoteForm *>(d);
        if (!note) return int(mrCancel);
        shown = note->NoteMemo->toPlainText();
        readOnly = note->NoteMemo->isReadOnly();
        button = note->NoteSaveBtn->text();
        mainEnabled = form->isEnabled();
        return int(mrOk);
    };
    p->ViewNoteBtn->click();
    EXPECT_EQ(dialogs.modalCount, 1);
    EXPECT_EQ(shown, "Before the upgrade.\n");
    EXPECT_TRUE(readOnly);
    EXPECT_EQ(button, buttonCaption(rclose));
    EXPECT_FALSE(mainEnabled);
    EXPECT_TRUE(form->isEnabled());
}

// A note planted as a link to another file (or as a FIFO) is not shown:
// View Note names it in a message and opens no viewer; the file it points
// to keeps its bytes.
class RestoreNoteRefusal : public RestorePanelTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RestoreNoteRefusal, ANoteThatIsALinkOrFifoIsRefusedByName)
{
    QTemporaryDir elsewhere;
    const QString decoy = elsewhere.filePath("decoy");
    writeText(decoy, "root's secret\n");
    const QString file = writeSet({});
    const QString note = noteFileName(file);
    if (GetParam()) ASSERT_EQ(::mkfifo(QFile::encodeName(note).constData(), 0644), 0);
    else ASSERT_TRUE(QFile::link(decoy, note));
    open(file);
    ASSERT_FALSE(p->ViewNoteBtn->isHidden());
    dialogs.messages.clear();
    p->ViewNoteBtn->click();
    EXPECT_EQ(dialogs.modalCount, 0);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].lines, QStringList({rnotplainstr, note}));
    EXPECT_TRUE(form->isEnabled());
    QFile f(decoy);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "root's secret\n");
}

INSTANTIATE_TEST_SUITE_P(Plants, RestoreNoteRefusal, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "fifo" : "link"; });

TEST_F(RestorePanelTest, RestoreButtonConfirmsWithTheBoxMarksAndTheDestination)
{
    partSelection(true);
    open(writeSet({}));
    clickRow(p->Box3, 2); // ntfs off
    QStringList rowsShown;
    QList<bool> marked;
    QString dest;
    dialogs.modalHandler = [&](QDialog *d) {
        auto *c = qobject_cast<TConfForm *>(d);
        if (!c) return int(mrCancel);
        for (int i = 0; i < c->Detail->PartChecks->count(); ++i) {
            rowsShown << c->Detail->PartChecks->rowText(i).section(u' ', 0, 0);
            marked << c->Detail->PartChecks->isMarked(i);
        }
        dest = c->Detail->ValueLbl->text();
        return int(mrCancel);
    };
    p->NextBtn->click();
    EXPECT_EQ(dialogs.modalCount, 1);
    EXPECT_EQ(rowsShown, QStringList({"Partition", "sdb1", "sdb2", "sdb3", "sdb4"}));
    EXPECT_EQ(marked, QList<bool>({true, true, false, false, true}));
    EXPECT_EQ(dest, drive("sdb")->IdentText());
    // Cancelled: nothing started, no progress window.
    EXPECT_EQ(ProgressFm, nullptr);
}

// The table comparison looks at the label type and the partition lines, and
// at nothing of the header.
TEST(SameTable, LabelAndPartitionLinesOnly)
{
    // The saved side stays fixed for all cases; the current side is built anew for each one and
    // then altered.
    const QStringList saved = gptDump("sdx", false).split('\n');
    struct Case {
        const char *what;
        QString drive; // the destination's name now
        QString from, to; // a change of its dump ("" none)
        bool same;
    };
    // Partitions are matched by number, so sdx1 and nvme0n1p1 are the same one. Identifiers and
    // last-lba may differ and type is compared without regard to case, while start, size, type,
    // name and attributes must agree. The comma case needs quoted names to be read whole: split at
    // every comma, name="win, data" and name="win", data would be hard to tell apart.
    const QList<Case> cases{
        {"the very dump", "sdx", "", "", true},
        {"renamed, other separator", "nvme0n1", "", "", true},
        {"another disk identifier", "sdx", "label-id: 1A2B3C4D", "label-id: FFFFFFFF", true},
        {"another last-lba", "sdx", "last-lba: 2097151966", "last-lba: 3907029134", true},
        {"another partition UUID", "sdx", "uuid=8A54DD9E", "uuid=00000000", true},
        {"type in lower case", "sdx", "type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "type=c12a7328-f81f-11d2-ba4b-00a0c93ec93b", true},
        {"another start", "sdx", "start=     1050624", "start=     1050625", false},
        {"another size", "sdx", "size=     8388608", "size=     8388607", false},
        {"another type", "sdx", "type=0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "type=0FC63DAF-8483-4772-8E79-3D69D8477DE4", false},
        {"another name", "sdx", "name=\"data\"", "name=\"date\"", false},
        {"a comma inside a name", "sdx", "name=\"win, data\"", "name=\"win\", data", false},
        {"attributes added", "sdx", "name=\"EFI\"", "name=\"EFI\", attrs=\"RequiredPartition\"", false},
        {"another number", "sdx", "/dev/sdx3 :", "/dev/sdx7 :", false},
        {"another label", "sdx", "label: gpt", "label: dos", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString now = gptDump(c.drive, true);
        if (!c.from.isEmpty()) {
            // A replacement that finds nothing would leave the dump unchanged, and the cases
            // expecting the same table would then pass without testing their change.
            ASSERT_TRUE(now.contains(c.from));
            now.replace(c.from, c.to);
        }
        QStringList why;
        EXPECT_EQ(TRestore::sameTable(saved, "sdx", now.split('\n'), c.drive, why), c.same);
        // A match leaves why empty; a difference adds a pair of lines, one for the backup and one
        // for the current drive.
        EXPECT_EQ(why.size(), c.same ? 0 : 2);
    }
    // A bootable flag on an msdos table counts as well.
    const QStringList dos = dosDump("sda", false).split('\n');
    // Removing ", bootable" alters nothing but the flag, so start, size and type still agree and
    // the flag alone must make the tables differ.
    const QStringList notBootable = dosDump("sda", true).replace(", bootable", "").split('\n');
    QStringList why;
    EXPECT_TRUE(TRestore::sameTable(dos, "sda", dosDump("sda", true).split('\n'), "sda", why));
    EXPECT_FALSE(TRestore::sameTable(dos, "sda", notBootable, "sda", why));
    // The pair quotes the first partition's line from both dumps in full, with sfdisk's own
    // spacing kept.
    EXPECT_EQ(why, QStringList({"Backup: /dev/sda1 : start=        2048, size=   209715200, type=83, bootable",
                                "Current drive: /dev/sda1 : start=        2048, size=   209715200, type=83"}));
}

// A destination of another size than the set's layout: as saved (a larger
// one may have its partitions grown, off by default), the fitted layout
// offered when only the data fits, refused with the plan's numbers when
// not even that does.
TEST_F(RestorePanelTest, TargetOfAnotherSizeIsOfferedTheFitOrRefusedWithThePlansNumbers)
{
    const QString file = writeSet({});
    struct Case {
        const char *what;
        int64_t size;      // of the destination sdb, KiB
        int answer;        // to the fit offer, if one is asked
        QString caption;   // of the one message, "" none
        bool chosen;       // sdb is the target
        bool fitted;
        bool growOffered;
    };
    const QList<Case> cases{
        {"of the set's size", 1000 * GiB, mrNone, "", true, false, false},
        {"larger", 2000 * GiB, mrNone, "", true, false, true},
        {"smaller, fit taken", 500 * GiB, mrYes, rfitofferstr, true, true, false},
        {"smaller, fit turned down", 500 * GiB, mrNo, rfitofferstr, false, false, false},
        {"the data does not fit", 150 * GiB, mrNone, rnoclonetitlestr, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        choose(p->Box1, "sdb"); // a click elsewhere first: every choice starts anew
        drive("sdb")->SizeBlocks = c.size;
        dialogs.messages.clear();
        if (c.answer != mrNone) dialogs.answers << c.answer;
        open(file);
        ASSERT_NO_FATAL_FAILURE();
        EXPECT_EQ(target(), c.chosen ? "sdb" : "");
        EXPECT_EQ(p->NextBtn->isEnabled(), c.chosen);
        EXPECT_EQ(p->Box3->count(), c.chosen ? 5 : 0);
        EXPECT_EQ(FitToTarget, c.fitted);
        EXPECT_EQ(p->GrowBox->isEnabled(), c.growOffered);
        EXPECT_FALSE(p->GrowBox->isChecked());
        if (c.chosen) {
            const TRunInput in = runInputFor(acRestore, file, p->Box3Marks());
            EXPECT_EQ(in.fitTable, c.fitted);
            EXPECT_FALSE(in.growToFill);
        }
        if (c.caption.isEmpty()) {
            EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text().toStdString();
            continue;
        }
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].caption, c.caption);
        const QStringList lines = dialogs.messages[0].lines;
        if (c.caption == rfitofferstr) {
            // Each partition's old and new size.
            ASSERT_EQ(lines.size(), 7);
            EXPECT_EQ(lines[0], QString(rfitneedstr).replace("[Tdrive]", "sdb"));
            EXPECT_EQ(lines[1], rfitlayoutstr);
            EXPECT_EQ(lines[2], "sdb1: 512 MiB (as it is)");
            EXPECT_TRUE(lines[3].startsWith("sdb2: 307200 MiB → ")) << lines[3].toStdString();
            EXPECT_EQ(lines[4], "sdb3: 204800 MiB (as it is)"); // no image: kept
            EXPECT_TRUE(lines[5].startsWith("sdb4: 4096 MiB → ")) << lines[5].toStdString();
            EXPECT_EQ(lines[6], "Fit the partitions to sdb?");
        } else {
            // By how much, in the plan's numbers.
            ASSERT_EQ(lines.size(), 2);
            EXPECT_EQ(lines[0], "The target drive /dev/sdb is too small for the partition table: it has "
                                    + QString::number(150 * GiB * 2) + " sectors, the table says last-lba: 2097151966");
            EXPECT_TRUE(lines[1].startsWith("The data of the set does not fit on /dev/sdb: its partitions need a drive of at least "))
                << lines[1].toStdString();
            EXPECT_TRUE(lines[1].contains("/dev/sdb has 153600 MiB (")) << lines[1].toStdString();
        }
    }
}

// The shrinking partitions go through scratch files in the set's folder:
// without room there for the largest, the fit is not offered.
TEST_F(RestorePanelTest, FitWithoutRoomForTheScratchFileInTheSetsFolderIsRefused)
{
    drive("sdb")->SizeBlocks = 500 * GiB;
    drive("sde")->Parts[0]->UsedBlocks = 1490 * GiB; // 10 GiB free on sde1
    open(writeSet({}));
    EXPECT_EQ(target(), "");
    EXPECT_FALSE(p->NextBtn->isEnabled());
    EXPECT_FALSE(FitToTarget);
    // ntfs holds the most data (40 GiB): its scratch file needs 45056 MiB.
    ASSERT_NO_FATAL_FAILURE(expectOnlyMessage(
        rnoclonetitlestr,
        {"There is not enough room for the scratch file of sdb2 in " + dir.path()
         + ": it needs 45056 MiB, the folder's drive has 10240 MiB free."},
        mtError));
}

TEST_F(RestorePanelTest, FittedRestoreKeepsTheTableAndTheConfirmationNamesTheNewLayout)
{
    partSelection(true);
    runner.on("pkexec sfdisk --dump /dev/sdb", gptDump("sdb", true).toUtf8());
    const QString file = writeSet({});
    drive("sdb")->SizeBlocks = 500 * GiB;
    dialogs.answers << mrYes;
    open(file);
    ASSERT_TRUE(FitToTarget);
    const QStringList plan = dialogs.messages.value(0).lines.mid(2, 4);
    ASSERT_EQ(plan.size(), 4);

    // The fit writes a new table: its row stays ticked, and says why.
    dialogs.messages.clear();
    clickRow(p->Box3, 0);
    EXPECT_EQ(marks(p->Box3), "11101");
    ASSERT_NO_FATAL_FAILURE(expectOnlyMessage(rparttablestr, {rfittablekeptstr}, mtInformation));

    QString note;
    dialogs.modalHandler = [&](QDialog *d) {
        if (auto *c = qobject_cast<TConfForm *>(d)) note = c->InfoPanel->Caption3Lbl->text();
        return int(mrCancel);
    };
    p->NextBtn->click();
    EXPECT_EQ(dialogs.modalCount, 1);
    ASSERT_TRUE(note.startsWith(rfitlayoutstr + " ")) << note.toStdString();
    EXPECT_EQ(note.mid(rfitlayoutstr.size() + 1).split("; "), plan);

    // The ntfs partition left as it is keeps its 300 GiB: the data no
    // longer fits, and the button says so before anything starts.
    clickRow(p->Box3, 2);
    ASSERT_EQ(marks(p->Box3), "11001");
    dialogs.messages.clear();
    p->NextBtn->click();
    EXPECT_EQ(dialogs.modalCount, 1);
    EXPECT_EQ(ProgressFm, nullptr);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].caption, rnoclonetitlestr);
    EXPECT_TRUE(dialogs.messages[0].lines.value(1).startsWith("The data of the set does not fit on /dev/sdb"))
        << dialogs.messages[0].text().toStdString();
}

TEST_F(RestorePanelTest, GrowBoxIsOffByDefaultNeedsTheTableAndIsClearedWithEveryNewChoice)
{
    partSelection(true);
    // The destination still has the saved table, so it may be left.
    runner.on("pkexec sfdisk --dump /dev/sdb", gptDump("sdb", true).toUtf8());
    const QString file = writeSet({});
    drive("sdb")->SizeBlocks = 2000 * GiB;
    open(file);
    ASSERT_EQ(target(), "sdb");
    ASSERT_TRUE(p->GrowBox->isEnabled());
    EXPECT_FALSE(p->GrowBox->isChecked());
    EXPECT_FALSE(GrowToFill);
    p->GrowBox->setChecked(true);
    TRunInput in = runInputFor(acRestore, file, p->Box3Marks());
    EXPECT_TRUE(in.fitTable);
    EXPECT_TRUE(in.growToFill);

    // The confirmation names the grown layout.
    QString note;
    dialogs.modalHandler = [&](QDialog *d) {
        if (auto *c = qobject_cast<TConfForm *>(d)) note = c->InfoPanel->Caption3Lbl->text();
        return int(mrCancel);
    };
    p->NextBtn->click();
    EXPECT_TRUE(note.startsWith(rfitlayoutstr + " sdb1: 512 MiB (as it is); sdb2: 307200 MiB → ")) << note.toStdString();

    // The table left as it is: nothing to grow.
    clickRow(p->Box3, 0);
    ASSERT_EQ(marks(p->Box3), "01101");
    EXPECT_FALSE(p->GrowBox->isEnabled());
    EXPECT_FALSE(p->GrowBox->isChecked());
    EXPECT_FALSE(runInputFor(acRestore, file, p->Box3Marks()).fitTable);
    clickRow(p->Box3, 0);
    EXPECT_TRUE(p->GrowBox->isEnabled());
    EXPECT_FALSE(p->GrowBox->isChecked());

    // The set chosen again: off again.
    p->GrowBox->setChecked(true);
    dialogs.openPaths << file;
    choose(p->Box2, "sde1"); // off
    EXPECT_FALSE(GrowToFill);
    choose(p->Box2, "sde1"); // on again
    ASSERT_EQ(target(), "sdb");
    EXPECT_TRUE(p->GrowBox->isEnabled());
    EXPECT_FALSE(p->GrowBox->isChecked());
    EXPECT_FALSE(GrowToFill);
}
