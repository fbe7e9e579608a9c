/*
 * Rebuilds the global drive inventory and reports progress through optional callbacks. Each stage
 * feeds the next: parted's listings give the drives, the dumps their partitions, and os-prober's
 * names go onto partitions already created.
 */
#include "scan.h"

#include "Info.h"
#include "drives.h"
#include "il8nstrings.h"

#include <algorithm>

using namespace il8nstrings;

void scanSystem(const TScanProgress &progress)
{
    auto step = [&](const QString &text) {
        if (progress.step) progress.step(text);
    };
    auto count = [&](TUpdateType kind, int value) {
        if (progress.count) progress.count(kind, value);
    };

    // Nothing of an earlier scan survives: every drive and partition object
    // is new.
    delete DriveList;
    // Callbacks may process window events mid-scan, so the pointer must read as null, not as freed
    // memory.
    DriveList = nullptr;
    delete SysInfo;
    SysInfo = nullptr;

    step(rfinddrives);
    SysInfo = new TSysInfo; // both parted listings
    const int drives = SysInfo->DriveTotal;
    // Sent before the count, which the start-up window compares with it: 0 of 0 drives is marked
    // done at once.
    if (progress.totals) progress.totals(drives, -1);
    count(udrive, 0);

    step(rfindparts);
    SysInfo->ReadDumps();
    if (progress.totals) progress.totals(drives, SysInfo->PartTotal);
    count(upart, 0);

    DriveList = new TSystem;
    step(rreaddrives);
    createDrives(*DriveList, *SysInfo);
    for (int i = 0; i < DriveList->Count(); ++i) {
        DriveList->Items(i)->ReadDrive(*SysInfo);
        count(udrive, i + 1);
    }

    step(rreadparts);
    // Needs the TableType set by ReadDrive: a "loop" drive gets one whole-drive partition.
    for (int i = 0; i < DriveList->Count(); ++i) createParts(*DriveList->Items(i), *SysInfo);

    int n = 0;
    for (int i = 0; i < DriveList->Count(); ++i) {
        TDrive *drive = DriveList->Items(i);
        // Items throws past the end: with PartCount 3 and 2 partitions created, 2 are read.
        const int parts = std::min(drive->PartCount, drive->Parts.Count());
        for (int j = 0; j < parts; ++j) {
            drive->Parts.Items(j)->ReadPart(*SysInfo);
            ++n;
            count(upart, n);
        }
    }

    step(rreados);
    const int systems = DriveList->ReadOSList();
    count(uOS, systems);
    DriveList->FindBootDrive();
}
