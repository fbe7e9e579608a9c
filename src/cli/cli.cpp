/*
 * Turns one command line into one operation on the drives. runCli settles help, wrong arguments
 * and missing root rights first, then scans and hands over to one method of TCli. The drive
 * operations look up the named drives and partitions in the global DriveList, put the choices
 * through verdict functions, and record what was accepted as roles (Action), ticks (Selected) and
 * globals such as BackSet and RestoreFile. From these a TRunInput is built and a TRun started, so
 * the recording has to come first. BackupDrive is used only after readSet has succeeded. A refusal
 * ends in ceRefused, on which runCli unmounts; after a run finish does it.
 */
#include "cli.h"

#include "backupset.h"
#include "checks.h"
#include "fittarget.h"
#include "layoutplan.h"
#include "confirmtext.h"
#include "drivechecks.h"
#include "drives.h"
#include "dialogs.h"
#include "il8nstrings.h"
#include "run.h"
#include "utilities.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>

#include <algorithm>

// An option added to this text must also go into kFlags or kValues, or the parser calls it
// unknown. The defaults named here are set in backup() and by the callers of wantedParts().
QString cliUsage()
{
    return QStringLiteral(
        "usage: wrenbolt-cli COMMAND [OPTIONS]   (as root: sudo wrenbolt-cli ...)\n"
        "\n"
        "  list [--json]\n"
        "      The drives and partitions as the scan sees them, the boot drive marked.\n"
        "  backup --source DRIVE --to PARTITION --name NAME [--parts P1,P2...]\n"
        "         [--file-option compressed|split|both|none] [--compressor gzip|zstd]\n"
        "         [--verify-after] [--yes]\n"
        "      Backs DRIVE up into the set NAME (a path inside PARTITION).\n"
        "  verify --from PARTITION --set FILE [--parts P1,P2...]\n"
        "      Checks the images of the set FILE (a path inside PARTITION).\n"
        "  restore --from PARTITION --set FILE [--parts table,P1,P2...] [--fit] [--grow] [--yes]\n"
        "      Writes the set back onto the drive it was made of.\n"
        "  clone --source DRIVE --target DRIVE [--fit [--scratch FOLDER]] [--grow] [--yes]\n"
        "  clone --from PARTITION --set FILE --target DRIVE [--fit] [--grow] [--yes]\n"
        "      Copies a drive, or writes a set, onto the target drive.\n"
        "\n"
        "Drives and partitions by their device names (sda, sdb1, nvme0n1p2).\n"
        "--parts: what to write or check (by default all that the panels tick);\n"
        "\"table\" names the partition table of a restore.\n"
        "--yes answers the confirmation and every question with yes.\n"
        "--fit: onto a target too small for the layout, the layout fitted to it\n"
        "(the partitions shrunk to their data and some room); --grow: onto a\n"
        "larger target, the partitions grown to fill it; --scratch: the folder\n"
        "on a third drive for a drive clone's scratch files (by default the\n"
        "mounted partition of another drive with the most room).\n"
        "Exit status: 0 complete, 1 the run failed or was cancelled, 2 a choice\n"
        "was refused, 3 not root. Ctrl-C cancels a backup or a verify.\n");
}

namespace {

using namespace il8nstrings;

// The options of one command: "--name value", "--name=value" or a flag.
struct TOptions {
    // The first argument that does not start with "--"; a second one is an error.
    QString command;
    // Keyed by the name without its dashes. An option given twice keeps the last value.
    QMap<QString, QString> values;
    QSet<QString> flags;
    // Empty while all arguments were understood; otherwise the message of the last mistake found.
    QString error;

    // Empty both for an option left out and for one given an empty value.
    QString value(const QString &name) const { return values.value(name); }
    // True for an option given with an empty value too: "--set=" still makes a clone one from a
    // set, and required() then refuses it.
    bool has(const QString &name) const { return values.contains(name) || flags.contains(name); }
};

const QSet<QString> kFlags{"json", "yes", "verify-after", "help", "fit", "grow"};
const QSet<QString> kValues{"source", "to", "name", "parts", "file-option", "compressor",
                            "from", "set", "target", "scratch"};

// "backup --source sda --yes" gives the command backup, the value source = sda and the flag yes.
// An unknown option does not end the loop, so a --help after it is still seen; runCli looks for
// that before it looks at the error.
TOptions parseOptions(const QStringList &args)
{
    TOptions o;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        // A word with a single dash, such as "-h", is treated as a plain argument and so can
        // become the command.
        if (!a.startsWith(QLatin1String("--"))) {
            if (o.command.isEmpty()) o.command = a;
            else o.error = "unexpected argument: " + a;
            continue;
        }
        QString name = a.mid(2);
        QString value;
        // Only the first "=" separates: "--name=a=b" gives the value "a=b".
        const qsizetype eq = name.indexOf(u'=');
        const bool inline_ = eq >= 0;
        if (inline_) {
            value = name.mid(eq + 1);
            name = name.left(eq);
        }
        // A flag takes no value, so "--json=1" falls through to the unknown options.
        if (kFlags.contains(name) && !inline_) {
            o.flags << name;
        } else if (kValues.contains(name)) {
            if (!inline_) {
                if (i + 1 >= args.size()) {
                    o.error = "--" + name + " needs a value";
                    break;
                }
                // The next argument is the value whatever it looks like, and i moves past it so
                // that it is not read again as an option or a command.
                value = args[++i];
            }
            o.values[name] = value;
        } else {
            o.error = "unknown option: " + a;
        }
    }
    return o;
}

// One invocation: its options, streams and what it prepared.
class TCli {
public:
    TCli(const TOptions &options, TCliIo &io) : o_(options), io_(io) {}

    int list();
    int backup();
    int verify();
    int restore();
    int clone();

private:
    // A refusal said in words of the command line's own.
    int refuse(const QString &text)
    {
        *io_.err << "wrenbolt-cli: " << text << "\n";
        // The stream buffers its text; the flush makes the refusal appear before anything else
        // happens.
        io_.err->flush();
        return ceRefused;
    }
    // A verdict shown (and a question asked): false when the operation may
    // not go on.
    bool accept(const TVerdict &v) { return acceptVerdict(v); }
    // Writes status only when it returns false; the caller then returns that status.
    bool required(std::initializer_list<const char *> names, int &status);

    TDrive *drive(const QString &name);
    // owner is written only when the partition is found, so it may be used only after the result
    // was checked for null.
    TPart *partition(const QString &name, TDrive **owner = nullptr);
    // --fit and --grow: whether the layout of set (its dump, marks as the
    // run's selection) goes onto target as saved, fitted or grown, the
    // plan printed; false (said) when it may not. cloneSource: a drive
    // clone, whose scratch folder is picked or checked on a third drive.
    bool chooseFit(const QStringList &dump, const TDrive &set, const QList<bool> &marks, const TDrive &target,
                   bool fitLastLba, const TDrive *cloneSource, TRunInput &in);
    // The set named by --from and --set read into BackupDrive, with the
    // partition holding it ticked on its drive (the drive's role source).
    int readSet(bool forClone, TDrive *&holder);
    // An empty list means that --parts named nothing, and each command then takes its own default.
    QStringList wantedParts() const;
    bool confirm(const TRunInput &in);
    // A Ctrl-C came before the run started: said, and nothing starts.
    bool interrupted();
    int finish(const TRunResult &result);

    // Both are references to objects of runCli, which outlive this one.
    const TOptions &o_;
    TCliIo &io_;
};

// "/dev/sdb1" and "sdb1" both become "sdb1", the form in which the scan's names are compared.
QString deviceName(QString name)
{
    if (name.startsWith(QLatin1String("/dev/"))) name = name.mid(5);
    return name;
}

// The drive stays owned by DriveList. Null stands for an unknown name as well as for a missing
// list.
TDrive *TCli::drive(const QString &name)
{
    const QString n = deviceName(name);
    if (DriveList)
        for (const auto &d : *DriveList)
            if (d->DevName == n) return d.get();
    return nullptr;
}

// Searches the partitions of every drive, since the user gives no drive with the name; the drive
// it was found on comes back through owner.
TPart *TCli::partition(const QString &name, TDrive **owner)
{
    const QString n = deviceName(name);
    if (DriveList)
        for (const auto &d : *DriveList)
            for (const auto &p : d->Parts)
                if (p->Name() == n) {
                    if (owner) *owner = d.get();
                    return p.get();
                }
    return nullptr;
}

// Stops at the first name without a value, so one refusal is printed even if several options are
// missing. An empty value counts as missing.
bool TCli::required(std::initializer_list<const char *> names, int &status)
{
    for (const char *n : names)
        if (o_.value(QLatin1String(n)).isEmpty()) {
            status = refuse(QStringLiteral("%1 needs --%2 (see wrenbolt-cli --help)").arg(o_.command, QLatin1String(n)));
            return false;
        }
    return true;
}

// "sdb1, /dev/sdb2" gives sdb1 and sdb2; the empty piece in "sdb1,,sdb2" is skipped.
QStringList TCli::wantedParts() const
{
    QStringList names;
    for (const QString &n : o_.value("parts").split(u',', Qt::SkipEmptyParts)) names << deviceName(n.trimmed());
    return names;
}

bool TCli::confirm(const TRunInput &in)
{
    // A Ctrl-C during the scan or the checks starts nothing.
    if (interrupted()) return false;
    const QStringList lines = confirmationText(in);
    for (const QString &line : lines) *io_.err << line << "\n";
    io_.err->flush();
    // Asked once more after the answer: with --yes the question returns at once without looking at
    // Ctrl-C, and only this second check would catch one that came while the text was printed.
    return askOnTerminal(io_, QStringLiteral("Start?")) && !interrupted();
}

// Reads the flag without clearing it, so a later call gives the same answer, and prints the
// refusal at each call that finds it set.
bool TCli::interrupted()
{
    if (!cliCancelRequested) return false;
    refuse(QStringLiteral("interrupted: nothing was started"));
    return true;
}

// Unmounts here because runCli does so only for ceRefused, and a run ends in ceComplete or
// ceFailed.
int TCli::finish(const TRunResult &result)
{
    if (DriveList) DriveList->UnmountOurs();
    return result.complete ? ceComplete : ceFailed;
}

// ---------------------------------------------------------------------------
// list

int TCli::list()
{
    if (!DriveList) return refuse(QStringLiteral("no drives found"));
    if (o_.has("json")) {
        // One array of drives, each with its partitions nested. The casts to qint64 pick the
        // 64-bit constructor of QJsonValue, so large sizes are not cut to an int.
        QJsonArray drives;
        for (const auto &d : *DriveList) {
            QJsonArray parts;
            for (const auto &p : d->Parts)
                parts.append(QJsonObject{{"name", p->Name()},
                                         {"type", p->PartType},
                                         {"fstype", p->FsType},
                                         {"label", p->FsLabel},
                                         {"partname", p->PartName},
                                         {"flags", p->Flags},
                                         {"sizeKiB", qint64(p->SizeBlocks)},
                                         {"usedKiB", qint64(p->UsedBlocks)},
                                         {"mountpoint", p->MountPoint},
                                         {"os", p->OsName},
                                         {"efi", p->EfiPart}});
            drives.append(QJsonObject{{"name", d->DevName},
                                      {"model", d->Model},
                                      {"serial", d->Serial},
                                      {"sizeKiB", qint64(d->SizeBlocks)},
                                      {"sectorSize", d->SectorSize},
                                      {"table", d->TableType},
                                      {"boot", d->BootDrive},
                                      {"partitions", parts}});
        }
        *io_.out << QJsonDocument(drives).toJson(QJsonDocument::Indented);
        io_.out->flush();
        return ceComplete;
    }
    // The text form: one line for a drive, its partitions indented below it.
    for (const auto &d : *DriveList) {
        *io_.out << d->ShortDesc() << (d->BootDrive ? QStringLiteral("  (boot drive)") : QString()) << "\n";
        for (const auto &p : d->Parts) *io_.out << "    " << p->Description() << "\n";
    }
    io_.out->flush();
    return ceComplete;
}

// ---------------------------------------------------------------------------
// backup

int TCli::backup()
{
    // The names are checked against the scan first, then the options, then the roles and ticks are
    // set. The mount comes after that, because the path checks need the mount point, and the
    // confirmation is last.
    int status = ceRefused;
    if (!required({"source", "to", "name"}, status)) return status;
    TDrive *source = drive(o_.value("source"));
    if (!source) return refuse("no drive " + o_.value("source"));
    if (!accept(sourceDriveVerdict(*source))) return ceRefused;
    TDrive *destDrive = nullptr;
    TPart *dest = partition(o_.value("to"), &destDrive);
    if (!dest) return refuse("no partition " + o_.value("to"));
    // destDrive was filled by partition() above and is valid because dest is not null.
    if (!accept(backupDriveVerdict(*destDrive, *source))) return ceRefused;
    if (!accept(destinationPartVerdict(*dest))) return ceRefused;

    // The backup file options of the settings page.
    const QString option = o_.value("file-option");
    // Without the option the set is compressed. An unknown word is refused here, before any role
    // is changed.
    if (option.isEmpty() || option == QLatin1String("compressed")) BackSet = seComp;
    else if (option == QLatin1String("split")) BackSet = seSplit;
    else if (option == QLatin1String("both")) BackSet = seBoth;
    else if (option == QLatin1String("none")) BackSet = seNone;
    else return refuse("--file-option is compressed, split, both or none, not " + option);
    const bool split = BackSet == seSplit || BackSet == seBoth;
    // This function object is kept after backup() has gone on, so it holds its own copy of split.
    // It answers true for split and both, false for compressed and none.
    SplitTicked = [split] { return split; };
    const QString compressor = o_.value("compressor");
    if (compressor.isEmpty() || compressor == QLatin1String("gzip")) BackCompressor = cmGzip;
    else if (compressor == QLatin1String("zstd")) BackCompressor = cmZstd;
    else return refuse("--compressor is gzip or zstd, not " + compressor);
    VerifyAfterBackup = o_.has("verify-after");

    // The roles and ticks the panel sets: every partition of the source
    // (those that cannot be left out always), the one destination.
    DriveList->ClearAction(acNone);
    source->Action = acSource;
    destDrive->Action = acTarget;
    const QStringList wanted = wantedParts();
    // Every name must be on the source drive. One that is not is refused instead of being dropped,
    // which would give a smaller backup than was asked for.
    for (const QString &n : wanted)
        if (!std::any_of(source->Parts.begin(), source->Parts.end(), [&](const auto &p) { return p->Name() == n; }))
            return refuse(n + " is not a partition of " + source->DevName);
    // Without --parts all are ticked. With "--parts sda1" it is sda1 and, besides it, each
    // partition that is not Imageable.
    for (const auto &p : source->Parts) p->Selected = wanted.isEmpty() || wanted.contains(p->Name()) || !p->Imageable();
    // Exactly one partition of the destination drive is left ticked: all are cleared first, then
    // dest is set.
    for (const auto &p : destDrive->Parts) p->Selected = false;
    dest->Selected = true;
    if (!DriveList->CheckSpace()) return ceRefused;
    if (gpartedRunning()) return ceRefused;

    QString mountPoint;
    dest->Mount(mountPoint, true);
    // A mount that did not work shows itself by the empty mount point; going on would build the
    // path from nothing.
    if (mountPoint.isEmpty()) return ceRefused;
    // QDir returns an absolute name unchanged, so the path need not lie below the mount point. The
    // verdict on the next line gets both to compare.
    const QString path = QDir(mountPoint).filePath(o_.value("name"));
    // From here ok carries the outcome: after the first refusal the later verdicts and the
    // confirmation are skipped, so no further question is asked.
    bool ok = accept(saveFolderVerdict(path, mountPoint));
    // The save dialog offers only folders that are there.
    const QString folder = QFileInfo(path).absolutePath();
    if (ok && !QFileInfo(folder).isDir()) return refuse("no folder " + folder + " on " + dest->Name());
    // The mode is worked out from BackSet and the destination partition together, and the check of
    // the set's name uses this result, not BackSet itself.
    const TBackSet mode = backupModeFor(BackSet, *dest);
    const QString fileName = setBaseName(path) + ".backup";
    ok = ok && accept(setNameVerdict(fileName, mountPoint, source, mode));
    ok = ok && accept(replaceSetVerdict(fileName));
    // Gets only the action and the file name, so it is built after the roles, ticks and backup
    // options have been set.
    const TRunInput in = runInputFor(acBackup, fileName);
    ok = ok && confirm(in);
    if (!ok) return ceRefused;
    TTerminalView view(io_);
    TRun run(view, in);
    return finish(run.runBackup());
}

// ---------------------------------------------------------------------------
// The sets: verify, restore, clone from file

int TCli::readSet(bool forClone, TDrive *&holder)
{
    // On success RestoreFile and BackupDrive describe the set, and holder is the source drive with
    // one partition ticked. ceComplete means here that the caller may go on, not that the command
    // has ended.
    int status = ceRefused;
    if (!required({"from", "set"}, status)) return status;
    TPart *part = partition(o_.value("from"), &holder);
    if (!part) return refuse("no partition " + o_.value("from"));
    if (!accept(setPartitionVerdict(*part))) return ceRefused;
    DriveList->ClearAction(acNone);
    holder->Action = acSource;
    QString mountPoint;
    part->Mount(mountPoint, true);
    if (mountPoint.isEmpty()) return ceRefused;
    const QString path = QDir(mountPoint).filePath(o_.value("set"));
    if (!accept(setFileVerdict(path, mountPoint))) return ceRefused;
    // Has to be set before ReadBackupFile, which is not handed the path.
    RestoreFile = path;
    if (!ReadBackupFile(forClone)) return ceRefused;
    // Leaves only the partition that holds the set ticked on its drive.
    for (const auto &q : holder->Parts) q->Selected = false;
    part->Selected = true;
    return ceComplete;
}

// Ticks what can be verified and runs without a confirmation. marks has one entry for each
// partition of the set and none for the table, unlike the marks of a restore or clone.
int TCli::verify()
{
    TDrive *holder = nullptr;
    if (const int s = readSet(false, holder); s != ceComplete) return s;
    const QStringList wanted = wantedParts();
    QList<bool> marks;
    for (const auto &p : BackupDrive->Parts) {
        const TVerdict v = verifyMarkVerdict(*p);
        // The reason is shown only for a partition asked for by name. Without --parts, one that
        // cannot be verified is just left unmarked.
        if (wanted.contains(p->Name()) && !accept(v)) return ceRefused;
        marks << (v.ok() && (wanted.isEmpty() || wanted.contains(p->Name())));
    }
    // The loop above goes over the set's partitions and so cannot notice a name that matches none
    // of them; that is caught here.
    for (const QString &n : wanted)
        if (!std::any_of(BackupDrive->Parts.begin(), BackupDrive->Parts.end(), [&](const auto &p) { return p->Name() == n; }))
            return refuse(n + " is not a partition of the set");
    // With no mark set there is nothing to run, and an empty run must not end as a verified set.
    if (!marks.contains(true)) return refuse(QStringLiteral("the set has no image that can be verified"));
    // Verify starts without a confirmation; a Ctrl-C before it starts nothing.
    if (interrupted() || gpartedRunning()) return ceRefused;
    TTerminalView view(io_);
    TRun run(view, runInputFor(acVerify, RestoreFile, marks));
    return finish(run.runVerify());
}

// Element 0 the table, element i + 1 partition i of the set: what a
// restore writes, by the rules of the restore panel's third box.
bool restoreMarks(const QStringList &wanted, const TDrive &target, QList<bool> &marks, TCliIo &io)
{
    // Starts from the default: the table and the partitions selected in the set. For a set of two
    // selected partitions that is {true, true, true}.
    marks = {true};
    for (const auto &p : BackupDrive->Parts) marks << p->Selected;
    if (wanted.isEmpty()) return true;
    // A partition can be named as in the set or as on the target now. If the set was made of sda
    // and the drive is sdb today, with an empty PartPrefix, both sda2 and sdb2 mean number 2.
    auto named = [&](const TPart &p) {
        return wanted.contains(p.Name()) || wanted.contains(target.DevName + target.PartPrefix + p.Number);
    };
    for (const QString &n : wanted) {
        bool known = n == QLatin1String("table");
        for (const auto &p : BackupDrive->Parts) known = known || named(*p);
        if (!known) {
            *io.err << "wrenbolt-cli: " << n << " is not a partition of the set\n";
            return false;
        }
    }
    // The table stays as it is only while the drive's table is the saved one;
    // an extended partition follows the table.
    marks[0] = wanted.contains(QStringLiteral("table"));
    if (!marks[0] && !acceptVerdict(tableUnchangedVerdict(RestoreFile, BackupDrive->DevName, target))) return false;
    for (int i = 0; i < BackupDrive->Parts.Count(); ++i) {
        const TPart &p = *BackupDrive->Parts[i];
        // Such a partition cannot be chosen on its own, so a request for it is passed over and it
        // gets the table's mark.
        if (followsTable(p)) {
            marks[i + 1] = marks[0];
            continue;
        }
        const bool want = named(p);
        // Only a change from the default needs the rule below.
        if (want == marks[i + 1]) continue;
        bool mark = false;
        // The rule writes into mark the state it allows. A refusal counts only if that state
        // differs from the wanted one: for want true and a mark left false the reason is shown and
        // the restore refused.
        const TVerdict rule = restoreMarkVerdict(p, marks[0], mark);
        if (!rule.ok() && mark != want) {
            acceptVerdict(rule);
            return false;
        }
        marks[i + 1] = want;
    }
    return true;
}

bool TCli::chooseFit(const QStringList &dump, const TDrive &set, const QList<bool> &marks, const TDrive &target,
                     bool fitLastLba, const TDrive *cloneSource, TRunInput &in)
{
    const bool fit = o_.has("fit");
    const bool grow = o_.has("grow");
    // Neither option given: the plan is not worked out, and dump may be empty.
    if (!fit && !grow) return true;
    const TFitVerdict v = fitVerdict(dump, set, marks, target, fitLastLba, grow);
    if (v.need == fnNoRoom) {
        refuse(v.refusal.isEmpty() ? QStringLiteral("the data does not fit onto ") + target.DevName : v.refusal);
        return false;
    }
    // Without --fit a target too small is refused as ever; as saved
    // without --grow, the layout goes on as it is.
    if ((v.need == fnFitted && !fit) || (v.need == fnAsSaved && !grow)) return true;
    in.fitTable = true;
    // An as-saved layout gets this far only with --grow, so this is true for growing and false for
    // a layout that is shrunk.
    in.growToFill = v.need == fnAsSaved;
    // Only a drive clone that shrinks needs the scratch folder; callers with a set pass null for
    // cloneSource.
    if (cloneSource && v.need == fnFitted) {
        QString folder = o_.value("scratch");
        // folder goes in as the user's choice, or empty, and is read back afterwards as the folder
        // to use.
        if (!accept(scratchFolderVerdict(*DriveList, *cloneSource, target, v.plan, folder))) return false;
        in.scratchFolder = folder;
    }
    *io_.err << rfitlayoutstr << "\n";
    for (const QString &line : planLines(v.plan, target.DevName + target.PartPrefix)) *io_.err << "  " << line << "\n";
    if (!in.scratchFolder.isEmpty())
        *io_.err << QString(rfitscratchnotestr).replace(QLatin1String("[folder]"), in.scratchFolder) << "\n";
    io_.err->flush();
    return true;
}

// The user names no target: restoreTargetVerdict finds the drive and hands it back in target,
// which may be used only once that verdict is accepted.
int TCli::restore()
{
    TDrive *holder = nullptr;
    if (const int s = readSet(false, holder); s != ceComplete) return s;
    TDrive *target = nullptr;
    if (!accept(restoreTargetVerdict(*DriveList, *BackupDrive, holder, target))) return ceRefused;
    if (!accept(renamedDriveVerdict(*BackupDrive, *target))) return ceRefused;
    // Takes the target role from whichever drive had it before giving it to this one, so that
    // there are not two targets.
    DriveList->DropAction(acTarget);
    target->Action = acTarget;
    QList<bool> marks;
    if (!restoreMarks(wantedParts(), *target, marks, io_)) return ceRefused;
    TRunInput in = runInputFor(acRestore, RestoreFile, marks);
    // Comes after runInputFor because it adds the fit to in, and before confirm so that the text
    // shown covers it.
    if (!chooseFit(setDump(RestoreFile), *BackupDrive, marks, *target, false, nullptr, in)) return ceRefused;
    if (gpartedRunning() || !confirm(in)) return ceRefused;
    TTerminalView view(io_);
    // A Ctrl-C is then answered with a note and not passed on to the run.
    view.cancellable = false;
    TRun run(view, in);
    return finish(run.runRestore());
}

int TCli::clone()
{
    int status = ceRefused;
    if (!required({"target"}, status)) return status;
    // Either option is enough to make this a clone from a set; --source is not looked at then.
    const bool fromSet = o_.has("set") || o_.has("from");
    TDrive *source = nullptr;
    TRunInput in;
    if (fromSet) {
        // source becomes the drive holding the set, so the target check below compares the target
        // with that drive.
        if (const int s = readSet(true, source); s != ceComplete) return s;
    } else {
        if (!required({"source"}, status)) return status;
        source = drive(o_.value("source"));
        if (!source) return refuse("no drive " + o_.value("source"));
        if (!accept(sourceDriveVerdict(*source))) return ceRefused;
        DriveList->ClearAction(acNone);
        source->Action = acSource;
    }
    TDrive *target = drive(o_.value("target"));
    if (!target) return refuse("no drive " + o_.value("target"));
    if (!accept(cloneTargetVerdict(*target, *source))) return ceRefused;
    // What will be written, whichever form was used: the saved drive of the set or the live source
    // drive.
    const TDrive &layout = fromSet ? *BackupDrive : *source;
    // The table and every partition: the set's images, or the source's.
    QList<bool> marks{true};
    for (const auto &p : layout.Parts) marks << (fromSet ? p->Selected : true);
    // The layout's dump only when a fit or a grow is asked for.
    const bool fitAsked = o_.has("fit") || o_.has("grow");
    const QStringList dump = !fitAsked ? QStringList() : fromSet ? setDump(RestoreFile) : driveDump(*source);
    // A fitted layout stands in for the size check's refusal.
    const bool fitted = o_.has("fit") && !cloneSizeVerdict(layout, *target, fromSet).ok()
                        && fitVerdict(dump, layout, marks, *target, true, false).need == fnFitted;
    // If the target is too small but --fit can shrink the layout to it, this check is skipped.
    // Without --fit the same target is refused here with the size verdict's own words.
    if (!fitted && !accept(cloneSizeVerdict(layout, *target, fromSet))) return ceRefused;
    DriveList->DropAction(acTarget);
    target->Action = acTarget;
    in = fromSet ? runInputFor(acCloneF, RestoreFile, marks) : runInputFor(acClone, QString());
    if (!chooseFit(dump, layout, marks, *target, true, fromSet ? nullptr : source, in)) return ceRefused;
    if (gpartedRunning() || !confirm(in)) return ceRefused;
    TTerminalView view(io_);
    view.cancellable = false;
    TRun run(view, in);
    // A set is written by the restore run for both commands; only a copy from drive to drive uses
    // runClone.
    return finish(fromSet ? run.runRestore() : run.runClone());
}

} // namespace

// The order of the checks decides what is reported: help wins over a mistake in the options, and
// these over missing root rights. Nothing is scanned until all of them have passed.
int runCli(const QStringList &args, TCliIo &io, bool isRoot)
{
    const TOptions o = parseOptions(args);
    if (o.command.isEmpty() || o.has("help") || o.command == QLatin1String("help")) {
        *(o.command.isEmpty() && !o.has("help") ? io.err : io.out) << cliUsage();
        // Help that was asked for is a success on standard output; a call without a command gets
        // the same text on standard error and status 2.
        return o.command.isEmpty() && !o.has("help") ? ceRefused : ceComplete;
    }
    if (!o.error.isEmpty()) {
        *io.err << "wrenbolt-cli: " << o.error << "\n";
        return ceRefused;
    }
    static const QStringList commands{"list", "backup", "verify", "restore", "clone"};
    if (!commands.contains(o.command)) {
        *io.err << "wrenbolt-cli: unknown command " << o.command << "\n" << cliUsage();
        return ceRefused;
    }
    if (!isRoot) {
        *io.err << "wrenbolt-cli: must run as root: sudo wrenbolt-cli " << args.join(u' ') << "\n";
        return ceNotRoot;
    }
    // Set before the dialogs and the scan, so that every question from here on already follows
    // --yes.
    io.yes = o.has("yes");
    // Made before the scan so that its messages reach the terminal; the destructor puts the former
    // seam back when runCli returns.
    TTerminalDialogs dialogs(io);
    scanSystem();
    TCli cli(o, io);
    int status = ceRefused;
    // The last branch takes whatever is left, which is clone only because the name was checked
    // against commands. A new command needs an entry there and a branch here, or it would run as a
    // clone.
    if (o.command == QLatin1String("list")) status = cli.list();
    else if (o.command == QLatin1String("backup")) status = cli.backup();
    else if (o.command == QLatin1String("verify")) status = cli.verify();
    else if (o.command == QLatin1String("restore")) status = cli.restore();
    else status = cli.clone();
    // Whatever the command mounted for its choices is unmounted again.
    if (status == ceRefused && DriveList) DriveList->UnmountOurs();
    io.out->flush();
    io.err->flush();
    return status;
}
