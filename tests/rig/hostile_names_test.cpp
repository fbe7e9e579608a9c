// Drives prepared by someone else: partition names that hold a line break
// followed by "/dev/" and shell text, or another drive's partition, and a
// swap label that holds another column's key. The scan runs none of that
// text, lists exactly the real drives and reads every value as data.
#include "drives.h"
#include "scan_guard.h"
#include "recording_dialogs.h"
#include "rig.h"
#include "rig_guard.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {


const char *const kLayout =
    "table gpt\nsector 512\nsize 64M\n"
    "part 1 size=8M name=a fs=none\n"
    "part 2 size=8M name=b fs=none\n"
    "part 3 size=8M name=c fs=none\n"
    "part 4 size=8M name=d fs=none\n"
    "part 5 size=8M name=s fs=swap uuid=0a1b2c3d-1111-4222-8333-444455556666\n";

} // namespace

TEST(HostileDrives, NamesAndLabelsAreDataToTheScan)
{
    REQUIRE_RIG({"parted", "sfdisk", "lsblk", "swaplabel", "mkswap"});
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString layout = dir.filePath("hostile.layout");
    {
        QFile f(layout);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kLayout);
    }
    Rig rig({layout, "tiny"});
    ASSERT_TRUE(rig.ok()) << rig.error().toStdString();
    const QString victim = rig.drive(0);
    const QString other = rig.part(1, 1);

    // Each name at most 36 characters, as gpt allows.
    const QStringList markers = {"/tmp/wb-hostile-1", "/tmp/wb-hostile-2", "/tmp/wb-hostile-3"};
    for (const QString &m : markers) QFile::remove(m);
    const QStringList names = {
        "\n/dev/;touch " + markers[0] + ";#",
        "\n/dev/`touch " + markers[1] + "`",
        "\n/dev/$(touch " + markers[2] + ")",
        "\n/dev/" + other,
    };
    for (int i = 0; i < names.size(); ++i) {
        ASSERT_LE(names[i].size(), 36);
        const RigResult r = Rig::sh("sfdisk --part-label /dev/" + victim + " " + QString::number(i + 1) + " '"
                                    + names[i] + "' && partx -u /dev/" + victim);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
    }
    ASSERT_EQ(Rig::sh("swaplabel -L 'UUID=0000' /dev/" + rig.part(0, 5) + " && udevadm settle").status, 0);
    // What parted now prints: the names' lines look like drive lines.
    ASSERT_TRUE(Rig::sh("pkexec parted -lm").text().contains("\n/dev/;touch "));

    ScanGuard guard;
    RecordingDialogs dialogs;
    scanSystem();
    for (const QString &m : markers) EXPECT_FALSE(QFile::exists(m)) << "ran: " << m.toStdString();

    ASSERT_NE(DriveList, nullptr);
    QStringList listed;
    for (const auto &d : *DriveList) listed << d->DevName;
    // No drive made of a name, no partition as a drive.
    EXPECT_EQ(listed.join(u' ').toStdString(), rig.drives().join(u' ').toStdString());

    const TDrive *d = DriveList->Items(0);
    ASSERT_EQ(d->Parts.Count(), 5);
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_EQ(d->Parts[i]->PartName, names[i]) << i + 1;
        EXPECT_EQ(d->Parts[i]->PartType, "primary") << i + 1;
    }
    const TPart *swap = d->Parts[4];
    EXPECT_EQ(swap->FsType, "swap");
    EXPECT_EQ(swap->FsLabel, "UUID=0000");
    EXPECT_EQ(swap->Uuid, "0a1b2c3d-1111-4222-8333-444455556666");
    // The other drive's partition is its own drive's, untouched.
    ASSERT_EQ(DriveList->Items(1)->Parts.Count(), 1);
    EXPECT_EQ(DriveList->Items(1)->Parts[0]->PartName, "tiny");
}
