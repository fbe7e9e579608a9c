// Virtual drives on loop devices for real-drive tests.
//
//   REQUIRE_RIG({"partclone.ext4", "parted"});
//   Rig rig({"laptop", "blank"});            // layouts of tests/rig/layouts
//   ASSERT_TRUE(rig.ok()) << rig.error();
//   rig.drive(0)     -> "loop3"               (laptop)
//   rig.part(0, 2)   -> "loop3p2"
//   ... run the code under test: its commands find the rig's wrappers
//   (pkexec, parted, sfdisk, mount) first on PATH and see only these drives.
//
// The destructor unmounts, swaps off, detaches and deletes everything of the
// instance, also when an assertion ended the test early; instances left by a
// crashed earlier run are removed when the next Rig starts.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct RigResult {
    QByteArray out;
    QByteArray err;
    int status = -1;
    QString text() const { return QString::fromLocal8Bit(out); }
};

class Rig {
public:
    explicit Rig(const QStringList &layouts);
    ~Rig();
    Rig(const Rig &) = delete;
    Rig &operator=(const Rig &) = delete;

    bool ok() const { return ok_; }
    QString error() const { return error_; }

    // Kernel names without "/dev/", in the order of the layouts.
    const QStringList &drives() const { return drives_; }
    QString drive(int index) const;
    // Device name of partition number of drive index ("loop3p2"); for
    // number 0 the drive itself (a filesystem without a partition table).
    QString part(int index, int number) const;
    QString name() const { return name_; }
    QString stateDir() const;

    // Checksum list of the files the rig put on a partition (path of a
    // sha256sum file; the files sit under wrenbolt-rig/ on the filesystem).
    QString sums(const QString &device) const;
    // Mounts device read-only in a scratch folder and compares its files
    // with a checksum list; the why text names what differs.
    bool verify(const QString &device, const QString &sumsFile, QString *why = nullptr) const;

    // True when the device (loop3, /dev/loop3p2) is a drive of a live rig.
    static bool owns(const QString &device);
    // Runs one line of shell with the rig's PATH and drives (through the
    // real process runner, whatever runner a test installed).
    static RigResult sh(const QString &command);
    // Mounts a rig device (loop3p2, /dev/loop3p2) read-only on dir without
    // any journal or log replay, so the mount writes nothing to it.
    static RigResult mountReadOnly(const QString &device, const QString &dir);
    // Leftovers of an instance (or of all instances when name is empty),
    // one line each; empty when nothing is left.
    static QString leftovers(const QString &name = QString());
    // Removes instances whose owning process has died.
    static void cleanupStale();
    static QString rigTool();   // tests/rig/rig
    static QString wrapperDir(); // tests/rig/bin

private:
    void restoreEnv();

    bool ok_ = false;
    QString error_;
    QString name_;
    QStringList drives_;
    QByteArray oldPath_, oldDevices_, oldState_;
    bool hadDevices_ = false, hadState_ = false;
};
