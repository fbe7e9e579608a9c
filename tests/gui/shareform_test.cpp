// The Backup tab's "Network share..." row: the share form (a wrong password
// keeps it open with the tool's words, the password in no command line,
// message or debug log line), the share's folder in box 4 with the free
// space check, the save dialog in the share's folder, the confirmation
// naming the share, and the unmount when the choice changes.
#include "panel_fixture.h"

#include "confform.h"
#include "netshare.h"
#include "progressform.h"
#include "shareform.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

using namespace panelfixture;
using namespace sharestrings;

namespace {

// A host key line in the form ssh-keyscan uses for a port other than 22, with the address in
// brackets. Address and port match what fill() types into the form.
const QByteArray kScan =
    "[127.0.0.1]:2299 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAILfgEl2H9psdyX44Xo1tf2fTrVtO8gYBYAmXjZucUPsG\n";

// The scripted answers act as a small model of one mount point. The mount, sshfs and umount rules
// change the flags guarded and mounted, and findmnt reports them, so the code under test sees the
// effect of its own commands. Tests steer the model through serverTakes and freeKiB.
class ShareFormTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        oldWork_ = setShareWorkFolder(work.path());
        // Debug logging is switched on into the temporary folder so that everything() can search
        // the log for passwords too.
        LogFile = work.filePath("debug.log");
        DebugOn = true;
        // The two file systems lie on top of each other, so findmnt lists one line for each:
        // nothing at first, "tmpfs" once guarded, and "tmpfs" followed by "fuse.sshfs" once the
        // share is mounted over it.
        runner.onCall(QStringLiteral("^findmnt -rn -o FSTYPE --mountpoint /mnt/wrenbolt/net-1$"), [this](const QString &) {
            return ScriptedAnswer{QByteArray(guarded ? "tmpfs\n" : "") + (mounted ? "fuse.sshfs\n" : ""), {}, 0, {}};
        });
        runner.onCall(QStringLiteral("^pkexec mount -t tmpfs "), [this](const QString &) {
            guarded = true;
            return ScriptedAnswer{};
        });
        runner.onMatch(QStringLiteral("^if \\[ -d /mnt/wrenbolt/net-1 \\]"), ScriptedAnswer{"0\n", {}, 0, {}});
        runner.onMatch(QStringLiteral("^pkexec rmdir "), ScriptedAnswer{});
        runner.onMatch(QStringLiteral("^timeout 10 bash -c "), ScriptedAnswer{});
        runner.onMatch(QStringLiteral("^ssh-keyscan "), ScriptedAnswer{kScan, {}, 0, {}});
        runner.onMatch(QStringLiteral("^ssh-keygen -lf -$"),
                       ScriptedAnswer{"256 SHA256:YZLT9lCvEo2Pg5EkYu1jYyF7l3+HnWuRdmkVAQmXPU8 [127.0.0.1]:2299 (ED25519)\n", {}, 0, {}});
        runner.onCall(QStringLiteral("^pkexec sshfs "), [this](const QString &) {
            // The server's verdict; what the form wrote to sshfs is checked
            // after the run (it is written once sshfs has started).
            mounted = serverTakes;
            if (serverTakes) return ScriptedAnswer{};
            return ScriptedAnswer{{}, "read: Connection reset by peer\n", 1, {}};
        });
        // Each umount takes off the topmost layer, as the real one does. With both flags set, the
        // first call clears mounted and a second is needed to clear guarded.
        runner.onCall(QStringLiteral("^pkexec umount /mnt/wrenbolt/net-1$"), [this](const QString &) {
            if (mounted) mounted = false;
            else guarded = false;
            return ScriptedAnswer{};
        });
        runner.onCall(QStringLiteral("^timeout 20 df -k --output=avail /mnt/wrenbolt/net-1$"), [this](const QString &) {
            return ScriptedAnswer{"Avail\n" + QByteArray::number(qlonglong(freeKiB)) + "\n", {}, 0, {}};
        });
        runner.onMatch(QStringLiteral("^timeout 20 stat -c %F "), ScriptedAnswer{"directory\n", {}, 0, {}});
    }
    // The shares are let go first, while the scripted rules and the test's work folder still
    // apply. LogFile is cleared last, so nothing keeps pointing into the temporary folder.
    void TearDown() override
    {
        unmountShares();
        setShareWorkFolder(oldWork_);
        PanelTest::TearDown();
        LogFile.clear();
    }
    // Fills the form with the server's entries and the password given.
    static void fill(TShareForm *f, const QString &password)
    {
        // The kind goes first because it decides which of the other fields are enabled. The sk
        // constants double as the combo's indexes.
        f->KindCombo->setCurrentIndex(skSsh);
        f->ServerEdit->setText("127.0.0.1");
        f->PortEdit->setText("2299");
        f->FolderEdit->setText("/srv/sets");
        f->UserEdit->setText("wbtest");
        f->PasswordEdit->setText(password);
    }
    // Joins the places where a password must not turn up: command lines, messages and the debug
    // log. What was written to a command's standard input is left out, as that is where the
    // password belongs.
    QString everything()
    {
        QString all = runner.commands().join(u'\n');
        for (const RecordedMessage &m : dialogs.messages) all += m.text();
        QFile log(LogFile);
        if (log.open(QIODevice::ReadOnly)) all += QString::fromUtf8(log.readAll());
        return all;
    }

    QTemporaryDir work;
    bool mounted = false;
    bool guarded = false;
    // What the scripted server says to the next sshfs call. It starts as a refusal, so a test that
    // wants a mounted share has to set it first.
    bool serverTakes = false;
    // Counted in KiB, as df -k prints it. The default is about 858 GiB, plenty for sdb's
    // partitions.
    int64_t freeKiB = 900000000;
    QString oldWork_;
};

} // namespace

TEST_F(ShareFormTest, WrongPasswordKeepsTheFormOpenThenTheShareIsTheDestination)
{
    TBack *p = BackPanel;
    QString formError;
    bool openAfterWrong = false;
    QString confirmedAs;
    // One answer is queued although the form connects twice, because the key is asked about at the
    // first attempt and is known at the second.
    dialogs.answers << mrYes; // the new host key
    // Both windows of this test come through the one handler, which tells them apart by type. The
    // share form is worked through to its result, while the confirmation is read and then
    // cancelled, so no backup starts.
    dialogs.modalHandler = [&](QDialog *d) {
        if (auto *f = qobject_cast<TShareForm *>(d)) {
            fill(f, "wrong pw");
            f->ConnectBtn->click();
            // A label inside a dialog that is not on the screen has isVisible false even when the
            // form means to show it. isHidden is true just when the label itself was hidden, so it
            // settles the matter here.
            formError = f->ErrorLbl->isVisible() || !f->ErrorLbl->isHidden() ? f->ErrorLbl->text() : QString();
            openAfterWrong = f->result() != QDialog::Accepted;
            f->PasswordEdit->setText("right pw");
            // The server changes its mind between the two clicks, so the same open form has to
            // succeed at the second try without being filled in again.
            serverTakes = true;
            f->ConnectBtn->click();
            EXPECT_TRUE(f->PasswordEdit->text().isEmpty());
            return f->result();
        }
        if (auto *c = qobject_cast<TConfForm *>(d)) {
            confirmedAs = c->InfoPanel->ValueLbl->text();
            return int(mrCancel);
        }
        return int(mrCancel);
    };
    choose(p->Box1, "sdb");
    choose(p->Box3, "Network");
    EXPECT_TRUE(openAfterWrong);
    // The message must carry both the program's own explanation and the words sshfs wrote to its
    // error output.
    EXPECT_TRUE(formError.contains(rsharebadpwstr)) << formError.toStdString();
    EXPECT_TRUE(formError.contains("read: Connection reset by peer"));
    EXPECT_EQ(DestShareFolder, "/mnt/wrenbolt/net-1");
    EXPECT_EQ(rows(p->Box4), QStringList({"ssh://wbtest@127.0.0.1:2299/srv/sets"}));
    EXPECT_EQ(marks(p->Box4), "1");
    ASSERT_TRUE(p->NextBtn->isEnabled());
    // Each password went to sshfs's standard input, and only there.
    QList<QByteArray> fed;
    // runner.input(i) belongs to the command at the same position in commands(), so the index is
    // needed and not just the text.
    for (int i = 0; i < runner.commands().size(); ++i)
        if (runner.commands()[i].startsWith("pkexec sshfs ")) fed << runner.input(i);
    // Comparing the whole list also proves that sshfs ran exactly twice, in this order, and that
    // each password ended with a newline.
    EXPECT_EQ(fed, QList<QByteArray>({"wrong pw\n", "right pw\n"}));

    // The save dialog opens in the share's folder; the confirmation names
    // the share.
    dialogs.savePaths << "/mnt/wrenbolt/net-1/laptop";
    p->NextBtn->click();
    EXPECT_EQ(dialogs.fileDialogFolders, QStringList({"/mnt/wrenbolt/net-1"}));
    EXPECT_EQ(confirmedAs, "ssh://wbtest@127.0.0.1:2299/srv/sets");
    // The name was given without an ending, so ".backup" has been added by the time BackFile is
    // set.
    EXPECT_EQ(BackFile, "/mnt/wrenbolt/net-1/laptop.backup");
    // Cancelling the confirmation leaves the share mounted, since it is still the chosen
    // destination.
    EXPECT_EQ(mountedShares().size(), 1);

    // Another destination drive: the share is unmounted.
    choose(p->Box3, "sde");
    EXPECT_TRUE(mountedShares().isEmpty());
    EXPECT_TRUE(DestShareFolder.isEmpty());
    EXPECT_TRUE(runner.commands().contains("pkexec umount /mnt/wrenbolt/net-1")) << runner.commands().join("\n").toStdString();
    // Only the share's own folder is removed.
    for (const QString &c : runner.commands()) EXPECT_FALSE(c.endsWith("/mnt/wrenbolt/") || c.endsWith("--mountpoint ")) << c.toStdString();
    // Searched at the very end, so that the commands of the unmount are covered as well.
    EXPECT_FALSE(everything().contains("wrong pw"));
    EXPECT_FALSE(everything().contains("right pw"));
}

TEST_F(ShareFormTest, CancelledFormLeavesNothingChosen)
{
    TBack *p = BackPanel;
    dialogs.modalHandler = [](QDialog *) { return int(mrCancel); };
    choose(p->Box1, "sdb");
    choose(p->Box3, "Network");
    // The last mark belongs to the "Network share..." row, which must not stay chosen when its
    // form was cancelled.
    EXPECT_EQ(marks(p->Box3).back(), '0');
    EXPECT_EQ(p->Box4->count(), 0);
    EXPECT_FALSE(p->NextBtn->isEnabled());
    EXPECT_TRUE(mountedShares().isEmpty());
}

TEST_F(ShareFormTest, FormFieldsFollowTheKind)
{
    TShareForm f;
    f.KindCombo->setCurrentIndex(skNfs);
    EXPECT_FALSE(f.UserEdit->isEnabled());
    EXPECT_FALSE(f.PasswordEdit->isEnabled());
    f.KindCombo->setCurrentIndex(skSsh);
    f.KeyCheck->setChecked(true);
    EXPECT_FALSE(f.PasswordEdit->isEnabled());
    EXPECT_TRUE(f.KeyEdit->isEnabled());
    // Setting text from code works on a disabled field too. The password therefore really is in
    // the form, and share() has to leave it out because the key is in use.
    f.PasswordEdit->setText("secret");
    EXPECT_TRUE(f.share().useKey);
    EXPECT_TRUE(f.share().password.isEmpty());
    // An entry the tools would read as an option: the form says so and
    // runs nothing.
    f.KeyCheck->setChecked(false);
    f.ServerEdit->setText("-oProxyCommand=reboot");
    f.UserEdit->setText("u");
    // Setting up the panels may already have run commands, so the count is compared with the one
    // just before the click and not with zero.
    const int before = int(runner.commands().size());
    f.ConnectBtn->click();
    EXPECT_FALSE(f.ErrorLbl->isHidden());
    EXPECT_TRUE(f.ErrorLbl->text().contains("host name or an address"));
    EXPECT_EQ(runner.commands().size(), before);
}

// The three panels share the handling of box 1 and box 2, so one sequence is run on each: choose
// the share, open a set from it, cancel, then choose a drive. Each round must end with nothing
// mounted, or the next would not start fresh.
TEST_F(ShareFormTest, RestoreFamilyOpensTheSetDialogInTheShare)
{
    struct Case {
        const char *name;
        TRestore *p;
        int page;
    };
    ClonePanel->TypeCombo->setCurrentIndex(1); // clone from a backup file
    const QList<Case> cases{{"restore", RestorePanel, TMainFm::pgRestore},
                            {"verify", VerifyPanel, TMainFm::pgVerify},
                            {"clone from file", ClonePanel, TMainFm::pgClone}};
    bool first = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        form->Pages->setCurrentIndex(c.page);
        // Lets the events of the page change be handled before the panel is used.
        QCoreApplication::processEvents();
        if (first) dialogs.answers << mrYes; // the host key, once
        first = false;
        serverTakes = true;
        dialogs.modalHandler = [](QDialog *d) {
            auto *f = qobject_cast<TShareForm *>(d);
            if (!f) return int(mrCancel);
            fill(f, "right pw");
            f->ConnectBtn->click();
            return f->result();
        };
        // The recorder adds to this list with each file dialog, so it is emptied for the
        // comparison to see this round's folder alone.
        dialogs.fileDialogFolders.clear();
        dialogs.openPaths << ""; // the user cancels the open dialog
        choose(c.p->Box1, "Network");
        ASSERT_EQ(rows(c.p->Box2), QStringList({"ssh://wbtest@127.0.0.1:2299/srv/sets"}));
        EXPECT_EQ(SetShareFolder, "/mnt/wrenbolt/net-1");
        clickRow(c.p->Box2, 0);
        EXPECT_EQ(dialogs.fileDialogFolders, QStringList({"/mnt/wrenbolt/net-1"}));
        EXPECT_EQ(marks(c.p->Box2), "0");
        // A drive instead: the share is let go.
        choose(c.p->Box1, "sde");
        EXPECT_TRUE(mountedShares().isEmpty());
        EXPECT_TRUE(SetShareFolder.isEmpty());
    }
}

// The share is mounted directly, without the form, because the title depends on just two things:
// whether FileName lies in a mounted share's folder and whether the caption already holds the
// share's address.
TEST_F(ShareFormTest, ProgressWindowNamesTheShareOfTheSet)
{
    serverTakes = true;
    dialogs.answers << mrYes;
    TShare share;
    share.server = "127.0.0.1";
    share.port = 2299;
    share.user = "wbtest";
    share.folder = "/srv/sets";
    share.password = "right pw";
    TShareMount mount;
    QString error;
    ASSERT_TRUE(mountShare(share, mount, error)) << error.toStdString();
    TProgressFm fm;
    fm.FileName = mount.folder + "/laptop.backup";
    fm.setCaption("Verify complete");
    EXPECT_EQ(fm.windowTitle(), "Verify complete \u2192 ssh://wbtest@127.0.0.1:2299/srv/sets");
    // This caption already ends with the address, so it must come out unchanged instead of naming
    // the share twice.
    fm.setCaption("Backing up sdb1 \u2192 " + mount.url); // the backup run names it itself
    EXPECT_EQ(fm.windowTitle(), "Backing up sdb1 \u2192 ssh://wbtest@127.0.0.1:2299/srv/sets");
    // This folder lies beside the share's under the same parent while the share is still mounted,
    // so the title must go by the share's own folder and add nothing.
    fm.FileName = "/mnt/wrenbolt/sde1/laptop.backup";
    fm.setCaption("Verify complete");
    EXPECT_EQ(fm.windowTitle(), "Verify complete");
}

TEST_F(ShareFormTest, AShareWithoutRoomForTheSetIsRefused)
{
    TBack *p = BackPanel;
    serverTakes = true;
    freeKiB = 1024 * 1024; // 1 GiB; sdb's partitions hold 70 GiB
    dialogs.answers << mrYes; // the host key
    dialogs.modalHandler = [](QDialog *d) {
        auto *f = qobject_cast<TShareForm *>(d);
        if (!f) return int(mrCancel);
        fill(f, "right pw");
        f->ConnectBtn->click();
        return f->result();
    };
    choose(p->Box1, "sdb");
    choose(p->Box3, "Network");
    // The share keeps its row in box 4 but is not marked, which also keeps the Next button off.
    EXPECT_EQ(marks(p->Box4), "0");
    EXPECT_FALSE(p->NextBtn->isEnabled());
    // The first message is the host key question and the second the refusal, which is why index 1
    // is read below. The count is asserted so that this access is valid.
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_TRUE(dialogs.messages[1].text().contains("ssh://wbtest@127.0.0.1:2299/srv/sets")) << dialogs.messages[1].text().toStdString();
    EXPECT_EQ(dialogs.messages[1].type, mtError);
}
