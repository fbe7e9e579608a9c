#include "Info.h"

#include "dialogs.h"
#include "il8nstrings.h"
#include "utilities.h"

#include <QRegularExpression>

#include <limits>

namespace {

const QString kDev = QStringLiteral("/dev/");

// Item i of a parted line, or an empty text.
QString item(const QString &line, int i)
{
    const QStringList items = partedItems(line);
    return i < items.size() ? items.at(i) : QString();
}

bool hasItem(const QString &line, int i) { return partedItems(line).size() > i; }

// How many items a parted record of this kind has: a drive line (path,
// size, transport, logical and physical sector size, table, model, flags)
// 8, a partition line (number, start, end, size, filesystem, name, flags)
// 7, anything else (BYT;, blank lines) is complete as it is.
int partedRecordItems(const QString &line)
{
    if (line.startsWith(kDev)) return 8;
    qsizetype i = 0;
    while (i < line.size() && line.at(i).isDigit()) ++i;
    return i > 0 && i < line.size() && line.at(i) == u':' ? 7 : 0;
}

// On failure value keeps what it held, so callers set their default before the call. An empty text
// counts as a failure.
bool toInt64(const QString &s, int64_t &value)
{
    bool ok = false;
    const qlonglong v = s.toLongLong(&ok);
    if (ok) value = v;
    return ok;
}

} // namespace

QStringList partedItems(const QString &line)
{
    QStringList items;
    QString current;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == u'\\' && i + 1 < line.size()) {
            current += line.at(++i);
        } else if (c == u':') {
            items.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    items.append(current);
    return items;
}

QStringList joinPartedRecords(const QStringList &lines)
{
    QStringList records;
    for (int i = 0; i < lines.size(); ++i) {
        QString record = lines.at(i);
        const int wanted = partedRecordItems(record);
        while (wanted > 0 && partedItems(record).size() < wanted && i + 1 < lines.size())
            record += u'\n' + lines.at(++i);
        records.append(record);
    }
    return records;
}

bool isDriveName(const QString &name)
{
    if (name.isEmpty()) return false;
    for (const QChar c : name)
        if (!(c.isDigit() || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) return false;
    return true;
}

QString lsblkPair(const QString &line, const QString &key)
{
    // KEY="value" pairs split by blanks; lsblk writes a quote inside a value
    // as \x22, so the next quote ends the value.
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && line.at(i) == u' ') ++i;
        const qsizetype eq = line.indexOf(QLatin1String("=\""), i);
        if (eq < 0) return QString();
        const qsizetype close = line.indexOf(u'"', eq + 2);
        if (close < 0) return QString();
        if (QStringView(line).mid(i, eq - i) == key) return unescapeLsblk(line.mid(eq + 2, close - eq - 2));
        i = close + 1;
    }
    return QString();
}

QString unescapeLsblk(const QString &s)
{
    if (!s.contains(QLatin1String("\\x"))) return s;
    // The work is done on bytes because lsblk escapes a non-ASCII character byte by byte: \xc3\xa4
    // must become two bytes before fromUtf8 can join them into one letter.
    QByteArray out;
    const QByteArray in = s.toUtf8();
    for (qsizetype i = 0; i < in.size(); ++i) {
        // The bound makes sure that both hex digits exist, so an escape cut off at the end of the
        // text is copied as it stands.
        if (in.at(i) == '\\' && i + 3 < in.size() && in.at(i + 1) == 'x') {
            bool ok = false;
            const int v = in.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(v));
                // Three here and one from the loop skip the four characters of the escape. In
                // My\x20Disk the backslash is at 2, and the loop goes on at 6 with the D.
                i += 3;
                continue;
            }
        }
        out.append(in.at(i));
    }
    return QString::fromUtf8(out);
}

const QString TSysInfo::DevicesCommand =
    QStringLiteral("pkexec lsblk -bPo NAME,FSTYPE,LABEL,UUID,MOUNTPOINT,SERIAL,SIZE");
const QString TSysInfo::DiskFreeCommand = QStringLiteral("pkexec df");

TSysInfo::TSysInfo(const std::function<void()> &idle)
{
    // A rescan follows a run that wrote tables and filesystems: udev reads
    // them anew and lsblk answers from its database, so its events are
    // waited for once (at once when none is pending).
    runCmd(QStringLiteral("udevadm settle --timeout=10"), idle);
    QStringList lines;
    runToList(QStringLiteral("pkexec parted -lm"), lines);
    // A partition name may hold a line break, which parted prints as it
    // is: the pieces are put back into their record, so that no text of a
    // name can pass for a drive or partition line of its own.
    PartedMachine = joinPartedRecords(lines);
    runToList(QStringLiteral("pkexec parted -l 2>&1"), PartedHuman);
    runToList(QStringLiteral("ls /sys/block"), KernelDrives);
    // Every drive and partition at once; -P escapes what could end a value.
    runToList(DevicesCommand, Devices);
    runToList(DiskFreeCommand, DiskFree);
    for (const QString &line : PartedMachine) {
        if (!line.startsWith(kDev) || line.contains(QLatin1String("mapper"))) continue;
        if (acceptedDrive(line).isEmpty())
            logLine(false, QStringLiteral("TSysInfo.Create"), QStringLiteral("not a drive, left out:"), line);
        else
            ++DriveTotal;
    }
}

QString TSysInfo::DeviceValue(const QString &device, const QString &key) const
{
    if (!isDriveName(device)) return QString();
    const QString name = QStringLiteral("NAME");
    for (const QString &line : Devices)
        if (lsblkPair(line, name) == device) return lsblkPair(line, key);
    return QString();
}

QString TSysInfo::acceptedDrive(const QString &line) const
{
    // A drive is a block device of the kernel that is not a partition: its
    // name has the form of a kernel name and /sys/block lists it.
    if (!line.startsWith(kDev)) return QString();
    const QString name = partedItems(line).at(0).mid(kDev.size());
    if (!isDriveName(name) || !KernelDrives.contains(name)) return QString();
    return name;
}

QString TSysInfo::DriveOfPrefix(const QString &prefix)
{
    // Outside the sd names the last character is taken for the separator, so callers must pass a
    // prefix and not a bare drive name: nvme0n1p gives nvme0n1, but nvme0n1 would give nvme0n.
    if (prefix.startsWith(QLatin1String("sd")) || prefix.isEmpty()) return prefix;
    return prefix.left(prefix.size() - 1);
}

QString TSysInfo::DeviceOf(const QString &prefix, const QString &number)
{
    if (number == QLatin1String("0")) return DriveOfPrefix(prefix);
    return prefix + number;
}

// ---------------------------------------------------------------------------
// Whole-system lists

void TSysInfo::ReadDumps()
{
    PartTotal = 0;
    Dumps.clear();
    DumpNames.clear();
    for (const QString &line : PartedMachine) {
        if (!line.startsWith(kDev)) continue;
        const bool mapper = line.startsWith(kDev + QStringLiteral("mapper/"));
        // Only the kernel's drives (and device-mapper volumes) are read.
        if (!mapper && acceptedDrive(line).isEmpty()) continue;
        // A filesystem on the whole drive (parted's table type "loop") is
        // one partition without a dump. The table type is checked, not the
        // line, because loop devices have "loop" in their path.
        if (item(line, 5) == QLatin1String("loop") && !mapper) ++PartTotal;
        const QString device = partedItems(line).at(0);
        QStringList dump;
        runToList("pkexec sfdisk --dump " + shellEscape(device), dump);
        if (!dump.isEmpty()) {
            Dumps.append(dump);
            DumpNames.append(device.mid(kDev.size()));
        }
    }
    for (const QStringList &dump : Dumps)
        for (const QString &l : dump)
            if (l.startsWith(kDev)) ++PartTotal;
}

void TSysInfo::DriveNames(QStringList &list) const
{
    for (const QString &line : PartedMachine) {
        if (line.contains(QLatin1String("/mapper/"))) continue;
        const QString name = acceptedDrive(line);
        if (!name.isEmpty() && !list.contains(name)) list.append(name);
    }
}

int TSysInfo::DumpPartCount(const QString &drive) const
{
    const int i = int(DumpNames.lastIndexOf(drive));
    // A drive without a dump counts 0 here, also one with a filesystem on the whole drive;
    // createParts sets that drive's count to 1 itself.
    if (i < 0) return 0;
    int n = 0;
    for (const QString &l : Dumps.at(i))
        if (l.startsWith(kDev)) ++n;
    return n;
}

void TSysInfo::PartNames(QStringList &list, const QString &drive) const
{
    const int i = DumpIndex(drive);
    if (i == kNoPos) {
        list.clear();
        return;
    }
    const QString prefix = drive + (drive.startsWith(QLatin1String("sd")) ? QString() : QStringLiteral("p"));
    for (const QString &l : Dumps.at(i)) {
        if (!l.startsWith(kDev + drive)) continue;
        const QString name = trimControls(l.left(l.indexOf(u':'))).remove(kDev);
        // A partition of this drive: its prefix and a number, nothing else.
        bool number = name.size() > prefix.size() && name.startsWith(prefix);
        for (qsizetype k = prefix.size(); number && k < name.size(); ++k) number = name.at(k).isDigit();
        if (number) list.append(name);
    }
}

// ---------------------------------------------------------------------------
// Lookups. Both match the whole drive name (the drive line is "/dev/sda:...",
// the dump names are kernel names), so sda is never taken for sdab.

int TSysInfo::PartedDriveLine(const QString &drive) const
{
    const QString key = kDev + drive + u':';
    for (int i = 0; i < PartedMachine.size(); ++i)
        if (PartedMachine.at(i).startsWith(key)) return i;
    return kNoPos;
}

int TSysInfo::DumpIndex(const QString &drive) const
{
    const int i = int(DumpNames.indexOf(drive));
    return i < 0 ? kNoPos : i;
}

int TSysInfo::PartedPartLine(const QString &prefix, const QString &number) const
{
    const int d = PartedDriveLine(DriveOfPrefix(prefix));
    if (d == kNoPos) return kNoPos;
    // parted numbers a filesystem on the whole drive 1.
    const QString key = (number == QLatin1String("0") ? QStringLiteral("1") : number) + u':';
    // The partition lines follow their drive's line, and the next "BYT;" opens another drive's
    // block. Without that stop, a partition missing here would be found on a later drive. The
    // colon in the key keeps number 1 from matching 10.
    for (int i = d + 1; i < PartedMachine.size(); ++i) {
        const QString &l = PartedMachine.at(i);
        if (l == QLatin1String("BYT;")) break;
        if (l.startsWith(key)) return i;
    }
    return kNoPos;
}

QString TSysInfo::DumpLine(const QString &prefix, const QString &number) const
{
    const int d = DumpIndex(DriveOfPrefix(prefix));
    if (d == kNoPos) return QString();
    // The blank after the number keeps sda10 out of a search for sda1. Number "0" has no line in a
    // dump, so the readers built on this one give 0 for a filesystem on the whole drive.
    const QString key = kDev + prefix + number + u' ';
    for (const QString &l : Dumps.at(d))
        if (l.startsWith(key)) return l;
    return QString();
}

// ---------------------------------------------------------------------------
// Drive readers

QString TSysInfo::DriveModel(const QString &drive) const
{
    // Fields of a parted drive line, counted from 0: path, size, transport, logical sector size,
    // physical sector size, table type, model, flags. A partition line has number, start, end,
    // size, filesystem, name, flags.
    const int d = PartedDriveLine(drive);
    return d == kNoPos ? QString() : trimControls(item(PartedMachine.at(d), 6));
}

int TSysInfo::DriveSectorSize(const QString &drive) const
{
    const int d = PartedDriveLine(drive);
    if (d == kNoPos) return 512;
    bool ok = false;
    const int v = item(PartedMachine.at(d), 3).toInt(&ok);
    // A missing, unreadable or zero size becomes 512, so callers can divide by the result.
    return ok && v > 0 ? v : 512;
}

QString TSysInfo::DriveTableType(const QString &drive) const
{
    const int d = PartedDriveLine(drive);
    if (d == kNoPos || !hasItem(PartedMachine.at(d), 5)) return QStringLiteral("unknown");
    return item(PartedMachine.at(d), 5);
}

QString TSysInfo::DriveSerial(const QString &drive) const
{
    return trimControls(DeviceValue(drive, QStringLiteral("SERIAL")));
}

int TSysInfo::DriveFirstStart(const QString &drive) const
{
    const int d = DumpIndex(drive);
    if (d == kNoPos) return 0;
    // Looks for the smallest start, because the dump's lines need not be in disk order: starts of
    // 1050624 and 2048 give 2048. The result cannot exceed 9999, which is also what a dump without
    // partition lines gives.
    int64_t result = 9999;
    for (const QString &l : Dumps.at(d)) {
        if (!l.startsWith(kDev + drive)) continue;
        const QString head = l.left(l.indexOf(u','));
        const qsizetype at = head.indexOf(QLatin1String("start="));
        if (at < 0) continue;
        int64_t v = 0;
        // The offset 6 is the length of "start="; head already ends before the comma, so only the
        // padded number is left.
        if (toInt64(trimControls(head.mid(at + 6, 99)), v) && v < result) result = v;
    }
    return int(result);
}

int64_t TSysInfo::DriveSizeKiB(const QString &drive) const
{
    // lsblk -b gives bytes: the kernel's 512-byte sectors times 512.
    int64_t v = 0;
    if (!toInt64(DeviceValue(drive, QStringLiteral("SIZE")), v)) return 0;
    return v / 1024;
}

// ---------------------------------------------------------------------------
// Partition readers

QString TSysInfo::PartFlags(const QString &prefix, const QString &number) const
{
    const int p = PartedPartLine(prefix, number);
    if (p == kNoPos) return QString();
    // The flags are the last field and carry the semicolon that ends the line.
    return item(PartedMachine.at(p), 6).remove(u';');
}

QString TSysInfo::PartGptName(const QString &prefix, const QString &number) const
{
    const int d = PartedDriveLine(DriveOfPrefix(prefix));
    // Only a gpt table stores partition names, so for other tables the name field is not read.
    if (d == kNoPos || !PartedMachine.at(d).contains(QLatin1String("gpt"))) return QString();
    const int p = PartedPartLine(prefix, number);
    return p == kNoPos ? QString() : item(PartedMachine.at(p), 5);
}

QString TSysInfo::PartFsType(const QString &prefix, const QString &number) const
{
    QString result = QStringLiteral("unknown");
    const int p = PartedPartLine(prefix, number);
    if (p == kNoPos) return result;
    QString fs = item(PartedMachine.at(p), 4);
    if (fs.isEmpty()) {
        fs = DeviceValue(DeviceOf(prefix, number), QStringLiteral("FSTYPE"));
        if (fs.isEmpty() || fs == QLatin1String("vfat")) fs = result;
    } else if (fs == QLatin1String("vfat")) {
        fs = QStringLiteral("fat32");
    } else if (fs == QLatin1String("fat16") || fs == QLatin1String("reiserfs")
               || fs == QLatin1String("hfs") || fs == QLatin1String("hfsplus")) {
        fs = result;
    }
    result = fs;
    if (result.contains(QLatin1String("swap"))) result = QStringLiteral("swap");
    return result;
}

QString TSysInfo::PartMountPoint(const QString &prefix, const QString &number) const
{
    // The value by its exact key, whole: a label may hold "UUID=" or a
    // quote, and a mount point may be long.
    const QString s = DeviceValue(DeviceOf(prefix, number), QStringLiteral("MOUNTPOINT"));
    return s == QLatin1String("[SWAP]") ? QString() : s;
}

QString TSysInfo::PartLabel(const QString &prefix, const QString &number) const
{
    return DeviceValue(DeviceOf(prefix, number), QStringLiteral("LABEL"));
}

QString TSysInfo::PartUuid(const QString &prefix, const QString &number) const
{
    return DeviceValue(DeviceOf(prefix, number), QStringLiteral("UUID"));
}

int64_t TSysInfo::PartStart(const QString &prefix, const QString &number) const
{
    QString l = DumpLine(prefix, number);
    if (l.isEmpty()) return 0;
    // From "/dev/sda1 : start= 2048, size= ..." the cut at the comma and the two removals leave
    // the number 2048, in sectors.
    l = l.left(l.indexOf(u','));
    l.remove(kDev + prefix + number);
    l.remove(QLatin1String(": start="));
    int64_t v = 0;
    return toInt64(trimControls(l), v) ? v : 0;
}

int64_t TSysInfo::PartSizeKiB(const QString &prefix, const QString &number, int sectorSize) const
{
    const QString l = DumpLine(prefix, number);
    // The dump gives the size in sectors, so the caller must pass the drive's logical sector size
    // to get KiB. An empty line has no "size=" either and ends here with 0.
    const qsizetype at = l.indexOf(QLatin1String("size="));
    if (at < 0) return 0;
    QString s = l.mid(at, 99);
    s = s.left(s.indexOf(u','));
    s.remove(QLatin1String("size="));
    int64_t v = 0;
    return toInt64(trimControls(s), v) ? sectorsToKiB(v, sectorSize) : 0;
}

QString TSysInfo::PartKind(const QString &prefix, const QString &number) const
{
    const QString primary = QStringLiteral("primary");
    const QString drive = DriveOfPrefix(prefix);
    if (DriveTableType(drive) != QLatin1String("msdos")) return primary;
    const QString diskKey = QStringLiteral("Disk /dev/");
    // A gpt name with a line break can put a second "Disk /dev/..." line
    // into the human listing; then the drive's own dump decides.
    if (PartedHuman.filter(QRegularExpression("^" + QRegularExpression::escape(diskKey + drive + u':'))).size() > 1)
        return DumpKind(prefix, number);
    int i = 0;
    while (i < PartedHuman.size() && !PartedHuman.at(i).startsWith(diskKey + drive + u':')) ++i;
    if (i >= PartedHuman.size()) return primary;
    int header = kNoPos;
    for (++i; i < PartedHuman.size(); ++i) {
        const QString &l = PartedHuman.at(i);
        if (l.startsWith(diskKey)) return primary;
        if (l.startsWith(QLatin1String("Number"))) {
            header = i;
            break;
        }
    }
    if (header == kNoPos) return primary;
    const qsizetype column = PartedHuman.at(header).indexOf(QLatin1String("Type"));
    if (column < 0) return primary;
    // parted right-aligns the number in two characters.
    const QString key = (number.size() < 2 ? u' ' + number : number) + u' ';
    for (int j = header; j < PartedHuman.size(); ++j) {
        const QString &l = PartedHuman.at(j);
        if (j > header && l.startsWith(diskKey)) break; // the next drive's block
        if (!l.startsWith(key)) continue;
        QString s = l.mid(column, 99);
        const qsizetype blank = s.indexOf(u' ');
        if (blank >= 0) s = s.left(blank + 1);
        s = trimControls(s);
        if (s == QLatin1String("logical") || s == QLatin1String("extended")) return s;
        return primary;
    }
    return primary;
}

QString TSysInfo::DumpKind(const QString &prefix, const QString &number) const
{
    // On msdos the numbers from 5 on are logicals; the extended container
    // is the primary of type 5, f or 85.
    if (number.toInt() >= 5) return QStringLiteral("logical");
    static const QRegularExpression extended(QStringLiteral(",\\s*type=(5|f|85)\\s*(,|$)"));
    if (DumpLine(prefix, number).contains(extended)) return QStringLiteral("extended");
    return QStringLiteral("primary");
}

int64_t dfUsedKiB(const QStringList &lines, const QString &device)
{
    // The blank after the device keeps df's line of sda10 out of sda1's.
    const QString key = kDev + device + u' ';
    for (const QString &line : lines) {
        if (!line.startsWith(key)) continue;
        // 1K-blocks, Used, Available, Use%, Mounted on.
        const QStringList f = line.mid(key.size()).split(u' ', Qt::SkipEmptyParts);
        int64_t total = 0, used = 0;
        if (f.size() < 2 || !toInt64(f.at(0), total) || total == 0 || !toInt64(f.at(1), used)) return -1;
        return used;
    }
    return -1;
}

int64_t TSysInfo::PartUsedKiB(const QString &prefix, const QString &number, int sectorSize,
                              int64_t fullSize, const QString &measuredAt) const
{
    const QString device = DeviceOf(prefix, number);
    int64_t used = -1;
    if (isDriveName(device)) {
        if (measuredAt.isEmpty()) {
            used = dfUsedKiB(DiskFree, device);
        } else {
            QStringList lines;
            runToList("pkexec df " + shellEscape(measuredAt), lines);
            used = dfUsedKiB(lines, device);
        }
    }
    if (used >= 0) return used;
    WrenMsg(il8nstrings::rwarningstr,
            {il8nstrings::rusederrstr + device + il8nstrings::rusederrstr3, il8nstrings::rusederrstr2},
            mtWarning, {mbOK});
    return fullSize >= 0 ? fullSize : PartSizeKiB(prefix, number, sectorSize);
}

// ---------------------------------------------------------------------------
// Reports

void TSysInfo::ReportPartedMachine(QStringList &list) const
{
    for (const QString &l : PartedMachine)
        if (!l.isEmpty()) list.append(l);
}

void TSysInfo::ReportPartedHuman(QStringList &list) const { list.append(PartedHuman); }

void TSysInfo::ReportDumps(QStringList &list) const
{
    for (const QStringList &dump : Dumps) {
        for (const QString &l : dump)
            if (!l.isEmpty()) list.append(l);
        list.append(QString(80, u'-'));
    }
}
