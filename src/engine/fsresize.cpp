// Making a filesystem smaller or larger with its own tools.
#include "fsresize.h"

#include "dialogs.h"
#include "partitions.h"
#include "utilities.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

QString esc(const QString &s) { return shellEscape(s); }

bool isExt(const QString &fs)
{
    return fs == QLatin1String("ext2") || fs == QLatin1String("ext3") || fs == QLatin1String("ext4");
}

// The resize of a filesystem while it is mounted: the folder made, the
// filesystem mounted there, the resize, and the unmount and the folder's
// removal whatever the resize did.
QList<TFsCommand> whileMounted(const QString &path, const QString &resize)
{
    const QString folder = esc(resizeMountFolder(path));
    // A scratch file is mounted through a loop device of its own.
    const QString loop = path.startsWith(QLatin1String("/dev/")) ? QString() : QStringLiteral("-o loop ");
    return {{"pkexec mkdir -p " + folder},
            {"pkexec mount " + loop + esc(path) + " " + folder},
            {resize},
            {"pkexec umount " + folder, TFsCommand::byStatus, true},
            {"pkexec rmdir " + folder, TFsCommand::byStatus, true}};
}

} // namespace

bool canShrinkFs(const QString &fsType)
{
    return isExt(fsType) || fsType == QLatin1String("ntfs") || fsType == QLatin1String("btrfs");
}

bool canGrowFs(const QString &fsType) { return canShrinkFs(fsType) || fsType == QLatin1String("xfs"); }

bool shrinksByCopy(const QString &fsType)
{
    return fsType == QLatin1String("xfs") || fsType == QLatin1String("exfat");
}

QString identityCommand(const QString &path) { return "pkexec blkid -p -o export " + esc(path); }

TFsIdentity parseBlkidExport(const QString &text)
{
    // blkid puts a backslash in front of each character the shell would
    // read otherwise ("LABEL=my\ data").
    auto unescape = [](const QString &v) {
        QString out;
        for (qsizetype i = 0; i < v.size(); ++i) {
            if (v[i] == u'\\' && i + 1 < v.size()) ++i;
            out += v[i];
        }
        return out;
    };
    TFsIdentity id;
    for (const QString &line : text.split(u'\n')) {
        if (line.startsWith(QLatin1String("UUID="))) id.uuid = unescape(line.mid(5).trimmed());
        else if (line.startsWith(QLatin1String("LABEL="))) id.label = unescape(line.mid(6));
    }
    return id;
}

bool kernelHasFs(const QString &procFilesystems, const QString &fsType)
{
    // "nodev<TAB>proc", "<TAB>ext4": the name is the line's last word.
    for (const QString &line : procFilesystems.split(u'\n')) {
        const QStringList words = line.simplified().split(u' ', Qt::SkipEmptyParts);
        if (!words.isEmpty() && words.last() == fsType) return true;
    }
    return false;
}

namespace {

// The mount of a filesystem to copy from (read-only, nothing replayed) or
// onto. An image file goes through a loop device of its own; xfs mounts
// beside a filesystem of the same UUID only with nouuid.
QString copyMountLine(const QString &fsType, const QString &path, const QString &folder, bool readOnly, bool fuse)
{
    QStringList options;
    if (!path.startsWith(QLatin1String("/dev/"))) options << QStringLiteral("loop");
    if (readOnly)
        for (const QString &o : measuringMountOptions(fsType).value(0).split(u',', Qt::SkipEmptyParts)) options << o;
    if (fsType == QLatin1String("xfs")) options << QStringLiteral("nouuid");
    QString line = QStringLiteral("pkexec mount ");
    if (readOnly) line += QLatin1String("-r ");
    if (fuse) line += QLatin1String("-t exfat-fuse ");
    if (!options.isEmpty()) line += "-o " + options.join(u',') + " ";
    return line + esc(path) + " " + esc(folder);
}

const QRegularExpression &uuidPattern(const QString &fsType)
{
    static const QRegularExpression xfs(QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    static const QRegularExpression exfat(QStringLiteral("^[0-9a-fA-F]{4}-[0-9a-fA-F]{4}$"));
    return fsType == QLatin1String("xfs") ? xfs : exfat;
}

// The commands that make the new filesystem with the old identity.
QList<TFsCommand> mkfsCommands(const QString &fsType, const QString &device, const TFsIdentity &id)
{
    const QString label = id.label.isEmpty() ? QString() : "-L " + esc(id.label) + " ";
    if (fsType == QLatin1String("xfs"))
        return {{"pkexec mkfs.xfs -f -m uuid=" + id.uuid.toLower() + " " + label + esc(device)}};
    // mkfs.exfat of exfatprogs 1.2 takes no serial: tune.exfat sets it.
    const QString serial = "0x" + QString(id.uuid).remove(u'-').toLower();
    return {{"pkexec mkfs.exfat " + label + esc(device)}, {"pkexec tune.exfat -I " + serial + " " + esc(device)}};
}

} // namespace

QList<TFsCommand> copyCommands(const QString &fsType, const QString &from, const QString &device,
                               const TFsIdentity &id, bool fuse)
{
    if (!shrinksByCopy(fsType) || !uuidPattern(fsType).match(id.uuid).hasMatch()) return {};
    const bool exfat = fsType == QLatin1String("exfat");
    const QString source = resizeMountFolder(from);
    const QString target = resizeMountFolder(device);
    // Everything a file carries; exfat keeps only times. -a never follows
    // a link (-P), and "/." copies what the folder holds, the top folder's
    // own owner, mode and times onto the new top folder.
    const QString copy = exfat ? QStringLiteral("pkexec cp -R -P --preserve=timestamps ")
                               : QStringLiteral("pkexec cp -a --preserve=all ");
    QList<TFsCommand> list{{"pkexec mkdir -p " + esc(source) + " " + esc(target)},
                           {copyMountLine(fsType, from, source, true, fuse && exfat)}};
    list << mkfsCommands(fsType, device, id);
    list << TFsCommand{copyMountLine(fsType, device, target, false, fuse && exfat)}
         << TFsCommand{copy + esc(source + "/.") + " " + esc(target + "/")}
         << TFsCommand{"pkexec umount " + esc(target), TFsCommand::byStatus, true}
         << TFsCommand{"pkexec umount " + esc(source), TFsCommand::byStatus, true}
         << TFsCommand{"pkexec rmdir " + esc(source) + " " + esc(target), TFsCommand::byStatus, true};
    return list;
}

int64_t fsLeastBytes(const QString &fsType)
{
    // mkfs.xfs makes none under 300 MiB.
    if (fsType == QLatin1String("xfs")) return int64_t(300) * 1024 * 1024;
    return fsType == QLatin1String("btrfs") ? int64_t(256) * 1024 * 1024 : 0;
}

QString resizeMountFolder(const QString &path)
{
    return "/mnt/wrenbolt/" + path.section(u'/', -1) + "-resize";
}

QList<TFsCommand> shrinkCommands(const QString &fsType, const QString &path, int64_t bytes)
{
    const QString kib = QString::number(bytes / 1024);
    const bool file = !path.startsWith(QLatin1String("/dev/"));
    // A scratch copy is shrunk with -f: resize2fs's own least size is far
    // above what the data takes where groups are flexed (3 GiB for 1.5 GiB
    // of files in a 4 GiB ext4), and that copy is all a shrink that does
    // not fit can spoil ("No space left on device", then the check). A
    // filesystem on a device keeps resize2fs's own guard.
    if (isExt(fsType))
        return {{"pkexec e2fsck -f -y " + esc(path), TFsCommand::byFsck},
                {"pkexec resize2fs " + QString(file ? "-f " : "") + esc(path) + " " + kib + "K"}};
    // A scratch file ends where its shrunk filesystem ends (resize2fs cuts
    // it itself): ntfs keeps its backup boot sector at the end of what it
    // lies in.
    const TFsCommand cut{"pkexec truncate -s " + kib + "K " + esc(path)};
    // ntfsresize counts k as 1000 bytes: the size goes in bytes.
    QList<TFsCommand> list;
    if (fsType == QLatin1String("ntfs"))
        list = {{"pkexec ntfsresize -f -f -P -s " + QString::number(bytes / 1024 * 1024) + " " + esc(path)}};
    else if (fsType == QLatin1String("btrfs"))
        list = whileMounted(path, "pkexec btrfs filesystem resize " + kib + "K " + esc(resizeMountFolder(path)));
    else
        return {};
    if (file) list << cut;
    return list;
}

QList<TFsCommand> growCommands(const QString &fsType, const QString &path)
{
    if (isExt(fsType))
        return {{"pkexec e2fsck -f -y " + esc(path), TFsCommand::byFsck}, {"pkexec resize2fs " + esc(path)}};
    if (fsType == QLatin1String("ntfs")) return {{"pkexec ntfsresize -f -f -P " + esc(path)}};
    if (fsType == QLatin1String("btrfs"))
        return whileMounted(path, "pkexec btrfs filesystem resize max " + esc(resizeMountFolder(path)));
    if (fsType == QLatin1String("xfs"))
        return whileMounted(path, "pkexec xfs_growfs " + esc(resizeMountFolder(path)));
    return {};
}

TFsCommand checkCommand(const QString &fsType, const QString &path)
{
    if (isExt(fsType)) return {"pkexec e2fsck -fn " + esc(path)};
    if (fsType == QLatin1String("ntfs")) return {"pkexec ntfsfix -n " + esc(path)};
    if (fsType == QLatin1String("btrfs")) return {"pkexec btrfs check --readonly " + esc(path)};
    if (fsType == QLatin1String("xfs")) return {"pkexec xfs_repair -n " + esc(path)};
    if (fsType == QLatin1String("exfat")) return {"pkexec fsck.exfat -n " + esc(path)};
    if (fsType == QLatin1String("fat16") || fsType == QLatin1String("fat32"))
        return {"pkexec fsck.fat -n " + esc(path)};
    return {};
}

bool fsCommandSucceeded(const TFsCommand &command, const TCmdResult &result)
{
    if (command.judge == TFsCommand::byFsck) return result.status == 0 || result.status == 1;
    if (!result.ok()) return false;
    const QString line = command.line;
    if (line.contains(QLatin1String(" btrfs filesystem resize ")))
        return !result.errText().contains(QLatin1String("ERROR"));
    if (line.contains(QLatin1String(" ntfsresize ")))
        return result.outText().contains(QLatin1String("Successfully resized"))
               || result.outText().contains(QLatin1String("Nothing to do"));
    return true;
}

QString toolWords(const QString &text)
{
    // xfs_repair says why amid the phases it goes through.
    const QString all = text.trimmed();
    static const QRegularExpression alarm(QStringLiteral("^(ALERT|ERROR)"), QRegularExpression::MultilineOption);
    const auto m = alarm.match(all);
    return m.hasMatch() ? all.mid(m.capturedStart(), 1024) : all.right(1024);
}

bool runFsCommands(const QList<TFsCommand> &commands, const std::function<void()> &idle, QString &why,
                   const std::function<bool()> &stop)
{
    bool ok = true;
    for (const TFsCommand &c : commands) {
        if (ok && stop && stop()) ok = false;
        if (!ok && !c.always) continue;
        // A cancel ends the command that runs (never an undoing one).
        const TCmdResult r = c.always ? runCmd(c.line, idle) : runCmd(c.line, idle, stop);
        const bool good = fsCommandSucceeded(c, r);
        logLine(true, QStringLiteral("runFsCommands"), c.line, QString::number(r.status), r.errText());
        if (good || !ok) continue;
        ok = false;
        if (stop && stop()) continue;
        const QString words = toolWords(r.errText() + r.outText());
        why = c.line + "\n" + (words.isEmpty() ? r.failText() : words);
    }
    return ok;
}
