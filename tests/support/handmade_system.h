// The handmade system of tests/fixtures/handmade/inventory scripted for a
// whole scan: sda (gpt, the boot drive), sdb (msdos), sdc (blank), the
// ventoy and mmcblk0 loop drives, nvme0n1 (gpt). Every partition that is
// not mounted is measured through a mount that df then reports 1000 KiB
// large with 250 used.
#pragma once

#include "Info.h"
#include "scripted_runner.h"

inline void scriptHandmadeSystem(ScriptedRunner &r)
{
    const QString dir = QStringLiteral("handmade/inventory/");
    r.on("pkexec parted -lm", fixture(dir + "sys-parted-lm.txt"));
    r.on("pkexec parted -l 2>&1", fixture(dir + "sys-parted-l.txt"));
    r.on("ls /sys/block", fixture(dir + "sys-block.txt"));
    for (const char *d : {"sda", "sdb", "nvme0n1"})
        r.on(QStringLiteral("pkexec sfdisk --dump /dev/") + d, fixture(dir + "sys-sfdisk-" + d + ".txt"));
    r.on("pkexec os-prober", fixture(dir + "sys-os-prober.txt"));
    // The running system on sda2 (in df's listing).
    r.on(TSysInfo::DevicesCommand, fixture(dir + "sys-lsblk.txt"));
    r.on(TSysInfo::DiskFreeCommand, fixture(dir + "sys-df.txt"));
    r.onMatch("^pkexec lsblk -nio mountpoint", {"\n", {}});
    r.onCall("^pkexec df /mnt/wrenbolt/", [](const QString &c) {
        const QString dev = c.section(u'/', -1);
        ScriptedAnswer a;
        a.out = ("Filesystem 1K-blocks Used Available Use% Mounted on\n/dev/" + dev + "  1000  250  750  25% "
                 + c.section(u' ', -1) + "\n").toUtf8();
        return a;
    });
}
