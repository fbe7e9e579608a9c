// A run's input built from the program-wide objects the panels and the
// settings page leave behind: the drives' roles, the backup file options,
// the set read last. The run itself reads none of them.
#include "run.h"

#include "backupset.h"
#include "drives.h"
#include "fittarget.h"
#include "netshare.h"
#include "partitions.h"

TRunInput runInputFor(TWrenType kind, const QString &fileName, const QList<bool> &selectMap)
{
    TRunInput in;
    in.kind = kind;
    in.fileName = fileName;
    in.selectMap = selectMap;
    auto driveOf = [](TActionType role) { return DriveList ? DriveList->DriveWithAction(role) : nullptr; };
    in.target = driveOf(acTarget);
    switch (kind) {
    case acBackup:
        in.source = driveOf(acSource);
        in.compressor = BackCompressor;
        in.pieceMiB = SplitPieceMiB;
        in.verifyAfter = VerifyAfterBackup;
        // A network share, or the destination partition: the ticked one of
        // the destination drive.
        if (const TShareMount *share = destinationShare()) {
            in.shareFolder = share->folder;
            in.shareUrl = share->url;
            in.target = nullptr;
        } else if (in.target) {
            for (const auto &p : in.target->Parts)
                if (p->Selected) in.destination = p.get();
        }
        // The FAT32 rule, once: the run writes and describes what it is given.
        in.backSet = withFat32Split(BackSet, in.destination);
        break;
    case acClone:
        in.source = driveOf(acSource);
        // The source's layout fitted, its scratch files on a third drive.
        in.fitTable = FitToTarget || GrowToFill;
        in.growToFill = GrowToFill;
        in.scratchFolder = ScratchFolder;
        break;
    case acRestore:
    case acCloneF:
    case acVerify:
        in.source = BackupDrive;
        in.backSet = RestoreBackSet;
        in.compressor = RestoreCompressor;
        // The set's layout fitted as the panel chose (a verify writes none);
        // the scratch files go into the set's folder.
        in.fitTable = kind != acVerify && (FitToTarget || GrowToFill);
        in.growToFill = kind != acVerify && GrowToFill;
        break;
    }
    return in;
}
