// The files of a backup set: their names, the description file (written at
// the end of a backup, read back by restore, clone from file and verify),
// the note file and the header of a verify log.
//
// Every file of a set is named from its description file (FileName, ending
// ".backup") by replacing every ".backup" in it with another text, so a set
// named laptop.backup.backup keeps its table dump in laptop.sfdisk.sfdisk.
#pragma once

#include "drives.h"
#include "types.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

class TDrive;
class TPart;

// ---------------------------------------------------------------------------
// The backup set chosen last in the restore, clone or verify panel.

// Full path of its description file (set by the panel).
extern QString RestoreFile;
// The first line of its description file.
extern QString BackupDate;
// The drive rebuilt from the set; each partition Selected when the set holds
// its image. Owned here: replaced by every successful reading.
extern TDrive *BackupDrive;
// The set's backup file options and compressor.
extern TBackSet RestoreBackSet;
extern TCompressor RestoreCompressor;
// Frees BackupDrive (program end).
void freeBackupDrive();

// ---------------------------------------------------------------------------
// Names. fileName is the description file's full path; part a partition's
// device name without "/dev/" (sda1, nvme0n1p2). All names are plain paths,
// not escaped for the shell.

// fileName with every ".backup" in it replaced by replacement.
QString setFileName(const QString &fileName, const QString &replacement);
QString sfdiskFileName(const QString &fileName);   // BASE.sfdisk
QString grubFileName(const QString &fileName);     // BASE.grub
QString noteFileName(const QString &fileName);     // BASE.note.txt
// The record of the backup that wrote the set (what ran, how each step
// ended): BASE.record.txt, a name no set's file can have, so that no reader
// and no clean-up of another set ever takes it for one.
QString recordFileName(const QString &fileName);   // BASE.record.txt
QString imageFileName(const QString &fileName, const QString &part);      // BASE.PART.img
QString backupLogFileName(const QString &fileName, const QString &part);  // BASE.PART-log.txt
QString verifyLogFileName(const QString &fileName, const QString &part);  // BASE.PART.img.chk
// What a compressor adds to an image's name: ".gz" or ".zst".
QString compressedSuffix(TCompressor compressor);
// The image as written with the options set: BASE.PART.img, .img.gz
// (.img.zst), or the first piece .img.00 / .img.gz.00 (.img.zst.00).
QString imageFirstFile(const QString &fileName, const QString &part, TBackSet set,
                       TCompressor compressor = cmGzip);
// The suffix split gives its piece number index (counted from 0): 00 to
// 89, then 9000 to 9899, then 990000 and so on.
QString splitPieceSuffix(qint64 index);
// The piece number of a suffix split gives, -1 for any other text.
qint64 splitPieceIndex(const QString &suffix);
// The first file of part's image that is not there as the options set wrote
// it: the image, the compressed image, or the first gap in the pieces
// counted from .00 (a split image without pieces misses .00). Empty when
// every file is there.
QString missingImageFile(const QString &fileName, const QString &part, TBackSet set,
                         TCompressor compressor = cmGzip);
// The first file of part's image that a reader would take and that is a
// link or a special file instead of a regular file (split pieces: every
// entry of the image's name, a dot and a digit). Empty when there is none.
QString nonPlainImageFile(const QString &fileName, const QString &part, TBackSet set,
                          TCompressor compressor = cmGzip);
// Log of a restore onto target (device name, e.g. nvme0n1p2):
// "/tmp/wrenbolt/" + the description file's name (at most 99 characters)
// with every ".backup" replaced by "." + target + ".log".
QString restoreLogFileName(const QString &fileName, const QString &target);
// Log of a clone onto target: "/tmp/wrenbolt/yyyymmdd." + target + ".log".
QString cloneLogFileName(const QString &target, const QDate &day = QDate::currentDate());

// The files of the set named fileName that lie in its folder, names only,
// in name order, the description file left out (a cancelled backup has
// none): what a cancel leaves.
QStringList setFilesPresent(const QString &fileName);
// ---------------------------------------------------------------------------
// The files a set of this name already has, and what a new backup under the
// same name removes before it writes.

// The set a name chosen for a backup means: path without the ending of a
// set's file (BASE.backup, BASE.sfdisk, BASE.PART.img.gz.03...), so that
// choosing an old set's file names that set; any other path as it is.
QString setBaseName(const QString &path);
// Paths of the files in fileName's folder that belong to a set of that name
// (description, table, boot code, note, images and pieces, verify and
// partclone logs of any partition), sorted; every entry but a folder, so
// links and special files of those names too.
QStringList existingSetFiles(const QString &fileName);
// The image files an earlier set left for a partition, in every form (plain,
// compressed, split pieces) and the verify log of that image.
QStringList oldImageFiles(const QString &fileName, const QString &part);
// Removes the files (a link itself, never its target; folders stay);
// false after a message naming the file that stays.
bool removeSetFiles(const QStringList &paths);
// Makes each path a new empty regular file of the program's own before a
// tool writes it, so the tool never follows a link planted at the name;
// false after a message naming the file.
bool claimSetFiles(const QStringList &paths);

// The longest file name (without folder) a backup of drive's Selected
// partitions with the options set writes under fileName.
QString longestSetFileName(const QString &fileName, const TDrive &drive, TBackSet set);
// How long a file name the filesystem holding folder allows, and whether it
// is counted in UTF-16 units (vfat, exfat, ntfs) rather than bytes. 0 when
// it cannot be told.
int fileNameLimit(const QString &folder, bool *inUnits = nullptr);
// The length of name as the filesystem counts it.
int fileNameLength(const QString &name, bool inUnits);

// "dd mmm yyyy, hh:nn" with English short month names (31 Dec 2024, 17:05).
QString backupDateText(const QDateTime &when);

// ---------------------------------------------------------------------------
// The description file.

// The lines of the description file of a backup of drive written with the
// options set at time when. A partition is recorded as in the set ("Blocks:"
// with its UsedBlocks) only when it is Selected and its name is not in
// failedParts (partitions whose imaging step failed or was not run).
// A zstd set has one more line, "Compressor:zstd", after "Split files:".
// A swap area's line holds its UUID and, when it has one, its label.
QStringList backupFileLines(const TDrive &drive, TBackSet set,
                            const QStringList &failedParts = {},
                            const QDateTime &when = QDateTime::currentDateTime(),
                            TCompressor compressor = cmGzip);
// Writes those lines in one piece to fileName, replacing any file of that
// name only when the whole text was written. False after an error message
// (nothing replaced then).
bool WriteBackupFile(const QString &fileName, const TDrive &drive, TBackSet set,
                     const QStringList &failedParts = {}, TCompressor compressor = BackCompressor);

// A description file and its table read into values of their own.
struct TSetReading {
    std::unique_ptr<TDrive> drive; // the drive rebuilt from the set
    QString date;                  // the first line
    TBackSet set = seNone;
    TCompressor compressor = cmGzip;
};
// Reads the set fileName into reading, touching nothing program-wide; the
// rules and messages of ReadBackupFile. False after a message.
bool readBackupSet(const QString &fileName, bool forCloneBox, TSetReading &reading);

// Whether the set fileName, as it lies in its files, passes the reader
// (read with the sector size it records). False after the reader's message.
bool setReadsBack(const QString &fileName);

// Reads the set named by RestoreFile into BackupDrive, BackupDate and
// RestoreBackSet. forCloneBox: the reading is done for the clone panel's
// backup-file box (no search for the drive of the recorded model). False
// after a message; the previous BackupDrive, BackupDate and RestoreBackSet
// then stay as they were.
bool ReadBackupFile(bool forCloneBox = false);

// The forms a set's values must have before they may name a device or
// size: a partition number ^[1-9][0-9]*$, a device name of letters and
// digits, a UUID 8-4-4-4-12 hexadecimal digits, a sector size a power of
// two from 512 to 65536. ReadBackupFile refuses a set with any other.
bool validPartNumber(const QString &number);
bool validDeviceName(const QString &name);
bool validUuid(const QString &uuid);
bool validSectorSize(qint64 size);
// The filesystem names a backup records: those partclone has an imager of
// its own for, swap, unknown (older sets' "<unknown>" reads as that), the
// filesystems the scan names that partclone.dd copies raw. The backup
// writes any other name as unknown (its image is a raw copy either way).
bool validFsType(const QString &fsType);

// The text of a "not a number" error, as shown when a set holds one.
QString invalidNumberText(const QString &value);

// ---------------------------------------------------------------------------
// Note file and verify log.

// The note of the set (empty when there is none). False after a message
// naming the file when a link or a special file stands in its place.
bool readNote(const QString &fileName, QString &text);
// readNote's text alone.
QString loadNote(const QString &fileName);
bool noteExists(const QString &fileName);
// Creates or replaces the note; false after an error message.
bool saveNote(const QString &fileName, const QString &text);

// How a check of an image ended, as its log header says it.
enum TVerifyOutcome { voPassed, voFailed, voCancelled };

// The header of a verify log: part + " backup image verified " + time for
// a check that passed; a failed or cancelled check says so instead, so that
// a log read later never calls a bad image verified.
QString verifyLogHeader(const QString &part, TVerifyOutcome outcome,
                        const QDateTime &when = QDateTime::currentDateTime());
// Puts that header and an empty line at the top of BASE.PART.img.chk (when
// the file exists). False when it exists but could not be rewritten, or is
// a link or a special file (never followed).
bool MarkVerified(const QString &fileName, const QString &part, TVerifyOutcome outcome);
