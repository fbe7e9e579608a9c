// The partclone command lines of a partition (image to files, restore from
// files, copy to another drive, check an image) and the re-creation of a
// swap area. The lines are run by the partclone monitor through bash.
//
// Every path and device name that goes into a line is escaped for the shell
// as a whole, after it has been put together: the set's file name comes
// from the user and the partition and device names of a backup set come
// from its files, so none of them may change what the command does.
#include "backupset.h"
#include "drives.h"
#include "fdialog.h"
#include "il8nstrings.h"
#include "partitions.h"
#include "utilities.h"

namespace {

const QString kImagers = QStringLiteral("ext2.ext3.ext4.btrfs.ntfs.exfat.fat12.fat16.fat32.xfs");

// Whether the filesystem has a partclone program of its own; the rest are
// copied block by block with partclone.dd.
bool ownImager(const QString &fsType)
{
    return !fsType.isEmpty() && kImagers.contains(fsType);
}

bool noImage(const TPart &p)
{
    return p.FsType == QLatin1String("swap") || p.PartType == QLatin1String("extended");
}

QString esc(const QString &s) { return shellEscape(s); }

// The readers of split pieces take only the numbered pieces that split
// wrote (00, 01, ..., 9000, ...), never a verify log (.img.chk) or any other
// file that happens to share the image's name.
const QString kPieces = QStringLiteral(".[0-9]*");

} // namespace

QString TPart::BackStr(const QString &fileName) const
{
    if (noImage(*this)) return QString();
    const QString part = Name();
    const bool own = ownImager(FsType);
    QString line = QStringLiteral("pkexec partclone.") + (own ? FsType : QStringLiteral("dd"))
                   + (own ? QStringLiteral(" -c") : QString()) + " -F -s " + esc("/dev/" + part)
                   + " -L " + esc(backupLogFileName(fileName, part));
    const QString image = imageFileName(fileName, part);
    switch (BackSet) {
    case seNone: line += " -O " + esc(image); break;
    case seComp: line += " | pigz -c -1 > " + esc(image + ".gz"); break;
    case seSplit: line += " | split -d -b 2048M - " + esc(image + "."); break;
    case seBoth:
        // The pigz stage without its redirection, so two blanks stand
        // between "-1" and "|".
        line += " | pigz -c -1  | split -d -b 2048M - " + esc(image + ".gz.");
        break;
    }
    logLine(false, QStringLiteral("TPart.BackStr"), line);
    return line;
}

QString TPart::RestoreStr(const QString &fileName, const QString &targetPrefix) const
{
    if (noImage(*this)) return QString();
    const QString target = esc("/dev/" + targetPrefix + Number);
    const QString log = esc(restoreLogFileName(fileName, targetPrefix + Number));
    const QString image = imageFileName(fileName, Name());
    const bool own = ownImager(FsType);
    const QString source = RestoreBackSet == seNone ? esc(image) : QStringLiteral("-");
    const QString cmd = QStringLiteral("pkexec partclone.") + (own ? FsType : QStringLiteral("dd"))
                        + " -L " + log + (own ? QStringLiteral(" -r -F") : QString()) + " -s "
                        + source + " -O ";
    switch (RestoreBackSet) {
    case seNone: return cmd + target;
    case seComp: return "cat " + esc(image + ".gz") + " | unpigz -c | " + cmd + target;
    case seSplit: return "cat " + esc(image) + kPieces + "  | " + cmd + target;
    case seBoth: return "cat " + esc(image + ".gz") + kPieces + "  | unpigz -c | " + cmd + target;
    }
    return QString();
}

QString TPart::CloneStr(const QString &targetPrefix) const
{
    if (noImage(*this)) return QString();
    const bool own = ownImager(FsType);
    return QStringLiteral("pkexec partclone.") + (own ? FsType : QStringLiteral("dd")) + " -F"
           + (own ? QStringLiteral(" -b") : QString()) + " --logfile "
           + esc(cloneLogFileName(targetPrefix + Number)) + " -s " + esc("/dev/" + Name())
           + " -O " + esc("/dev/" + targetPrefix + Number);
}

QString TPart::VerifyStr(const QString &fileName) const
{
    if (noImage(*this)) return QString();
    const QString part = Name();
    const QString log = esc(verifyLogFileName(fileName, part));
    const QString image = imageFileName(fileName, part);
    const QString check = "partclone.chkimg -s - -L " + log;
    switch (RestoreBackSet) {
    case seNone: return "partclone.chkimg -s " + esc(image) + " -L " + log;
    case seComp: return "cat " + esc(image + ".gz") + " | unpigz -c | " + check;
    case seSplit: return "cat " + esc(image) + kPieces + "  | " + check;
    case seBoth: return "cat " + esc(image + ".gz") + kPieces + "  | unpigz -c | " + check;
    }
    return QString();
}

bool TPart::RestoreSwap(const QString &targetPrefix) const
{
    // The UUID comes from the set's description file: escaped like a name.
    // mkswap warns on standard error when it succeeds ("wiping old swap
    // signature"), so only its failure words or its status count.
    const TCmdResult r =
        runCmd("pkexec mkswap -U " + esc(Uuid) + " " + esc("/dev/" + targetPrefix + Number));
    const QString text = r.errText();
    if (!r.ok() || text.contains(QLatin1String("error")) || text.contains(QLatin1String("cannot"))) {
        WrenMsg(il8nstrings::rwarningstr, {il8nstrings::rswaperrstr, r.failText()}, mtWarning,
                {mbOK});
        return false;
    }
    return true;
}
