// A small inventory for the selection panel tests, built from objects (no
// tools run): a boot drive with an EFI, a system and a swap partition, a
// data drive, a drive without partition table, a blank drive, an msdos
// drive with an extended partition and a destination drive.
#pragma once

#include "drives.h"
#include "partitions.h"

#include "GTKlabel.h"
#include "backup.h"
#include "backupset.h"
#include "clone.h"
#include "dialogs.h"
#include "mainform.h"
#include "panels.h"
#include "recording_dialogs.h"
#include "restore.h"
#include "scripted_runner.h"
#include "settings.h"
#include "utilities.h"
#include "verify.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QString>
#include <QTabWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Readable values in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os) { *os << '[' << l.join("|").toStdString() << ']'; }

namespace panelfixture {

inline TPart *addPart(TDrive &d, const QString &number, const QString &fs, int64_t sizeKiB,
                      int64_t usedKiB)
{
    TPart *p = d.Parts.Add();
    p->DevPrefix = d.DevName + d.PartPrefix;
    p->Number = number;
    p->FsType = fs;
    p->SizeBlocks = sizeKiB;
    p->UsedBlocks = usedKiB;
    p->SectorSize = d.SectorSize;
    d.PartCount = d.Parts.Count();
    return p;
}

inline TDrive *addDrive(TSystem &s, const QString &name, const QString &table, const QString &model,
                        int64_t sizeKiB)
{
    TDrive *d = s.Add();
    d->DevName = name;
    d->PartPrefix = TDrive::PrefixFor(name);
    d->TableType = table;
    d->Model = model;
    d->Serial = "SN-" + name;
    d->SizeBlocks = sizeKiB;
    return d;
}

constexpr int64_t GiB = 1024 * 1024;

// Replaces the program-wide DriveList with the fixture inventory.
inline void buildInventory()
{
    delete DriveList;
    DriveList = new TSystem;
    TSystem &s = *DriveList;

    TDrive *sda = addDrive(s, "sda", "gpt", "Boot SSD", 240 * GiB);
    sda->BootDrive = true;
    TPart *efi = addPart(*sda, "1", "fat32", GiB / 2, 10 * 1024);
    efi->Flags = "boot, esp";
    efi->EfiPart = true;
    TPart *root = addPart(*sda, "2", "ext4", 200 * GiB, 50 * GiB);
    root->RootFs = true;
    root->OsName = "Debian GNU/Linux 12";
    addPart(*sda, "3", "swap", 8 * GiB, 0);

    TDrive *sdb = addDrive(s, "sdb", "gpt", "Data HDD", 1000 * GiB);
    TPart *efiB = addPart(*sdb, "1", "fat32", GiB / 2, 20 * 1024);
    efiB->Flags = "boot, esp";
    efiB->EfiPart = true;
    TPart *win = addPart(*sdb, "2", "ntfs", 300 * GiB, 40 * GiB);
    win->OsName = "Windows 10";
    addPart(*sdb, "3", "ext4", 200 * GiB, 30 * GiB);
    addPart(*sdb, "4", "swap", 4 * GiB, 0);

    TDrive *sdc = addDrive(s, "sdc", "loop", "USB Stick", 16 * GiB);
    addPart(*sdc, "0", "exfat", 16 * GiB, 2 * GiB);

    addDrive(s, "sdd", "unknown", "Blank Disk", 500 * GiB);

    TDrive *nv = addDrive(s, "nvme0n1", "msdos", "Fast NVMe", 500 * GiB);
    addPart(*nv, "1", "ext4", 100 * GiB, 10 * GiB);
    TPart *ext = addPart(*nv, "2", "", 200 * GiB, 0);
    ext->PartType = "extended";
    TPart *logical = addPart(*nv, "5", "ext4", 199 * GiB, 5 * GiB);
    logical->PartType = "logical";

    // Destination: a large ext4 partition, a small one and a swap area.
    TDrive *sde = addDrive(s, "sde", "gpt", "Backup Disk", 2000 * GiB);
    addPart(*sde, "1", "ext4", 1500 * GiB, 100 * GiB);
    addPart(*sde, "2", "ext4", 60 * GiB, 5 * GiB);
    addPart(*sde, "3", "swap", 8 * GiB, 0);
    addPart(*sde, "4", "ext4", 30 * GiB, 1 * GiB);

    // A destination holding only swap and EFI.
    TDrive *sdf = addDrive(s, "sdf", "gpt", "Odd Disk", 64 * GiB);
    TPart *efiF = addPart(*sdf, "1", "fat32", GiB / 2, 0);
    efiF->Flags = "boot, esp";
    efiF->EfiPart = true;
    addPart(*sdf, "2", "swap", 8 * GiB, 0);
}

inline void freeInventory()
{
    delete DriveList;
    DriveList = nullptr;
}

inline TDrive *drive(const QString &name)
{
    const int i = DriveList->IndexOfDrive(name);
    return i >= 0 && DriveList->Items(i)->DevName == name ? DriveList->Items(i) : nullptr;
}

inline void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// A left click on a point of a box's viewport, as the pointer gives it.
inline void clickAt(QWidget *viewport, const QPoint &pos)
{
    const QPointF local(pos);
    const QPointF global(viewport->mapToGlobal(pos));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
}

// A click on a row's text (away from its check mark).
inline void clickRow(TWrenBox *box, int row)
{
    const QRect r = box->visualItemRect(box->item(row));
    clickAt(box->viewport(), QPoint(r.left() + std::min(r.width() - 2, 120), r.center().y()));
}

// A click on a row's check mark.
inline void clickMark(TWrenCheckBox *box, int row)
{
    clickAt(box->viewport(), box->markRect(row).center());
}

inline void pressKey(QWidget *w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "");
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "");
    QApplication::sendEvent(w, &release);
}

inline void movePointer(QWidget *viewport, const QPoint &pos)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(viewport->mapToGlobal(pos)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
}

// The marks of a box as a text such as "100" (row 0 checked), with the
// flags after a slash when they differ.
inline std::string marks(const TWrenCheckBox *box)
{
    std::string m, f;
    for (int i = 0; i < box->count(); ++i) {
        m += box->isChecked(i) ? '1' : '0';
        f += box->CheckFlags.value(i) ? '1' : '0';
    }
    return m == f ? m : m + "/" + f;
}

inline QStringList rows(const TWrenBox *box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i) list << box->rowText(i);
    return list;
}

// The device names that begin the rows of a box.
inline QStringList rowNames(const TWrenBox *box)
{
    QStringList list;
    for (const QString &r : rows(box)) list << r.section(u' ', 0, 0);
    return list;
}

// The main window with all panels on their pages, the inventory above
// and box 1 of every panel filled, as after a start-up scan.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runner.on("uname -r", "6.1.0-18\n");
        setNumberLocale(QLocale::c());
        TBasePanel::resetOneDriveMessage();
        buildInventory();
        form = new TMainFm;
        form->setScanOnActivate(false);
        form->show();
        QCoreApplication::processEvents();
        populateAllPanels();
    }
    void TearDown() override
    {
        delete form.data();
        flushDeletes();
        freeInventory();
        BackSet = seComp;
        DebugOn = false;
    }

    // A click on the row of a box that names name, which must be there.
    void choose(TWrenBox *box, const QString &name)
    {
        const int r = rowNames(box).indexOf(name);
        ASSERT_GE(r, 0) << qPrintable(name);
        clickRow(box, r);
    }
    // No message when caption is empty, otherwise that one alone (call it
    // under ASSERT_NO_FATAL_FAILURE).
    void expectOnlyMessage(const QString &caption, const QStringList &lines, TMsgDlgType type)
    {
        if (caption.isEmpty()) {
            EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text().toStdString();
        } else {
            ASSERT_EQ(dialogs.messages.size(), 1);
            EXPECT_EQ(dialogs.messages[0].caption, caption);
            EXPECT_EQ(dialogs.messages[0].lines, lines);
            EXPECT_EQ(dialogs.messages[0].type, type);
        }
    }
    // The drive the panels marked as the target, "" when none.
    QString target() const
    {
        const int t = DriveList->IndexOfAction(acTarget);
        return t >= 0 ? DriveList->Items(t)->DevName : QString();
    }

    ScriptedRunner runner;
    RecordingDialogs dialogs;
    QPointer<TMainFm> form;
};

// A panel of the restore family on its page; the sets lie on sde1, mounted
// at dir, the temporary folder the test writes them in.
template <typename Panel>
class SetPanelTest : public PanelTest {
protected:
    void showPanel(Panel *panel, int page)
    {
        ASSERT_TRUE(dir.isValid());
        p = panel;
        ASSERT_NE(p, nullptr);
        form->Pages->setCurrentIndex(page);
        QCoreApplication::processEvents();
        runner.on("pkexec lsblk -nio mountpoint /dev/sde1", (dir.path() + "\n").toUtf8());
    }

    QTemporaryDir dir;
    Panel *p = nullptr;
};


} // namespace panelfixture
