// Making a filesystem smaller or larger with its own tools.
#include "fsresize.h"

#include "dialogs.h"
#include "utilities.h"

#include <QStringList>

namespace {

QString esc(const QString &s) { return shellEscape(s); }

bool isExt(const QString &fs)
{
    return fs == QLatin1String("ext2") || fs == QLatin1String("ext3") || fs == QLatin1String("ext4");
}

// The resize of a filesystem while it is mounted: the folder made, the
// filesystem mounted there, the resize, and the unmount whatever the
// resize did.
QList<TFsCommand> whileMounted(const QString &path, const QString &resize)
{
    const QString folder = esc(resizeMountFolder(path));
    // A scratch file is mounted through a loop device of its own.
    const QString loop = path.startsWith(QLatin1String("/dev/")) ? QString() : QStringLiteral("-o loop ");
    return {{"pkexec mkdir -p " + folder},
            {"pkexec mount " + loop + esc(path) + " " + folder},
            {resize},
            {"pkexec umount " + folder, TFsCommand::byStatus, true}};
}

} // namespace

bool canShrinkFs(const QString &fsType)
{
    return isExt(fsType) || fsType == QLatin1String("ntfs") || fsType == QLatin1String("btrfs");
}

bool canGrowFs(const QString &fsType) { return canShrinkFs(fsType) || fsType == QLatin1String("xfs"); }

int64_t fsLeastBytes(const QString &fsType)
{
    return fsType == QLatin1String("btrfs") ? int64_t(256) * 1024 * 1024 : 0;
}

QString resizeMountFolder(const QString &path)
{
    return "/mnt/wrenbolt/" + path.section(u'/', -1) + "-resize";
}

QList<TFsCommand> shrinkCommands(const QString &fsType, const QString &path, int64_t bytes)
{
    const QString kib = QString::number(bytes / 1024);
    if (isExt(fsType))
        return {{"pkexec e2fsck -f -y " + esc(path), TFsCommand::byFsck},
                {"pkexec resize2fs " + esc(path) + " " + kib + "K"}};
    // A scratch file ends where its shrunk filesystem ends (resize2fs cuts
    // it itself): ntfs keeps its backup boot sector at the end of what it
    // lies in.
    const bool file = !path.startsWith(QLatin1String("/dev/"));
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

bool runFsCommands(const QList<TFsCommand> &commands, const std::function<void()> &idle, QString &why)
{
    bool ok = true;
    for (const TFsCommand &c : commands) {
        if (!ok && !c.always) continue;
        const TCmdResult r = runCmd(c.line, idle);
        const bool good = fsCommandSucceeded(c, r);
        logLine(true, QStringLiteral("runFsCommands"), c.line, QString::number(r.status), r.errText());
        if (good || !ok) continue;
        ok = false;
        const QString words = (r.errText() + r.outText()).trimmed();
        why = c.line + "\n" + (words.isEmpty() ? r.failText() : words.right(1024));
    }
    return ok;
}
