// The cut of the round-trip matrix (scripts/roundtrip.sh with CUT=1): one
// cell per table type and per backup file option, each backed up,
// verified, restored, cloned and cloned from its set, and a fault or two
// per operation, all on rig drives of the script's own. Every row of its table
// must pass.
#include "rig_guard.h"
#include "shell_run.h"

#include <gtest/gtest.h>

TEST(RoundTrip, CutOfTheMatrixPasses)
{
    REQUIRE_RIG({"partclone.ext4", "partclone.xfs", "partclone.btrfs", "partclone.ntfs", "partclone.fat32",
                 "partclone.exfat", "partclone.dd", "pigz", "losetup", "partx"});
    const ShRun r = sh(QStringLiteral("CUT=1 WRENBOLT_RT_TOOL=" WRENBOLT_RT_TOOL " bash " WRENBOLT_ROOT
                                      "/scripts/roundtrip.sh 2>&1"));
    // The table goes to the test's output, whatever the result.
    printf("%s\n", qPrintable(r.out));
    EXPECT_TRUE(r.out.contains(QStringLiteral("\n0 failed")) || r.out.contains(QStringLiteral(" passed, 0 failed")))
        << "the cut of the round-trip matrix had failed rows";
    EXPECT_EQ(r.status, 0);
}
