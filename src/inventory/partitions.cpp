#include "partitions.h"

#include "Info.h"
#include "dialogs.h"
#include "il8nstrings.h"
#include "utilities.h"

#include <cmath>

using namespace il8nstrings;

namespace {

const QString kBullet = QStringLiteral(" \u2022 ");
const QString kMountRoot = QStringLiteral("/mnt/wrenbolt/");

// "#0%": the share rounded to a whole number, half away from zero. A
// partition of size 0 shows 0%.
QString percent(int64_t used, int64_t size)
{
    if (size == 0) return QStringLiteral("0%");
    return QString::number(std::llround(double(used) / double(size) * 100.0)) + u'%';
}

// "#,##0" in the user's locale.
QString grouped(int64_t value) { return numberLocale().toString(qlonglong(value)); }

bool toInt64(const QString &s, int64_t &value)
{
    bool ok = false;
    const qlonglong v = s.toLongLong(&ok);
    if (ok) value = v;
    return ok;
}

} // namespace

QString TPart::DeviceName() const
{
    if (Number == QLatin1String("0")) {
        QString d = DevPrefix;
        if (d.endsWith(u'p')) d.chop(1);
        return d;
    }
    return DevPrefix + Number;
}

// ---------------------------------------------------------------------------
// Reading

void TPart::ReadPart()
{
    if (SysInfo) ReadPart(*SysInfo);
}

void TPart::ReadPart(const TSysInfo &info)
{
    Flags = info.PartFlags(DevPrefix, Number);
    EfiPart = Flags.contains(QLatin1String("esp")) && Flags.contains(QLatin1String("boot"));
    PartName = info.PartGptName(DevPrefix, Number);
    FsLabel = info.PartLabel(DevPrefix, Number);
    MountPoint = info.PartMountPoint(DevPrefix, Number);
    RootFs = MountPoint == QLatin1String("/");
    Start = info.PartStart(DevPrefix, Number);
    if (Number != QLatin1String("0")) SizeBlocks = info.PartSizeKiB(DevPrefix, Number, SectorSize);
    PartType = info.PartKind(DevPrefix, Number);
    FsType = info.PartFsType(DevPrefix, Number);
    if (PartName == QLatin1String("Microsoft reserved partition")) FsType = QStringLiteral("unknown");
    if (FsLabel == QLatin1String("Ventoy")) FsType = QStringLiteral("unknown");

    const bool unknown = FsType == QLatin1String("unknown");
    const bool extended = PartType == QLatin1String("extended");
    if (unknown) UsedBlocks = SizeBlocks;
    if (extended) UsedBlocks = 0;
    if (!unknown && !extended && FsType != QLatin1String("swap")) {
        QString mp = MountPoint;
        if (mp.isEmpty()) Mount(mp, false);
        // A mount of the scan's own is not in the df listing of its start:
        // df is asked about that mount point.
        if (!mp.isEmpty())
            UsedBlocks = info.PartUsedKiB(DevPrefix, Number, SectorSize, SizeBlocks,
                                          MountPoint.isEmpty() ? mp : QString());
        else
            UsedBlocks = SizeBlocks;
        // Measured through our own mount (or one left from an earlier run):
        // undo it, so the partition is as free as the user left it.
        if (mp.contains(kMountRoot) && Unmount() && MountPoint.contains(kMountRoot))
            MountPoint.clear();
    }
    Uuid = info.PartUuid(DevPrefix, Number);
}

bool TPart::ReadSfdiskLine(const QString &line, int sectorSize)
{
    SectorSize = sectorSize;
    const QStringList fields = line.split(u',');
    QString first = fields.value(0);
    first.remove(QLatin1String("/dev/"));
    const qsizetype colon = first.indexOf(u':');
    Number = trimControls(colon < 0 ? first : first.left(colon));
    QString start = colon < 0 ? QString() : first.mid(colon + 1);
    start.remove(QLatin1String("start="));
    if (!toInt64(trimControls(start), Start)) return false;
    if (fields.size() < 2) return false;
    QString size = fields.at(1);
    size.remove(QLatin1String("size="));
    int64_t sectors = 0;
    if (!toInt64(trimControls(size), sectors)) return false;
    SizeBlocks = sectorsToKiB(sectors, sectorSize);
    if (fields.size() >= 4) Uuid = trimControls(QString(fields.at(3)).remove(QLatin1String("uuid=")));
    if (fields.size() >= 5)
        PartName = trimControls(QString(fields.at(4)).remove(QLatin1String("name="))).remove(u'"');
    return true;
}

// ---------------------------------------------------------------------------
// Texts

QString TPart::Description() const
{
    QString s = Name() + kBullet;
    if (PartType == QLatin1String("extended")) return s + PartType + kBullet + sizeText(SizeBlocks);
    s += FsType;
    if (!FsLabel.isEmpty()) s += " [" + FsLabel + "]";
    s += kBullet + sizeText(SizeBlocks) + " (" + percent(UsedBlocks, SizeBlocks) + " " + rusedstr + ")";
    if (!Flags.isEmpty()) s += EfiPart ? kBullet + refipartstr : kBullet + rflagsstr + ": " + Flags;
    if (!PartName.isEmpty()) s += kBullet + PartName;
    if (PartType != QLatin1String("primary")) s += kBullet + PartType;
    if (!OsName.isEmpty()) s += kBullet + OsName;
    return s;
}

QString TPart::ShortDesc() const
{
    const bool extended = PartType == QLatin1String("extended");
    return Name() + kBullet + (extended ? PartType : FsType) + kBullet + sizeText(SizeBlocks);
}

QString TPart::HintText() const
{
    const QString gap = QStringLiteral("\n\n");
    QString s = Name();
    if (EfiPart) s += " " + refipartstr;
    if (PartType == QLatin1String("extended"))
        return s + gap + rtypestr + ": " + PartType + gap + rsizestr + ": " + sizeTextMB(SizeBlocks);
    if (!OsName.isEmpty()) s += " " + OsName;
    s += gap + rfilesystemstr + ": " + FsType;
    s += gap + rsizestr + ": " + sizeTextMB(SizeBlocks);
    s += gap + ruseducstr + ": " + sizeTextMB(UsedBlocks) + " (" + percent(UsedBlocks, SizeBlocks) + ")";
    if (!FsLabel.isEmpty()) s += gap + rlabelstr + ": " + FsLabel;
    if (!PartName.isEmpty()) s += gap + rnamestr + ": " + PartName;
    s += gap + rtypestr + ": " + PartType;
    if (!Flags.isEmpty()) s += gap + rflagsstr + ": " + Flags;
    return s;
}

void TPart::WriteReport(QStringList &lines) const
{
    lines.append(QString(80, u'-'));
    QString head = RootFs ? QStringLiteral("BOOT PARTITION ")
                          : EfiPart ? QStringLiteral("EFI PARTITION ") : QStringLiteral("PARTITION ");
    head += DeviceName() + "; ";
    const QString sizeEntry =
        "size: " + grouped(SizeBlocks) + " blocks (" + sizeText(SizeBlocks) + ")" + "; ";
    if (PartType == QLatin1String("extended")) {
        lines.append(head + "type: " + PartType + "; " + sizeEntry);
        return;
    }
    head += "fs: " + FsType + "; ";
    if (SizeBlocks == 0)
        head += QStringLiteral("size: ERROR partition size reported as zero");
    else
        head += sizeEntry + "used: " + grouped(UsedBlocks) + " blocks ("
                + percent(UsedBlocks, SizeBlocks) + ")";
    lines.append(head + "; ");
    QString second = "type: " + PartType + "; ";
    if (!FsLabel.isEmpty()) second += "label: " + FsLabel + "; ";
    if (!PartName.isEmpty()) second += "name: " + PartName + "; ";
    if (!Flags.isEmpty()) second += "Flags: " + Flags + "; ";
    lines.append(second);
    if (!MountPoint.isEmpty()) lines.append("mountpoint: " + MountPoint + "; ");
    lines.append("UUID: " + Uuid + "; ");
    if (!OsName.isEmpty()) lines.append("OS: " + OsName + "; ");
}

bool TPart::Imageable() const
{
    return !(EfiPart || PartType == QLatin1String("extended") || FsType == QLatin1String("swap")
             || Flags == QLatin1String("bios_grub"));
}

// ---------------------------------------------------------------------------
// Mounting

QStringList measuringMountOptions(const QString &fsType)
{
    // xfs replays its log and rewrites its superblock even when mounted
    // read-only; ext3/ext4 replay a journal that needs recovery (ext2 has
    // none); btrfs replays its log tree. The btrfs option has two spellings:
    // kernels before 5.9 know only "nologreplay", the newest only
    // "rescue=nologreplay"; whichever the kernel accepts does.
    if (fsType == QLatin1String("xfs")) return {QStringLiteral("norecovery")};
    if (fsType == QLatin1String("ext3") || fsType == QLatin1String("ext4"))
        return {QStringLiteral("noload")};
    if (fsType == QLatin1String("btrfs"))
        return {QStringLiteral("rescue=nologreplay"), QStringLiteral("nologreplay")};
    return {QString()};
}

bool TPart::Mount(QString &mountPoint, bool writable, const QString &folder, const QString &userOptions)
{
    const QString device = DeviceName();
    // The mount point whole: a long path cut short would be another folder.
    mountPoint = trimControls(runToString("pkexec lsblk -nio mountpoint " + shellEscape("/dev/" + device), kWholeAnswer));
    if (!mountPoint.isEmpty()) return false;
    const QString target = folder.isEmpty() ? kMountRoot + device : folder;
    if (makeFolder(target) < 0) return false;
    // A mount that only measures must leave the filesystem untouched: when
    // the kernel refuses every option that guarantees it, the partition
    // stays unmounted (counted as full) instead of being mounted some way
    // that may write.
    // The user's options come from the system's mount table: escaped; the
    // measuring ones are this program's own.
    const QStringList tries = writable ? QStringList{userOptions} : measuringMountOptions(FsType);
    TCmdResult r;
    for (const QString &options : tries) {
        const QString command = "pkexec mount " + QString(writable ? "" : "-r ")
                                + (options.isEmpty() ? QString() : "-o " + (writable ? shellEscape(options) : options) + " ") + " "
                                + shellEscape("/dev/" + device) + " " + shellEscape(target);
        // mount says nothing when it succeeds; a failed mount (any text, or
        // a status other than 0) must never pass for a mounted partition.
        r = runCmd(command);
        if (r.ok() && r.out.isEmpty() && r.err.isEmpty()) {
            mountPoint = target;
            return true;
        }
    }
    const QString text = r.out.isEmpty() ? r.failText(128) : QString::fromUtf8(r.out.left(128));
    WrenMsg(rwarningstr, {rmountfailstr + " /dev/" + device, text}, mtError, {mbOK});
    mountPoint.clear();
    return false;
}

bool TPart::Unmount()
{
    if (FsType == QLatin1String("swap")) return true;
    const QString device = DeviceName();
    const QString query = "pkexec lsblk -nio mountpoint " + shellEscape("/dev/" + device);
    QString mp = trimControls(runToString(query, kWholeAnswer));
    if (mp.isEmpty()) return true;
    const bool ours = mp.startsWith(kMountRoot);
    // A plain unmount: a filesystem that is still in use stays mounted and
    // says so ("target is busy"), where a lazy one would only be detached
    // and go on changing under an image taken of it. Each unmount takes
    // away one mount; the partition counts as unmounted once lsblk knows
    // of none.
    for (int tries = 0; !mp.isEmpty(); ++tries) {
        const QString command = "pkexec umount " + shellEscape("/dev/" + device);
        const TCmdResult r = runCmd(command);
        if (!r.ok() || !r.err.isEmpty()) {
            QStringList lines{rumountfailstr + " /dev/" + device, r.failText(512)};
            if (r.err.contains("busy")) lines << rbusyhintstr;
            WrenMsg(rerrorstr, lines, mtError, {mbOK});
            return false;
        }
        const QString left = trimControls(runToString(query, kWholeAnswer));
        if (!left.isEmpty() && tries >= 8) {
            WrenMsg(rerrorstr, {rumountfailstr + " /dev/" + device, rstillmountedstr, left}, mtError,
                    {mbOK});
            return false;
        }
        mp = left;
    }
    if (ours) removeMountFolder(device);
    return true;
}

// ---------------------------------------------------------------------------
// TPartList

TPart *TPartList::Add(std::unique_ptr<TPart> part)
{
    items_.push_back(std::move(part));
    return items_.back().get();
}

int TPartList::IndexOf(const QString &text) const
{
    for (int i = 0; i < Count(); ++i)
        if (text.startsWith(items_[size_t(i)]->Name() + u' ')) return i;
    return -1;
}

TPart *TPartList::ByName(const QString &name) const
{
    for (const auto &p : items_)
        if (p->Name() == name) return p.get();
    return nullptr;
}
