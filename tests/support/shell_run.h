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
