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
#include "dialogs.h"
#include "il8nstrings.h"
#include "partitions.h"
#include "utilities.h"

namespace {

bool ownImager(const QString &fsType) { return TPart::hasOwnImager(fsType); }

bool noImage(const TPart &p)
{
    return p.FsType == QLatin1String("swap") || p.PartType == QLatin1String("extended");
}

QString esc(const QString &s) { return shellEscape(s); }

// The readers of split pieces take only the numbered pieces that split
// wrote (00, 01, ..., 9000, ...), never a verify log (.img.chk) or any other
// file that happens to share the image's name.
const QString kPieces = QStringLiteral(".[0-9]*");

// The compressor's stage of a backup pipeline and of a reading one. zstd is
// quiet (-q): its notes on standard error would land among partclone's.
QString packStage(TCompressor c)
{
    return c == cmZstd ? QStringLiteral("zstd -q -c -1 -T0") : QStringLiteral("pigz -c -1");
}

QString unpackStage(TCompressor c)
{
    return c == cmZstd ? QStringLiteral("zstd -q -dc") : QStringLiteral("unpigz -c");
}

// The reading end of a set's image: the files as they are, into the
// command (which reads the image from "-" unless the set is plain).
QString readImage(const QString &image, TBackSet set, TCompressor c, const QString &command)
{
    const QString packed = image + compressedSuffix(c);
    switch (set) {
    case seNone: return command;
    case seComp: return "cat " + esc(packed) + " | " + unpackStage(c) + " | " + command;
    case seSplit: return "cat " + esc(image) + kPieces + "  | " + command;
    case seBoth: return "cat " + esc(packed) + kPieces + "  | " + unpackStage(c) + " | " + command;
    }
    return command;
}

} // namespace

const QStringList &TPart::ownImagers()
{
    static const QStringList kImagers{"ext2", "ext3", "ext4", "btrfs", "ntfs",
                                      "exfat", "fat12", "fat16", "fat32", "xfs"};
    return kImagers;
}

bool TPart::hasOwnImager(const QString &fsType)
{
    // The whole name, never a piece of one: the name becomes part of the
    // program partclone.<name> that runs.
    return ownImagers().contains(fsType);
}

QString TPart::BackStr(const QString &fileName, TBackSet set, TCompressor compressor, int pieceMiB) const
{
    if (noImage(*this)) return QString();
    const QString part = Name();
    const bool own = ownImager(FsType);
    QString line = QStringLiteral("pkexec partclone.") + (own ? FsType : QStringLiteral("dd"))
                   + (own ? QStringLiteral(" -c") : QString()) + " -F -s " + esc("/dev/" + part)
                   + " -L " + esc(backupLogFileName(fileName, part));
    const QString image = imageFileName(fileName, part);
    const QString packed = image + compressedSuffix(compressor);
    const QString pieceSize = QString::number(pieceMiB > 0 ? pieceMiB : 2048) + "M";
    switch (set) {
    case seNone: line += " -O " + esc(image); break;
    case seComp: line += " | " + packStage(compressor) + " > " + esc(packed); break;
    case seSplit: line += " | split -d -b " + pieceSize + " - " + esc(image + "."); break;
    case seBoth:
        // The compressor's stage without its redirection, so two blanks
        // stand between it and "|".
        line += " | " + packStage(compressor) + "  | split -d -b " + pieceSize + " - " + esc(packed + ".");
        break;
    }
    logLine(false, QStringLiteral("TPart.BackStr"), line);
    return line;
}

QString TPart::RestoreStr(const QString &fileName, const QString &targetPrefix, TBackSet set,
                          TCompressor compressor) const
{
    if (noImage(*this)) return QString();
    return restoreLine(fileName, restoreLogFileName(fileName, targetPrefix + Number),
                       "/dev/" + targetPrefix + Number, false, set, compressor);
}

QString TPart::RestoreToFileStr(const QString &fileName, const QString &file, const QString &log,
                                TBackSet set, TCompressor compressor) const
{
    if (noImage(*this) || !ownImager(FsType)) return QString();
    return restoreLine(fileName, log, file, true, set, compressor);
}

QString TPart::restoreLine(const QString &fileName, const QString &log, const QString &output, bool rawFile,
                           TBackSet set, TCompressor compressor) const
{
    const QString image = imageFileName(fileName, Name());
    const bool own = ownImager(FsType);
    const QString source = set == seNone ? esc(image) : QStringLiteral("-");
    // -W: a plain file of the filesystem's whole size, written sparse.
    const QString cmd = QStringLiteral("pkexec partclone.") + (own ? FsType : QStringLiteral("dd"))
                        + " -L " + esc(log) + (own ? QStringLiteral(" -r -F") : QString())
                        + (rawFile ? QStringLiteral(" -W") : QString()) + " -s " + source + " -O ";
    return readImage(image, set, compressor, cmd + esc(output));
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

QString TPart::VerifyStr(const QString &fileName, TBackSet set, TCompressor compressor) const
{
    if (noImage(*this)) return QString();
    const QString part = Name();
    const QString log = esc(verifyLogFileName(fileName, part));
    const QString image = imageFileName(fileName, part);
    if (set == seNone) return "partclone.chkimg -s " + esc(image) + " -L " + log;
    return readImage(image, set, compressor, "partclone.chkimg -s - -L " + log);
}

bool TPart::RestoreSwap(const QString &targetPrefix) const
{
    // The UUID and the label come from the set's description file (or the
    // source drive): escaped like a name. The label goes along so that a
    // system naming its swap by LABEL= finds it on the copy. mkswap warns on
    // standard error when it succeeds ("wiping old swap signature"), so only
    // its failure words or its status count.
    const QString label = FsLabel.isEmpty() ? QString() : " -L " + esc(FsLabel);
    const TCmdResult r =
        runCmd("pkexec mkswap -U " + esc(Uuid) + label + " " + esc("/dev/" + targetPrefix + Number));
    const QString text = r.errText();
    if (!r.ok() || text.contains(QLatin1String("error")) || text.contains(QLatin1String("cannot"))) {
        WrenMsg(il8nstrings::rwarningstr, {il8nstrings::rswaperrstr, r.failText()}, mtWarning,
                {mbOK});
        return false;
    }
    return true;
}
