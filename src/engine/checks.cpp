/*
 * Decides whether a backup, restore or verify may go ahead, answering with a TVerdict that passes
 * or carries the message to show. Both path checks rest on insideMount, and setNameVerdict
 * measures the longest file name a set would produce. For the table rule, tableUnchangedVerdict
 * gathers the saved and the present sfdisk dump and hands them to sameTable, which reduces each
 * partition line to a comparable key. The mark checks work from a partition's own fields and the
 * table's tick. Nothing is remembered between calls, so files and the target's table are read
 * afresh each time.
 */
#include "checks.h"

#include "backupset.h"
#include "drives.h"
#include "il8nstrings.h"
#include "partitions.h"
#include "utilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace il8nstrings;

// Compares the cleaned paths as text first, then asks the filesystem. For the mount point
// /mnt/back, /mnt/back/a/x passes, while /mnt/back/../etc/x becomes /mnt/etc/x and fails;
// /mnt/back itself fails too, so callers pass a file in the folder, not the folder.
bool insideMount(const QString &path, const QString &mountPoint)
{
    if (mountPoint.isEmpty() || path.isEmpty()) return false;
    const QString folder = QDir::cleanPath(mountPoint);
    const QString file = QDir::cleanPath(path);
    // The closing slash keeps /mnt/backup/x from counting as inside /mnt/back. The root folder
    // already ends in one, and a second would match no cleaned path.
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    if (!file.startsWith(prefix)) return false;
    // A folder below the mount point that is itself another volume.
    struct stat a {};
    struct stat b {};
    // The parent folder is examined because the file of a new set need not exist yet. A volume
    // mounted at /mnt/back/usb has another st_dev, so files in it are refused. If either stat
    // fails, the text comparison alone decides.
    const QString parent = QFileInfo(file).absolutePath();
    if (stat(QFile::encodeName(folder).constData(), &a) == 0
        && stat(QFile::encodeName(parent).constData(), &b) == 0 && a.st_dev != b.st_dev)
        return false;
    return true;
}

TVerdict saveFolderVerdict(const QString &path, const QString &mountPoint)
{
    if (insideMount(path, mountPoint)) return TVerdict::pass();
    return TVerdict::refuse(rsavetitlestr, {rsavemsgstr1, rsavemsgstr2});
}

TVerdict setFileVerdict(const QString &path, const QString &mountPoint)
{
    if (insideMount(path, mountPoint)) return TVerdict::pass();
    return TVerdict::refuse(rwrongparttitle, {rwrongpartmsg1, path, rwrongpartmsg2 + " " + mountPoint, rwrongpartmsg3},
                            mtInformation);
}

TBackSet backupModeFor(TBackSet set, const TPart &destination)
{
    // Or-ing adds splitting and keeps the other options, so a mode that already splits comes out
    // unchanged. The cast is needed because the result of | is an integer.
    if (destination.FsType == QLatin1String("fat32")) return TBackSet(set | seSplit);
    return set;
}

TVerdict setNameVerdict(const QString &fileName, const QString &folder, const TDrive *source, TBackSet mode)
{
    const QString name = QFileInfo(fileName).fileName();
    // Tested before source is looked at, so a quote is refused even when no drive is given and the
    // length cannot be worked out.
    if (name.contains(u'"')) return TVerdict::refuse(rerrorstr, {rnamequotestr, name});
    if (!source) return TVerdict::pass();
    bool units = false;
    // fileNameLimit also sets units, which tells fileNameLength how to count; it must run first so
    // that limit and length are in the same measure.
    const int limit = fileNameLimit(folder, &units);
    const QString longest = longestSetFileName(fileName, *source, mode);
    const int length = fileNameLength(longest, units);
    // A limit of zero or less blocks nothing. A name exactly at the limit passes: with a limit of
    // 255, a length of 255 is accepted and 256 refused.
    if (limit <= 0 || length <= limit) return TVerdict::pass();
    QString rule = rnametoolongstr;
    rule.replace(QLatin1String("[limit]"), QString::number(limit))
        .replace(QLatin1String("[length]"), QString::number(length));
    return TVerdict::refuse(rerrorstr, {rule, longest});
}

TVerdict replaceSetVerdict(const QString &fileName)
{
    if (existingSetFiles(fileName).isEmpty()) return TVerdict::pass();
    const QFileInfo fi(fileName);
    QString line = rsetexiststr;
    // The last seven characters of the file name are dropped for display, so a name of 12
    // characters is shown by its first 5. The name must have at least seven, as chopped()
    // requires.
    line.replace(QLatin1String("[folder]"), fi.absolutePath())
        .replace(QLatin1String("[name]"), fi.fileName().chopped(7));
    return TVerdict::ask(rsetexisttitlestr, {line, rsetexiststr2}, mtConfirmation, {mbYes, mbNo});
}

// ---------------------------------------------------------------------------
// The partition table comparison

namespace {

// One partition line of an sfdisk dump, by its fields.
struct TDumpLine {
    QString text;   // as in the dump
    QString key;    // number|start|size|type|name|attributes
};

// The fields of a partition line after its " : ", split at commas outside
// quotes.
QStringList dumpFields(const QString &rest)
{
    QStringList fields;
    QString cur;
    bool quoted = false;
    for (const QChar c : rest) {
        // The quotes stay in the field, so name="a, b" comes out as one field with its quotes, not
        // as two.
        if (c == u'"') quoted = !quoted;
        if (c == u',' && !quoted) {
            fields << cur.trimmed();
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last field has no comma after it, so it is added here; a blank remainder after a final
    // comma is dropped.
    if (!cur.trimmed().isEmpty()) fields << cur.trimmed();
    return fields;
}

// Turns each /dev/ line into a key that no longer depends on the drive's name. On sda, "/dev/sda1
// : start=2048, size=1000, type=83, bootable" gives "1|2048|1000|83|||bootable". driveName is only
// the fallback for a dump without a usable device line.
QList<TDumpLine> dumpPartitions(const QStringList &dump, QString driveName)
{
    // The dump names its partitions after its own "device:" line.
    for (const QString &line : dump)
        if (line.startsWith(QLatin1String("device:"))) {
            const QString dev = line.mid(7).trimmed();
            if (dev.startsWith(QLatin1String("/dev/"))) driveName = dev.mid(5);
        }
    QList<TDumpLine> parts;
    for (const QString &line : dump) {
        if (!line.startsWith(QLatin1String("/dev/"))) continue;
        const qsizetype colon = line.indexOf(u':');
        QString number = (colon < 0 ? line : line.left(colon)).trimmed().mid(5);
        // Takes off the drive's name, then the separator: nvme0n1p2 on nvme0n1 becomes p2, then 2.
        // This lets a table saved under one kind of device name match the same table under
        // another.
        if (number.startsWith(driveName)) number.remove(0, driveName.size());
        if (number.startsWith(u'p')) number.remove(0, 1);
        QString start, size, type, name, attrs;
        QStringList flags;
        for (const QString &f : dumpFields(colon < 0 ? QString() : line.mid(colon + 1))) {
            const qsizetype eq = f.indexOf(u'=');
            const QString k = eq < 0 ? f : f.left(eq).trimmed();
            const QString v = eq < 0 ? QString() : f.mid(eq + 1).trimmed();
            // Fields are picked by name, so their order in the line does not matter, and type is
            // put in upper case so its spelling does not either. Other key=value fields, such as
            // uuid, stay out of the key and do not count as a difference.
            if (k == QLatin1String("start")) start = v;
            else if (k == QLatin1String("size")) size = v;
            else if (k == QLatin1String("type")) type = v.toUpper();
            else if (k == QLatin1String("name")) name = v;
            else if (k == QLatin1String("attrs")) attrs = v;
            else if (eq < 0) flags << k; // "bootable"
        }
        parts.append({line, QStringList{number, start, size, type, name, attrs, flags.join(u' ')}.join(u'|')});
    }
    return parts;
}

QString dumpLabel(const QStringList &dump)
{
    // The whole line is returned, as it also goes into the message. Two dumps that both lack a
    // label line compare as equal.
    for (const QString &line : dump)
        if (line.startsWith(QLatin1String("label:"))) return line.trimmed();
    return QString();
}

// Works on its own copy of text, so the message string passed in keeps its placeholder for the
// next use.
QString withValue(QString text, const QString &key, const QString &value) { return text.replace(key, value); }

} // namespace

bool sameTable(const QStringList &saved, const QString &savedDrive, const QStringList &current,
               const QString &currentDrive, QStringList &why)
{
    why.clear();
    const QList<TDumpLine> a = dumpPartitions(saved, savedDrive);
    const QList<TDumpLine> b = dumpPartitions(current, currentDrive);
    // Must come first: the loop below indexes b by the positions of a, which holds only when both
    // lists have the same length.
    if (a.size() != b.size()) {
        why << withValue(rchkptbackstr, QStringLiteral("[partitions]"), QString::number(a.size()))
            << withValue(rchkptcurrentstr, QStringLiteral("[partitions]"), QString::number(b.size()));
        return false;
    }
    const QString labelA = dumpLabel(saved);
    const QString labelB = dumpLabel(current);
    if (labelA != labelB) {
        why << rbacktabstr + ": " + labelA << rchkptcurrentdrivestr + ": " + labelB;
        return false;
    }
    // Partitions are compared by position, so the same partitions listed in another order count as
    // a change. The first mismatch ends the search, and why holds just that pair.
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].key != b[i].key) {
            QString old = a[i].text;
            // The saved line under the drive's present name, as compared.
            if (savedDrive != currentDrive && !savedDrive.isEmpty()) old.replace(savedDrive, currentDrive);
            why << rbacktabstr + ": " + old << rchkptcurrentdrivestr + ": " + b[i].text;
            return false;
        }
    }
    return true;
}

TVerdict tableUnchangedVerdict(const QString &setFile, const QString &savedDrive, const TDrive &target)
{
    QStringList saved;
    {
        QByteArray data;
        QString error;
        if (readPlainFile(sfdiskFileName(setFile), data, error)) saved = QString::fromUtf8(data).split(u'\n');
    }
    QStringList current;
    runToList("pkexec sfdisk --dump " + shellEscape("/dev/" + target.DevName), current);
    QStringList why;
    // A set without a recorded drive name is read as if it came from a drive named like the
    // target.
    if (sameTable(saved, savedDrive.isEmpty() ? target.DevName : savedDrive, current, target.DevName, why))
        return TVerdict::pass();
    return TVerdict::refuse(rparttablestr, QStringList{rchkptchangestr + ": "} + why + QStringList{rchkptreplacestr});
}

// ---------------------------------------------------------------------------
// The marks of a set's partitions

bool followsTable(const TPart &part) { return part.PartType == QLatin1String("extended"); }

// The order of the tests matters: a partition missing from the set is unticked even if it is an
// EFI or extended one and the table is ticked. mark is written only on a refusal; on a pass it
// keeps the caller's value. An EFI partition may be chosen freely while the table is unticked.
TVerdict restoreMarkVerdict(const TPart &part, bool tableTicked, bool &mark)
{
    const QString name = part.DevPrefix + part.Number;
    if (!part.Selected) {
        mark = false;
        return TVerdict::refuse(rnobackupstr, {withValue(rnobackuppartstr, QStringLiteral("[partition]"), name)},
                                mtInformation);
    }
    if (part.EfiPart && tableTicked) {
        mark = true;
        return TVerdict::refuse(refititle, {withValue(refimsg1, QStringLiteral("[partition]"), name), refimsg2},
                                mtInformation);
    }
    if (followsTable(part)) {
        mark = tableTicked;
        return TVerdict::refuse(rexttitle, {rextmsg}, mtInformation);
    }
    return TVerdict::pass();
}

// Extended and swap are tested before hasOwnImager because neither is in its list; later they
// would get the message about a raw image, though they have no image at all.
TVerdict verifyMarkVerdict(const TPart &part)
{
    const QString name = part.DevPrefix + part.Number;
    if (!part.Selected)
        return TVerdict::refuse(
            rnobackupstr, {QString(rnoverifybackupstr).replace(QLatin1String("[partition]"), name) + " " + rnoverifystr},
            mtInformation);
    if (followsTable(part))
        return TVerdict::refuse(rexttitle, {rextmsg + " " + rnoverifystr}, mtInformation);
    if (part.FsType == QLatin1String("swap"))
        return TVerdict::refuse(rswapstr, {rswapmsgstr + " " + rnoverifystr}, mtInformation);
    if (TPart::hasOwnImager(part.FsType)) return TVerdict::pass();
    QString fs = runknownstr;
    fs.replace(QLatin1String("[partition]"), name).replace(QLatin1String("[fs]"), part.FsType);
    // Such an image is a raw copy; partclone.chkimg cannot read it.
    return TVerdict::refuse(runsupportedstr, {fs, rrawimagestr, rnoverifystr}, mtInformation);
}
