// Getting drives ready before a restore or clone writes to them, and back
// afterwards. Shared by both runs.
#include "targetprep.h"

#include "backupset.h"
#include "drives.h"
#include "dialogs.h"
#include "il8nstrings.h"
#include "partitions.h"
#include "utilities.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>

using namespace il8nstrings;

// Checks a backup set against a target drive without changing either, then frees the drive and
// watches its partition nodes while a run writes to them. The checks hand back message text, empty
// when nothing is wrong, and leave the dialog to the caller; the release and node functions show
// their own errors. A restore calls them in order: checks, release, settlePartitions after a new
// table, then partitionNodeReady before each partition. TDriveRelease remembers the swap areas it
// switched off, so it must outlive the writing. The value here limits how many milliseconds
// partitionNodeReady waits.
int partitionNodeWaitMs = 5000;

namespace {

QString esc(const QString &s) { return shellEscape(s); }

bool noImage(const TPart &p)
{
    return p.FsType == QLatin1String("swap") || p.PartType == QLatin1String("extended");
}

// A number of a dump: decimal digits only (blanks around them), within
// int64_t.
bool dumpNumber(const QString &text, int64_t &value)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || !std::all_of(t.begin(), t.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    bool ok = false;
    value = t.toLongLong(&ok);
    return ok;
}

// The text of a "key=" field of a partition line of a dump, to the next
// comma; empty when the line has none.
QString dumpField(const QString &line, const QString &key)
{
    const QRegularExpression re("(?:^|[\\s,])" + key + "=([^,]*)");
    const auto m = re.match(line);
    return m.hasMatch() ? m.captured(1) : QString();
}

// Entries of a GPT partition array and the sectors they take on a drive of
// that sector size.
int64_t entrySectors(int64_t entries, int64_t sectorSize)
{
    if (sectorSize <= 0) return 32;
    // Counted in entries per sector: no product that could overflow.
    const int64_t perSector = std::max<int64_t>(sectorSize / 128, 1);
    return entries / perSector + (entries % perSector ? 1 : 0);
}

} // namespace

// A table dump counts in sectors, so the same numbers mean other places on a drive with another
// sector size: start 2048 is 1 MiB at 512 bytes but 8 MiB at 4096.
QString sectorSizeMismatch(const TDrive &from, const TDrive &target)
{
    if (from.SectorSize == target.SectorSize) return QString();
    return QString(rsectordiffstr)
        .replace(QLatin1String("[source]"), from.DevName)
        .replace(QLatin1String("[from]"), QString::number(from.SectorSize))
        .replace(QLatin1String("[drive]"), "/dev/" + target.DevName)
        .replace(QLatin1String("[to]"), QString::number(target.SectorSize));
}

QStringList imageFileProblems(const QString &fileName, const TPart &part, TBackSet set, TCompressor compressor)
{
    if (noImage(part)) return {};
    QString image = imageFileName(fileName, part.Name());
    if (set == seComp || set == seBoth) image += compressedSuffix(compressor);
    QStringList problems;
    // A link or a special file is never read in place of an image.
    if (set == seNone || set == seComp) {
        const QFileInfo fi(image);
        if (pathTaken(image) && !isPlainFile(image)) problems << rimagenotplainstr + " " + image;
        else if (!fi.isFile()) problems << rimagemissingstr + " " + image;
        else if (fi.size() == 0) problems << rimageemptystr + " " + image;
        return problems;
    }
    // Pieces: contiguous from .00, and no other file that the restore's
    // reader (the image name, a dot and a digit) would take in as well.
    const QFileInfo base(image + QStringLiteral("."));
    const QString folder = base.absolutePath();
    const QString stem = base.fileName();
    int pieces = 0;
    QStringList taken;
    for (;; ++pieces) {
        const QString name = stem + splitPieceSuffix(pieces);
        const QFileInfo fi(folder + u'/' + name);
        if (!pathTaken(fi.filePath())) break;
        if (!isPlainFile(fi.filePath())) problems << rimagenotplainstr + " " + fi.filePath();
        else if (fi.size() == 0) problems << rimageemptystr + " " + fi.filePath();
        taken << name;
    }
    if (pieces == 0) problems << rimagemissingstr + " " + image + "." + splitPieceSuffix(0);
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                               QDir::Name);
    for (const QString &name : names) {
        if (!name.startsWith(stem) || name.size() == stem.size() || !name.at(stem.size()).isDigit()) continue;
        if (!taken.contains(name)) problems << rimageextrastr + " " + folder + u'/' + name;
    }
    return problems;
}

int64_t sectorsNeeded(const QStringList &dumpLines, bool fitLastLba, int sectorSize)
{
    QString label;
    int64_t lastLba = -1;
    int64_t entries = 128;
    int64_t end = 0;
    // Sums that would not fit count as the most a drive could need: the
    // numbers are checked against the drive (tableNumberProblem) before.
    auto sum = [](int64_t a, int64_t b) {
        int64_t r = 0;
        return __builtin_add_overflow(a, b, &r) ? INT64_MAX : r;
    };
    for (const QString &line : dumpLines) {
        int64_t value = 0;
        if (line.startsWith(QLatin1String("label:"))) {
            label = line.mid(6).trimmed();
        } else if (line.startsWith(QLatin1String("last-lba:"))) {
            if (dumpNumber(line.mid(9), value)) lastLba = value;
        } else if (line.startsWith(QLatin1String("table-length:"))) {
            if (dumpNumber(line.mid(13), value)) entries = std::min<int64_t>(value, INT64_MAX / 128);
        } else if (line.startsWith(QLatin1String("/dev/"))) {
            int64_t start = 0, size = 0;
            if (dumpNumber(dumpField(line, QStringLiteral("start")), start)
                && dumpNumber(dumpField(line, QStringLiteral("size")), size))
                end = std::max<int64_t>(end, sum(start, size));
        }
    }
    if (label.isEmpty()) return -1;
    if (label != QLatin1String("gpt")) return end;
    // Behind the last usable sector: the partition array's copy and the
    // backup header.
    const int64_t tail = entrySectors(entries, sectorSize) + 1;
    int64_t need = sum(end, tail);
    if (!fitLastLba && lastLba >= 0) need = std::max(need, sum(sum(lastLba, 1), tail));
    return need;
}

QString tableNumberProblem(const QStringList &dumpLines, bool fitLastLba, const TDrive &target)
{
    const int64_t have = kibToSectors(target.SizeBlocks, target.SectorSize);
    // Each number on its own within the drive: their sums stay far from
    // overflowing, and a table beyond the drive is said before any sum.
    enum Verdict { fits, unreadable, beyond };
    auto check = [have](const QString &text, int64_t least) {
        int64_t value = 0;
        if (!dumpNumber(text, value) || value < least) return unreadable;
        return value > have ? beyond : fits;
    };
    for (const QString &line : dumpLines) {
        Verdict v = fits;
        if (line.startsWith(QLatin1String("table-length:"))) {
            v = check(line.mid(13), 1);
        } else if (line.startsWith(QLatin1String("first-lba:"))) {
            v = check(line.mid(10), 0);
        } else if (line.startsWith(QLatin1String("last-lba:"))) {
            // A fitted table gets a last sector of the target's own.
            if (!fitLastLba) v = check(line.mid(9), 0);
        } else if (line.startsWith(QLatin1String("/dev/"))) {
            v = check(dumpField(line, QStringLiteral("start")), 0);
            if (v == fits) v = check(dumpField(line, QStringLiteral("size")), 0);
        }
        if (v == unreadable) return rtablereadstr + " " + line;
        if (v == beyond)
            return QString(rtablenumberstr)
                .replace(QLatin1String("[drive]"), "/dev/" + target.DevName)
                .replace(QLatin1String("[have]"), QString::number(have))
                .replace(QLatin1String("[text]"), line);
    }
    return QString();
}

QString tableFitProblem(const QStringList &dumpLines, bool fitLastLba, const TDrive &target)
{
    const QString numbers = tableNumberProblem(dumpLines, fitLastLba, target);
    if (!numbers.isEmpty()) return numbers;
    const int64_t need = sectorsNeeded(dumpLines, fitLastLba, target.SectorSize);
    if (need < 0) return rtablereadstr;
    const int64_t have = kibToSectors(target.SizeBlocks, target.SectorSize);
    if (have >= need) return QString();
    return QString(rtargetsmallstr)
        .replace(QLatin1String("[drive]"), "/dev/" + target.DevName)
        .replace(QLatin1String("[have]"), QString::number(have))
        .replace(QLatin1String("[need]"), QString::number(need));
}

QStringList activeSwapAreas(const QString &procSwaps)
{
    QStringList areas;
    for (const QString &line : procSwaps.split(u'\n')) {
        // The first column is the area's path; the heading line falls out because it doesn't start
        // with a slash.
        const QString first = line.section(QRegularExpression(QStringLiteral("\\s+")), 0, 0, QString::SectionSkipEmpty);
        if (first.startsWith(u'/')) areas << first;
    }
    return areas;
}

// ---------------------------------------------------------------------------
// TDriveRelease

TDriveRelease::~TDriveRelease() { restoreSwap(); }

bool TDriveRelease::release(const TDrive &drive, const std::function<void()> &idle)
{
    logLine(false, QStringLiteral("TDriveRelease.release"), drive.DevName);
    if (!kernelDriveThere(drive.DevName)) {
        WrenMsg(rerrorstr, {QString(rnotadrivestr).replace(QLatin1String("[drive]"), "/dev/" + drive.DevName)},
                mtError, {mbOK});
        return false;
    }
    // Only the drive's own swap areas: its partitions (and the drive itself
    // when a filesystem fills it), never those of other drives.
    QStringList lines;
    runToList(QStringLiteral("cat /proc/swaps"), lines);
    const QString own = drive.DevName + drive.PartPrefix;
    for (const QString &area : activeSwapAreas(lines.join(u'\n'))) {
        const QString name = area.mid(5);
        if (!area.startsWith(QLatin1String("/dev/"))) continue;
        const QString rest = name.mid(own.size());
        const bool ours = name == drive.DevName
                          || (name.startsWith(own) && !rest.isEmpty()
                              && std::all_of(rest.begin(), rest.end(), [](QChar c) { return c.isDigit(); }));
        if (!ours) continue;
        const TCmdResult r = runCmd("pkexec swapoff " + esc(area), idle);
        if (!r.ok() || !r.err.isEmpty()) {
            WrenMsg(rerrorstr,
                    {rswapoffstr + " " + area, r.failText(256),
                     QString(rdrivebusystr).replace(QLatin1String("[drive]"), "/dev/" + drive.DevName)},
                    mtError, {mbOK});
            return false;
        }
        swapsOff_ << area;
    }
    // Unmount says itself which partition stays mounted.
    for (const auto &p : drive.Parts)
        if (!p->Unmount()) return false;
    return true;
}

void TDriveRelease::restoreSwap()
{
    // An area the run has overwritten is no swap any more; swapon refuses
    // it and that is all.
    for (const QString &area : swapsOff_) {
        const TCmdResult r = runCmd("pkexec swapon " + esc(area));
        logLine(false, QStringLiteral("TDriveRelease.restoreSwap"), area, r.errText());
    }
    // Emptying the list makes a second call harmless: a run calls this itself and the destructor
    // calls it again.
    swapsOff_.clear();
}

// ---------------------------------------------------------------------------
// Partition nodes

void settlePartitions(const TDrive &drive, const std::function<void()> &idle)
{
    const TCmdResult r = runCmd("pkexec partx -u " + esc("/dev/" + drive.DevName), idle);
    logLine(false, QStringLiteral("settlePartitions"), drive.DevName, r.errText());
    runCmd(QStringLiteral("udevadm settle --timeout=10"), idle);
}

bool kernelDriveThere(const QString &drive)
{
    return isDriveName(drive)
           && runCmd("test -b " + esc("/dev/" + drive) + " && test -d " + esc("/sys/block/" + drive)).ok();
}

bool partitionNodeThere(const QString &drive, const QString &device)
{
    // Two tests are needed: the first rejects a plain file under /dev, the second shows that the
    // kernel lists the partition under this very drive.
    return runCmd("test -b " + esc("/dev/" + device) + " && test -e "
                  + esc("/sys/class/block/" + drive + "/" + device + "/partition"))
        .ok();
}

void partitionNodeLost(const QString &drive, const QString &device)
{
    // Limited to regular files directly in /dev, so a stray file of that name goes but a real
    // device node is never deleted.
    const TCmdResult r = runCmd("pkexec find /dev -maxdepth 1 -type f -name " + esc(device) + " -delete");
    logLine(false, QStringLiteral("partitionNodeLost"), device, r.errText());
    WrenMsg(rerrorstr,
            {QString(rpartnodegonestr).replace(QLatin1String("[device]"), "/dev/" + device).replace(QLatin1String("[drive]"), "/dev/" + drive)},
            mtError, {mbOK});
}

bool partitionNodeReady(const QString &drive, const QString &device, const std::function<void()> &idle)
{
    const QString node = "/dev/" + device;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Tested before the clock, so a node already there returns at once and even a wait of zero
        // gets one look.
        if (partitionNodeThere(drive, device)) return true;
        if (waited.elapsed() >= partitionNodeWaitMs) break;
        QThread::msleep(100);
        // Called between looks, about every 100 ms, so the caller's window can stay responsive; an
        // empty function is allowed.
        if (idle) idle();
    }
    WrenMsg(rerrorstr,
            {QString(rnopartnodestr).replace(QLatin1String("[device]"), node).replace(QLatin1String("[drive]"), "/dev/" + drive)},
            mtError, {mbOK});
    return false;
}
