// Kinds shared by every subsystem.
#pragma once

// The operation being prepared or run.
enum TWrenType { acBackup = 0, acRestore = 1, acClone = 2, acCloneF = 3, acVerify = 4 };

// The role of a drive in the operation being prepared.
enum TActionType { acNone = 0, acSource = 1, acTarget = 2 };

// Backup file options: bit 0 compression, bit 1 splitting.
enum TBackSet { seNone = 0, seComp = 1, seSplit = 2, seBoth = 3 };

// The compressor of a compressed set: gzip (pigz; every set without a
// "Compressor:" line) or zstd.
enum TCompressor { cmGzip = 0, cmZstd = 1 };
