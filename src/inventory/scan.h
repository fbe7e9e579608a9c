// The scan of the whole system: every drive, partition and operating system
// read into a new SysInfo and DriveList in a fixed order. The start-up
// window and the rescan after a run both run this one scan.
#pragma once

#include <QString>
#include <functional>

// The three counters a scan reports.
enum TUpdateType { udrive = 0, upart = 1, uOS = 2 };

struct TScanProgress {
    // A new step begins (its text).
    std::function<void(const QString &text)> step;
    // The drives to read are known (parts -1), then the partitions too.
    std::function<void(int drives, int parts)> totals;
    // One counter moved (drives read, partitions read, systems found).
    std::function<void(TUpdateType kind, int value)> count;
};

// Frees the old inventory and builds the new one; calls back as it goes.
void scanSystem(const TScanProgress &progress = {});
