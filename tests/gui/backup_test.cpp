// The Backup tab: choosing the drive, its partitions (with partition
// selection off and on), the destination drive and partition with the free
// space check, and naming the backup set in the save dialog.
#include "panel_fixture.h"

#include "il8nstrings.h"

#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTabBar>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace il8nstrings;
using namespace panelfixture;

namespace {

class BackupPanelTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        p = BackPanel;
        ASSERT_EQ(rowNames(p->Box1), QStringList({"sdb", "nvme0n1", "sde", "sdf"}));
    }
    int rowOf(TWrenBox *box, const QString &name) { return rowNames(box).indexOf(name); }
    // sdb onto sde1, which is mounted at folder: Backup is enabled (call it
    // under ASSERT_NO_FATAL_FAILURE).
    void chooseSdbOntoSde1(const QTemporaryDir &folder)
    {
        ASSERT_TRUE(folder.isValid());
        runner.on("pkexec lsblk -nio mountpoint /dev/sde1", (folder.path() + "\n").toUtf8());
        choose(p->Box1, "sdb");
        choose(p->Box3, "sde");
        choose(p->Box4, "sde1");
        ASSERT_TRUE(p->NextBtn->isEnabled());
    }
    QStringList selectedParts(const QString &driveName)
    {
        QStringList names;
        for (const auto &part : drive(driveName)->Parts)
            if (part->Selected) names << part->Name();
        return names;
    }
    TBack *p = nullptr;
};

} // namespace

TEST_F(BackupPanelTest, PartitionsWithSelectionOff)
{
    choose(p->Box1, "sdb");
    EXPECT_EQ(drive("sdb")->Action, acSource);
    EXPECT_EQ(rowNames(p->Box2), QStringList({"sdb1", "sdb2", "sdb3", "sdb4"}));
    EXPECT_EQ(marks(p->Box2), "1111");
    EXPECT_EQ(selectedParts("sdb"), QStringList({"sdb1", "sdb2", "sdb3", "sdb4"}));

    clickRow(p->Box2, 1);
    clickMark(p->Box2, 2);
    clickRow(p->Box2, 1);
    EXPECT_EQ(marks(p->Box2), "1111");
    EXPECT_EQ(selectedParts("sdb").size(), 4);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].caption, rparteditcapstr);
    EXPECT_EQ(dialogs.messages[0].lines, QStringList{rparteditstr});
    EXPECT_EQ(dialogs.messages[0].type, mtInformation);

    // Once per run, also after choosing another drive.
    choose(p->Box1, "nvme0n1");
    clickRow(p->Box2, 0);
    EXPECT_EQ(dialogs.messages.size(), 1);
}

TEST_F(BackupPanelTest, PartitionsWithSelectionOn)
{
    SettingsPanel->PartSelectBox->click();
    ASSERT_TRUE(SettingsPanel->PartSelect);
    choose(p->Box1, "sdb");
    // Each step: 'r' row click or 'm' mark click, the row, the marks after.
    struct Step {
        char how;
        int row;
        const char *expected;
    };
    const QList<Step> steps{
        {'r', 1, "1011"}, // ntfs: off
        {'r', 1, "1111"}, // and on again
        {'m', 2, "1101"}, // by its mark: the same rule
        {'r', 0, "1101"}, // EFI stays ticked
        {'m', 0, "1101"},
        {'m', 3, "1101"}, // swap stays ticked
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(std::string(1, s.how) + std::to_string(s.row));
        if (s.how == 'm')
            clickMark(p->Box2, s.row);
        else
            clickRow(p->Box2, s.row);
        EXPECT_EQ(marks(p->Box2), s.expected);
    }
    EXPECT_EQ(selectedParts("sdb"), QStringList({"sdb1", "sdb2", "sdb4"}));
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // A drive with a partition table but no partitions: an empty box 2.
    drive("nvme0n1")->Parts.Clear();
    choose(p->Box1, "nvme0n1");
    EXPECT_TRUE(p->Box2->isEnabled());
    EXPECT_EQ(p->Box2->count(), 0);
}

TEST_F(BackupPanelTest, Destinations)
{
    choose(p->Box1, "sdb");
    // Never the drive backed up, never a blank one; boot and loop drives may;
    // a network share last.
    EXPECT_EQ(rowNames(p->Box3), QStringList({"sda", "sdc", "nvme0n1", "sde", "sdf", "Network"}));
    EXPECT_TRUE(p->Box3->isEnabled());
    EXPECT_FALSE(p->Box4->isEnabled());

    choose(p->Box3, "sde");
    EXPECT_EQ(drive("sde")->Action, acTarget);
    EXPECT_EQ(rowNames(p->Box4), QStringList({"sde1", "sde2", "sde4"}));
    EXPECT_TRUE(p->Box4->isEnabled());
    EXPECT_TRUE(p->Box4Label->isEnabled());

    // Only swap and EFI: an empty box, enabled.
    choose(p->Box3, "sdf");
    EXPECT_EQ(drive("sde")->Action, acNone);
    EXPECT_EQ(drive("sdf")->Action, acTarget);
    EXPECT_EQ(p->Box4->count(), 0);
    EXPECT_TRUE(p->Box4->isEnabled());

    // Unchecking the destination drive empties box 4.
    choose(p->Box3, "sdf");
    EXPECT_EQ(marks(p->Box3), "000000");
    EXPECT_EQ(DriveList->IndexOfAction(acTarget), -1);
    EXPECT_FALSE(p->Box4->isEnabled());

    // Unchecking the drive to back up empties boxes 2 to 4.
    choose(p->Box3, "sde");
    choose(p->Box1, "sdb");
    for (TWrenBox *b : {p->Box2, p->Box3, p->Box4}) {
        EXPECT_EQ(b->count(), 0);
        EXPECT_FALSE(b->isEnabled());
    }
    EXPECT_EQ(DriveList->IndexOfAction(acSource), -1);
}

TEST_F(BackupPanelTest, FreeSpaceDecidesTheButton)
{
    // sdb holds about 70 GiB, about 49 GiB compressed.
    struct Case {
        const char *part;
        int answer;          // to a question, when one is asked
        int messageType;     // -1: no message
        bool enabled;
    };
    const QList<Case> cases{
        {"sde1", mrOk, -1, true},             // plenty of room
        {"sde2", mrOk, mtWarning, true},      // fits compressed: the user agrees
        {"sde2", mrCancel, mtWarning, false}, // or not
        {"sde4", mrOk, mtError, false},       // does not fit
    };
    choose(p->Box1, "sdb");
    choose(p->Box3, "sde");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.part);
        dialogs.messages.clear();
        dialogs.answers = {c.answer};
        // Start each case from no destination partition.
        p->PopulateBox4();
        for (const auto &part : drive("sde")->Parts) part->Selected = false;
        const int r = rowOf(p->Box4, c.part);
        clickRow(p->Box4, r);
        if (c.messageType < 0) {
            EXPECT_TRUE(dialogs.messages.isEmpty());
        } else {
            ASSERT_EQ(dialogs.messages.size(), 1);
            EXPECT_EQ(dialogs.messages[0].type, c.messageType);
        }
        EXPECT_EQ(p->NextBtn->isEnabled(), c.enabled);
        EXPECT_EQ(p->Box4->isChecked(r), c.enabled);
        EXPECT_EQ(p->Box4->CheckFlags[r], c.enabled);
        EXPECT_EQ(selectedParts("sde"), c.enabled ? QStringList{c.part} : QStringList{});
    }
    // Choosing another partition moves the one tick; a click in box 3
    // disables the button again.
    p->PopulateBox4();
    clickRow(p->Box4, 0);
    ASSERT_TRUE(p->NextBtn->isEnabled());
    dialogs.answers = {mrOk};
    clickRow(p->Box4, 1);
    EXPECT_EQ(selectedParts("sde"), QStringList{"sde2"});
    EXPECT_EQ(marks(p->Box4), "010");
    choose(p->Box3, "sdf");
    EXPECT_FALSE(p->NextBtn->isEnabled());
}

TEST_F(BackupPanelTest, SaveDialogOutcomes)
{
    QTemporaryDir mount;
    ASSERT_NO_FATAL_FAILURE(chooseSdbOntoSde1(mount));
    const QString M = mount.path();
    const QString today = QDate::currentDate().toString("yyyyMMdd");

    struct Case {
        const char *name;
        QString answer;
        QString backFile; // empty: no new backup file
        QString caption;  // the message shown, if any
    };
    const QList<Case> cases{
        {"cancelled", "", "", ""},
        {"default name", M + "/" + today, M + "/" + today + ".backup", ""},
        {"typed with ending", M + "/laptop.backup", M + "/laptop.backup", ""},
        {"in a sub-folder", M + "/sets/a", M + "/sets/a.backup", ""},
        {"another volume", "/media/stick/x", "", rsavetitlestr},
        {"a folder named like it", M + "-other/x", "", rsavetitlestr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BackFile = "unchanged";
        dialogs.messages.clear();
        dialogs.fileDialogFolders.clear();
        dialogs.fileDialogNames.clear();
        // After a refusal the dialog comes back (cancelled here).
        dialogs.savePaths = {c.answer, QString()};
        dialogs.modalCount = 0;
        p->NextBtn->click();
        // A named set goes to the confirmation (which the test declines).
        EXPECT_EQ(dialogs.modalCount, c.backFile.isEmpty() ? 0 : 1);
        if (c.caption.isEmpty()) {
            ASSERT_EQ(dialogs.fileDialogFolders, QStringList{M});
            EXPECT_EQ(dialogs.fileDialogNames, QStringList{today});
        } else {
            // Again in the destination, with the name the user typed.
            ASSERT_EQ(dialogs.fileDialogFolders, (QStringList{M, M}));
            EXPECT_EQ(dialogs.fileDialogNames, (QStringList{today, QStringLiteral("x")}));
        }
        EXPECT_EQ(BackFile, c.backFile.isEmpty() ? QString("unchanged") : c.backFile);
        if (c.caption.isEmpty()) {
            EXPECT_TRUE(dialogs.messages.isEmpty());
        } else {
            ASSERT_EQ(dialogs.messages.size(), 1);
            EXPECT_EQ(dialogs.messages[0].caption, c.caption);
            EXPECT_EQ(dialogs.messages[0].lines, QStringList({rsavemsgstr1, rsavemsgstr2}));
            EXPECT_EQ(dialogs.messages[0].type, mtError);
        }
    }
    // The panel keeps its state for another try.
    EXPECT_TRUE(p->NextBtn->isEnabled());
    EXPECT_EQ(selectedParts("sde"), QStringList{"sde1"});
}

TEST_F(BackupPanelTest, ClicksAreLogged)
{
    QTemporaryDir dir;
    LogFile = dir.filePath("log");
    DebugOn = true;
    choose(p->Box1, "sdb");
    choose(p->Box3, "sde");
    DebugOn = false;
    QFile f(LogFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains("] procedure TBack.Box1CK : " + drive("sdb")->ShortDesc() + "\n"));
    EXPECT_TRUE(text.contains("] procedure TBack.Box3CK : " + drive("sde")->ShortDesc() + "\n"));
}

// Before the confirmation: a name with a double quote is refused, so is one
// whose longest set file would not fit the destination's filesystem; a set
// already of that name in the folder is replaced only when the user says
// Yes.
TEST_F(BackupPanelTest, SetNameChecksBeforeTheConfirmation)
{
    QTemporaryDir mount;
    ASSERT_NO_FATAL_FAILURE(chooseSdbOntoSde1(mount));
    const QString M = mount.path();
    auto touch = [&M](const QString &name) {
        QFile f(M + "/" + name);
        f.open(QIODevice::WriteOnly);
    };
    touch("old.backup");
    touch("pieces.sdb2.img.gz.03");
    touch("other.1.backup"); // another set: "other.1", not "other"
    // The longest files of a compressed set of sdb: BASE.sdbN-log.txt and
    // BASE.sdbN.img.chk, one character more than BASE.sdbN.img.gz.
    const QString base = QString(255 - int(QStringLiteral(".sdb1-log.txt").size()), u'n');

    struct Case {
        const char *name;
        QString answer;
        QList<int> answers;   // to the question
        bool confirmation;    // the confirmation opened
        QString firstLine;    // of the message or question; empty: none
    };
    const QList<Case> cases{
        {"double quote", M + "/my\"set", {}, false, rnamequotestr},
        {"longest file fits", M + "/" + base, {}, true, ""},
        {"one character too long", M + "/" + base + "n", {}, false, "@long"},
        {"existing set, No", M + "/old", {buttonResult(mbNo)}, false, "@exists"},
        {"existing set, Yes", M + "/old", {buttonResult(mbYes)}, true, "@exists"},
        {"only an old piece", M + "/pieces", {buttonResult(mbNo)}, false, "@exists"},
        {"another set's name", M + "/other", {}, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BackFile = "unchanged";
        dialogs.messages.clear();
        dialogs.answers = c.answers;
        dialogs.savePaths = {c.answer};
        dialogs.modalCount = 0;
        p->NextBtn->click();
        EXPECT_EQ(dialogs.modalCount, c.confirmation ? 1 : 0);
        EXPECT_EQ(BackFile, c.confirmation ? c.answer + ".backup" : QString("unchanged"));
        if (c.firstLine.isEmpty()) {
            EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text().toStdString();
            continue;
        }
        ASSERT_EQ(dialogs.messages.size(), 1);
        const RecordedMessage &m = dialogs.messages[0];
        if (c.firstLine == "@exists") {
            EXPECT_EQ(m.caption, rsetexisttitlestr);
            EXPECT_EQ(m.type, mtConfirmation);
            EXPECT_EQ(m.buttons, (QList<TMsgDlgBtn>{mbYes, mbNo}));
            EXPECT_TRUE(m.lines.value(0).contains(M));
            EXPECT_EQ(m.lines.value(1), rsetexiststr2);
        } else if (c.firstLine == "@long") {
            EXPECT_EQ(m.type, mtError);
            EXPECT_TRUE(m.lines.value(0).startsWith(rnametoolongstr.left(20)));
            EXPECT_TRUE(m.lines.value(0).contains("allows 255 characters")) << m.text().toStdString();
            EXPECT_TRUE(m.lines.value(0).contains("has 256")) << m.text().toStdString();
            EXPECT_EQ(m.lines.value(1).size(), 256);
        } else {
            EXPECT_EQ(m.type, mtError);
            EXPECT_EQ(m.lines.value(0), c.firstLine);
        }
    }
    // The old set's files are left alone by the panel: the run replaces them.
    EXPECT_TRUE(QFile::exists(M + "/old.backup"));
}

// A name chosen or typed as a file of a set means that set: the backup uses
// its base name, and the question about the set already there is asked.
TEST_F(BackupPanelTest, ChosenSetFileNamesTheSet)
{
    QTemporaryDir mount;
    ASSERT_NO_FATAL_FAILURE(chooseSdbOntoSde1(mount));
    const QString M = mount.path();
    for (const char *name : {"laptop.backup", "laptop.sfdisk", "laptop.grub", "laptop.note.txt",
                             "laptop.sdb2.img.gz"}) {
        QFile f(M + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct Case {
        const char *chosen;
        const char *setFile; // the description file the backup writes
        bool asked;          // the set already there: the question asked
    };
    const QList<Case> cases{
        {"laptop.backup", "laptop.backup", true},
        {"laptop", "laptop.backup", true},
        {"laptop.sfdisk", "laptop.backup", true},
        {"laptop.grub", "laptop.backup", true},
        {"laptop.note.txt", "laptop.backup", true},
        {"laptop.sdb2.img", "laptop.backup", true},
        {"laptop.sdb2.img.gz", "laptop.backup", true},
        {"laptop.sdb2.img.zst.03", "laptop.backup", true},
        {"laptop.sdb2.img.chk", "laptop.backup", true},
        {"laptop.sdb2-log.txt", "laptop.backup", true},
        {"new.set.backup", "new.set.backup", false},
        {"new.set", "new.set.backup", false},
        {"disk.img", "disk.img.backup", false},
        {".backup", ".backup.backup", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chosen);
        BackFile = "unchanged";
        dialogs.messages.clear();
        dialogs.answers = {buttonResult(mbYes)};
        dialogs.savePaths = {M + "/" + c.chosen};
        dialogs.modalCount = 0;
        p->NextBtn->click();
        EXPECT_EQ(dialogs.modalCount, 1);
        EXPECT_EQ(BackFile, M + "/" + c.setFile);
        ASSERT_EQ(dialogs.messages.size(), c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(dialogs.messages[0].caption, rsetexisttitlestr);
            EXPECT_TRUE(dialogs.messages[0].lines.value(0).endsWith(" named laptop."));
        }
    }
}

// Enter (or the keypad's Enter, or Space) on the focused Save to File opens
// the save dialog; the panels' main buttons carry mnemonics.
TEST_F(BackupPanelTest, KeysClickTheFocusedButton)
{
    QTemporaryDir mount;
    ASSERT_NO_FATAL_FAILURE(chooseSdbOntoSde1(mount));
    const QList<QPair<int, Qt::KeyboardModifiers>> keys{
        {Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier}, {Qt::Key_Space, Qt::NoModifier}};
    for (const auto &k : keys) {
        SCOPED_TRACE(k.first);
        dialogs.fileDialogFolders.clear();
        dialogs.savePaths = {QString()}; // the dialog cancelled
        p->NextBtn->setFocus();
        QTest::keyClick(p->NextBtn, Qt::Key(k.first), k.second);
        EXPECT_EQ(dialogs.fileDialogFolders, QStringList{mount.path()});
    }
    // Enter that no control takes (here on the tab row) presses the shown
    // panel's final button, the main window's default.
    dialogs.fileDialogFolders.clear();
    dialogs.savePaths = {QString()};
    QTest::keyClick(form->Pages->tabBar(), Qt::Key_Return);
    EXPECT_EQ(dialogs.fileDialogFolders, QStringList{mount.path()});
    EXPECT_EQ(p->NextBtn->text(), "&Save to File");
    EXPECT_EQ(RestorePanel->NextBtn->text(), "&Restore");
    EXPECT_EQ(RestorePanel->ViewNoteBtn->text(), "View &Note");
    EXPECT_EQ(ClonePanel->NextBtn->text(), "&Clone");
    EXPECT_EQ(VerifyPanel->NextBtn->text(), "&Verify");
    EXPECT_EQ(form->QuitBtn->text(), "&Quit");
}

// A destination mounted for Save to File is unmounted again when the save
// does not start (dialog cancelled, name refused, confirmation declined);
// one that was mounted before is left as it was.
TEST_F(BackupPanelTest, DestinationMountedForAnUnusedSaveIsUnmounted)
{
    const QString ours = "/mnt/wrenbolt/sde1";
    bool mounted = false;
    runner.onCall("^pkexec lsblk -nio mountpoint /dev/sde1$", [&](const QString &) {
        ScriptedAnswer a;
        if (mounted) a.out = (ours + "\n").toUtf8();
        return a;
    });
    runner.onCall("^pkexec mount .*/dev/sde1 " + QRegularExpression::escape(ours) + "$", [&](const QString &) {
        mounted = true;
        return ScriptedAnswer{};
    });
    runner.onCall("^pkexec umount /dev/sde1$", [&](const QString &) {
        mounted = false;
        return ScriptedAnswer{};
    });
    choose(p->Box1, "sdb");
    choose(p->Box3, "sde");
    choose(p->Box4, "sde1");
    ASSERT_TRUE(p->NextBtn->isEnabled());
    struct Case {
        const char *name;
        QString answer;      // of the save dialog
        bool mountedBefore;  // by the user, before the click
        bool confirmation;   // the confirmation opened (and was declined)
    };
    const QList<Case> cases{
        {"dialog cancelled", "", false, false},
        {"name refused", ours + "/my\"set", false, false},
        {"confirmation declined", ours + "/laptop", false, true},
        {"mounted before, dialog cancelled", "", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mounted = c.mountedBefore;
        const qsizetype before = runner.commands().size();
        dialogs.savePaths = {c.answer};
        dialogs.modalCount = 0;
        p->NextBtn->click();
        EXPECT_EQ(dialogs.modalCount, c.confirmation ? 1 : 0);
        const QStringList run = runner.commands().mid(before);
        EXPECT_EQ(run.filter(QRegularExpression("^pkexec mount ")).size(), c.mountedBefore ? 0 : 1);
        EXPECT_EQ(run.filter(QRegularExpression("^pkexec umount ")).size(), c.mountedBefore ? 0 : 1);
        EXPECT_EQ(mounted, c.mountedBefore);
    }
}

// At the end the program unmounts what it mounted under /mnt/wrenbolt/ and
// leaves every other mount alone.
TEST_F(BackupPanelTest, QuitUnmountsOnlyTheProgramsOwnMounts)
{
    runner.on("df | grep ^/dev/", "/dev/sde1 1000 10 990 1% /mnt/wrenbolt/sde1\n"
                                  "/dev/sde2 1000 10 990 1% /media/user/data\n"
                                  "/dev/sdz1 1000 10 990 1% /mnt/wrenbolt/sdz1\n");
    bool mounted = true;
    runner.onCall("^pkexec lsblk -nio mountpoint /dev/sde1$", [&](const QString &) {
        ScriptedAnswer a;
        if (mounted) a.out = "/mnt/wrenbolt/sde1\n";
        return a;
    });
    runner.onCall("^pkexec umount /dev/sde1$", [&](const QString &) {
        mounted = false;
        return ScriptedAnswer{};
    });
    form->QuitBtn->click();
    EXPECT_FALSE(mounted);
    const QStringList unmounts = runner.commands().filter(QRegularExpression("umount "));
    EXPECT_EQ(unmounts, QStringList{"pkexec umount /dev/sde1"});
    EXPECT_EQ(runner.commands().filter("sync -f /mnt/wrenbolt/sde1").size(), 1);
    EXPECT_EQ(runner.commands().filter("pkexec rmdir /mnt/wrenbolt/sde1").size(), 1);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text().toStdString();
}

// With debugging off the clicks and the save print nothing on the terminal:
// their traces belong to the debug log.
TEST_F(BackupPanelTest, NoTracesOnTheTerminal)
{
    QTemporaryDir mount;
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString capture = out.filePath("stdout");
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int fd = ::open(QFile::encodeName(capture).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
    chooseSdbOntoSde1(mount);
    clickRow(p->Box2, 1);
    clickMark(p->Box2, 2);
    dialogs.savePaths = {mount.path() + "/laptop"};
    p->NextBtn->click();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    QFile f(capture);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray());
    EXPECT_EQ(dialogs.modalCount, 1); // the save went as far as the confirmation
}
