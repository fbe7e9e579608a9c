/*
 * Holds the program's wording as global constants, and a table that finds each listed constant
 * again by its name. Code that knows which text it wants uses the constant directly, as
 * internalError and EnableDebug do; text() and names() serve code that has only a name or wants
 * the whole list. Nothing here fills in the marks in square brackets or joins the fragments, so
 * both are left to whoever shows the text. A new string needs its constant and a row in kEntries,
 * and one of the 26 numbered errors also needs its place in internalErrorMessage. The data never
 * changes after start-up.
 */
#include "il8nstrings.h"

#include <QHash>

namespace il8nstrings {

// A const at namespace scope is private to its source file unless an extern declaration came
// first, so the header has to be included above these definitions for other files to link to them.
// C++ does not fix the order in which globals of different files are constructed, so a global
// initialiser elsewhere must not read these strings; code that runs after main has started may.
const QString rverstr = QStringLiteral("Version");
// Fixed text, not taken from the build: a rebuild leaves it as it is, and it changes only when it
// is edited here.
const QString rverdatestr = QStringLiteral("22 Dec 2026");
const QString rbacktabstr = QStringLiteral("Backup");
const QString rresttabstr = QStringLiteral("Restore");
const QString rclonetabstr = QStringLiteral("Clone");
const QString rverifytabstr = QStringLiteral("Verify");
const QString rsettabstr = QStringLiteral("Settings");
const QString rabouttabstr = QStringLiteral("About");
const QString rquitstr = QStringLiteral("Quit");
const QString rwarningstr = QStringLiteral("Warning");
const QString rerrorstr = QStringLiteral("Error");
// This text and the next three end without a space or colon. A device or folder joined directly
// would run into the last word, so it needs a separator or a line of its own, such as the list of
// lines given to WrenMsg provides.
const QString rmountfailstr = QStringLiteral("Unable to mount");
const QString rmkdirfailstr = QStringLiteral("Unable to create folder");
const QString rumountfailstr = QStringLiteral("Unable to un mount");
const QString rrmdirfailstr = QStringLiteral("Unable to remove folder");
// Same words as rclosestr further down, but a separate constant: a change to one does not reach
// the other.
const QString rstartcaptionstr = QStringLiteral("Cannot close");
const QString rstartmsgstr = QStringLiteral("Cannot close until the system has been read");
const QString rreadsystem = QStringLiteral("Reading System");
const QString rfinddrives = QStringLiteral("Finding drives...");
const QString rreaddrives = QStringLiteral("Reading drives...");
const QString rreados = QStringLiteral("Searching for OS");
const QString rfindparts = QStringLiteral("Finding partitions...");
const QString rreadparts = QStringLiteral("Reading Partitions...");
const QString rdrivestr = QStringLiteral("Drives");
const QString ropsysstr = QStringLiteral("Operating systems");
const QString rcompletestr = QStringLiteral("Complete");
const QString rvirttitlestr = QStringLiteral("Virtual device");
// Ends in a colon, so the device is expected after it, either on the next line or behind a space
// that has to be added.
const QString rvirtdevstr = QStringLiteral("Virtual device found and will be ignored:");
// The caption of a message whose three lines follow. The last line only announces that the program
// closes; showing it ends nothing, so the code that raises the message has to do that as well.
const QString ronedrivet = QStringLiteral("Fatal Error");
const QString ronedrive1 = QStringLiteral("Only one drive found in the system.");
const QString ronedrive2 = QStringLiteral("You cannot backup/restore/clone the drive you boot from.");
const QString ronedrive3 = QStringLiteral("Wrenbolt will close.");
// The \n splits the hint into two lines at a fixed place; the rest of the second line is not
// broken here.
const QString rinfoimg2hintstr = QStringLiteral("Default is ALL\nEnable \"advanced\" on the settings tab to select individual partitions");
const QString rparttablestr = QStringLiteral("Partition table");
const QString rmountptstr = QStringLiteral("Mount point");
const QString rmodelstr = QStringLiteral("Model");
const QString rserialstr = QStringLiteral("Serial number");
const QString rsizestr = QStringLiteral("Size");
const QString rpartitionstr = QStringLiteral("Partitions");
// Differs from ruseducstr only in the first letter. Neither is made from the other, so a change of
// wording has to be made in both.
const QString rusedstr = QStringLiteral("used");
const QString ruseducstr = QStringLiteral("Used");
const QString refipartstr = QStringLiteral("EFI system partition");
const QString rflagsstr = QStringLiteral("Flags");
const QString rfilesystemstr = QStringLiteral("Filesystem");
const QString rblockstr = QStringLiteral("blocks");
const QString rlabelstr = QStringLiteral("Label");
const QString rnamestr = QStringLiteral("Name");
const QString rtypestr = QStringLiteral("Type");
// Ends in a space, while rusederrstr3 starts with the full stop, so a partition goes directly
// between them: with /dev/sda3 they read "Used blocks cannot be determined for /dev/sda3. The
// partition may be encrypted, using LVM or a zfs pool."
const QString rusederrstr = QStringLiteral("Used blocks cannot be determined for ");
const QString rusederrstr3 = QStringLiteral(". The partition may be encrypted, using LVM or a zfs pool.");
// A sentence of its own that tells what value is used instead. The digits in these three names do
// not give the reading order, since the sentence begun by rusederrstr is finished by rusederrstr3.
const QString rusederrstr2 = QStringLiteral("Used blocks will be set to partition size.");
const QString rbacktitlestr = QStringLiteral("Backup Drive to Image Files");
// The step number is part of the text, here and in the three strings below. If the boxes are put
// in another order, the digits have to be edited along with them, because nothing counts them.
const QString rbackbox1str = QStringLiteral("1 - Drive to Backup:");
const QString rbackbox2str = QStringLiteral("2 - Partition(s) to Backup:");
const QString rbackbox3str = QStringLiteral("3 - Destination Drive:");
const QString rbackbox4str = QStringLiteral("4 - Destination Partition:");
const QString rnextstr = QStringLiteral("Save to File");
const QString rresttitlestr = QStringLiteral("Restore Drive from Image Files");
// Numbered by hand from 1 to 4 like the backup boxes, but with different steps: here box 3 shows
// what the backup contains and the destination drive comes fourth.
const QString rrestbox1str = QStringLiteral("1 - Source Drive:");
const QString rrestbox2str = QStringLiteral("2 - Partition containing the backup file:");
const QString rrestbox3str = QStringLiteral("3 - Contents of Backup:");
const QString rrestbox4str = QStringLiteral("4 - Destination Drive:");
const QString rrestdatestr = QStringLiteral("Backup date");
const QString rtimenowstr = QStringLiteral("Time now");
const QString rnotebtnstr = QStringLiteral("View Note");
// rnodestleftstr quotes the next constant's words, "Backup file to Drive", to tell the user what
// to choose. Renaming that choice means editing that message too.
const QString rclonecombostr1 = QStringLiteral("Drive to Drive");
const QString rclonecombostr2 = QStringLiteral("Backup file to Drive");
const QString rclonecombohint = QStringLiteral("A direct copy drive to drive,\nor from a backup file to drive");
// Same words as rclonebox4str with another step number, so the target drive can be labelled as
// step 2 or as step 4. Picking the wrong one shows a number that does not fit the other boxes.
const QString rclonebox2str = QStringLiteral("2 - Target Drive:");
const QString rclonebox4str = QStringLiteral("4 - Target Drive:");
const QString rverifytitlestr = QStringLiteral("Verify Backup Files");
const QString rverifybox4str = QStringLiteral("Select backup files to verify");
// A heading for reasons. The five texts that follow are predicates without a subject and begin in
// lower case, so that a drive goes in front: "/dev/sda" with a space and rnothintbootstr reads
// "/dev/sda is the boot drive".
const QString rnothintstr = QStringLiteral("Drives excluded");
const QString rnothintbootstr = QStringLiteral("is the boot drive");
// Kept apart from rnothintblankstr below: this one says that there is no partition table, the
// other that the drive is blank or its table type is not known.
const QString rnothintloopstr = QStringLiteral("has no partition table");
const QString rnothintblankstr = QStringLiteral("is blank or has an unknown partition table type");
const QString rnothintsourcestr = QStringLiteral("is the drive to be backed up");
const QString rnothintsource2str = QStringLiteral("is the source drive");
const QString rextendedstr = QStringLiteral("An extended partition cannot be selected.");
const QString refipartmsgstr = QStringLiteral("An EFI (boot) partition cannot be selected.");
const QString rswapmsgstr = QStringLiteral("An swap partition cannot be selected.");
// "It" has no subject here, so the text makes sense only after a line that names the partition,
// such as refipartmsgstr.
const QString rautobackstr = QStringLiteral("It is automatically backed up.");
// Caption for the long explanation in rparteditstr, which sends the user to the settings tab. A
// new name for that tab in rsettabstr has to be carried into the explanation by hand.
const QString rparteditcapstr = QStringLiteral("Partition selection not enabled");
const QString rparteditstr = QStringLiteral("All partitions are selected by default. To change this, enable partition selection on the settings tab to select/deselect individual partions.");
// The same word as rsettabstr, held separately, so the title and the tab can be worded apart and
// do not follow each other.
const QString rsettingtitle = QStringLiteral("Settings");
const QString rbackupsettings = QStringLiteral("Backup Settings");
const QString rcompfiles = QStringLiteral("Compress backup files");
const QString rsplitfiles = QStringLiteral("Split backup files");
const QString rusersettings = QStringLiteral("User Settings");
const QString rpartselect = QStringLiteral("Enable partition selection");
const QString rfontsize = QStringLiteral("Font size");
const QString rtroubleshoot = QStringLiteral("Troubleshooting");
const QString renabledebug = QStringLiteral("Enable debugging");
// The trailing space is needed: EnableDebug appends LogFile directly and passes the result to
// showPath, which gives "Debugging information will be saved in /home/user/Desktop/" followed by
// the log's name. Without the space the path would stick to "in".
const QString rdebuginfo = QStringLiteral("Debugging information will be saved in ");
const QString rdebugtitlestr = QStringLiteral("Debug");
// EnableDebug shows this when startingUserHome() returns an empty text. The next line of the
// message is the user id, such as "uid 1000", and rdebugerrstr2 closes it.
const QString rdebugerrstr = QStringLiteral("Cannot find home folder:");
// Closes all three failure messages of EnableDebug: no home folder, a log that cannot be written,
// and a link or special file in its place.
const QString rdebugerrstr2 = QStringLiteral("Cannot enable debug.");
// internalError adds the number in brackets, so error 7 is titled "Internal Error [7]". The number
// is thus visible to the user and should keep its meaning.
const QString rsyserrorcaption = QStringLiteral("Internal Error");
// The last line of each internalError message, after the method name, the numbered text and the
// detail. What follows is decided by the end hook and not by this sentence.
const QString rclosemsgstr = QStringLiteral("wrenblot will now close. Read the section in the user guide on troubleshooting.");
// First of the texts that internalErrorMessage picks by position: number 1 reads messages[0],
// number 26 reads messages[25]. The digits in the names play no part in that lookup, so swapping
// two rows of the array would show the wrong text for both numbers. Where a text ends in a colon,
// the detail passed to internalError follows on the next line; an empty detail adds no line.
const QString rsyserrmsg1 = QStringLiteral("Could not find the drive selected for backup:");
const QString rsyserrmsg2 = QStringLiteral("Could not find the partition selected for backup:");
// box1 and acSource are plain words in the text. Nothing ties them to a control, so a rename
// elsewhere does not show up here.
const QString rsyserrmsg3 = QStringLiteral("Drive selected for backup in box1 (acSource) could not be found for the partition hint string.");
const QString rsyserrmsg4 = QStringLiteral("Partition could not be found for the partition hint string.");
const QString rsyserrmsg5 = QStringLiteral("Could not find the drive selected as the destination for a backup:");
const QString rsyserrmsg6 = QStringLiteral("Could not find the drive selected as the destination (acTarget) for a backup:");
const QString rsyserrmsg7 = QStringLiteral("Drive selected as the destination in box3 (acTarget) could not be found for the partition hint string.");
const QString rsyserrmsg8 = QStringLiteral("Checking free space: unable to find the drive selected for backup (acSource).");
const QString rsyserrmsg9 = QStringLiteral("Checking free space: unable to find the drive selected as the backup destination (acTarget).");
const QString rsyserrmsg10 = QStringLiteral("Checking free space: unable to find the partition selected as the backup destination.");
const QString rsyserrmsg11 = QStringLiteral("Could not find the partition selected as the destination:");
const QString rsyserrmsg12 = QStringLiteral("Could not find the drive selected for restore:");
const QString rsyserrmsg13 = QStringLiteral("Drive selected for restore in box1 could not be found for the partition hint string.");
const QString rsyserrmsg14 = QStringLiteral("Could not find the drive containing the backup (acSource) for a restore.");
const QString rsyserrmsg15 = QStringLiteral("Could not find the partition containing the backup:");
const QString rsyserrmsg16 = QStringLiteral("Could not mount the partition containing the backup file:");
const QString rsyserrmsg17 = QStringLiteral("Could not find partition, mismatch between sfdisk and backup files:");
const QString rsyserrmsg18 = QStringLiteral("Could not find the drive selected as the destination (acTarget) for a restore:");
// Cannot be reached through a number: the array in internalErrorMessage goes from rsyserrmsg18
// straight to rsyserrmsg19. It has a row in kEntries, so text("rsyserrmsg18a") does find it.
const QString rsyserrmsg18a = QStringLiteral("Unable to check if the partition table has changed.");
const QString rsyserrmsg19 = QStringLiteral("Could not find the drive selected for clone:");
const QString rsyserrmsg20 = QStringLiteral("Could not find the drive containing the backup (acSource) for a clone.");
const QString rsyserrmsg21 = QStringLiteral("Target drive for restore could not be found for the partition hint string.");
const QString rsyserrmsg22 = QStringLiteral("Target drive for clone from backup could not be found.");
const QString rsyserrmsg23 = QStringLiteral("Could not find the partition selected in the backup file.");
const QString rsyserrmsg24 = QStringLiteral("Could not find the target drive for clone:");
const QString rsyserrmsg25 = QStringLiteral("Cound not find the target drive for backup - fat32 check.");
const QString rsyserrmsg26 = QStringLiteral("Cound not find the target partition for backup - fat32 check.");
// Opens a message built from the lines below. The text says "may fit" because the size after
// compression is an estimate, which rcompreqdstr words as "typically".
const QString rcompfitstr = QStringLiteral("Compression is enabled and the backup may fit on the selected partition:");
// Ends in " = " so that an amount can be appended directly. The unit is not part of the text and
// has to come with the amount.
const QString rspacereqdstr = QStringLiteral("Space required = ");
const QString rcompreqdstr = QStringLiteral("Space required with compression typically = ");
// Needs both a replacement and an appended value: with [destination] as /dev/sdb1 and "120 GB"
// behind it, the line reads "Space available on /dev/sdb1 = 120 GB".
const QString rspaceavailstr = QStringLiteral("Space available on [destination] = ");
// Worded for a dialog with an OK and a Cancel button; with other buttons the sentence would offer
// a choice that is not there. For that pair the plain seam answers mrCancel, so without a front
// end the answer is not to go on.
const QString rproceedstr = QStringLiteral("Okay to proceed or Cancel to select another drive and partition.");
const QString rnospacestr = QStringLiteral("Not enough space on [destination], choose another partition or drive.");
const QString rsavetitlestr = QStringLiteral("Destination changed");
const QString rsavemsgstr1 = QStringLiteral("Destination drive/partition must be the same as selected in the main window.");
const QString rsavemsgstr2 = QStringLiteral("You cannot select a volume from Places.");
const QString rrestfiletitlestr = QStringLiteral("Open backup file");
const QString rwrongparttitle = QStringLiteral("Wrong Partition");
// The first of three fragments. The file belongs between this one and rwrongpartmsg2, and the
// partition after that one. The capital in "Is not on" suits a line of its own, not the middle of
// a sentence.
const QString rwrongpartmsg1 = QStringLiteral("The selected backup file");
const QString rwrongpartmsg2 = QStringLiteral("Is not on");
const QString rwrongpartmsg3 = QStringLiteral("Do not select files from the places pane.");
const QString rfilenotfoundstr = QStringLiteral("Cannot find the file");
const QString rdrivenotfoundstr = QStringLiteral("Drive not found");
const QString rdrivefailstr = QStringLiteral("Failed to find the drive the backup was taken from");
const QString rexiststr = QStringLiteral("Existing partitions on the destination drive");
const QString rchangemttitlestr = QStringLiteral("Mount point change");
// Has three marks. With [oldmount] as /dev/sdb and [newmount] as /dev/sdc the end reads "was on
// /dev/sdb when the backup was taken, it is now on /dev/sdc." The question in rchangemtstr2
// repeats [newmount], so the same value has to be put into both strings.
const QString rchangemtstr = QStringLiteral("Drive [drive] was on [oldmount] when the backup was taken, it is now on [newmount].");
const QString rchangemtstr2 = QStringLiteral("Continue with restore to [newmount]?");
const QString rblkerrtitle = QStringLiteral("Block Adjustment Error");
const QString rblkerrmsg1 = QStringLiteral("Unit size reported in sfdisk is not sectors");
const QString rblkerrmsg2 = QStringLiteral("Reported block sizes will be incorrect.");
const QString rrestptable = QStringLiteral("Restore partition table");
const QString rchkptchangestr = QStringLiteral("The partition table has changed since the backup");
// Uses the mark [partitions], as rchkptcurrentstr below does, but for another count: 5 in the
// backup and 4 on the drive, for example. Each string has to be filled before the two are joined,
// because one replacement over the joined text would write the same number twice.
const QString rchkptbackstr = QStringLiteral("The backup contains [partitions] partitions");
const QString rchkptcurrentstr = QStringLiteral("The current drive has [partitions] partitions");
const QString rchkptreplacestr = QStringLiteral("The partition table will be restored.");
const QString rchkptcurrentdrivestr = QStringLiteral("Current drive");
const QString rnobackupstr = QStringLiteral("Not in backup");
// [partition] opens the sentence, so the value put there is also its first word. text() returns
// the string with the mark still in it.
const QString rnobackuppartstr = QStringLiteral("[partition] was not backed up when the backup was taken, it cannot be restored.");
const QString refititle = QStringLiteral("EFI Partition");
const QString refimsg1 = QStringLiteral("[partition] is the EFI partition");
// States a rule that the user relies on: restoring the partition table brings the EFI partition
// with it, even if only the table was asked for. If the restore is changed in this respect, this
// sentence has to change too.
const QString refimsg2 = QStringLiteral("An EFI partition is always restored when the partition table is restored");
const QString rexttitle = QStringLiteral("Extended Partition");
const QString rextmsg = QStringLiteral("An extended partition is part of the partition table.");
const QString rnoclonetitlestr = QStringLiteral("Not enough space");
// [Sdrive] and [Tdrive] differ from the [drive] mark of other texts, and QString::replace() minds
// case unless told otherwise, so [sdrive] would leave the mark standing in the message.
const QString rnoclonedrivestr = QStringLiteral("[Sdrive] will not clone to [Tdrive]");
const QString rnoclonesourcestr = QStringLiteral("Last partition ends at [sblocks] on [Sdrive]");
// Ends in a space for the size to be appended, whereas rnoclonesourcestr above takes its position
// through the [sblocks] mark. The two lines are meant to be compared, so both values should be in
// the same unit.
const QString rnoclonetargetstr = QStringLiteral("Target drive size ");
const QString rnoclonemsgstr = QStringLiteral("Shrink the partitions on [Sdrive] with gparted and try again.");
// The wording for a clone from a backup. It names only [Tdrive], because the advice that goes with
// it, rnoclonemsg2str, speaks of the source drive in general and asks for a new backup after
// shrinking.
const QString rnoclonebackupstr = QStringLiteral("The backup will not clone to [Tdrive]");
const QString rnoclonebacksizestr = QStringLiteral("Last partition in the backup ends at ");
const QString rnoclonemsg2str = QStringLiteral("Shrink the partitions on the source drive, do another backup and try again.");
const QString rclonemsgtitle = QStringLiteral("Incomplete backup");
const QString rclonemsgstr = QStringLiteral("The selected partition is not in the backup.");
const QString rcloneftitlestr = QStringLiteral("Clone from file");
const QString rnoverifystr = QStringLiteral("Verification is not supported.");
const QString rswapstr = QStringLiteral("Swap partition");
const QString runsupportedstr = QStringLiteral("Filesystem not supported");
const QString rnoverifybackupstr = QStringLiteral("[partition] was not backed up when the backup was taken.");
const QString runknownstr = QStringLiteral("[partition] constains a [fs] filesystem.");
// Not the caption of the message dialog's button: that is fdialog::rokstr, spelled "OK". The
// namespaces keep the two apart, and text("rokstr") returns this one.
const QString rokstr = QStringLiteral("Ok");
const QString rsourcestr = QStringLiteral("Source");
const QString rdestinationstr = QStringLiteral("Destination");
const QString rfilestr = QStringLiteral("File");
const QString rconfirmbackupstr = QStringLiteral("Confirm Backup");
const QString rconfirmrestorestr = QStringLiteral("Confirm Restore");
const QString rfromfilestr = QStringLiteral("From file");
const QString rtodrivestr = QStringLiteral("To drive");
const QString rconfirmclonestr = QStringLiteral("Confirm Clone");
// A warning in words only. It blocks nothing, so a confirmation that shows it still has to act on
// the user's answer.
const QString rclonewarnstr = QStringLiteral("WARNING - the target drive will be overwritten!");
const QString rtargetstr = QStringLiteral("Target");
const QString rconfirmclonefilestr = QStringLiteral("Confirm Clone from Backup File");
const QString rnotetitle = QStringLiteral("Backup Note");
const QString rnotesave = QStringLiteral("Save");
const QString rnotecancel = QStringLiteral("Cancel");
const QString rclose = QStringLiteral("Close");
const QString rfinishstr = QStringLiteral("Finish");
const QString raddnotestr = QStringLiteral("Add Note");
const QString reditnotestr = QStringLiteral("Edit Note");
// rlogbtnstr below has the same words. They are separate constants, so a new wording has to be
// entered twice to stay alike.
const QString rviewlogstr = QStringLiteral("View Log");
const QString rlogbtnstr = QStringLiteral("View Log");
// Stands for a refusal to close. The similar names mean the opposite: rclose above and
// fdialog::rclosestr are both the button caption "Close", so mixing them up puts the wrong words
// on the screen without a compiler error.
const QString rclosestr = QStringLiteral("Cannot close");
const QString rpartclonerunstr = QStringLiteral("Partclone is running");
const QString rpartclonemsgstr = QStringLiteral("If the OK button is not visible, increase the size of the message box.");
// Ends in a space, so the name of what is backed up is joined directly.
const QString rbackuptitlestr = QStringLiteral("Backing up ");
const QString rbackfinishstr = QStringLiteral("Backup complete");
const QString rbackcancelledstr = QStringLiteral("Backup cancelled");
// Two marks and a final colon: the partition and the folder go into the sentence, and the list of
// files comes on the lines after it. rcancelnofilesstr is the text for a cancelled backup that has
// no such files to list.
const QString rpartclonecancelstr = QStringLiteral("The backup was cancelled. These files of the unfinished set were left on [partition], in its folder [folder]:");
// A lower-case phrase without a full stop, shaped to stand inside a sentence and not on a line of
// its own.
const QString rcancelfolderstr = QStringLiteral("the destination");
const QString rcancelleftstr = QStringLiteral("Delete them if you do not need them, or back up again with the same set name to replace them.");
const QString rpartclonecancelvstr = QStringLiteral("Any *.chk files in the backup folder can be manually deleted.");
const QString rgruberrorstr = QStringLiteral("Failed to copy grub:");
const QString rsfdiskerrorstr = QStringLiteral("Failed to copy partition table:");
// Ends in a space where the two texts above end in a colon: here the drive is joined to the
// sentence, as in "Error writing partition table to /dev/sdb".
const QString rptableerrorstr = QStringLiteral("Error writing partition table to ");
const QString rswaperrstr = QStringLiteral("Error restoring the swap partition");
const QString rrestfinishstr = QStringLiteral("Restore complete");
const QString rcloneffinstr = QStringLiteral("Clone from file complete");
const QString rclonetitlestr = QStringLiteral("Clone Drive to Drive");
const QString rcloneptable = QStringLiteral("Clone partition table");
const QString rclonefinstr = QStringLiteral("Clone drive to drive complete");
const QString rverifyfinstr = QStringLiteral("Verify complete");
const QString rverifycancelledstr = QStringLiteral("Verify cancelled");
// The space at both ends lets the text stand directly between two values. rverifyfaillogstr and
// rverifycancellogstr have the same shape for the other outcomes. A search of a log for "backup
// image verified" finds this text only, because the others have FAILED or NOT after "image";
// rewording one can break that.
const QString rverifylogstr = QStringLiteral(" backup image verified ");
const QString rgpartedtitle = QStringLiteral("Gparted");
// gpartedRunning shows this line and the next under rgpartedtitle, with an OK button only. It then
// returns true, so the user's answer has no influence and the check has to be started again.
const QString rgpartederror1 = QStringLiteral("gparted is running. This will cause errors writing the partition table.");
const QString rgpartederror2 = QStringLiteral("Close gparted and try again.");
// One long string without line breaks, like the licence texts below, so the widget that shows it
// has to wrap the lines.
const QString raboutstr = QStringLiteral("An image backup, restore and clone tool. Wrenbolt is a front end for partclone, which does the imaging, and uses the standard Linux disk tools for everything else. Built with C++ and Qt 6.");
const QString rcopyrightstr = QStringLiteral("Copyright (C) 2026 The Wrenbolt developers");
const QString rimagestr = QStringLiteral("Interface images drawn for Wrenbolt by its developers.");
const QString rlicencestr1 = QStringLiteral("This program is free software: you can redistribute it and/or modify it under the terms of the GNU General Public License as published by the Free Software Foundation, either version 3 of the License, or (at your option) any later version.");
const QString rlicencestr2 = QStringLiteral("This program is distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. See the GNU General Public License for more details.");
const QString rlicencestr3 = QStringLiteral("You should have received a copy of the GNU General Public License along with this program. If not, see https://www.gnu.org/licenses/.");

// A frame for the four reasons below. They begin in lower case and have no full stop because the
// frame supplies the colon before and the stop after: with rfolderlinkstr for [reason] the message
// ends "it is a symbolic link."
const QString rworkfolderstr = QStringLiteral("The working folder [folder] cannot be used safely: [reason].");
const QString rworkfolder2str = QStringLiteral("Remove it (or correct it) and start Wrenbolt again.");
const QString rfolderlinkstr = QStringLiteral("it is a symbolic link");
const QString rfoldernotdirstr = QStringLiteral("it is not a folder");
// A reason with a mark of its own, so the whole message is filled on two levels: [uid] in here and
// [reason] in the frame. With 1000 it reads "it belongs to another user (user id 1000)".
// rfolderwritestr does the same with [mode].
const QString rfolderownerstr = QStringLiteral("it belongs to another user (user id [uid])");
const QString rfolderwritestr = QStringLiteral("other users can write into it (mode [mode])");
const QString rwritefailstr = QStringLiteral("Unable to write the file");
const QString rbackemptystr = QStringLiteral("The backup description file is empty:");
const QString rbadnumberstr = QStringLiteral("A number in the partition table file is not valid:");
// EnableDebug uses this for lsFailed, with the log's path on the next line. rdebuglinkstr is its
// counterpart for lsForeign, when something other than a plain file of its own stands at that
// name.
const QString rdebugwritestr = QStringLiteral("Cannot write the debug log file:");
const QString rbackincompletestr = QStringLiteral("Backup incomplete");
const QString rbackincompletemsgstr = QStringLiteral("The backup is incomplete. These partitions are not in the backup set:");
const QString rnodescfilestr = QStringLiteral("The description file was not written:");
// For the case in which no partition is found for the folder. rdestgonestr covers the other one, a
// destination that was known and is no longer mounted, and can therefore also name the [device].
// Both promise that writing has stopped, which the code showing them has to make true.
const QString rnodeststr = QStringLiteral("No destination partition holds [folder]; nothing more is written there.");
const QString rdestgonestr = QStringLiteral("The destination [device], which holds [folder], is no longer mounted; nothing more is written there.");
const QString rexitstatusstr = QStringLiteral("Exit status:");
const QString rbadsetvaluestr = QStringLiteral("The backup set holds a value that cannot be used; the set is not read:");
const QString rbadsetlinestr = QStringLiteral("Line [line]: [text]");
// The quotes around [fs] make an empty or blank value visible as "", which would otherwise look
// like a gap in the sentence.
const QString rbadfstypestr = QStringLiteral("The backup set names the filesystem \"[fs]\", which no backup records; the set is not read:");
const QString rnopartsstr = QStringLiteral("The backup description file names no partition; the set is not read:");
const QString rsetreadbackstr = QStringLiteral("The written backup set cannot be read back, so it cannot be restored:");
// Quotes the labels of other constants, rclonetabstr ("Clone") and rclonecombostr2 ("Backup file
// to Drive"). They are copied as words, so renaming either one leaves this direction pointing at a
// label that is gone.
const QString rnodestleftstr = QStringLiteral("A backup is never restored onto the drive that holds it or the drive the system runs from. To write it onto a drive of your choice use Clone, Backup file to Drive.");
// partclone.chkimg checks partclone's own image format. A raw copy has no such header or
// checksums, so there is nothing to compare it with.
const QString rrawimagestr = QStringLiteral("Its image is a raw copy made by partclone.dd, and such an image cannot be verified.");
// A clone copies the filesystem UUIDs with the data. While both drives are attached, a system that
// finds its partitions by UUID cannot tell them apart, which is the reason for the advice.
const QString rsameidsstr = QStringLiteral("Both drives will carry the same identifiers; detach one before starting from the other.");
const QString rverifyfaillogstr = QStringLiteral(" backup image FAILED verification ");
const QString rverifycancellogstr = QStringLiteral(" backup image NOT verified, check cancelled ");
const QString rverifyfailedstr = QStringLiteral("Verify failed");
const QString rverifyfailmsgstr = QStringLiteral("These images did not pass the check:");
const QString rverifymissingstr = QStringLiteral("A file of this image is missing, so the image cannot be checked:");
const QString rcompressorstr = QStringLiteral("Compressor");
// pigz writes the gzip format, using several processors, so the label names the format first and
// the program in brackets.
const QString rgzipstr = QStringLiteral("gzip (pigz)");
const QString rzstdstr = QStringLiteral("zstd (faster, smaller)");
const QString rverifyafterstr = QStringLiteral("Verify after backup");
const QString rcompressorhint = QStringLiteral("How compressed backups are packed: gzip (pigz) as every earlier set, or zstd, faster and a little smaller. Restores read either.");
// Sets a strict meaning for "complete": with the option on, one image that fails is enough for the
// backup not to count as complete.
const QString rverifyafterhint = QStringLiteral("After the images are written, read each one back with partclone.chkimg; the backup is complete only when every image passes.");
// The [title] mark comes first and names the task, so one string serves several of them: "Clone
// from file: nothing was written".
const QString rnothingwrittenstr = QStringLiteral("[title]: nothing was written");
// Heading for a list of faults. The three labels that follow, and rimagenotplainstr further down,
// each introduce a file. An image cut into pieces can be read only as one stream in the right
// order, so a piece that is missing or empty spoils what comes after it as well.
const QString rimagefilesstr = QStringLiteral("The backup set is not whole; nothing was written to the target drive:");
const QString rimagemissingstr = QStringLiteral("Missing:");
const QString rimageextrastr = QStringLiteral("After the last piece:");
const QString rimageemptystr = QStringLiteral("Empty:");
const QString rtablereadstr = QStringLiteral("The saved partition table cannot be read:");
// Both values are counted in sectors, so they can be compared directly. With [have] 976773168 and
// [need] 1953525168, at 512 bytes each, the table asks for about 1000 GB on a drive of about 500
// GB.
const QString rtargetsmallstr = QStringLiteral("The target drive [drive] is too small for the partition table: it has [have] sectors, the table needs [need].");
// Quotes the table's own [text] where rtargetsmallstr gives a number. It ends without a full stop,
// so nothing is added to the quotation.
const QString rtablenumberstr = QStringLiteral("The target drive [drive] is too small for the partition table: it has [have] sectors, the table says [text]");
// A partition table counts in sectors, so its numbers change their meaning with the sector size: a
// start at sector 2048 lies at 1 MiB with 512-byte sectors but at 8 MiB with 4096-byte ones.
const QString rsectordiffstr = QStringLiteral("[source] has sectors of [from] bytes, the target drive [drive] of [to] bytes; the partition table and its partitions cannot be written onto it.");
const QString rswapoffstr = QStringLiteral("Unable to switch off the swap area");
const QString rdrivebusystr = QStringLiteral("[drive] is in use; nothing was written to it.");
// Tells a whole drive from a part of one: sdb is a drive, sdb1 a partition on it.
const QString rnotadrivestr = QStringLiteral("[drive] is not a drive the kernel lists (it may be a partition); nothing was written to it.");
// For a partition missing before the writing starts, hence "nothing was written". rpartnodegonestr
// below is for one that disappears during the writing and says that it is not whole. Swapping them
// would mislead the user about the state of the target.
const QString rnopartnodestr = QStringLiteral("The partition [device] is not there on [drive]; nothing was written to it.");
const QString rpartnodegonestr = QStringLiteral("The partition [device] went from [drive] while it was written; it was not written whole.");
const QString rswapkeptstr = QStringLiteral("[device] holds no swap area and the partition table was not written: it was left as it is.");
// The counterpart of rrestfinishstr when some parts failed. [parts] takes the whole list at the
// end of the line. The next two do the same for rcloneffinstr and rclonefinstr.
const QString rrestincompletestr = QStringLiteral("Restore incomplete, failed: [parts]");
const QString rclonefincompletestr = QStringLiteral("Clone from file incomplete, failed: [parts]");
const QString rcloneincompletestr = QStringLiteral("Clone drive to drive incomplete, failed: [parts]");
const QString rcancelnofilesstr = QStringLiteral("The backup was cancelled before any file of the set was written.");
const QString rcomphint = QStringLiteral("Compresses each partition's image with pigz: smaller backup files for a little more time.");
// FAT32 holds files of up to one byte less than 4 GiB, so a piece of 2048 MB stays well below the
// limit. An image of 10000 MB becomes four full pieces and a fifth of 1808 MB. The size is written
// out here as words; changing the real piece size does not change the hint.
const QString rsplithint = QStringLiteral("Writes each image in pieces of 2048 MB, so that a set can go onto a FAT32 drive, which holds no file larger than 4 GB. A backup onto a FAT32 partition is always split.");
const QString rpartselecthint = QStringLiteral("Off (the default): every partition of the drive is backed up, restored or cloned, so that a set is always whole. On: the partitions can be ticked one by one.");
const QString rfonthint = QStringLiteral("The size of the text in every window.");
// "Named below" depends on the layout: the path, which EnableDebug passes to showPath, has to
// appear under the box that carries this hint.
const QString rdebughint = QStringLiteral("Writes every step and command to a log file (named below), to report a fault.");
const QString rrunonstr = QStringLiteral("Cannot close during the run; the run goes on.");
const QString rwaitendstr = QStringLiteral("Waiting for partclone to end...");
// Names the button whose caption is rfinishstr, "Finish". A new caption there has to be repeated
// here.
const QString rstillrunstr = QStringLiteral("Partclone is still ending; try Finish again soon.");
// Begins with "It", like rstillmountedstr below, so a line naming the device or folder has to come
// first, for instance one that starts with rumountfailstr.
const QString rbusyhintstr = QStringLiteral("It is in use: close the files, folders and programs that use it, then try again.");
const QString rstillmountedstr = QStringLiteral("It is still mounted at:");
const QString rsetexisttitlestr = QStringLiteral("Backup set exists");
// Has two marks, the folder and the name of the set. It states the fact only; the question is in
// rsetexiststr2. If that is asked with Yes and No, the plain seam answers mrNo, so an existing set
// is not replaced without a front end.
const QString rsetexiststr = QStringLiteral("[folder] already holds files of a backup set named [name].");
const QString rsetexiststr2 = QStringLiteral("Replace them with this backup?");
// The length given is that of the set's longest file name, not of the name that was typed. With a
// limit of 255, a typed name of 250 characters is too long as soon as a file adds 11 to it, and
// [length] then shows 261.
const QString rnametoolongstr = QStringLiteral("The name is too long: the destination's file system allows [limit] characters in a file name, and the set's longest file name has [length]:");
// The \" in the source is one character in the text, so the user sees a single double quote in the
// brackets.
const QString rnamequotestr = QStringLiteral("A backup file name may not contain a double quote (\"):");
const QString roldfilesstr = QStringLiteral("Unable to remove a file of the old backup set:");
const QString rbadsectorsstr = QStringLiteral("The partition has sectors that cannot be read; its image would not restore what is on it:");
// A write can succeed while the data is still in memory, and an error of the device may show only
// when the data is flushed. This text is for that late failure, after the single writes seemed to
// work.
const QString rsyncfailstr = QStringLiteral("Unable to write everything to the destination:");
// A full sentence for a file that is refused on its own. rimagenotplainstr below says the same as
// a short label, which fits a list beside "Missing:" and "Empty:".
const QString rnotplainstr = QStringLiteral("This is a link or a special file, not a regular file, so it is not used:");
const QString rimagenotplainstr = QStringLiteral("Not a regular file:");
const QString rdebuglinkstr = QStringLiteral("The debug log's place holds a link or a special file, so no log is written:");
// Fitting a set or a drive to a target of another size.
const QString rfitnoroomstr = QStringLiteral("The data of the set does not fit on [drive]: its partitions need a drive of at least [need] MiB, [drive] has [have] MiB ([missing] MiB missing).");
// In brackets and without a subject, so it follows an entry as a remark and does not replace it.
const QString rfitkeptstr = QStringLiteral("(as it is)");
// A label for making partitions match the target. rfitgrowstr below is the narrower case in which
// the target has room to spare and the partitions are enlarged to use it.
const QString rfitofferstr = QStringLiteral("Fit the partitions to the target");
const QString rfitgrowstr = QStringLiteral("Grow the partitions to fill the target");
const QString rfitlayoutstr = QStringLiteral("New layout:");
const QString rfitresizefailstr = QStringLiteral("Resizing the filesystem failed:");
// For a folder that is known but too small: [need] and [have] are both in MiB, for example 20000
// needed and 15000 free. rfitscratchdrivestr is for a folder on the wrong drive, and
// rfitscratchnonestr for the case that no other mounted partition has enough room.
const QString rfitscratchstr = QStringLiteral("There is not enough room for the scratch file of [part] in [folder]: it needs [need] MiB, the folder's drive has [have] MiB free.");
const QString rfitscratchwritestr = QStringLiteral("Restoring into the scratch file");
// Ends in "in" without a space, like the similar steps below that end in "in" or "on". Unlike
// rbackuptitlestr, a separator has to be added before the name.
const QString rfitshrinkingstr = QStringLiteral("Shrinking the filesystem in");
const QString rfitcheckingstr = QStringLiteral("Checking the filesystem in");
const QString rfitgrowingstr = QStringLiteral("Growing the filesystem on");
const QString rfitcopyingstr = QStringLiteral("Copying the files onto a new filesystem on");
const QString rfitcopyfailstr = QStringLiteral("Copying the files onto a new filesystem failed:");
const QString rfitnoidentitystr = QStringLiteral("The filesystem's UUID could not be read from");
// The scratch file must not be on the source, which is only to be read, nor on the target, whose
// contents are about to be overwritten.
const QString rfitscratchdrivestr = QStringLiteral("The scratch file of [part] needs a folder on a drive that is neither the source nor the target; [folder] is not one.");
// The wording for a backup. rfitneeddrivestr says the same for a drive and therefore also has the
// mark [Sdrive]. Both end in a colon before the new layout, and rfitaskstr can close either one
// with its question.
const QString rfitneedstr = QStringLiteral("The backup's partitions do not fit on [Tdrive] as they are, but its data does. The partitions can be fitted to the target:");
const QString rfitaskstr = QStringLiteral("Fit the partitions to [Tdrive]?");
const QString rfitscratchnonestr = QStringLiteral("The scratch file of [part] needs [need] MiB free in a folder on a drive that is neither [Sdrive] nor [Tdrive], and no mounted partition of another drive has that much room. Mount one that has and choose the target again.");
const QString rfitneeddrivestr = QStringLiteral("The partitions of [Sdrive] do not fit on [Tdrive] as they are, but their data does. The partitions can be fitted to the target:");
const QString rfitscratchnotestr = QStringLiteral("Scratch files in [folder].");
// Explains why the choice of the partition table cannot be switched off here: the fitted sizes
// exist only in the new table, so partitions written without it would not match the old one.
const QString rfittablekeptstr = QStringLiteral("The partitions are fitted to the target with a new partition table: the table stays ticked.");
const QString rfitscratchbtnstr = QStringLiteral("Scratch folder...");
const QString rfitscratchtitlestr = QStringLiteral("Folder for the scratch files");
// The kernel may give a drive another name such as /dev/sdc after a restart, so the old name in
// [drive] can settle the choice only if one of the matching drives still has it. The definition
// stands last, but its row in kEntries comes after rnodestleftstr, and names() follows the rows.
const QString rdestmanystr = QStringLiteral("Several drives match, and none of them is [drive], its name when the backup was taken.");

namespace {
// One row of the table. It owns nothing: name points to a string literal and text to one of the
// constants above, both of which last as long as the program.
struct Entry { const char *name; const QString *text; };
// The rows hold addresses, which are known before any constant is constructed, so the table does
// not depend on the order of initialisation. The compiler checks only the second half of a row: a
// misspelled name in quotes still compiles, and text() then fails to find it. A constant without a
// row can be used directly but is missing from text() and names(). A name should appear once,
// because a second row with it would never be reached.
const Entry kEntries[] = {
    {"rverstr", &rverstr},
    {"rverdatestr", &rverdatestr},
    {"rbacktabstr", &rbacktabstr},
    {"rresttabstr", &rresttabstr},
    {"rclonetabstr", &rclonetabstr},
    {"rverifytabstr", &rverifytabstr},
    {"rsettabstr", &rsettabstr},
    {"rabouttabstr", &rabouttabstr},
    {"rquitstr", &rquitstr},
    {"rwarningstr", &rwarningstr},
    {"rerrorstr", &rerrorstr},
    {"rmountfailstr", &rmountfailstr},
    {"rmkdirfailstr", &rmkdirfailstr},
    {"rumountfailstr", &rumountfailstr},
    {"rrmdirfailstr", &rrmdirfailstr},
    {"rstartcaptionstr", &rstartcaptionstr},
    {"rstartmsgstr", &rstartmsgstr},
    {"rreadsystem", &rreadsystem},
    {"rfinddrives", &rfinddrives},
    {"rreaddrives", &rreaddrives},
    {"rreados", &rreados},
    {"rfindparts", &rfindparts},
    {"rreadparts", &rreadparts},
    {"rdrivestr", &rdrivestr},
    {"ropsysstr", &ropsysstr},
    {"rcompletestr", &rcompletestr},
    {"rvirttitlestr", &rvirttitlestr},
    {"rvirtdevstr", &rvirtdevstr},
    {"ronedrivet", &ronedrivet},
    {"ronedrive1", &ronedrive1},
    {"ronedrive2", &ronedrive2},
    {"ronedrive3", &ronedrive3},
    {"rinfoimg2hintstr", &rinfoimg2hintstr},
    {"rparttablestr", &rparttablestr},
    {"rmountptstr", &rmountptstr},
    {"rmodelstr", &rmodelstr},
    {"rserialstr", &rserialstr},
    {"rsizestr", &rsizestr},
    {"rpartitionstr", &rpartitionstr},
    {"rusedstr", &rusedstr},
    {"ruseducstr", &ruseducstr},
    {"refipartstr", &refipartstr},
    {"rflagsstr", &rflagsstr},
    {"rfilesystemstr", &rfilesystemstr},
    {"rblockstr", &rblockstr},
    {"rlabelstr", &rlabelstr},
    {"rnamestr", &rnamestr},
    {"rtypestr", &rtypestr},
    {"rusederrstr", &rusederrstr},
    {"rusederrstr3", &rusederrstr3},
    {"rusederrstr2", &rusederrstr2},
    {"rbacktitlestr", &rbacktitlestr},
    {"rbackbox1str", &rbackbox1str},
    {"rbackbox2str", &rbackbox2str},
    {"rbackbox3str", &rbackbox3str},
    {"rbackbox4str", &rbackbox4str},
    {"rnextstr", &rnextstr},
    {"rresttitlestr", &rresttitlestr},
    {"rrestbox1str", &rrestbox1str},
    {"rrestbox2str", &rrestbox2str},
    {"rrestbox3str", &rrestbox3str},
    {"rrestbox4str", &rrestbox4str},
    {"rrestdatestr", &rrestdatestr},
    {"rtimenowstr", &rtimenowstr},
    {"rnotebtnstr", &rnotebtnstr},
    {"rclonecombostr1", &rclonecombostr1},
    {"rclonecombostr2", &rclonecombostr2},
    {"rclonecombohint", &rclonecombohint},
    {"rclonebox2str", &rclonebox2str},
    {"rclonebox4str", &rclonebox4str},
    {"rverifytitlestr", &rverifytitlestr},
    {"rverifybox4str", &rverifybox4str},
    {"rnothintstr", &rnothintstr},
    {"rnothintbootstr", &rnothintbootstr},
    {"rnothintloopstr", &rnothintloopstr},
    {"rnothintblankstr", &rnothintblankstr},
    {"rnothintsourcestr", &rnothintsourcestr},
    {"rnothintsource2str", &rnothintsource2str},
    {"rextendedstr", &rextendedstr},
    {"refipartmsgstr", &refipartmsgstr},
    {"rswapmsgstr", &rswapmsgstr},
    {"rautobackstr", &rautobackstr},
    {"rparteditcapstr", &rparteditcapstr},
    {"rparteditstr", &rparteditstr},
    {"rsettingtitle", &rsettingtitle},
    {"rbackupsettings", &rbackupsettings},
    {"rcompfiles", &rcompfiles},
    {"rsplitfiles", &rsplitfiles},
    {"rusersettings", &rusersettings},
    {"rpartselect", &rpartselect},
    {"rfontsize", &rfontsize},
    {"rtroubleshoot", &rtroubleshoot},
    {"renabledebug", &renabledebug},
    {"rdebuginfo", &rdebuginfo},
    {"rdebugtitlestr", &rdebugtitlestr},
    {"rdebugerrstr", &rdebugerrstr},
    {"rdebugerrstr2", &rdebugerrstr2},
    {"rsyserrorcaption", &rsyserrorcaption},
    {"rclosemsgstr", &rclosemsgstr},
    {"rsyserrmsg1", &rsyserrmsg1},
    {"rsyserrmsg2", &rsyserrmsg2},
    {"rsyserrmsg3", &rsyserrmsg3},
    {"rsyserrmsg4", &rsyserrmsg4},
    {"rsyserrmsg5", &rsyserrmsg5},
    {"rsyserrmsg6", &rsyserrmsg6},
    {"rsyserrmsg7", &rsyserrmsg7},
    {"rsyserrmsg8", &rsyserrmsg8},
    {"rsyserrmsg9", &rsyserrmsg9},
    {"rsyserrmsg10", &rsyserrmsg10},
    {"rsyserrmsg11", &rsyserrmsg11},
    {"rsyserrmsg12", &rsyserrmsg12},
    {"rsyserrmsg13", &rsyserrmsg13},
    {"rsyserrmsg14", &rsyserrmsg14},
    {"rsyserrmsg15", &rsyserrmsg15},
    {"rsyserrmsg16", &rsyserrmsg16},
    {"rsyserrmsg17", &rsyserrmsg17},
    {"rsyserrmsg18", &rsyserrmsg18},
    {"rsyserrmsg18a", &rsyserrmsg18a},
    {"rsyserrmsg19", &rsyserrmsg19},
    {"rsyserrmsg20", &rsyserrmsg20},
    {"rsyserrmsg21", &rsyserrmsg21},
    {"rsyserrmsg22", &rsyserrmsg22},
    {"rsyserrmsg23", &rsyserrmsg23},
    {"rsyserrmsg24", &rsyserrmsg24},
    {"rsyserrmsg25", &rsyserrmsg25},
    {"rsyserrmsg26", &rsyserrmsg26},
    {"rcompfitstr", &rcompfitstr},
    {"rspacereqdstr", &rspacereqdstr},
    {"rcompreqdstr", &rcompreqdstr},
    {"rspaceavailstr", &rspaceavailstr},
    {"rproceedstr", &rproceedstr},
    {"rnospacestr", &rnospacestr},
    {"rsavetitlestr", &rsavetitlestr},
    {"rsavemsgstr1", &rsavemsgstr1},
    {"rsavemsgstr2", &rsavemsgstr2},
    {"rrestfiletitlestr", &rrestfiletitlestr},
    {"rwrongparttitle", &rwrongparttitle},
    {"rwrongpartmsg1", &rwrongpartmsg1},
    {"rwrongpartmsg2", &rwrongpartmsg2},
    {"rwrongpartmsg3", &rwrongpartmsg3},
    {"rfilenotfoundstr", &rfilenotfoundstr},
    {"rdrivenotfoundstr", &rdrivenotfoundstr},
    {"rdrivefailstr", &rdrivefailstr},
    {"rexiststr", &rexiststr},
    {"rchangemttitlestr", &rchangemttitlestr},
    {"rchangemtstr", &rchangemtstr},
    {"rchangemtstr2", &rchangemtstr2},
    {"rblkerrtitle", &rblkerrtitle},
    {"rblkerrmsg1", &rblkerrmsg1},
    {"rblkerrmsg2", &rblkerrmsg2},
    {"rrestptable", &rrestptable},
    {"rchkptchangestr", &rchkptchangestr},
    {"rchkptbackstr", &rchkptbackstr},
    {"rchkptcurrentstr", &rchkptcurrentstr},
    {"rchkptreplacestr", &rchkptreplacestr},
    {"rchkptcurrentdrivestr", &rchkptcurrentdrivestr},
    {"rnobackupstr", &rnobackupstr},
    {"rnobackuppartstr", &rnobackuppartstr},
    {"refititle", &refititle},
    {"refimsg1", &refimsg1},
    {"refimsg2", &refimsg2},
    {"rexttitle", &rexttitle},
    {"rextmsg", &rextmsg},
    {"rnoclonetitlestr", &rnoclonetitlestr},
    {"rnoclonedrivestr", &rnoclonedrivestr},
    {"rnoclonesourcestr", &rnoclonesourcestr},
    {"rnoclonetargetstr", &rnoclonetargetstr},
    {"rnoclonemsgstr", &rnoclonemsgstr},
    {"rnoclonebackupstr", &rnoclonebackupstr},
    {"rnoclonebacksizestr", &rnoclonebacksizestr},
    {"rnoclonemsg2str", &rnoclonemsg2str},
    {"rclonemsgtitle", &rclonemsgtitle},
    {"rclonemsgstr", &rclonemsgstr},
    {"rcloneftitlestr", &rcloneftitlestr},
    {"rnoverifystr", &rnoverifystr},
    {"rswapstr", &rswapstr},
    {"runsupportedstr", &runsupportedstr},
    {"rnoverifybackupstr", &rnoverifybackupstr},
    {"runknownstr", &runknownstr},
    {"rokstr", &rokstr},
    {"rsourcestr", &rsourcestr},
    {"rdestinationstr", &rdestinationstr},
    {"rfilestr", &rfilestr},
    {"rconfirmbackupstr", &rconfirmbackupstr},
    {"rconfirmrestorestr", &rconfirmrestorestr},
    {"rfromfilestr", &rfromfilestr},
    {"rtodrivestr", &rtodrivestr},
    {"rconfirmclonestr", &rconfirmclonestr},
    {"rclonewarnstr", &rclonewarnstr},
    {"rtargetstr", &rtargetstr},
    {"rconfirmclonefilestr", &rconfirmclonefilestr},
    {"rnotetitle", &rnotetitle},
    {"rnotesave", &rnotesave},
    {"rnotecancel", &rnotecancel},
    {"rclose", &rclose},
    {"rfinishstr", &rfinishstr},
    {"raddnotestr", &raddnotestr},
    {"reditnotestr", &reditnotestr},
    {"rviewlogstr", &rviewlogstr},
    {"rlogbtnstr", &rlogbtnstr},
    {"rclosestr", &rclosestr},
    {"rpartclonerunstr", &rpartclonerunstr},
    {"rpartclonemsgstr", &rpartclonemsgstr},
    {"rbackuptitlestr", &rbackuptitlestr},
    {"rbackfinishstr", &rbackfinishstr},
    {"rbackcancelledstr", &rbackcancelledstr},
    {"rpartclonecancelstr", &rpartclonecancelstr},
    {"rcancelfolderstr", &rcancelfolderstr},
    {"rcancelleftstr", &rcancelleftstr},
    {"rpartclonecancelvstr", &rpartclonecancelvstr},
    {"rgruberrorstr", &rgruberrorstr},
    {"rsfdiskerrorstr", &rsfdiskerrorstr},
    {"rptableerrorstr", &rptableerrorstr},
    {"rswaperrstr", &rswaperrstr},
    {"rrestfinishstr", &rrestfinishstr},
    {"rcloneffinstr", &rcloneffinstr},
    {"rclonetitlestr", &rclonetitlestr},
    {"rcloneptable", &rcloneptable},
    {"rclonefinstr", &rclonefinstr},
    {"rverifyfinstr", &rverifyfinstr},
    {"rverifycancelledstr", &rverifycancelledstr},
    {"rverifylogstr", &rverifylogstr},
    {"rgpartedtitle", &rgpartedtitle},
    {"rgpartederror1", &rgpartederror1},
    {"rgpartederror2", &rgpartederror2},
    {"raboutstr", &raboutstr},
    {"rcopyrightstr", &rcopyrightstr},
    {"rimagestr", &rimagestr},
    {"rlicencestr1", &rlicencestr1},
    {"rlicencestr2", &rlicencestr2},
    {"rlicencestr3", &rlicencestr3},
    {"rworkfolderstr", &rworkfolderstr},
    {"rworkfolder2str", &rworkfolder2str},
    {"rfolderlinkstr", &rfolderlinkstr},
    {"rfoldernotdirstr", &rfoldernotdirstr},
    {"rfolderownerstr", &rfolderownerstr},
    {"rfolderwritestr", &rfolderwritestr},
    {"rwritefailstr", &rwritefailstr},
    {"rbackemptystr", &rbackemptystr},
    {"rbadnumberstr", &rbadnumberstr},
    {"rdebugwritestr", &rdebugwritestr},
    {"rbackincompletestr", &rbackincompletestr},
    {"rbackincompletemsgstr", &rbackincompletemsgstr},
    {"rnodescfilestr", &rnodescfilestr},
    {"rnodeststr", &rnodeststr},
    {"rdestgonestr", &rdestgonestr},
    {"rexitstatusstr", &rexitstatusstr},
    {"rbadsetvaluestr", &rbadsetvaluestr},
    {"rbadsetlinestr", &rbadsetlinestr},
    {"rbadfstypestr", &rbadfstypestr},
    {"rnopartsstr", &rnopartsstr},
    {"rsetreadbackstr", &rsetreadbackstr},
    {"rnodestleftstr", &rnodestleftstr},
    {"rdestmanystr", &rdestmanystr},
    {"rrawimagestr", &rrawimagestr},
    {"rsameidsstr", &rsameidsstr},
    {"rverifyfaillogstr", &rverifyfaillogstr},
    {"rverifycancellogstr", &rverifycancellogstr},
    {"rverifyfailedstr", &rverifyfailedstr},
    {"rverifyfailmsgstr", &rverifyfailmsgstr},
    {"rverifymissingstr", &rverifymissingstr},
    {"rcompressorstr", &rcompressorstr},
    {"rgzipstr", &rgzipstr},
    {"rzstdstr", &rzstdstr},
    {"rverifyafterstr", &rverifyafterstr},
    {"rcompressorhint", &rcompressorhint},
    {"rverifyafterhint", &rverifyafterhint},
    {"rnothingwrittenstr", &rnothingwrittenstr},
    {"rimagefilesstr", &rimagefilesstr},
    {"rimagemissingstr", &rimagemissingstr},
    {"rimageextrastr", &rimageextrastr},
    {"rimageemptystr", &rimageemptystr},
    {"rtablereadstr", &rtablereadstr},
    {"rtargetsmallstr", &rtargetsmallstr},
    {"rtablenumberstr", &rtablenumberstr},
    {"rsectordiffstr", &rsectordiffstr},
    {"rswapoffstr", &rswapoffstr},
    {"rdrivebusystr", &rdrivebusystr},
    {"rnotadrivestr", &rnotadrivestr},
    {"rnopartnodestr", &rnopartnodestr},
    {"rpartnodegonestr", &rpartnodegonestr},
    {"rswapkeptstr", &rswapkeptstr},
    {"rrestincompletestr", &rrestincompletestr},
    {"rclonefincompletestr", &rclonefincompletestr},
    {"rcloneincompletestr", &rcloneincompletestr},
    {"rcancelnofilesstr", &rcancelnofilesstr},
    {"rcomphint", &rcomphint},
    {"rsplithint", &rsplithint},
    {"rpartselecthint", &rpartselecthint},
    {"rfonthint", &rfonthint},
    {"rdebughint", &rdebughint},
    {"rrunonstr", &rrunonstr},
    {"rwaitendstr", &rwaitendstr},
    {"rstillrunstr", &rstillrunstr},
    {"rbusyhintstr", &rbusyhintstr},
    {"rstillmountedstr", &rstillmountedstr},
    {"rsetexisttitlestr", &rsetexisttitlestr},
    {"rsetexiststr", &rsetexiststr},
    {"rsetexiststr2", &rsetexiststr2},
    {"rnametoolongstr", &rnametoolongstr},
    {"rnamequotestr", &rnamequotestr},
    {"roldfilesstr", &roldfilesstr},
    {"rbadsectorsstr", &rbadsectorsstr},
    {"rsyncfailstr", &rsyncfailstr},
    {"rnotplainstr", &rnotplainstr},
    {"rimagenotplainstr", &rimagenotplainstr},
    {"rdebuglinkstr", &rdebuglinkstr},
    {"rfitnoroomstr", &rfitnoroomstr},
    {"rfitkeptstr", &rfitkeptstr},
    {"rfitofferstr", &rfitofferstr},
    {"rfitgrowstr", &rfitgrowstr},
    {"rfitlayoutstr", &rfitlayoutstr},
    {"rfitresizefailstr", &rfitresizefailstr},
    {"rfitscratchstr", &rfitscratchstr},
    {"rfitscratchwritestr", &rfitscratchwritestr},
    {"rfitshrinkingstr", &rfitshrinkingstr},
    {"rfitcheckingstr", &rfitcheckingstr},
    {"rfitgrowingstr", &rfitgrowingstr},
    {"rfitcopyingstr", &rfitcopyingstr},
    {"rfitcopyfailstr", &rfitcopyfailstr},
    {"rfitnoidentitystr", &rfitnoidentitystr},
    {"rfitscratchdrivestr", &rfitscratchdrivestr},
    {"rfitneedstr", &rfitneedstr},
    {"rfitaskstr", &rfitaskstr},
    {"rfitscratchnonestr", &rfitscratchnonestr},
    {"rfitneeddrivestr", &rfitneeddrivestr},
    {"rfitscratchnotestr", &rfitscratchnotestr},
    {"rfittablekeptstr", &rfittablekeptstr},
    {"rfitscratchbtnstr", &rfitscratchbtnstr},
    {"rfitscratchtitlestr", &rfitscratchtitlestr},
};
} // namespace

// Looks a text up by the name of its constant, with upper and lower case counted: text("rokstr")
// returns "Ok", while text("Rokstr") finds nothing. The result comes as stored, with its marks
// unfilled. It is a QString by value that shares the data until it is changed, so filling in the
// marks of the copy leaves the constant as it was.
QString text(const QString &name)
{
    // A plain search from the first row, which ends at the first match. The cost grows with the
    // table, which matters little for single texts but would add up in a tight loop.
    for (const Entry &e : kEntries)
        if (name == QLatin1String(e.name)) return *e.text;
    // An unknown name gives a null string and no error. No listed text is empty, so isEmpty() on
    // the result is enough to tell that the name has no row.
    return QString();
}

// Builds a new list on each call, in the order of the rows, which is neither sorted nor quite the
// order of the definitions.
QStringList names()
{
    QStringList list;
    // Latin-1 here matches the comparison in text(), so a name taken from this list is found again
    // there.
    for (const Entry &e : kEntries) list << QString::fromLatin1(e.name);
    return list;
}

} // namespace il8nstrings
