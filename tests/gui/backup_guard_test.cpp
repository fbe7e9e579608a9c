// The backup run writes only onto the destination partition: when that is
// no longer mounted where the set goes (unmounted under the run, or never
// the folder's volume), the step at hand fails, nothing more is written into
// the folder and the backup ends as incomplete. Scripted drives: loop8 with
// two ext4 partitions, the set on loop9p1.
#include "progressform.h"

#include "GTKlabel.h"
#include "drives.h"
#include "il8nstrings.h"
#include "recording_dialogs.h"
#include "scripted_runner.h"
#include "utilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace il8nstrings;

namespace {

void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

struct GuardCase {
    const char *name;
    // What lsblk says of loop9p1's mount point at its successive questions
    // (the last answer repeats): "M" the set's folder, "S" a sibling folder
    // whose name is a prefix of it, "E" the folder as lsblk escapes a blank,
    // "" not mounted.
    QList<const char *> answers;
    const char *rows; // per row: c complete, f failed, n not started
    int images;       // partclone runs
    bool description;
};

class BackupGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(BackupGuard, NothingIsWrittenOnceTheDestinationIsGone)
{
    const GuardCase c = GetParam();
    QTemporaryDir dir;
    const QString mount = dir.filePath(QStringLiteral("my disk"));
    ASSERT_TRUE(QDir().mkpath(mount));
    const QString set = mount + "/laptop set.backup";

    ScriptedRunner runner;
    RecordingDialogs dialogs;
    TSystem system;
    TSystem *oldList = DriveList;
    DriveList = &system;
    const TBackSet oldSet = BackSet;
    BackSet = seComp;
    QWidget main;
    setMainWindow(&main);

    TDrive *src = system.Add();
    src->DevName = QStringLiteral("loop8");
    src->PartPrefix = QStringLiteral("p");
    src->TableType = QStringLiteral("gpt");
    src->Action = acSource;
    for (const char *n : {"1", "2"}) {
        TPart *p = src->Parts.Add();
        p->DevPrefix = QStringLiteral("loop8p");
        p->Number = QString::fromLatin1(n);
        p->FsType = QStringLiteral("ext4");
        p->SizeBlocks = 400000;
        p->UsedBlocks = 100000;
        p->Selected = true;
    }
    TDrive *dst = system.Add();
    dst->DevName = QStringLiteral("loop9");
    dst->PartPrefix = QStringLiteral("p");
    dst->Action = acTarget;
    TPart *d1 = dst->Parts.Add();
    d1->DevPrefix = QStringLiteral("loop9p");
    d1->Number = QStringLiteral("1");
    d1->FsType = QStringLiteral("ext4");
    d1->Selected = true;

    int asked = 0;
    runner.onCall(QStringLiteral("^pkexec lsblk -nio mountpoint /dev/loop9p1$"), [&](const QString &) {
        const QString a = QString::fromLatin1(c.answers.value(std::min<qsizetype>(asked, c.answers.size() - 1)));
        if (!a.isEmpty()) ++asked; // an empty answer is asked again by the reader
        ScriptedAnswer out;
        if (a == "M") out.out = (mount + "\n").toUtf8();
        if (a == "S") out.out = (mount.chopped(1) + "\n").toUtf8();
        if (a == "E") out.out = (dir.path() + "/my\\x20disk\n").toUtf8();
        return out;
    });
    // The table and the images land in the folder as the tools would put them.
    runner.onCall(QStringLiteral("^pkexec sfdisk -d /dev/loop8 > "), [](const QString &cmd) {
        const qsizetype from = cmd.indexOf(QLatin1String("> ")) + 2;
        QFile f(shellUnescape(cmd.mid(from, cmd.indexOf(QLatin1String(" 2>&1")) - from)));
        if (f.open(QIODevice::WriteOnly)) f.write(fixture(QStringLiteral("laptop/sfdisk-dump.txt")));
        return ScriptedAnswer{};
    });
    ScriptedAnswer good;
    good.err = fixture(QStringLiteral("partclone/backup-ext4-comp.stderr"));
    runner.onMatch(QStringLiteral("partclone\\.ext4 -c"), good);

    StartOperation(acBackup, set);
    ASSERT_NE(ProgressFm, nullptr);
    TProgressFm *fm = ProgressFm;

    const QStringList rows = fm->stepTexts();
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const char want = c.rows[i];
        const QString suffix = want == 'c' ? QStringLiteral(" [Complete ")
                               : want == 'f' ? QStringLiteral(" [Failed ")
                                             : QStringLiteral(" [Not Started]");
        EXPECT_TRUE(rows[i].contains(suffix)) << i << ": " << rows[i].toStdString();
    }
    const QStringList cmds = runner.commands();
    EXPECT_EQ(cmds.filter(QStringLiteral("partclone.ext4 -c")).size(), c.images);
    EXPECT_EQ(QFile::exists(set), c.description);
    EXPECT_TRUE(fm->FinishBtn->isEnabled());

    if (c.description) {
        EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text().toStdString();
        EXPECT_EQ(fm->StatusLbl->text(), rbackfinishstr);
    } else {
        // Nothing reached the folder after the loss: no table copy when the
        // destination was gone from the start.
        if (c.rows[0] == 'f') {
            EXPECT_TRUE(cmds.filter(QRegularExpression(QStringLiteral("^pkexec (dd|sfdisk) "))).isEmpty());
            EXPECT_TRUE(QDir(mount).entryList(QDir::Files).isEmpty());
        }
        ASSERT_EQ(dialogs.messages.size(), 2) << dialogs.messages.value(0).text().toStdString();
        const RecordedMessage &why = dialogs.messages[0];
        EXPECT_EQ(why.caption, rerrorstr);
        EXPECT_TRUE(why.text().contains(QStringLiteral("/dev/loop9p1"))) << why.text().toStdString();
        EXPECT_TRUE(why.text().contains(mount + ", is no longer mounted")) << why.text().toStdString();
        const RecordedMessage &end = dialogs.messages[1];
        EXPECT_EQ(end.caption, QStringLiteral("Backup incomplete"));
        EXPECT_TRUE(end.lines.contains(set)) << end.text().toStdString();
        EXPECT_NE(fm->StatusLbl->text(), rbackfinishstr);
        EXPECT_NE(fm->windowTitle(), rbackfinishstr);
    }

    fm->FinishBtn->click();
    flushDeletes();
    EXPECT_EQ(ProgressFm, nullptr);
    DriveList = oldList;
    BackSet = oldSet;
    setMainWindow(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackupGuard,
    ::testing::Values(GuardCase{"mounted_throughout", {"M"}, "ccc", 2, true},
                      GuardCase{"escaped_blank_in_the_mount_point", {"E"}, "ccc", 2, true},
                      GuardCase{"gone_from_the_start", {""}, "fnn", 0, false},
                      GuardCase{"a_sibling_folder_is_not_the_mount", {"S"}, "fnn", 0, false},
                      GuardCase{"gone_after_the_first_image", {"M", "M", ""}, "ccf", 1, false},
                      GuardCase{"gone_before_the_description", {"M", "M", "M", ""}, "ccc", 2, false}),
    [](const ::testing::TestParamInfo<GuardCase> &i) { return std::string(i.param.name); });

} // namespace
