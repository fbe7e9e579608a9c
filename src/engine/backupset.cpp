// The files of a backup set: names, the description file writer and reader
// (with the partition entries of TPart), the note file and the verify log
// header.
#include "backupset.h"

#include "drives.h"
#include "dialogs.h"
#include "il8nstrings.h"
#include "partitions.h"
#include "run.h"
#include "utilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sys/statvfs.h>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString RestoreFile;
QString BackupDate;
TDrive *BackupDrive = nullptr;
TBackSet RestoreBackSet = seNone;
TCompressor RestoreCompressor = cmGzip;

void freeBackupDrive()
{
    delete BackupDrive;
    BackupDrive = nullptr;
}

namespace {

const QString kBackup = QStringLiteral(".backup");
const QString kWorkFolder = QStringLiteral("/tmp/wrenbolt/");

// The description file's lines; a final line feed ends the last line and
// starts no empty one. Only a regular file is read, never what a link
// points to.
bool loadLines(const QString &path, QStringList &lines, QString &error)
{
    QByteArray data;
    if (!readPlainFile(path, data, error)) return false;
    lines = QString::fromUtf8(data).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return true;
}

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Writes text to path in one piece: the old file is replaced only once the
// new one is complete. The new file is made under a name of its own in the
// same folder (mkstemp: exclusive, no link followed) and renamed onto path,
// which replaces a link standing there instead of writing where it points.
bool saveBytes(const QString &path, const QByteArray &data, QString &error)
{
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    // A short name of its own: a set's long name plus a suffix could pass
    // the filesystem's limit.
    QByteArray temp = folder + "/.wrenbolt-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = errnoText();
        return false;
    }
    ::fchmod(fd, 0644);
    // On the disk, not only in the cache: the file and the folder entry
    // that names it synced, and the file read back whole. A destination
    // that filled up must not leave a file that only looks written.
    bool written = writeAll(fd, data, error);
    if (written && ::fsync(fd) != 0) {
        error = errnoText();
        written = false;
    }
    ::close(fd);
    if (!written || ::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        if (written) error = errnoText();
        ::unlink(temp.constData());
        return false;
    }
    bool synced = true;
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        if (::fsync(dirFd) != 0) {
            synced = false;
            error = errnoText();
        }
        ::close(dirFd);
    }
    QByteArray back;
    QString readError;
    if (synced && readPlainFile(path, back, readError) && back == data) return true;
    if (synced) error = il8nstrings::rsyncfailstr;
    // What stands under the name is not what was written (a full disk can
    // leave it empty): no file is better than one that only looks whole.
    QString ignored;
    removeEntry(path, ignored);
    return false;
}

bool saveText(const QString &path, const QString &text, QString &error)
{
    return saveBytes(path, text.toUtf8(), error);
}

void writeFailed(const QString &path, const QString &error)
{
    WrenMsg(il8nstrings::rerrorstr, {il8nstrings::rwritefailstr, path, error},
            mtError, {mbOK});
}

// The text between the first open and the next close mark (to the end when
// there is no close mark).
QString between(const QString &s, QChar open, QChar close)
{
    const qsizetype a = s.indexOf(open);
    if (a < 0) return QString();
    const qsizetype b = s.indexOf(close, a + 1);
    return b < 0 ? s.mid(a + 1) : s.mid(a + 1, b - a - 1);
}

} // namespace

// ---------------------------------------------------------------------------
// Names

QString setFileName(const QString &fileName, const QString &replacement)
{
    QString s = fileName;
    return s.replace(kBackup, replacement);
}

QString sfdiskFileName(const QString &fileName) { return setFileName(fileName, ".sfdisk"); }
QString grubFileName(const QString &fileName) { return setFileName(fileName, ".grub"); }
QString noteFileName(const QString &fileName) { return setFileName(fileName, ".note.txt"); }

QString recordFileName(const QString &fileName) { return setFileName(fileName, ".record.txt"); }

QStringList setFilesPresent(const QString &fileName)
{
    QStringList names;
    for (const QString &path : existingSetFiles(fileName))
        if (path != QFileInfo(fileName).absoluteFilePath()) names << QFileInfo(path).fileName();
    return names;
}

QString imageFileName(const QString &fileName, const QString &part)
{
    return setFileName(fileName, "." + part + ".img");
}

QString backupLogFileName(const QString &fileName, const QString &part)
{
    return setFileName(fileName, "." + part + "-log.txt");
}

QString verifyLogFileName(const QString &fileName, const QString &part)
{
    return setFileName(fileName, "." + part + ".img.chk");
}

QString compressedSuffix(TCompressor compressor)
{
    return compressor == cmZstd ? QStringLiteral(".zst") : QStringLiteral(".gz");
}

QString imageFirstFile(const QString &fileName, const QString &part, TBackSet set, TCompressor compressor)
{
    const QString image = imageFileName(fileName, part);
    switch (set) {
    case seNone: return image;
    case seComp: return image + compressedSuffix(compressor);
    case seSplit: return image + ".00";
    case seBoth: return image + compressedSuffix(compressor) + ".00";
    }
    return image;
}

QString splitPieceSuffix(qint64 index)
{
    int k = 0;
    qint64 span = 90;
    while (index >= span) {
        index -= span;
        ++k;
        span *= 10;
    }
    return QString(k, u'9') + QString::number(index).rightJustified(2 + k, u'0');
}

qint64 splitPieceIndex(const QString &suffix)
{
    const qsizetype n = suffix.size();
    if (n < 2 || n % 2 || n > 18) return -1;
    if (!std::all_of(suffix.begin(), suffix.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) return -1;
    const int k = int(n - 2) / 2;
    if (suffix.left(k) != QString(k, u'9')) return -1;
    const qint64 v = suffix.mid(k).toLongLong();
    qint64 index = 0, span = 90;
    for (int j = 0; j < k; ++j, span *= 10) index += span;
    return v < span ? index + v : -1;
}

QString missingImageFile(const QString &fileName, const QString &part, TBackSet set, TCompressor compressor)
{
    const QString image = imageFileName(fileName, part);
    const QString packed = image + compressedSuffix(compressor);
    if (set == seNone || set == seComp) {
        const QString f = set == seNone ? image : packed;
        return QFileInfo(f).isFile() ? QString() : f;
    }
    // The pieces split wrote: the image's name, a dot and a piece suffix.
    const QString stem = (set == seBoth ? packed : image) + ".";
    const QFileInfo info(stem);
    const QString prefix = info.fileName();
    QSet<qint64> pieces;
    qint64 last = -1;
    for (const QString &n : QDir(info.absolutePath()).entryList(QDir::Files | QDir::Hidden)) {
        if (!n.startsWith(prefix)) continue;
        const qint64 i = splitPieceIndex(n.mid(prefix.size()));
        if (i < 0) continue;
        pieces.insert(i);
        last = std::max(last, i);
    }
    // Pieces go from .00 up without a gap; none at all misses the first.
    for (qint64 i = 0; i <= std::max<qint64>(last, 0); ++i)
        if (!pieces.contains(i)) return stem + splitPieceSuffix(i);
    return QString();
}

QString nonPlainImageFile(const QString &fileName, const QString &part, TBackSet set, TCompressor compressor)
{
    const QString image = imageFileName(fileName, part);
    const QString packed = image + compressedSuffix(compressor);
    if (set == seNone || set == seComp) {
        const QString f = set == seNone ? image : packed;
        return pathTaken(f) && !isPlainFile(f) ? f : QString();
    }
    // Every entry a piece reader would take: the stem and a digit.
    const QFileInfo info((set == seBoth ? packed : image) + ".");
    const QString prefix = info.fileName();
    const QDir dir(info.absolutePath());
    const auto all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QString &n : dir.entryList(all, QDir::Name)) {
        if (!n.startsWith(prefix) || n.size() == prefix.size() || !n.at(prefix.size()).isDigit()) continue;
        if (!isPlainFile(dir.filePath(n))) return dir.filePath(n);
    }
    return QString();
}

QString restoreLogFileName(const QString &fileName, const QString &target)
{
    // The name is cut before it is escaped, so a cut never splits an
    // escape apart.
    QString name = fileName.mid(fileName.lastIndexOf(u'/') + 1).left(99);
    // A name cut before its ".backup" still gets the target and ".log", so
    // the logs of two partitions never share a name and "View Log" finds
    // each.
    const bool whole = name.endsWith(kBackup);
    name.replace(kBackup, "." + target + ".log");
    if (!whole) name += "." + target + ".log";
    return kWorkFolder + name;
}

QString cloneLogFileName(const QString &target, const QDate &day)
{
    return kWorkFolder + day.toString(QStringLiteral("yyyyMMdd")) + "." + target + ".log";
}

// ---------------------------------------------------------------------------
// Files already there

namespace {

// The endings a set's files have after the base name.
QString setFileEndings()
{
    return QStringLiteral(
        "\\.(?:backup|sfdisk|grub|note\\.txt|[A-Za-z0-9]+(?:\\.img(?:\\.(?:gz|zst))?(?:\\.[0-9]+)?|\\.img\\.chk|-log\\.txt))");
}

// The set's file name pattern: every ".backup" of the name stands for the
// same companion ending.
QRegularExpression setFilePattern(const QString &name)
{
    const QString endings = setFileEndings();
    const QStringList parts = name.split(kBackup);
    QString re = QStringLiteral("^") + QRegularExpression::escape(parts.value(0));
    for (qsizetype i = 1; i < parts.size(); ++i)
        re += (i == 1 ? "(" + endings + ")" : QStringLiteral("\\1")) + QRegularExpression::escape(parts[i]);
    return QRegularExpression(re + "$");
}

// Everything but folders: links (to anything, or dangling), FIFOs and
// device nodes under a set's name are the set's too, and go with it.
QStringList filesMatching(const QString &folder, const QRegularExpression &re)
{
    QStringList paths;
    QDir dir(folder);
    const auto all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QString &n : dir.entryList(all, QDir::Name)) {
        if (!re.match(n).hasMatch()) continue;
        const QString path = dir.filePath(n);
        const QFileInfo fi(path);
        if (fi.isDir() && !fi.isSymLink()) continue;
        paths << path;
    }
    return paths;
}

} // namespace

QString setBaseName(const QString &path)
{
    const QFileInfo fi(path);
    static const QRegularExpression ending("^(.+)" + setFileEndings() + "$");
    const QRegularExpressionMatch m = ending.match(fi.fileName());
    if (!m.hasMatch()) return path;
    return QDir(fi.path()).filePath(m.captured(1));
}

QStringList existingSetFiles(const QString &fileName)
{
    const QFileInfo fi(fileName);
    if (!fi.fileName().contains(kBackup)) return {};
    return filesMatching(fi.absolutePath(), setFilePattern(fi.fileName()));
}

QStringList oldImageFiles(const QString &fileName, const QString &part)
{
    const QFileInfo image(imageFileName(fileName, part));
    const QString name = QRegularExpression::escape(image.fileName());
    return filesMatching(image.absolutePath(),
                         QRegularExpression("^" + name + "(?:(?:\\.(?:gz|zst))?(?:\\.[0-9]+)?|\\.chk)$"));
}

bool removeSetFiles(const QStringList &paths)
{
    for (const QString &path : paths) {
        // A link goes itself, never what it points to; a folder of the
        // name is no file of a set and stays.
        const QFileInfo fi(path);
        if (fi.isDir() && !fi.isSymLink()) continue;
        QString error;
        if (removeEntry(path, error)) continue;
        WrenMsg(il8nstrings::rerrorstr, {il8nstrings::roldfilesstr, path, error}, mtError, {mbOK});
        return false;
    }
    return true;
}

bool claimSetFiles(const QStringList &paths)
{
    for (const QString &path : paths) {
        QString error;
        const int fd = createPlainFile(path, error);
        if (fd >= 0) {
            ::close(fd);
            continue;
        }
        WrenMsg(il8nstrings::rerrorstr, {il8nstrings::rwritefailstr, path, error}, mtError, {mbOK});
        return false;
    }
    return true;
}

QString longestSetFileName(const QString &fileName, const TDrive &drive, TBackSet set)
{
    const QString name = QFileInfo(fileName).fileName();
    QStringList names{name, setFileName(name, ".sfdisk"), setFileName(name, ".grub"), noteFileName(name)};
    // split numbers its pieces with two digits, and four from the 91st on.
    const int64_t pieceBlocks = int64_t(2048) * 1024;
    for (const auto &p : drive.Parts) {
        if (!p->Selected) continue;
        const QString part = p->Name();
        QString first = imageFirstFile(name, part, set);
        if ((set & seSplit) && p->UsedBlocks / pieceBlocks >= 90) first += QStringLiteral("00");
        names << first << verifyLogFileName(name, part) << backupLogFileName(name, part);
    }
    QString longest;
    for (const QString &n : names)
        if (n.toUtf8().size() > longest.toUtf8().size()) longest = n;
    return longest;
}

int fileNameLimit(const QString &folder, bool *inUnits)
{
    struct statvfs st {};
    if (statvfs(QFile::encodeName(folder).constData(), &st) != 0) return 0;
    // vfat and the like report their limit in bytes of the widest encoding
    // (255 characters times 6); their names hold 255 UTF-16 units.
    const bool units = st.f_namemax > 255;
    if (inUnits) *inUnits = units;
    return units ? 255 : int(st.f_namemax);
}

int fileNameLength(const QString &name, bool inUnits)
{
    return int(inUnits ? name.size() : name.toUtf8().size());
}

QString backupDateText(const QDateTime &when)
{
    return QLocale::c().toString(when, QStringLiteral("dd MMM yyyy, hh:mm"));
}

QString invalidNumberText(const QString &value)
{
    return "\"" + value + "\" is an invalid integer";
}

// ---------------------------------------------------------------------------
// Partition entries

namespace {

// A label, GPT name or system name as one field of a "Partition:" line:
// control characters (a line break would end the line) become blanks, and
// the marks the reader splits the line at become look-alikes: ":" ";",
// "]" ")" and "*" "+" where they would end the field.
QString fieldText(const QString &text, const QString &ends)
{
    QString s = text;
    for (QChar &c : s) {
        if (c.category() == QChar::Other_Control || c == QChar(0x2028) || c == QChar(0x2029)) c = u' ';
        else if (c == u':') c = u';';
        else if (ends.contains(c)) c = c == u']' ? u')' : u'+';
    }
    return s;
}

} // namespace

QString TPart::BackupLine(const QString &tableType) const
{
    QString s = Name();
    if (PartType == QLatin1String("extended")) return s + " : extended";
    const int64_t share =
        SizeBlocks > 0 ? std::llround(double(UsedBlocks) / double(SizeBlocks) * 100.0) : 0;
    const QString sizeAndShare = " : " + sizeText(SizeBlocks) + " : " + numberLocale().toString(qlonglong(share))
                                 + "% used";
    const QString label = FsLabel.isEmpty() ? QString() : " [" + fieldText(FsLabel, QStringLiteral("]*")) + "]";
    if (FsType == QLatin1String("swap")) {
        // The UUID in the third field, as always; a label in the fields of
        // the other partitions behind it, where every reader looks for one.
        s += " : swap : " + Uuid;
        return label.isEmpty() ? s : s + sizeAndShare + label;
    }
    const QString fs = validFsType(FsType) ? FsType : QStringLiteral("unknown");
    s += " : " + fs + " : " + (tableType == QLatin1String("msdos") ? PartType : fieldText(PartName, QString()))
         + sizeAndShare + label;
    if (!Flags.isEmpty()) s += " : Flags-" + Flags;
    if (!OsName.isEmpty()) s += " *" + fieldText(OsName, QStringLiteral("*")) + "*";
    return s;
}

bool TPart::ReadBackupLine(const QString &tableType, const QString &line, const QString &blocksLine)
{
    Selected = true;
    const QStringList f = line.split(u':');
    const qsizetype n = f.size();
    if (n > 2) FsType = f[2].trimmed();
    if (n >= 4) {
        const QString third = f[3].trimmed();
        if (FsType == QLatin1String("swap")) Uuid = third;
        else if (tableType == QLatin1String("gpt")) PartName = third;
        else PartType = third;
    }
    if (n >= 6) {
        if (f[5].contains(u'[')) FsLabel = between(f[5], u'[', u']');
        if (f[5].contains(u'*')) OsName = between(f[5], u'*', u'*');
    }
    if (n == 7) {
        const QString &g = f[6];
        if (g.contains(u'*')) OsName = between(g, u'*', u'*');
        QString flags = g.left(g.indexOf(u'*') < 0 ? g.size() : g.indexOf(u'*'));
        Flags = flags.remove(QStringLiteral("Flags-")).trimmed();
        if (Flags.contains(QLatin1String("esp")) && Flags.contains(QLatin1String("boot"))
            && FsType == QLatin1String("fat32"))
            EfiPart = true;
    }
    QString blocks = blocksLine;
    blocks.remove("Blocks:" + Name() + ",");
    bool ok = false;
    const qlonglong used = blocks.toLongLong(&ok);
    if (!ok) return false;
    UsedBlocks = used > SizeBlocks ? SizeBlocks : used;
    if (FsType == QLatin1String("<unknown>")) FsType = QStringLiteral("unknown");
    if (PartName.contains(QLatin1String("none"))) PartName.clear();
    if (FsType == QLatin1String("swap") && tableType == QLatin1String("msdos")
        && Number.toInt() > 4)
        PartType = QStringLiteral("logical");
    if (FsType == QLatin1String("extended")) {
        PartType = QStringLiteral("extended");
        FsType.clear();
    }
    if (UsedBlocks == 0 && PartType != QLatin1String("extended")
        && FsType != QLatin1String("swap"))
        Selected = false;
    return true;
}

// ---------------------------------------------------------------------------
// The description file

QStringList backupFileLines(const TDrive &drive, TBackSet set, const QStringList &failedParts,
                            const QDateTime &when, TCompressor compressor)
{
    const auto yes = [](bool on) { return on ? QStringLiteral("YES") : QStringLiteral("NO"); };
    QStringList lines;
    lines << backupDateText(when) << "Version:" + QString::number(WRENBOLT_VERSION_NUMBER)
          << QStringLiteral("Part table:YES") << "Compression:" + yes(set & seComp)
          << "Split files:" + yes(set & seSplit);
    // Only zstd sets say so: a set without the line is gzip, as every set
    // written before there was a choice, and readers that do not know the
    // line pass over it.
    if ((set & seComp) && compressor == cmZstd) lines << QStringLiteral("Compressor:zstd");
    lines << "Model:" + drive.Model
          << "Serial:" + drive.Serial << "Sector size:" + QString::number(drive.SectorSize)
          << "Mount point:" + drive.DevName;
    for (const auto &p : drive.Parts) {
        const bool inSet = p->Selected && !failedParts.contains(p->Name());
        lines << "Partition:" + p->BackupLine(drive.TableType)
              << "Blocks:" + p->Name() + "," + QString::number(inSet ? p->UsedBlocks : 0);
    }
    lines << QStringLiteral("End");
    return lines;
}

bool WriteBackupFile(const QString &fileName, const TDrive &drive, TBackSet set,
                     const QStringList &failedParts, TCompressor compressor)
{
    logLine(false, QStringLiteral("WriteBackupFile"), fileName);
    const QStringList lines = backupFileLines(drive, set, failedParts, QDateTime::currentDateTime(), compressor);
    QString error;
    if (!saveText(fileName, lines.join(u'\n') + u'\n', error)) {
        writeFailed(fileName, error);
        return false;
    }
    return true;
}

namespace {

// A reading that stops: the message, and nothing of the program-wide state
// changed.
bool readFailed(const QString &fileName, const QString &why)
{
    WrenMsg(il8nstrings::rerrorstr, {why, fileName}, mtError, {mbOK});
    return false;
}

// A value of the set that would choose a device, a size or an identifier
// and has not the form it must have: the set is refused, naming the file
// and the line (lineIndex counts from 0).
bool badValue(const QString &fileName, qsizetype lineIndex, const QString &line,
              const QString &why = il8nstrings::rbadsetvaluestr)
{
    QString where = il8nstrings::rbadsetlinestr;
    where.replace(QLatin1String("[line]"), QString::number(lineIndex + 1));
    where.replace(QLatin1String("[text]"), line);
    WrenMsg(il8nstrings::rerrorstr, {why, fileName, where}, mtError, {mbOK});
    return false;
}

} // namespace

bool validPartNumber(const QString &number)
{
    static const QRegularExpression re(QStringLiteral("^[1-9][0-9]*$"));
    return re.match(number).hasMatch();
}

bool validDeviceName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9]+$"));
    return re.match(name).hasMatch();
}

bool validUuid(const QString &uuid)
{
    static const QRegularExpression re(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return re.match(uuid).hasMatch();
}

bool validSectorSize(qint64 size)
{
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

bool validFsType(const QString &fsType)
{
    // Raw filesystems by the names parted and lsblk give them (copied with
    // partclone.dd): every name a scan can record, so that no set made of
    // such a partition is refused later.
    static const QStringList kRaw{
        "unknown", "swap", "jfs", "hfs+", "hfsx", "hfsplus", "udf", "nilfs2", "f2fs", "zfs",
        "zfs_member", "bcachefs", "apfs", "apfs1", "apfs2", "freebsd-ufs", "sun-ufs", "hp-ufs",
        "asfs", "amufs", "affs0", "affs1", "affs2", "affs3", "affs4", "affs5", "affs6", "affs7",
        "iso9660", "squashfs", "erofs", "minix", "ocfs2", "gfs2", "ReFS", "ubifs", "vdo",
        "LVM2_member", "crypto_LUKS", "linux_raid_member", "isw_raid_member", "ddf_raid_member",
        "BitLocker", "VMFS", "ceph_bluestore", "drbd", "bcache"};
    return TPart::hasOwnImager(fsType) || kRaw.contains(fsType);
}

namespace {

// The index of the line of lines that begins with key, or -1.
qsizetype lineWith(const QStringList &lines, const QString &key)
{
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(key)) return i;
    return -1;
}

// The dump's own values that name devices: the drive's name and every
// partition's number and separator. False after the message.
bool checkDumpNames(const QString &tableFile, const TDrive &drive)
{
    QStringList dump;
    QString error;
    if (!loadLines(tableFile, dump, error)) return readFailed(tableFile, error);
    const qsizetype device = lineWith(dump, QStringLiteral("device:"));
    if (device >= 0 && !validDeviceName(drive.DevName)) return badValue(tableFile, device, dump[device]);
    int k = 0;
    for (qsizetype i = 0; i < dump.size() && k < drive.Parts.Count(); ++i) {
        if (!dump[i].startsWith(QLatin1String("/dev/"))) continue;
        const TPart *part = drive.Parts[k++];
        const bool prefixOk = drive.PartPrefix.isEmpty() || drive.PartPrefix == QLatin1String("p");
        if (!prefixOk || !validPartNumber(part->Number)) return badValue(tableFile, i, dump[i]);
    }
    return true;
}

} // namespace

bool readBackupSet(const QString &fileName, bool forCloneBox, TSetReading &reading)
{
    logLine(false, QStringLiteral("TRestore.ReadBackupFile"), fileName);
    const QString tableFile = sfdiskFileName(fileName);
    for (const QString &path : {fileName, tableFile}) {
        // A link or a FIFO in a set's place is never read (a link could
        // hand root any file of the system as the set).
        if (pathTaken(path) && !isPlainFile(path)) return readFailed(path, il8nstrings::rnotplainstr);
        if (!QFileInfo(path).isFile()) {
            WrenMsg(il8nstrings::rfilenotfoundstr, {il8nstrings::rfilenotfoundstr, path},
                    mtError, {mbOK});
            return false;
        }
    }
    QStringList lines;
    QString error;
    if (!loadLines(fileName, lines, error)) return readFailed(fileName, error);
    if (lines.isEmpty())
        return readFailed(fileName, il8nstrings::rbackemptystr);

    // The set is read into a drive of its own, handed over only when the
    // whole set could be read.
    auto drive = std::make_unique<TDrive>();
    bool sectorSizeFound = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (line.startsWith(QLatin1String("Model:"))) {
            drive->Model = line.mid(6).trimmed();
        } else if (line.startsWith(QLatin1String("Sector size:"))) {
            const QString value = line.mid(12).trimmed();
            bool ok = false;
            const int size = value.toInt(&ok);
            if (!ok) return readFailed(fileName, invalidNumberText(value));
            if (!validSectorSize(size)) return badValue(fileName, i, line);
            drive->SectorSize = size;
            sectorSizeFound = true;
        }
    }
    if (!sectorSizeFound) {
        drive->SectorSize = 512;
        if (!forCloneBox && DriveList) {
            const int i = DriveList->FindModel(drive->Model, QString());
            if (i >= 0) drive->SectorSize = DriveList->Items(i)->SectorSize;
        }
    }
    if (!drive->Readsfdisk(tableFile))
        return readFailed(tableFile, il8nstrings::rbadnumberstr);
    if (!checkDumpNames(tableFile, *drive)) return false;

    bool compressed = false;
    bool split = false;
    TCompressor compressor = cmGzip;
    int partLines = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (line.startsWith(QLatin1String("Compression:"))) {
            compressed = line.contains(QLatin1String("YES"));
        } else if (line.startsWith(QLatin1String("Split files:"))) {
            split = line.contains(QLatin1String("YES"));
        } else if (line.startsWith(QLatin1String("Compressor:"))) {
            compressor = line.mid(11).trimmed() == QLatin1String("zstd") ? cmZstd : cmGzip;
        } else if (line.startsWith(QLatin1String("Serial:"))) {
            drive->Serial = line.mid(7).trimmed();
        } else if (line.startsWith(QLatin1String("Mount point:"))) {
            drive->DevName = line.mid(12).trimmed();
            if (!validDeviceName(drive->DevName)) return badValue(fileName, i, line);
        } else if (line.startsWith(QLatin1String("Partition:"))) {
            ++partLines;
            const int k = drive->Parts.IndexOf(line.mid(10));
            // A damaged set, not a fault of the program: refuse the set.
            if (k < 0) return badValue(fileName, i, line, il8nstrings::rsyserrmsg17);
            TPart *part = drive->Parts[k];
            const QString blocksLine = i + 1 < lines.size() ? lines[i + 1] : QString();
            if (!part->ReadBackupLine(drive->TableType, line, blocksLine)) {
                QString value = blocksLine;
                value.remove("Blocks:" + part->Name() + ",");
                return readFailed(fileName, invalidNumberText(value));
            }
            // The name chooses the program that writes the image back.
            if (part->PartType != QLatin1String("extended") && !validFsType(part->FsType))
                return badValue(fileName, i, line,
                                QString(il8nstrings::rbadfstypestr).replace(QLatin1String("[fs]"), part->FsType));
            // The swap area is made again with this identifier.
            if (part->FsType == QLatin1String("swap") && !part->Uuid.isEmpty()
                && !validUuid(part->Uuid))
                return badValue(fileName, i, line);
        }
    }
    // Without one the restore would write the table and call that whole.
    if (partLines == 0) return readFailed(fileName, il8nstrings::rnopartsstr);

    reading.drive = std::move(drive);
    reading.date = lines.first();
    reading.set = TBackSet(int(compressed) + 2 * int(split));
    reading.compressor = compressor;
    return true;
}

bool setReadsBack(const QString &fileName)
{
    TSetReading reading;
    return readBackupSet(fileName, true, reading);
}

bool ReadBackupFile(bool forCloneBox)
{
    TSetReading reading;
    if (!readBackupSet(RestoreFile, forCloneBox, reading)) return false;
    delete BackupDrive;
    BackupDrive = reading.drive.release();
    BackupDate = reading.date;
    RestoreBackSet = reading.set;
    RestoreCompressor = reading.compressor;
    return true;
}

// ---------------------------------------------------------------------------
// Note file and verify log

bool readNote(const QString &fileName, QString &text)
{
    text.clear();
    const QString path = noteFileName(fileName);
    if (!pathTaken(path)) return true;
    QByteArray data;
    QString error;
    if (!readPlainFile(path, data, error)) {
        if (!isPlainFile(path)) return readFailed(path, il8nstrings::rnotplainstr);
        return true; // an unreadable note shows as none, as before
    }
    text = QString::fromUtf8(data);
    return true;
}

QString loadNote(const QString &fileName)
{
    QString text;
    readNote(fileName, text);
    return text;
}

bool noteExists(const QString &fileName) { return isPlainFile(noteFileName(fileName)); }

bool saveNote(const QString &fileName, const QString &text)
{
    const QString path = noteFileName(fileName);
    QString error;
    QString body = text;
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (!saveText(path, body, error)) {
        writeFailed(path, error);
        return false;
    }
    return true;
}

QString verifyLogHeader(const QString &part, TVerifyOutcome outcome, const QDateTime &when)
{
    const QString &what = outcome == voPassed   ? il8nstrings::rverifylogstr
                          : outcome == voFailed ? il8nstrings::rverifyfaillogstr
                                                : il8nstrings::rverifycancellogstr;
    return part + what + backupDateText(when);
}

bool MarkVerified(const QString &fileName, const QString &part, TVerifyOutcome outcome)
{
    const QString path = verifyLogFileName(fileName, part);
    logLine(false, QStringLiteral("MarkVerified"), path);
    if (!pathTaken(path)) return true;
    // Only the regular file the check wrote: a link or a special file in
    // its place is refused (O_NOFOLLOW, fstat), never read or rewritten.
    QByteArray old;
    QString error;
    if (!readPlainFile(path, old, error)) return false;
    return saveBytes(path, verifyLogHeader(part, outcome, TRun::now()).toUtf8() + "\n\n" + old, error);
}
