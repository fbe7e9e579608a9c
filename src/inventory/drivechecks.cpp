/*
 * Decides whether a drive or partition may serve in a backup, restore or clone, and builds the
 * texts shown when it may not. Each check returns a TVerdict that passes, refuses, or asks with
 * buttons, and leaves the drive and partition records it reads unchanged. The first test that
 * matches settles the result, so the order of the tests also picks the reason given. Sizes are
 * compared in KiB.
 */
#include "drivechecks.h"

#include "il8nstrings.h"
#include "utilities.h"

#include <algorithm>
#include <cmath>

using namespace il8nstrings;

namespace {

TVerdict excluded(const TDrive &drive, const QString &reason)
{
    return TVerdict::refuse(rnothintstr, {drive.DevName + ": " + reason});
}

} // namespace

TVerdict sourceDriveVerdict(const TDrive &drive)
{
    if (drive.BootDrive) return excluded(drive, rnothintbootstr);
    if (drive.NoTable()) return excluded(drive, rnothintloopstr);
    if (drive.UnknownTable()) return excluded(drive, rnothintblankstr);
    return TVerdict::pass();
}

TVerdict backupDriveVerdict(const TDrive &drive, const TDrive &source)
{
    // The name is compared as well as the address, so a second record of the same drive still
    // counts as the source. Unlike for a source, neither BootDrive nor NoTable() is tested.
    if (&drive == &source || drive.DevName == source.DevName) return excluded(drive, rnothintsourcestr);
    if (drive.UnknownTable()) return excluded(drive, rnothintblankstr);
    return TVerdict::pass();
}

TVerdict destinationPartVerdict(const TPart &part)
{
    if (part.Imageable()) return TVerdict::pass();
    return TVerdict::refuse(rerrorstr, {part.Name() + QStringLiteral(": cannot hold a backup set"), part.Description()});
}

TVerdict setPartitionVerdict(const TPart &part)
{
    // Stricter than destinationPartVerdict, which lets an unknown filesystem through.
    if (part.Imageable() && part.FsType != QLatin1String("unknown")) return TVerdict::pass();
    return TVerdict::refuse(rerrorstr, {part.Name() + QStringLiteral(": cannot hold a backup set"), part.Description()});
}

TVerdict spaceVerdict(const TDrive &source, const TPart &destination, TBackSet set)
{
    return spaceVerdictAt(source, destination.Name(), destination.SizeBlocks - destination.UsedBlocks, set);
}

TVerdict spaceVerdictAt(const TDrive &source, const QString &name, int64_t available, TBackSet set)
{
    int64_t required = 0;
    for (const auto &p : source.Parts)
        if (p->Selected) required += p->UsedBlocks;
    const bool compress = set == seComp || set == seBoth;
    // Compression is reckoned to leave 70 percent: 1000 KiB used gives 700, so 800 free asks and
    // exactly 700 refuses. Without compression both figures are equal and the question below
    // cannot come up.
    const int64_t compressed = compress ? std::llround(double(required) * 0.7) : required;

    const QString dot = QStringLiteral("\u2022   ");
    const QString avail = QString(rspaceavailstr).replace(QLatin1String("[destination]"), name);
    if (available > required) return TVerdict::pass();
    if (available > compressed)
        return TVerdict::ask(rbacktabstr,
                             {rcompfitstr, dot + rspacereqdstr + sizeTextMB(required),
                              dot + rcompreqdstr + sizeTextMB(compressed), dot + avail + sizeTextMB(available),
                              rproceedstr},
                             mtWarning, {mbOK, mbCancel});
    return TVerdict::refuse(rbacktabstr,
                            {QString(rnospacestr).replace(QLatin1String("[destination]"), name),
                             dot + rspacereqdstr + sizeTextMB(required), dot + avail + sizeTextMB(available)});
}

TVerdict cloneTargetVerdict(const TDrive &target, const TDrive &source)
{
    // Tested before BootDrive, so a source that is also the boot drive gets the source text. The
    // table is not looked at, so a blank drive passes.
    if (&target == &source || target.DevName == source.DevName) return excluded(target, rnothintsource2str);
    if (target.BootDrive) return excluded(target, rnothintbootstr);
    return TVerdict::pass();
}

int64_t neededSize(const TDrive &drive)
{
    int64_t end = 0;
    // The furthest end counts, whatever the order of Parts; space behind it is ignored, so a
    // target smaller than the source can pass. With 512-byte sectors, start 2048 and 1048576 KiB
    // end at sector 2099200; gpt makes that 2099234, or 1049617 KiB.
    for (const auto &p : drive.Parts) end = std::max(end, p->Start + kibToSectors(p->SizeBlocks, p->SectorSize));
    if (drive.TableType == QLatin1String("gpt")) end += 34;
    return sectorsToKiB(end, drive.SectorSize);
}

TVerdict cloneSizeVerdict(const TDrive &source, const TDrive &target, bool fromSet)
{
    const int64_t needed = neededSize(source);
    if (target.SizeBlocks >= needed) return TVerdict::pass();
    if (fromSet)
        return TVerdict::refuse(rnoclonetitlestr,
                                {QString(rnoclonebackupstr).replace(QLatin1String("[Tdrive]"), target.DevName),
                                 rnoclonebacksizestr + sizeTextMB(needed),
                                 rnoclonetargetstr + sizeTextMB(target.SizeBlocks), rnoclonemsg2str});
    // Takes the line by value because replace edits in place.
    const auto names = [&](QString line) {
        return line.replace(QLatin1String("[Sdrive]"), source.DevName)
            .replace(QLatin1String("[Tdrive]"), target.DevName)
            .replace(QLatin1String("[sblocks]"), sizeTextMB(needed));
    };
    return TVerdict::refuse(rnoclonetitlestr,
                            {names(rnoclonedrivestr), names(rnoclonesourcestr),
                             rnoclonetargetstr + sizeTextMB(target.SizeBlocks), names(rnoclonemsgstr)});
}

TVerdict restoreTargetVerdict(const TSystem &system, const TDrive &setDrive, const TDrive *holder,
                              TDrive *&target)
{
    // Cleared first, so a refusal leaves the caller with null. On a pass it points to a drive that
    // system still owns.
    target = nullptr;
    QList<TDrive *> matches;
    for (const auto &d : system) {
        if (d.get() == holder || d->BootDrive) continue;
        if (d->Model == setDrive.Model && d->Serial == setDrive.Serial) matches << d.get();
    }
    // A single match of model and serial wins even under a new name, which renamedDriveVerdict can
    // then ask about.
    if (matches.size() == 1) target = matches.first();
    // Among several matches, such as twins without serials, only the set's old name decides: for a
    // set of sda, sda and sdb give sda, while sdb and sdc are refused.
    for (TDrive *d : matches)
        if (!target && d->DevName == setDrive.DevName) target = d;
    if (target) return TVerdict::pass();

    QStringList lines{rdrivefailstr, setDrive.Model};
    if (!setDrive.Serial.isEmpty()) lines << rserialstr + " " + setDrive.Serial;
    if (matches.size() > 1) lines << QString(rdestmanystr).replace(QLatin1String("[drive]"), setDrive.DevName);
    lines << rnodestleftstr;
    return TVerdict::refuse(rdrivenotfoundstr, lines);
}

TVerdict renamedDriveVerdict(const TDrive &setDrive, const TDrive &target)
{
    if (setDrive.DevName == target.DevName) return TVerdict::pass();
    QString line1 = rchangemtstr;
    // The model goes in last, so a placeholder text inside it is not replaced.
    line1.replace(QLatin1String("[oldmount]"), setDrive.DevName)
        .replace(QLatin1String("[newmount]"), target.DevName)
        .replace(QLatin1String("[drive]"), setDrive.Model);
    const QString line2 = QString(rchangemtstr2).replace(QLatin1String("[newmount]"), target.DevName);
    return TVerdict::ask(rchangemttitlestr, {line1, line2}, mtConfirmation, {mbYes, mbNo});
}
