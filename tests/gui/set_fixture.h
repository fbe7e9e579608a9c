// Backup sets for the restore family's panel tests, written as the backup
// run writes them: the description file and its sfdisk dump.
#pragma once

#include "backupset.h"
#include "drives.h"

#include <QFile>
#include <QString>
#include <gtest/gtest.h>

namespace setfixture {

inline void writeText(const QString &path, const QString &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(text.toUtf8());
}

// A backup set as the backup run writes it: of a gpt drive like sdb (EFI,
// ntfs, an ext4 partition without image, swap) or of an msdos drive like
// nvme0n1 (a primary, an extended and a logical partition).
struct SetSpec {
    QString model = "Data HDD";
    QString serial = "SN-sdb";
    QString name = "sdb"; // the drive's name at backup time
    bool msdos = false;
};

inline QString gptDump(const QString &name, bool withSectorSize, const QString &labelId = "1A2B3C4D-0000-4000-8000-000000000001")
{
    const QString sep = TDrive::PrefixFor(name);
    QString d = "label: gpt\nlabel-id: " + labelId + "\ndevice: /dev/" + name
                + "\nunit: sectors\nfirst-lba: 34\nlast-lba: 2097151966\n";
    if (withSectorSize) d += "sector-size: 512\n";
    d += "\n";
    d += "/dev/" + name + sep + "1 : start=        2048, size=     1048576, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, uuid=8A54DD9E-DB1B-2D41-AAB5-AE201BB41A4C, name=\"EFI\"\n";
    d += "/dev/" + name + sep + "2 : start=     1050624, size=   629145600, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, uuid=079E6DC8-74F8-B347-BDD3-238AACE2592E, name=\"win, data\"\n";
    d += "/dev/" + name + sep + "3 : start=   630196224, size=   419430400, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, uuid=F5BD1A5E-F5C6-1444-9313-7D5ECB354F20, name=\"data\"\n";
    d += "/dev/" + name + sep + "4 : start=  1049626624, size=     8388608, type=0657FD6D-A4AB-43C4-84E5-0933C84B4F4F, uuid=45AEF81E-9F7E-6445-A012-3D7E4ABDD3DC, name=\"swap\"\n";
    return d;
}

inline QString dosDump(const QString &name, bool withSectorSize)
{
    const QString sep = TDrive::PrefixFor(name);
    QString d = "label: dos\nlabel-id: 0x1234abcd\ndevice: /dev/" + name + "\nunit: sectors\n";
    if (withSectorSize) d += "sector-size: 512\n";
    d += "\n";
    d += "/dev/" + name + sep + "1 : start=        2048, size=   209715200, type=83, bootable\n";
    d += "/dev/" + name + sep + "2 : start=   209717248, size=   419430400, type=5\n";
    d += "/dev/" + name + sep + "5 : start=   209719296, size=   417333248, type=83\n";
    return d;
}

inline QString description(const SetSpec &s)
{
    const QString n = s.name + TDrive::PrefixFor(s.name);
    QString t = "24 Dec 2026, 10:00\nVersion:1\nPart table:YES\nCompression:YES\nSplit files:NO\nModel:" + s.model
                + "\nSerial:" + s.serial + "\nSector size:512\nMount point:" + s.name + "\n";
    if (s.msdos) {
        t += "Partition:" + n + "1 : ext4 : primary : 107GB : 10% used\nBlocks:" + n + "1,10485760\n";
        t += "Partition:" + n + "2 : extended\nBlocks:" + n + "2,0\n";
        t += "Partition:" + n + "5 : ext4 : logical : 213GB : 2% used\nBlocks:" + n + "5,5242880\n";
    } else {
        t += "Partition:" + n + "1 : fat32 : EFI : 537MB : 4% used : Flags-boot, esp\nBlocks:" + n + "1,20480\n";
        t += "Partition:" + n + "2 : ntfs : win, data : 322GB : 13% used *Windows 10*\nBlocks:" + n + "2,41943040\n";
        t += "Partition:" + n + "3 : ext4 : data : 215GB : 0% used\nBlocks:" + n + "3,0\n";
        t += "Partition:" + n + "4 : swap : 0a1b2c3d-1111-4222-8333-444455556666\nBlocks:" + n + "4,0\n";
    }
    return t + "End\n";
}

} // namespace setfixture
