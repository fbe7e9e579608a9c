// Frees the program-wide inventory and reader a scan made, when a test ends
// (also when an assertion ended it early), so the next test starts clean.
#pragma once

#include "drives.h"

struct ScanGuard {
    ~ScanGuard()
    {
        delete DriveList;
        DriveList = nullptr;
        delete SysInfo;
        SysInfo = nullptr;
    }
};
