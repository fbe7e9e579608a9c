// One shell line through the program's own command runner, its whole
// output read and its exit status kept (pipe failures included): for tests
// that drive the real tools next to the program.
#pragma once

#include "utilities.h"

#include <QString>

struct ShRun {
    int status;
    QString out, err;
};

inline ShRun sh(const QString &line)
{
    std::unique_ptr<TProcess> p = termCmd("set -o pipefail; " + line);
    QByteArray out, err;
    for (QByteArray part; !(part = p->readOutput(65536)).isEmpty();) out += part;
    for (QByteArray part; !(part = p->readError(65536)).isEmpty();) err += part;
    return {p->waitExit(), QString::fromUtf8(out), QString::fromUtf8(err)};
}

// Takes the environment the rig gives an instance ("rig env NAME": its
// wrappers first on PATH and the drives they may touch) into this process,
// so the program sees only the rig's drives.
inline void takeRigEnv(const QString &rigTool, const QString &instance)
{
    const ShRun env = sh(rigTool + " env " + instance);
    for (const QString &line : env.out.split(u'\n', Qt::SkipEmptyParts)) {
        QString l = line;
        l.remove(QStringLiteral("export "));
        const qsizetype eq = l.indexOf(u'=');
        QString value = l.mid(eq + 1);
        value.remove(u'\'');
        value.replace(QStringLiteral("\"$PATH\""), qEnvironmentVariable("PATH"));
        qputenv(l.left(eq).toUtf8(), value.toUtf8());
    }
}
