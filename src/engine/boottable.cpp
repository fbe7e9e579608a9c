// The partition table and the boot code area of a drive: the table saved as
// an sfdisk dump, written back or copied drive to drive (with "last-lba:"
// fitted to the target), the boot code copied with dd, and a saved dump
// read back into a drive of a backup set.
#include "backupset.h"
#include "drives.h"
#include "dialogs.h"
#include "il8nstrings.h"
#include "utilities.h"

#include <QDir>
#include <QFile>
#include <algorithm>

namespace {

const QString kTempDump = QStringLiteral("/tmp/wrenbolt/temp.sfdisk");
const QString kBiosBootGuid = QStringLiteral("21686148-6449-6E6F-744E-656564454649");

QString esc(const QString &s) { return shellEscape(s); }
QString dev(const QString &name) { return esc("/dev/" + name); }

// Runs a dd command. Every dd here has "status=none", which keeps the
// record counts off standard error, so any text there is a failure, and
// so is a status other than 0 without a word.
bool runDd(const QString &command, const QString &method, const QString &key)
{
    const TCmdResult r = runCmd(command);
    logLine(true, method, key + r.errText());
    if (r.ok() && r.err.isEmpty()) return true;
    WrenMsg(il8nstrings::rerrorstr, {il8nstrings::rgruberrorstr, command, r.failText()}, mtError,
            {mbOK});
    return false;
}

// Only a regular file is read, never what a link points to.
bool loadLines(const QString &path, QStringList &lines)
{
    QByteArray data;
    QString error;
    if (!readPlainFile(path, data, error)) return false;
    lines = QString::fromUtf8(data).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return true;
}

// Writes a table file as a new file of the program's own (whatever stood
// at the name removed, a link never followed), every byte on the disk. A
// failure is said (the table step's message, the file, the system's words).
bool saveLines(const QString &path, const QStringList &lines)
{
    const QByteArray data = (lines.join(u'\n') + u'\n').toUtf8();
    QString error;
    if (writePlainFile(path, data, error)) return true;
    WrenMsg(il8nstrings::rerrorstr, {il8nstrings::rsfdiskerrorstr, il8nstrings::rwritefailstr, path, error},
            mtError, {mbOK});
    return false;
}

// Replaces the first "last-lba: " line by the last usable sector of a drive
// of that size; false when the dump has none (an msdos table). Behind that
// sector lie the copy of the partition array (128 entries of 128 bytes
// unless the dump says otherwise) and the backup header, counted in the
// drive's own sectors: 33 sectors of 512 bytes, 5 of 4096.
bool fitLastLba(QStringList &lines, int64_t sizeBlocks, int32_t sectorSize)
{
    // The run has checked the dump's numbers against the drive; one that
    // still lies outside it leaves the table as it is.
    const int64_t sectors = kibToSectors(sizeBlocks, sectorSize);
    int64_t entries = 128;
    for (const QString &line : lines) {
        if (!line.startsWith(QLatin1String("table-length:"))) continue;
        bool ok = false;
        entries = line.mid(13).trimmed().toLongLong(&ok);
        if (!ok || entries < 1 || entries > sectors) return false;
    }
    const int64_t size = std::max<int64_t>(sectorSize, 512);
    const int64_t tail = (entries * 128 + size - 1) / size + 1;
    if (sectors - 1 - tail < 0) return false;
    for (QString &line : lines) {
        if (line.startsWith(QLatin1String("last-lba: "))) {
            line = "last-lba: " + QString::number(sectors - 1 - tail);
            return true;
        }
    }
    return false;
}

// The boot code area in 512-byte blocks: the sectors in front of the first
// partition less the last one, counted in the drive's own sector size.
int64_t bootBlocks(int32_t firstStart, int32_t sectorSize)
{
    const int64_t perSector = sectorSize > 512 ? sectorSize / 512 : 1;
    return (int64_t(firstStart) - 1) * perSector;
}

} // namespace

bool TDrive::GrubBackup(const QString &fileName)
{
    logLine(false, QStringLiteral("TDrive.GrubBackup"), fileName);
    // dd writes into a file the program has just made itself, and would not
    // follow a link put in its place after that (oflag=nofollow).
    if (!claimSetFiles({fileName})) return false;
    const QString command = "pkexec dd if=" + dev(DevName) + " of=" + esc(fileName)
                            + " oflag=nofollow status=none count=" + QString::number(bootBlocks(FirstStart, SectorSize));
    return runDd(command, QStringLiteral("TDrive.GrubBackup"), QStringLiteral("Output="));
}

bool TDrive::GrubRestore(const QString &fileName, const QString &tableFile)
{
    logLine(false, QStringLiteral("TDrive.GrubRestore"), fileName, tableFile);
    // The set's own table decides: its "label:" line, and whether it has a
    // BIOS boot partition. Without a readable table nothing is guessed.
    QString tableName = tableFile;
    if (tableName.isEmpty() && fileName.endsWith(QLatin1String(".grub")))
        tableName = fileName.chopped(5) + QStringLiteral(".sfdisk");
    QStringList table;
    QString label;
    if (!tableName.isEmpty() && loadLines(tableName, table)) {
        for (const QString &line : table)
            if (line.startsWith(QLatin1String("label:"))) {
                label = line.mid(6).trimmed();
                break;
            }
    }
    if (label.isEmpty()) {
        WrenMsg(il8nstrings::rerrorstr, {il8nstrings::rgruberrorstr, il8nstrings::rtablereadstr, tableName},
                mtError, {mbOK});
        return false;
    }
    const bool gpt = label == QLatin1String("gpt");
    bool biosBoot = false;
    for (const QString &line : table)
        if (line.startsWith(QLatin1String("/dev/")) && line.contains(kBiosBootGuid, Qt::CaseInsensitive))
            biosBoot = true;
    if (gpt && !biosBoot) return true;

    const QString first = "pkexec dd if=" + esc(fileName) + " of=" + dev(DevName) + " status=none"
                          + " bs=446 count=1 conv=notrunc";
    bool ok = runDd(first, QStringLiteral("TDrive.Grub"), QStringLiteral("Output="));
    if (!biosBoot) {
        QString second = first;
        second.replace(QLatin1String(" bs=446 count=1 conv=notrunc"),
                       QLatin1String(" skip=1 seek=1 bs=512 conv=notrunc"));
        if (!runDd(second, QStringLiteral("TDrive.Grub"), QStringLiteral("Output2="))) ok = false;
    }
    return ok;
}

bool TDrive::GrubClone(const TDrive &target)
{
    logLine(false, QStringLiteral("TDrive.GrubClone"), DevName);
    bool biosBoot = false;
    for (const auto &p : Parts)
        if (p->Flags.contains(QLatin1String("bios_grub"))) biosBoot = true;
    if (TableType == QLatin1String("gpt") && !biosBoot) return true;

    const QString first = "pkexec dd if=" + dev(DevName) + " of=" + dev(target.DevName)
                          + " status=none" + " bs=446 count=1 conv=notrunc";
    logLine(true, QStringLiteral("TDrive.GrubClone"), "first stage=" + first);
    bool ok = runDd(first, QStringLiteral("TDrive.GrubClone"), QStringLiteral("Output="));
    if (!biosBoot) {
        // The target has just been given this drive's table, so its boot
        // area is this drive's; the target's own first start (read before
        // the copy, 0 on a blank drive) would be stale.
        QString second = first;
        second.replace(QLatin1String(" bs=446 count=1 conv=notrunc"),
                       " skip=1 seek=1 bs=512 count="
                           + QString::number(bootBlocks(FirstStart, SectorSize)) + " conv=notrunc");
        logLine(true, QStringLiteral("TDrive.GrubClone"), "second stage=" + second);
        if (!runDd(second, QStringLiteral("TDrive.GrubClone"), QStringLiteral("Output2=")))
            ok = false;
    }
    return ok;
}

bool TDrive::sfdisk(TWrenType kind, const QString &fileName, const std::function<void()> &idle,
                    const TDrive *target)
{
    logLine(false, QStringLiteral("TDrive.sfdisk"), QStringLiteral("sfFile"), fileName);
    QString command;
    switch (kind) {
    case acBackup:
        // Only the dump goes into the file: sfdisk's warnings on standard
        // error ("GPT PMBR size mismatch", "The backup GPT table is not on
        // the end of the device") would make it a file sfdisk cannot read.
        // The shell writes into a file the program has just made itself.
        if (!claimSetFiles({fileName})) return false;
        command = "pkexec sfdisk -d " + dev(DevName) + " > " + esc(fileName);
        break;
    case acRestore:
        command = "pkexec sfdisk " + dev(DevName) + " < " + esc(fileName);
        break;
    case acClone: {
        if (!target) {
            WrenMsg(il8nstrings::rerrorstr, {QStringLiteral("TDrive.sfdisk"), internalErrorMessage(24), DevName}, mtError, {mbOK});
            return false;
        }
        QStringList lines;
        runToList("pkexec sfdisk --dump " + dev(DevName), lines);
        fitLastLba(lines, target->SizeBlocks, target->SectorSize);
        QDir().mkpath(QStringLiteral("/tmp/wrenbolt"));
        if (!saveLines(kTempDump, lines)) return false;
        command = "pkexec sfdisk " + dev(target->DevName) + " < " + esc(kTempDump);
        break;
    }
    case acCloneF: {
        QStringList lines;
        QString source = fileName;
        if (loadLines(fileName, lines) && fitLastLba(lines, SizeBlocks, SectorSize)) {
            QDir().mkpath(QStringLiteral("/tmp/wrenbolt"));
            if (!saveLines(kTempDump, lines)) return false;
            source = kTempDump;
        }
        command = "pkexec sfdisk " + dev(DevName) + " < " + esc(source);
        break;
    }
    default:
        return false;
    }
    logLine(true, QStringLiteral("TDrive.sfdisk"), "command=" + command);

    // sfdisk reports a refused table on standard error ("Failed to add #5
    // partition") and by its exit status, so both streams and the status
    // are taken.
    const TCmdResult r = runCmd(command, idle);
    const QString text = r.outText() + r.errText();
    const int status = r.status;
    logLine(true, QStringLiteral("TDrive.sfdisk"), "output=" + text);

    if (kind == acBackup) {
        logLine(true, QStringLiteral("TDrive.sfdisk"), "file=" + fileName);
        if (status != 0) {
            WrenMsg(il8nstrings::rerrorstr, {il8nstrings::rsfdiskerrorstr, command, text}, mtError,
                    {mbOK});
            return false;
        }
        QStringList lines;
        loadLines(fileName, lines);
        // A file without a table type is a failed dump, never a saved table.
        const bool dumped = std::any_of(lines.begin(), lines.end(), [](const QString &l) {
            return l.startsWith(QLatin1String("label:"));
        });
        if (!dumped) {
            WrenMsg(il8nstrings::rerrorstr,
                    {il8nstrings::rsfdiskerrorstr, command, (text + lines.join(u'\n')).trimmed()},
                    mtError, {mbOK});
            return false;
        }
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].startsWith(QLatin1String("sector-size:"))) {
                lines.removeAt(i);
                if (!saveLines(fileName, lines)) return false;
                break;
            }
        }
        return true;
    }
    if (text.contains(QLatin1String("failed"), Qt::CaseInsensitive) || status != 0) {
        WrenMsg(il8nstrings::rerrorstr, {il8nstrings::rsfdiskerrorstr, command, text}, mtError,
                {mbOK});
        return false;
    }
    return true;
}

bool TDrive::Readsfdisk(const QString &fileName)
{
    logLine(true, QStringLiteral("TDrive.Readsfdisk"), fileName);
    QStringList lines;
    loadLines(fileName, lines);
    bool ok = true;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("label:"))) {
            TableType = line.mid(6).trimmed();
            if (TableType == QLatin1String("dos")) TableType = QStringLiteral("msdos");
        } else if (line.startsWith(QLatin1String("device:"))) {
            QString s = line;
            DevName = s.remove(QStringLiteral("device: /dev/")).trimmed();
        } else if (line.startsWith(QLatin1String("unit:"))) {
            if (!line.contains(QLatin1String("sectors")))
                logLine(true, QStringLiteral("Readsfdisk"), "WARNING sfdisk for " + DevName,
                        "model " + Model, line);
        } else if (line.startsWith(QLatin1String("/dev/"))) {
            TPart *part = Parts.Add();
            if (!part->ReadSfdiskLine(line, SectorSize)) ok = false;
        }
    }
    PartCount = Parts.Count();
    for (const auto &p : Parts)
        if (!DevName.isEmpty() && p->Number.startsWith(DevName)) p->Number.remove(0, DevName.size());
    if (PartCount > 0 && !Parts[0]->Number.isEmpty() && !Parts[0]->Number.at(0).isDigit()) {
        PartPrefix = Parts[0]->Number.at(0);
        for (const auto &p : Parts)
            if (p->Number.startsWith(PartPrefix)) p->Number.remove(0, PartPrefix.size());
    }
    int64_t first = Parts.isEmpty() ? 99999 : Parts[0]->Start;
    for (const auto &p : Parts) {
        p->DevPrefix = DevName + PartPrefix;
        first = std::min(first, p->Start);
    }
    FirstStart = int32_t(std::clamp<int64_t>(first, INT32_MIN, INT32_MAX));
    return ok;
}
