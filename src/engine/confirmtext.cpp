/*
 * Builds the plain text of a confirmation from a TRunInput, with one branch for each kind of run.
 * Restore and clone from file share a branch, which gets its rows from setRowsOnTarget so that
 * they show the target's device names; the other kinds list the source's partitions as they are. A
 * verify yields no lines.
 */
#include "confirmtext.h"

#include "backupset.h"
#include "drives.h"
#include "il8nstrings.h"

using namespace il8nstrings;

QStringList setRowsOnTarget(const TDrive &setDrive, const TDrive &target)
{
    QStringList rows{rparttablestr};
    for (const auto &part : setDrive.Parts) {
        QString text = part->Description();
        const QString oldName = part->Name();
        // Only the leading name is swapped, so a label that happens to contain the old name stays
        // intact. For sda2 written to nvme0n1 with the separator p, the row starts with nvme0n1p2.
        if (!oldName.isEmpty() && text.startsWith(oldName))
            text = target.DevName + target.PartPrefix + part->Number + text.mid(oldName.size());
        else
            text.replace(setDrive.DevName, target.DevName);
        rows << text;
    }
    return rows;
}

namespace {

QString marked(const QString &row, bool mark) { return (mark ? QStringLiteral("  [x] ") : QStringLiteral("  [ ] ")) + row; }

} // namespace

QStringList confirmationText(const TRunInput &in)
{
    QStringList lines;
    const TDrive *source = in.source;
    const TDrive *target = in.target;
    if (!source || !target) return lines;
    switch (in.kind) {
    case acBackup:
        lines << rconfirmbackupstr << rsourcestr + ": " + source->IdentText();
        for (const auto &part : source->Parts) lines << marked(part->Description(), part->Selected);
        lines << rtargetstr + ": " + target->IdentText() << rfilestr + ": " + in.fileName;
        break;
    case acRestore:
    case acCloneF: {
        const bool restore = in.kind == acRestore;
        lines << (restore ? rconfirmrestorestr : rconfirmclonefilestr)
              << (restore ? rfromfilestr : rfilestr) + ": " + in.fileName;
        const QStringList rows = setRowsOnTarget(*source, *target);
        // Row 0 is the table and row i the i-th partition, the same numbering as selectMap. An
        // index past the map's end reads as unticked.
        for (int i = 0; i < rows.size(); ++i) lines << marked(rows[i], in.selectMap.value(i));
        if (!restore) lines << rclonewarnstr;
        lines << (restore ? rtodrivestr : rtargetstr) + ": " + target->IdentText();
        break;
    }
    case acClone:
        lines << rconfirmclonestr << rsourcestr + ": " + source->IdentText() << marked(rparttablestr, true);
        // A clone takes the whole drive, so the partitions' Selected flags are ignored here.
        for (const auto &part : source->Parts) lines << marked(part->Description(), true);
        lines << rclonewarnstr << rtargetstr + ": " + target->IdentText() << rsameidsstr;
        break;
    case acVerify: break;
    }
    return lines;
}
