/*
 * Builds the inventory of drives and partitions and answers the questions an operation asks of it.
 * scanSystem frees the former reader and list, lets a new SysInfo read the system, then fills
 * DriveList from it in a fixed order: drives, their details, partitions, partition details,
 * operating systems, boot drive. createParts depends on that order, because it copies the table
 * type, sector size and size that ReadDrive set. Later calls work on the marks in the list, a
 * drive's Action and a partition's Selected, and the space checks and the FAT32 rule combine these
 * with BackSet.
 */
#include "drives.h"

#include "drivechecks.h"

#include "dialogs.h"
#include "il8nstrings.h"
#include "utilities.h"

#include <cmath>

using namespace il8nstrings;

// Both objects are owned through these plain pointers and replaced by scanSystem, so a TDrive or
// TPart pointer taken from the list must not be kept across a scan.
TSysInfo *SysInfo = nullptr;
TSystem *DriveList = nullptr;
TBackSet BackSet = seComp;
TCompressor BackCompressor = cmGzip;
int SplitPieceMiB = 2048;
bool VerifyAfterBackup = false;
std::function<bool()> SplitTicked;

namespace {

const QString kBullet = QStringLiteral(" \u2022 ");
// UnmountOurs looks for this text in df's lines. The closing slash keeps a folder such as
// /mnt/wrenbolt2 from matching.
const QString kMountRoot = QStringLiteral("/mnt/wrenbolt/");

} // namespace

// ---------------------------------------------------------------------------
// TDrive

QString TDrive::PrefixFor(const QString &devName)
{
    // "sda" gives "" and so partition names like sda1; "nvme0n1" gives "p" and so nvme0n1p1.
    return devName.startsWith(QLatin1String("sd")) ? QString() : QStringLiteral("p");
}

void TDrive::ReadDrive()
{
    // Before the first scan there is no reader, and the fields keep the values they have.
    if (SysInfo) ReadDrive(*SysInfo);
}

void TDrive::ReadDrive(const TSysInfo &info)
{
    Model = info.DriveModel(DevName);
    SectorSize = info.DriveSectorSize(DevName);
    TableType = info.DriveTableType(DevName);
    Serial = info.DriveSerial(DevName);
    FirstStart = info.DriveFirstStart(DevName);
    SizeBlocks = info.DriveSizeKiB(DevName);
}

QString TDrive::ShortDesc() const
{
    return DevName + kBullet + Model + kBullet + sizeText(SizeBlocks) + kBullet + rparttablestr + " "
           + TableType.toUpper();
}

QString TDrive::IdentText() const
{
    QString text = DevName + kBullet + Model + kBullet + sizeText(SizeBlocks);
    // A serial of blanks only counts as none.
    if (!Serial.trimmed().isEmpty()) text += kBullet + rserialstr + " " + Serial.trimmed();
    return text;
}

QString TDrive::HintText() const
{
    const QString sep = QStringLiteral(":  ");
    // The serial must stay the third entry, because it is taken out by its index 2 below.
    QStringList entries = {
        rmountptstr + sep + DevName,
        rmodelstr + sep + Model,
        rserialstr + sep + Serial,
        rsizestr + sep + sizeTextMB(SizeBlocks),
        rparttablestr + sep + TableType.toUpper(),
        rpartitionstr + sep + QString::number(PartCount),
    };
    // A drive that reports no serial number (a loop or virtual drive) has no
    // empty line for it.
    if (Serial.trimmed().isEmpty()) entries.removeAt(2);
    return entries.join(QStringLiteral("\n\n")) + QStringLiteral("\n ");
}

void TDrive::WriteReport(QStringList &lines) const
{
    lines.append(QString(80, u'='));
    if (BootDrive) lines.append(QStringLiteral("This is the boot drive"));
    lines.append("Model = " + Model + " : Serial no = " + Serial);
    lines.append("Drive = " + DevName);
    lines.append("Partition label prefix = " + PartPrefix);
    lines.append("Sector size = " + QString::number(SectorSize) + " bytes");
    lines.append("First partition starts at = " + QString::number(FirstStart) + " sectors");
    lines.append("Drive size = " + numberLocale().toString(qlonglong(SizeBlocks)) + " blocks ("
                 + sizeText(SizeBlocks) + ")");
    lines.append("Partition table = " + TableType);
}

// ---------------------------------------------------------------------------
// TSystem

TDrive *TSystem::Add(std::unique_ptr<TDrive> drive)
{
    // The vector holds pointers, so the address returned here stays valid when later drives make
    // the vector grow; it ends with Clear or with the list itself.
    items_.push_back(std::move(drive));
    return items_.back().get();
}

int TSystem::IndexOfDrive(const QString &text) const
{
    // The longest name that begins the text: with drives sda and sdab, the
    // row "sdab1 ..." belongs to sdab.
    int found = -1;
    // Starting at 0 and asking for a strictly longer name makes the result independent of the
    // drives' order: for "sdab1", sda sets 3 and sdab then replaces it with 4, while in the other
    // order sda no longer wins.
    qsizetype length = 0;
    for (int i = 0; i < Count(); ++i) {
        const QString &name = items_[size_t(i)]->DevName;
        if (!name.isEmpty() && text.startsWith(name) && name.size() > length) {
            found = i;
            length = name.size();
        }
    }
    return found;
}

int TSystem::IndexOfAction(TActionType role) const
{
    // Runs from the end, so if two drives hold the same role the later one is returned.
    for (int i = Count() - 1; i >= 0; --i)
        if (items_[size_t(i)]->Action == role) return i;
    return -1;
}

TDrive *TSystem::DriveWithAction(TActionType role) const
{
    const int i = IndexOfAction(role);
    return i >= 0 ? items_[size_t(i)].get() : nullptr;
}

void TSystem::DropAction(TActionType role)
{
    for (const auto &d : items_)
        if (d->Action == role) d->Action = acNone;
}

void TSystem::ClearAction(TActionType role)
{
    for (const auto &d : items_) {
        if (role != acNone && d->Action != role) continue;
        for (const auto &p : d->Parts) p->Selected = false;
        d->Action = acNone;
    }
}

int TSystem::FindModel(const QString &model, const QString &serial) const
{
    logLine(false, QStringLiteral("TSystem.FindModel"), model, serial);
    // The first match wins. With an empty serial the model alone decides, so of two drives of one
    // model the earlier in the list is returned.
    for (int i = 0; i < Count(); ++i) {
        const TDrive *d = items_[size_t(i)].get();
        if (d->Model == model && (serial.isEmpty() || d->Serial == serial)) return i;
    }
    const QString second = serial.isEmpty() ? model : model + "\n" + rserialstr + " " + serial;
    WrenMsg(rdrivenotfoundstr, {rdrivefailstr, second}, mtError, {mbOK});
    return -1;
}

bool TSystem::HasOS(const QString &text) const
{
    const int d = IndexOfDrive(text);
    if (d < 0) return false;
    const int p = Items(d)->Parts.IndexOf(text);
    return p >= 0 && !Items(d)->Parts[p]->OsName.isEmpty();
}

int TSystem::ReadOSList(const std::function<void()> &idle)
{
    // os-prober mounts and reads every partition: seconds on a real machine.
    const QStringList lines = splitLines(runCmd(QStringLiteral("pkexec os-prober"), idle).outText());
    int count = 0;
    for (QString line : lines) {
        if (line.isEmpty()) continue;
        // Counted before the line is matched, so the result can be larger than the number of
        // partitions that receive a name.
        ++count;
        // A line such as "/dev/sda1:Debian GNU/Linux:Debian:linux" becomes "sda1:Debian
        // GNU/Linux:...". IndexOfDrive then finds sda from its beginning, field 0 names the
        // partition and field 1 is the system's name.
        line.remove(QLatin1String("/dev/"));
        const int d = IndexOfDrive(line);
        if (d < 0) continue;
        const QStringList fields = line.split(u':');
        if (fields.size() < 2) continue;
        if (TPart *p = Items(d)->Parts.ByName(fields.at(0))) p->OsName = fields.at(1);
    }
    return count;
}

void TSystem::FindBootDrive()
{
    // A partition marked as the root filesystem settles the question. The search of the df listing
    // below is reached only when no partition carries that mark.
    TDrive *boot = nullptr;
    for (const auto &d : items_)
        for (const auto &p : d->Parts)
            if (p->RootFs) boot = d.get();
    if (boot) {
        boot->BootDrive = true;
        return;
    }
    // A live medium: the drive of the filesystem mounted on .../cdrom, from
    // the scan's df listing.
    QString s;
    if (SysInfo)
        for (const QString &line : SysInfo->DiskFree)
            if (line.endsWith(QLatin1String("/cdrom"))) {
                s = trimControls(line);
                break;
            }
    // Covers both no /cdrom line at all and one whose source is not a device; no drive is marked
    // then.
    if (!s.startsWith(QLatin1String("/dev/"))) return;
    // A device-mapper name matches no DevName in the list, so the disk behind it has to be asked
    // for.
    if (s.contains(QLatin1String("/dev/mapper/ventoy"))) {
        s = ventoyDisk();
        if (s.isEmpty()) return;
    } else {
        s.remove(QLatin1String("/dev/"));
    }
    // The text may still be the whole df line, "sdb1 ... /cdrom"; that is enough, since
    // IndexOfDrive compares only its beginning.
    const int d = IndexOfDrive(s);
    if (d >= 0) Items(d)->BootDrive = true;
}

// Needs a drive with acSource, one with acTarget and a ticked partition on the latter. Each
// missing piece has its own internal error number (8, 9, 10), so a report tells which one it was.
bool TSystem::CheckSpace() const
{
    const QString method = QStringLiteral("TSystem.CheckSpace");
    const int src = IndexOfAction(acSource);
    if (src < 0) {
        internalError(8, method);
        return false;
    }
    const int dst = IndexOfAction(acTarget);
    if (dst < 0) {
        internalError(9, method);
        return false;
    }
    const TPart *dest = nullptr;
    // There is no early exit: if several partitions are ticked, the last one is the destination.
    for (const auto &p : Items(dst)->Parts)
        if (p->Selected) dest = p.get();
    if (!dest) {
        internalError(10, method);
        return false;
    }
    return acceptVerdict(spaceVerdict(*Items(src), *dest, BackSet));
}

// Only the source is looked up here. A share is no drive of the list, so its name and free space
// come from the caller.
bool TSystem::CheckSpaceAt(const QString &name, int64_t available) const
{
    const int src = IndexOfAction(acSource);
    if (src < 0) {
        internalError(8, QStringLiteral("TSystem.CheckSpace"));
        return false;
    }
    return acceptVerdict(spaceVerdictAt(*Items(src), name, available, BackSet));
}

// Acts on the partition ticked on the acTarget drive at the time of the call. The call with off
// must therefore come while that partition is still ticked, or the split added earlier stays in
// BackSet.
void TSystem::SetFat32Split(bool on)
{
    const QString method = QStringLiteral("TSystem.SetFat32Split");
    const int dst = IndexOfAction(acTarget);
    if (dst < 0) {
        internalError(25, method);
        return;
    }
    const TPart *dest = nullptr;
    for (const auto &p : Items(dst)->Parts)
        if (p->Selected) dest = p.get();
    if (!dest) {
        internalError(26, method);
        return;
    }
    if (dest->FsType != QLatin1String("fat32")) return;
    logLine(true, method, on ? QStringLiteral("ON fat32 dest") : QStringLiteral("OFF"));
    // Adds the split and keeps the compression: seNone becomes seSplit and seComp becomes seBoth.
    // A value that already splits is left alone, so a second call changes nothing.
    if (on) {
        if (BackSet == seNone) BackSet = seSplit;
        else if (BackSet == seComp) BackSet = seBoth;
    } else if (!(SplitTicked && SplitTicked())) {
        // Reached only when the user did not tick split, which includes an empty SplitTicked.
        // Starting from seComp, on gives seBoth and off returns to seComp; with split ticked,
        // seBoth stays.
        if (BackSet == seSplit) BackSet = seNone;
        else if (BackSet == seBoth) BackSet = seComp;
    }
}

// ---------------------------------------------------------------------------
// The scan

void createDrives(TSystem &system, const TSysInfo &info)
{
    QStringList names;
    info.DriveNames(names);
    for (const QString &name : names) {
        auto d = std::make_unique<TDrive>();
        d->DevName = name;
        d->PartPrefix = TDrive::PrefixFor(name);
        // A first count from the dump; createParts fills Parts separately, and scanSystem reads no
        // more than the smaller of the two.
        d->PartCount = info.DumpPartCount(name);
        system.Add(std::move(d));
    }
}

void createParts(TDrive &drive, const TSysInfo &info)
{
    QStringList names;
    info.PartNames(names, drive.DevName);
    const QString prefix = drive.DevName + drive.PartPrefix;
    // A drive without partitions keeps an empty list, except a "loop" one, whose filesystem fills
    // the whole drive and is shown as a single partition "0" of the drive's size.
    if (names.isEmpty()) {
        if (drive.TableType == QLatin1String("loop")) {
            // Without this the smaller of PartCount and Parts.Count() in scanSystem could be 0,
            // and the partition would not be read.
            drive.PartCount = 1;
            TPart *p = drive.Parts.Add();
            p->DevPrefix = prefix;
            p->Number = QStringLiteral("0");
            p->SectorSize = drive.SectorSize;
            p->SizeBlocks = drive.SizeBlocks;
        }
        return;
    }
    for (const QString &name : names) {
        TPart *p = drive.Parts.Add();
        p->DevPrefix = prefix;
        // What is left after drive name and separator: "nvme0n1p3" without "nvme0n1p" is "3",
        // "sda12" without "sda" is "12".
        p->Number = QString(name).remove(prefix);
        p->SectorSize = drive.SectorSize;
    }
}

int scanSystem(const TScanProgress &progress)
{
    // The three wrappers let a caller leave out callbacks; calling an empty std::function would
    // throw.
    auto step = [&](const QString &text) {
        if (progress.step) progress.step(text);
    };
    auto count = [&](TUpdateType kind, int value) {
        if (progress.count) progress.count(kind, value);
    };
    auto totals = [&](int drives, int parts) {
        if (progress.totals) progress.totals(drives, parts);
    };
    // Nothing of an earlier scan survives: every drive and partition object
    // is new.
    delete DriveList;
    // Cleared at once because callbacks run during the scan: code they reach finds nullptr, not a
    // freed object, until the new one is assigned.
    DriveList = nullptr;
    delete SysInfo;
    SysInfo = nullptr;

    step(rfinddrives);
    SysInfo = new TSysInfo(progress.idle); // both parted listings
    totals(SysInfo->DriveTotal, -1);
    count(udrive, 0);
    step(rfindparts);
    // Has to come before createDrives, which takes its partition counts from the dumps.
    SysInfo->ReadDumps();
    totals(SysInfo->DriveTotal, SysInfo->PartTotal);
    count(upart, 0);

    DriveList = new TSystem;
    step(rreaddrives);
    createDrives(*DriveList, *SysInfo);
    for (int i = 0; i < DriveList->Count(); ++i) {
        DriveList->Items(i)->ReadDrive(*SysInfo);
        count(udrive, i + 1);
    }
    step(rreadparts);
    for (const auto &d : *DriveList) createParts(*d, *SysInfo);
    // The dumps' count is a first figure: lines of volumes that are no
    // drive of the list, or that name no partition of their drive, are not
    // read. The counter ends at what is read.
    int toRead = 0;
    for (const auto &d : *DriveList) toRead += std::min(d->PartCount, d->Parts.Count());
    if (toRead != SysInfo->PartTotal) {
        logLine(true, QStringLiteral("scanSystem"), "partitions to read " + QString::number(toRead),
                "dump lines " + QString::number(SysInfo->PartTotal));
        totals(SysInfo->DriveTotal, toRead);
        count(upart, 0);
    }
    int n = 0;
    for (const auto &d : *DriveList) {
        // The same minimum as in toRead, so the counter stops exactly at the announced total. With
        // 5 dump lines and 4 partitions, 4 are read.
        const int parts = std::min(d->PartCount, d->Parts.Count());
        for (int j = 0; j < parts; ++j) {
            d->Parts[j]->ReadPart(*SysInfo);
            count(upart, ++n);
        }
    }
    step(rreados);
    const int k = DriveList->ReadOSList(progress.idle);
    count(uOS, k);
    DriveList->FindBootDrive();
    return k;
}

void TSystem::UnmountOurs()
{
    QStringList lines;
    runToList(QStringLiteral("df | grep ^/dev/"), lines);
    for (const QString &line : lines) {
        // Finds the mount folder within the line; a filesystem mounted elsewhere has no such text
        // and is passed over.
        const qsizetype at = line.indexOf(kMountRoot);
        if (at < 0) continue;
        const QString device = line.section(u' ', 0, 0).remove(QStringLiteral("/dev/"));
        // A mount of a device the inventory does not know (plugged in after
        // the scan) is left alone, but does not keep the others mounted.
        const int d = IndexOfDrive(device);
        if (d < 0) continue;
        // By the device's own name: a filesystem on a whole drive is
        // partition "0", and df names the drive.
        TPart *part = nullptr;
        for (const auto &p : Items(d)->Parts)
            if (p->DeviceName() == device) part = p.get();
        if (!part) continue;
        // What the run wrote reaches the disk before the unmount; a failure
        // here, or a destination that stays busy, is said (Unmount says the
        // latter), never hidden.
        const QString command = "sync -f " + shellEscape(line.mid(at).trimmed());
        const TCmdResult r = runCmd(command);
        // Text on the error output counts as a failure even with exit code 0. The unmount below is
        // tried in either case.
        if (!r.ok() || !r.err.isEmpty())
            WrenMsg(rerrorstr, {rsyncfailstr, command, r.failText(512)}, mtError, {mbOK});
        part->Unmount();
    }
}
