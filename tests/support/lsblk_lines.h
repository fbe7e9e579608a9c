// Answers for the scan's all-device lsblk listing (TSysInfo::DevicesCommand)
// in hand-made tests: one KEY="value" line per device, columns in the
// listing's order, values as lsblk writes them (unsafe characters as \xHH).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

struct LsblkDevice {
    QString name, fstype, label, uuid, mountpoint, serial, size;
};

inline QByteArray lsblkLines(const QList<LsblkDevice> &devices)
{
    QString out;
    for (const LsblkDevice &d : devices)
        out += "NAME=\"" + d.name + "\" FSTYPE=\"" + d.fstype + "\" LABEL=\"" + d.label + "\" UUID=\"" + d.uuid
               + "\" MOUNTPOINT=\"" + d.mountpoint + "\" SERIAL=\"" + d.serial + "\" SIZE=\"" + d.size + "\"\n";
    return out.toUtf8();
}
