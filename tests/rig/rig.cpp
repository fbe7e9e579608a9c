/*
 * Runs the external rig tool through the shell to create virtual drives, and points the process
 * environment at them for the life of a Rig object. The constructor brings the drives up and only
 * then replaces PATH and two WRENBOLT_RIG variables; the destructor puts these back before it
 * takes the instance down. The remaining methods build names and paths from that state or pass one
 * more command to the tool.
 */
#include "rig.h"

#include "process.h"

#include <QAtomicInt>
#include <QFile>
#include <cstdlib>
#include <unistd.h>

#ifndef WRENBOLT_RIG_DIR
// This fallback is relative, so the tool is found only when the tests run from the folder that
// holds tests/rig.
#define WRENBOLT_RIG_DIR "tests/rig"
#endif

namespace {

QAtomicInt counter;

// Single-quoted for the shell.
QString quoted(const QString &s)
{
    QString q = s;
    // A quote cannot be escaped inside single quotes, so each one closes the string, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s'.
    q.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

RigResult runReal(const QString &command)
{
    RigResult r;
    auto p = systemRunner().start(command);
    // A command that did not start keeps status -1, so callers that compare with 0 see a failure.
    if (!p) return r;
    for (QByteArray b; !(b = p->readOutput(65536)).isEmpty();) r.out += b;
    for (QByteArray b; !(b = p->readError(65536)).isEmpty();) r.err += b;
    r.status = p->waitExit();
    return r;
}

const char *rootDir()
{
    const char *r = getenv("WRENBOLT_RIG_ROOT");
    return r && *r ? r : "/tmp/wrenbolt-rig";
}

} // namespace

QString Rig::rigTool() { return QStringLiteral(WRENBOLT_RIG_DIR "/rig"); }
QString Rig::wrapperDir() { return QStringLiteral(WRENBOLT_RIG_DIR "/bin"); }

Rig::Rig(const QStringList &layouts)
{
    cleanupStale();
    // Process id and counter keep names apart between processes and within one: process 4242 makes
    // gt-4242-0, then gt-4242-1. Such a name needs no shell quoting.
    name_ = QStringLiteral("gt-%1-%2").arg(getpid()).arg(counter.fetchAndAddRelaxed(1));
    QString cmd = quoted(rigTool()) + QStringLiteral(" up --name ") + name_
                  + QStringLiteral(" --owner ") + QString::number(getpid());
    for (const QString &l : layouts) cmd += QLatin1Char(' ') + quoted(l);
    const RigResult r = runReal(cmd);
    drives_ = r.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // drive(index) relies on one output line per layout, so a differing count is an error even
    // with status 0.
    if (r.status != 0 || drives_.size() != layouts.size()) {
        error_ = QStringLiteral("rig up failed (%1): %2").arg(r.status).arg(QString::fromLocal8Bit(r.err));
        return;
    }
    // The wrappers come first on PATH and list only this instance's drives.
    hadDevices_ = qEnvironmentVariableIsSet("WRENBOLT_RIG_DEVICES");
    hadState_ = qEnvironmentVariableIsSet("WRENBOLT_RIG_STATE");
    // The values found here may belong to another live Rig, so overlapping instances must end in
    // reverse order of creation.
    oldPath_ = qgetenv("PATH");
    oldDevices_ = qgetenv("WRENBOLT_RIG_DEVICES");
    oldState_ = qgetenv("WRENBOLT_RIG_STATE");
    qputenv("PATH", wrapperDir().toLocal8Bit() + ':' + oldPath_);
    qputenv("WRENBOLT_RIG_DEVICES", drives_.join(QLatin1Char(' ')).toLocal8Bit());
    qputenv("WRENBOLT_RIG_STATE", stateDir().toLocal8Bit());
    ok_ = true;
}

Rig::~Rig()
{
    if (ok_) restoreEnv();
    // The name is set before the drives are brought up, so this also clears up after a failed
    // start.
    if (!name_.isEmpty()) runReal(quoted(rigTool()) + QStringLiteral(" down ") + name_);
}

void Rig::restoreEnv()
{
    qputenv("PATH", oldPath_);
    // A variable that was unset is removed again, not left behind as an empty one.
    if (hadDevices_) qputenv("WRENBOLT_RIG_DEVICES", oldDevices_);
    else qunsetenv("WRENBOLT_RIG_DEVICES");
    if (hadState_) qputenv("WRENBOLT_RIG_STATE", oldState_);
    else qunsetenv("WRENBOLT_RIG_STATE");
}

QString Rig::drive(int index) const { return drives_.value(index); }

QString Rig::part(int index, int number) const
{
    const QString d = drive(index);
    // An index out of range gives an empty name, which is returned as it is and not turned into
    // "p2".
    if (d.isEmpty() || number == 0) return d;
    return d + QLatin1Char('p') + QString::number(number);
}

QString Rig::stateDir() const { return QString::fromLocal8Bit(rootDir()) + QLatin1Char('/') + name_; }

QString Rig::sums(const QString &device) const
{
    QString d = device;
    // Both loop3p2 and /dev/loop3p2 lead to sums/loop3p2.sha256 in the state folder.
    if (d.startsWith(QLatin1String("/dev/"))) d = d.mid(5);
    return stateDir() + QStringLiteral("/sums/") + d + QStringLiteral(".sha256");
}

bool Rig::verify(const QString &device, const QString &sumsFile, QString *why) const
{
    QString dev = device.startsWith(QLatin1String("/dev/")) ? device : QStringLiteral("/dev/") + device;
    const RigResult r = runReal(quoted(rigTool()) + QStringLiteral(" verify ") + quoted(dev) + QLatin1Char(' ')
                                + quoted(sumsFile));
    if (why) *why = QString::fromLocal8Bit(r.out + r.err);
    return r.status == 0;
}

bool Rig::owns(const QString &device)
{
    return runReal(quoted(rigTool()) + QStringLiteral(" owned ") + quoted(device)).status == 0;
}

RigResult Rig::sh(const QString &command) { return runReal(command); }

RigResult Rig::mountReadOnly(const QString &device, const QString &dir)
{
    return runReal(quoted(rigTool()) + QStringLiteral(" mount ") + quoted(device) + u' ' + quoted(dir)
                   + QStringLiteral(" ro"));
}

QString Rig::leftovers(const QString &name)
{
    // An empty name adds no argument at all; quoting it would pass an empty one.
    const RigResult r = runReal(quoted(rigTool()) + QStringLiteral(" check ") + (name.isEmpty() ? QString() : quoted(name)));
    return r.text().trimmed();
}

void Rig::cleanupStale() { runReal(quoted(rigTool()) + QStringLiteral(" stale")); }
