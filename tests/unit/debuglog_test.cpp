// The debug log: where the file goes, the head written when debugging is
// switched on (tool outputs of the last scan, the system analysis), one line
// per logged step after it, and a fresh file each time it is switched on.
#include "debuglog.h"
#include "systemreport.h"

#include "Info.h"
#include "drives.h"
#include "dialogs.h"
#include "il8nstrings.h"
#include "recording_dialogs.h"
#include "scripted_runner.h"
#include "utilities.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <QMap>
#include <gtest/gtest.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

using namespace il8nstrings;

namespace {

// Returns the file as a list of lines. A file that cannot be opened gives the single entry
// "<missing>", so a comparison fails with a readable difference instead of stopping the run.
QStringList fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {"<missing>"};
    QString text = QString::fromUtf8(f.readAll());
    // EXPECT is used because ASSERT cannot appear in a function that returns a value. The final
    // newline is then cut off, since "a\nb\n" would otherwise split into three entries, the last
    // one empty.
    EXPECT_TRUE(text.endsWith('\n'));
    text.chop(1);
    return text.split('\n');
}

class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // No starting user unless a case names one: the program's own,
        // root, whose home a case gives as userHomes[0].
        for (const char *name : {"PKEXEC_UID", "SUDO_UID"}) {
            savedEnv << qgetenv(name);
            qunsetenv(name);
        }
        oldLookup = setUserHomeLookup([this](uint uid) { return userHomes.value(uid); });
        setNumberLocale(QLocale::c());
        {
            // The tool outputs of a scan of the rig's drives.
            ScriptedRunner runner;
            runner.on("pkexec parted -lm", fixture("system/parted-lm.txt"));
            runner.on("pkexec parted -l 2>&1", fixture("system/parted-l.txt"));
            runner.on("ls /sys/block", fixture("system/sys-block.txt"));
            runner.onCall("pkexec sfdisk --dump /dev/", [](const QString &command) {
                const QString name = command.section('/', -1);
                ScriptedAnswer a;
                if (QFile::exists(QStringLiteral(WRENBOLT_FIXTURES "/system/sfdisk-dump-") + name + ".txt"))
                    a.out = fixture("system/sfdisk-dump-" + name + ".txt");
                return a;
            });
            SysInfo = new TSysInfo;
            SysInfo->ReadDumps();
        }
        ASSERT_GE(SysInfo->Dumps.size(), 2);
        DriveList = new TSystem;
        for (const QString name : {"loop2", "loop3"}) {
            TDrive *d = DriveList->Add();
            d->DevName = name;
            d->TableType = "gpt";
            d->Model = "Loopback device";
            d->SizeBlocks = 1228800;
            for (const QString number : {"1", "2"}) {
                TPart *p = d->Parts.Add();
                p->DevPrefix = name + "p";
                p->Number = number;
                p->FsType = "ext4";
                p->SizeBlocks = 102400;
                p->UsedBlocks = 2048;
            }
        }
        DebugOn = false;
        LogFile.clear();
    }
    void TearDown() override
    {
        DebugOn = false;
        LogFile.clear();
        delete DriveList;
        DriveList = nullptr;
        delete SysInfo;
        SysInfo = nullptr;
        setUserHomeLookup(oldLookup);
        const char *names[] = {"PKEXEC_UID", "SUDO_UID"};
        for (int i = 0; i < 2; ++i) {
            if (savedEnv.value(i).isEmpty()) qunsetenv(names[i]);
            else qputenv(names[i], savedEnv.value(i));
        }
    }
    QString makeHome(const QString &name, bool desktop)
    {
        const QString home = root.filePath(name);
        EXPECT_TRUE(QDir().mkpath(desktop ? home + "/Desktop" : home));
        return home;
    }
    // The home of the user the tests run as (root, started directly).
    QString makeOwnHome(const QString &name, bool desktop)
    {
        const QString home = makeHome(name, desktop);
        userHomes[uint(getuid())] = home;
        return home;
    }

    QTemporaryDir root;
    QList<QByteArray> savedEnv;
    THomeLookup oldLookup;
    QMap<uint, QString> userHomes; // the password database of a case
    RecordingDialogs dialogs;
    QString label; // the caption the settings panel would show
    const TShowPath showPath = [this](const QString &caption) { label = caption; };
    const QString day = QDate::currentDate().toString("yyyyMMdd");
    const QString rule = QString(80, '-');
};

} // namespace

TEST(DebugLogName, IsTheDaysName)
{
    EXPECT_EQ(debugLogName(QDate(2025, 3, 7)), QStringLiteral("20250307-wrenbolt.log"));
}

TEST_F(DebugLogTest, HeadLayoutAndOneLinePerStep)
{
    const QString home = makeOwnHome("alice", true);
    EnableDebug(true, showPath, debugHeadRows());
    ASSERT_TRUE(DebugOn);
    EXPECT_EQ(LogFile, home + "/Desktop/" + day + "-wrenbolt.log");
    EXPECT_EQ(label, rdebuginfo + LogFile);
    EXPECT_TRUE(dialogs.messages.isEmpty());

    QStringList expected{day + " Wrenbolt log",
                         "Version: " + QString::number(WRENBOLT_VERSION_NUMBER) + " " + rverdatestr,
                         "email this file to " WRENBOLT_SUPPORT_EMAIL, rule};
    for (const QString &l : SysInfo->PartedMachine)
        if (!l.isEmpty()) expected << l;
    expected << rule << SysInfo->PartedHuman << rule;
    for (const QStringList &dump : SysInfo->Dumps) {
        for (const QString &l : dump)
            if (!l.isEmpty()) expected << l;
        expected << rule;
    }
    expected << "Wrenbolt system analysis";
    for (const auto &d : *DriveList) {
        d->WriteReport(expected);
        for (const auto &p : d->Parts) p->WriteReport(expected);
    }
    expected << rule << "START LOG";
    // The tool outputs are those of the scan: nothing is run again.
    EXPECT_TRUE(SysInfo->PartedHuman.contains(QString()));
    // The laptop drive of the capture (loop numbers are the capture's own).
    const QString laptop = fixtureText("laptop/drive.txt").trimmed();
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                            [&](const QString &l) { return l.startsWith("/dev/" + laptop + "p1 : start="); }));
    EXPECT_EQ(fileLines(LogFile), expected);

    logLine(true, "TBack.Box1CK", "sda • Disk");
    logLine(false, "TSystem.FindModel", "Model", "Serial");
    const QStringList lines = fileLines(LogFile);
    ASSERT_EQ(lines.size(), expected.size() + 2);
    const QRegularExpression stamp("^\\[\\d\\d:\\d\\d:\\d\\d\\] ");
    EXPECT_TRUE(stamp.match(lines[expected.size()]).hasMatch());
    EXPECT_TRUE(lines[expected.size()].endsWith("procedure TBack.Box1CK : sda • Disk"));
    EXPECT_TRUE(lines.last().endsWith("function TSystem.FindModel : Model, Serial"));
}

TEST_F(DebugLogTest, SwitchingOnAgainStartsTheDaysFileAnew)
{
    const QString home = makeOwnHome("bob", true);
    EnableDebug(true, showPath, debugHeadRows());
    const QString first = LogFile;
    const int headSize = fileLines(first).size();
    logLine(true, "TBack.Box2CK", "one");

    EnableDebug(false, showPath);
    EXPECT_FALSE(DebugOn);
    EXPECT_TRUE(label.isEmpty());
    EXPECT_EQ(LogFile, first);
    logLine(true, "TBack.Box3CK", "not written");
    EXPECT_EQ(fileLines(first).size(), headSize + 1);

    EnableDebug(true, showPath, debugHeadRows());
    EXPECT_TRUE(DebugOn);
    EXPECT_EQ(LogFile, first);
    const QStringList again = fileLines(first);
    EXPECT_EQ(again.size(), headSize);
    EXPECT_EQ(again.first(), day + " Wrenbolt log");
    EXPECT_EQ(again.last(), "START LOG");
    EXPECT_EQ(QDir(home + "/Desktop").entryList(QDir::Files), QStringList{day + "-wrenbolt.log"});
}

TEST_F(DebugLogTest, HomeWithoutDesktopGetsTheFileItself)
{
    const QString home = makeOwnHome("carol", false);
    EnableDebug(true, showPath, debugHeadRows());
    EXPECT_TRUE(DebugOn);
    EXPECT_EQ(LogFile, home + "/" + day + "-wrenbolt.log");
    EXPECT_TRUE(QFile::exists(LogFile));
}

TEST_F(DebugLogTest, NoHomeFolderKeepsDebuggingOff)
{
    LogFile = "/earlier/file.log";
    EnableDebug(true, showPath, debugHeadRows());
    EXPECT_FALSE(DebugOn);
    EXPECT_EQ(LogFile, "/earlier/file.log");
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].caption, rdebugtitlestr);
    EXPECT_EQ(dialogs.messages[0].lines,
              QStringList({rdebugerrstr, "uid " + QString::number(getuid()), rdebugerrstr2}));
    EXPECT_EQ(dialogs.messages[0].type, mtInformation);
}

TEST_F(DebugLogTest, AnUnwritableFileIsSaidAndLeavesDebuggingOff)
{
    const QString home = makeOwnHome("dave", true);
    // A folder where the file should be: it cannot be opened for writing.
    ASSERT_TRUE(QDir().mkpath(home + "/Desktop/" + day + "-wrenbolt.log"));
    EnableDebug(true, showPath, debugHeadRows());
    EXPECT_FALSE(DebugOn);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].type, mtError);
    EXPECT_TRUE(dialogs.messages[0].lines.contains(LogFile));
}

// Started through pkexec or sudo, the log goes to the desktop of the user
// who asked; root who started it directly gets it in root's own home. The
// first folder of the homes is never a guess: a starting user without a
// home folder gets no log.
TEST_F(DebugLogTest, TheStartingUsersDesktopGetsTheLog)
{
    makeHome("alice", true); // somebody else's
    const QString bob = makeHome("bob", true);
    const QString carol = makeHome("carol", false);
    const QString rootHome = makeHome("root", false);
    userHomes = {{uint(getuid()), rootHome}, {1001, bob}, {1002, carol}, {1003, root.filePath("gone")}};
    struct Case { const char *pkexec, *sudo; QString folder; };
    const Case cases[] = {
        {"1001", nullptr, bob + "/Desktop"},
        {nullptr, "1002", carol},
        {"1001", "1002", bob + "/Desktop"},
        {"1003", nullptr, QString()},
        {"x", nullptr, rootHome},
        {nullptr, nullptr, rootHome},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pkexec ? c.pkexec : "-") + " " + (c.sudo ? c.sudo : "-"));
        if (c.pkexec) qputenv("PKEXEC_UID", c.pkexec);
        else qunsetenv("PKEXEC_UID");
        if (c.sudo) qputenv("SUDO_UID", c.sudo);
        else qunsetenv("SUDO_UID");
        dialogs.messages.clear();
        ScriptedRunner runner; // no command is run to find a home
        EnableDebug(true, showPath, debugHeadRows());
        EXPECT_TRUE(runner.commands().isEmpty());
        EXPECT_EQ(DebugOn, !c.folder.isEmpty());
        if (c.folder.isEmpty()) {
            ASSERT_EQ(dialogs.messages.size(), 1);
            EXPECT_EQ(dialogs.messages[0].lines, QStringList({rdebugerrstr, "uid 1003", rdebugerrstr2}));
        } else {
            EXPECT_EQ(LogFile, c.folder + "/" + day + "-wrenbolt.log");
            EXPECT_TRUE(QFile::exists(LogFile));
            EXPECT_TRUE(dialogs.messages.isEmpty());
        }
        EnableDebug(false, showPath);
    }
    EXPECT_TRUE(QDir(root.filePath("alice/Desktop")).entryList(QDir::Files).isEmpty());
}

// A link, a FIFO or a second name of another file at the log's place: the
// log stays off, said once, and what the link leads to is not touched (not
// truncated, not given to the user). A Desktop that is a link is passed
// over for the home folder itself. Later lines never follow a link put
// there after the file was made.
TEST_F(DebugLogTest, TheLogIsNeverWrittenThroughALink)
{
    const QString bob = makeHome("bob", true);
    userHomes = {{1001, bob}};
    qputenv("PKEXEC_UID", "1001");
    const QString logPath = bob + "/Desktop/" + day + "-wrenbolt.log";
    const QString decoy = root.filePath("decoy");
    const QByteArray kept("root's own file\n");
    auto plantDecoy = [&] {
        QFile f(decoy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(kept);
        f.close();
        ASSERT_TRUE(QFile::setPermissions(decoy, QFile::ReadOwner | QFile::WriteOwner));
    };
    auto decoyUnchanged = [&] {
        QFile f(decoy);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), kept);
        EXPECT_EQ(QFileInfo(decoy).ownerId(), uint(getuid()));
    };
    struct Attack { const char *name; std::function<void()> plant; };
    const Attack attacks[] = {
        {"symbolic link", [&] { ASSERT_TRUE(QFile::link(decoy, logPath)); }},
        {"dangling link", [&] { ASSERT_TRUE(QFile::link(root.filePath("none"), logPath)); }},
        {"hard link", [&] { ASSERT_EQ(::link(QFile::encodeName(decoy), QFile::encodeName(logPath)), 0); }},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(logPath), 0644), 0); }},
    };
    for (const Attack &a : attacks) {
        SCOPED_TRACE(a.name);
        plantDecoy();
        a.plant();
        dialogs.messages.clear();
        EnableDebug(true, showPath, debugHeadRows());
        EXPECT_FALSE(DebugOn);
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].lines, QStringList({rdebuglinkstr, logPath, rdebugerrstr2}));
        EXPECT_EQ(dialogs.messages[0].type, mtError);
        logLine(true, "not written");
        decoyUnchanged();
        EXPECT_FALSE(QFile::exists(root.filePath("none")));
        ASSERT_TRUE(QFile::remove(logPath));
    }

    // A Desktop that leads elsewhere is passed over.
    const QString elsewhere = root.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QDir(bob + "/Desktop").removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere, bob + "/Desktop"));
    dialogs.messages.clear();
    EnableDebug(true, showPath, debugHeadRows());
    EXPECT_TRUE(DebugOn);
    EXPECT_EQ(LogFile, bob + "/" + day + "-wrenbolt.log");
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    // The log is the starting user's (root can give it away).
    if (getuid() == 0) EXPECT_EQ(QFileInfo(LogFile).ownerId(), 1001u);

    // A link put in the log's place after it was made: no line goes through.
    ASSERT_TRUE(QFile::remove(LogFile));
    plantDecoy();
    ASSERT_TRUE(QFile::link(decoy, LogFile));
    logLine(true, "TBack.Box1CK", "through the link");
    decoyUnchanged();
    EXPECT_TRUE(dialogs.messages.isEmpty());
}
