// A backup set on an SSH server, with the real tools: the test starts its
// own sshd on 127.0.0.1 (its own port, host key and user, all removed at
// the end), the program mounts the folder with sshfs (the host key asked
// once), backs a drive up into it through the run code, verifies the set
// and restores it onto a blank drive, compared file for file, then backs
// up through the Backup tab's widgets; a server that goes away under a
// mounted share ends the backup with the reason. A wrong
// password and a stopped server say so; the password is in no command line
// that ps shows during the mount, in no debug log line and in no file left
// behind.
#include "GTKlabel.h"
#include "confform.h"
#include "backup.h"
#include "il8nstrings.h"
#include "netshare.h"
#include "panels.h"
#include "rig_runs.h"
#include "shareform.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <QProcess>
#include <QRandomGenerator>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace rigruns;
using namespace sharestrings;

namespace {

enum { kSource, kBlank, kDriveCount };

const QStringList kTools{"partclone.ext4", "partclone.chkimg", "pigz", "losetup", "sshfs", "/usr/sbin/sshd",
                         "ssh-keyscan", "ssh-keygen", "useradd", "userdel", "chpasswd"};

// The test's own SSH server: a folder of its own (host key, config, the
// user's home with the sets folder), a user made for it, sshd on a free port
// of 127.0.0.1.
class SshServer {
public:
    QTemporaryDir dir;
    QString user = QStringLiteral("wbshare%1").arg(getpid());
    QString password = QStringLiteral("Wb-%1-pw").arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
    int port = 0;
    QString error;
    bool userMade = false;

    QString sets() const { return dir.filePath("home/sets"); }

    bool start()
    {
        if (!dir.isValid()) return fail("no temporary folder");
        sh("chmod 755 " + shellEscape(dir.path()));
        if (sh("ssh-keygen -q -t ed25519 -N '' -f " + shellEscape(dir.filePath("hostkey"))).status != 0)
            return fail("ssh-keygen failed");
        // A user of this name can only be left by an earlier run of this
        // test that was killed under the same process id.
        if (sh("id -u " + user).status == 0) sh("userdel " + user);
        const ShRun add = sh("useradd -M -d " + shellEscape(dir.filePath("home")) + " -s /bin/sh " + user);
        if (add.status != 0) return fail("useradd: " + add.err);
        userMade = true;
        if (sh("echo " + shellEscape(user + ":" + password) + " | chpasswd").status != 0) return fail("chpasswd failed");
        sh("mkdir -p " + shellEscape(sets()) + " && chown -R " + user + " " + shellEscape(dir.filePath("home")));
        // The privilege separation folder sshd needs (not there on a fresh
        // machine where sshd never ran).
        sh("mkdir -p /run/sshd && chmod 755 /run/sshd");
        QFile cfg(dir.filePath("sshd_config"));
        cfg.open(QIODevice::WriteOnly);
        cfg.write(("ListenAddress 127.0.0.1\nHostKey " + dir.filePath("hostkey") + "\nPidFile " + dir.filePath("sshd.pid")
                   + "\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\nPubkeyAuthentication no\n"
                     "AuthorizedKeysFile none\nPermitRootLogin no\nUsePAM yes\nAllowUsers "
                   + user + "\nSubsystem sftp internal-sftp\n")
                      .toUtf8());
        cfg.close();
        for (int p = 20000 + getpid() % 20000, tries = 0; tries < 20; ++p, ++tries) {
            if (sh("timeout 2 bash -c ': </dev/tcp/127.0.0.1/" + QString::number(p) + "'").status == 0) continue;
            if (launch(p)) return true;
        }
        return fail("sshd did not start: " + QString::fromUtf8(sshd.readAllStandardError()));
    }
    // Ends the server and the connections it serves (its own children, by
    // their ids), as a server that is switched off.
    void stop()
    {
        if (sshd.state() != QProcess::NotRunning) {
            const qint64 pid = sshd.processId();
            for (const QString &child : sh("pgrep -P " + QString::number(pid)).out.split(u'\n', Qt::SkipEmptyParts))
                sh("kill " + QString::number(child.trimmed().toLongLong()));
            sshd.terminate();
            sshd.waitForFinished(5000);
        }
    }
    ~SshServer()
    {
        stop();
        if (userMade) sh("userdel " + user);
    }

private:
    bool fail(const QString &why)
    {
        error = why;
        return false;
    }
    bool launch(int p)
    {
        sshd.start(QStringLiteral("/usr/sbin/sshd"),
                   {"-D", "-e", "-f", dir.filePath("sshd_config"), "-p", QString::number(p)});
        if (!sshd.waitForStarted(3000)) return false;
        for (int i = 0; i < 40; ++i) {
            if (sshd.state() == QProcess::NotRunning) return false;
            if (sh("timeout 2 bash -c ': </dev/tcp/127.0.0.1/" + QString::number(p) + "'").status == 0) {
                port = p;
                return true;
            }
            usleep(50000);
        }
        stop();
        return false;
    }
    QProcess sshd;
};

class RigEnv : public RigRunEnv {
public:
    RigEnv() : RigRunEnv(QStringLiteral("share"), kTools, -1) {}

protected:
    QStringList layouts() override
    {
        return {layout(QStringLiteral("sharesrc"), "table gpt\nsector 512\nsize 48M\n"
                                                  "part 1 size=rest name=data fs=ext4 label=sdata\n"),
                blank(QStringLiteral("shareblank"), "48M")};
    }
};

const auto *const kEnv = ::testing::AddGlobalTestEnvironment(new RigEnv);

TDrive *drive(int index) { return RigEnv::drive(index); }

// The share as the form hands it over.
TShare formEntries(const SshServer &server, const QString &password)
{
    TShare s;
    s.kind = skSsh;
    s.server = QStringLiteral("127.0.0.1");
    s.port = server.port;
    s.user = server.user;
    s.folder = server.sets();
    s.password = password;
    return s;
}

// Every command line of the system, read with ps as often as it can while
// the program mounts (a password on a command line would show there).
class PsWatch {
public:
    PsWatch()
    {
        thread_ = std::thread([this] {
            while (!stop_) {
                if (FILE *f = popen("ps -e -o args=", "r")) {
                    char buf[4096];
                    while (fgets(buf, sizeof buf, f)) lines_ += QString::fromLocal8Bit(buf);
                    pclose(f);
                }
                ++rounds_;
            }
        });
    }
    QString stop()
    {
        stop_ = true;
        thread_.join();
        return lines_;
    }
    int rounds() const { return rounds_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> rounds_{0};
    QString lines_;
    std::thread thread_;
};

bool findmntLists(const QString &folder)
{
    return !sh("findmnt -rn --mountpoint " + shellEscape(folder)).out.trimmed().isEmpty();
}

// The user of the widgets: the share form filled and connected, the host
// key accepted, a name typed in the save dialog, the confirmation read and
// answered with Ok.
struct ShareUser : RecordingDialogs {
    const SshServer &server;
    QString confirmedAs;
    explicit ShareUser(const SshServer &s) : server(s)
    {
        answers << mrYes; // the host key
        modalHandler = [this](QDialog *d) {
            if (auto *f = qobject_cast<TShareForm *>(d)) {
                f->KindCombo->setCurrentIndex(skSsh);
                f->ServerEdit->setText("127.0.0.1");
                f->PortEdit->setText(QString::number(server.port));
                f->FolderEdit->setText(server.sets());
                f->UserEdit->setText(server.user);
                f->PasswordEdit->setText(server.password);
                f->ConnectBtn->click();
                EXPECT_TRUE(f->ErrorLbl->isHidden()) << f->ErrorLbl->text().toStdString();
                return f->result();
            }
            if (auto *c = qobject_cast<TConfForm *>(d)) {
                confirmedAs = c->InfoPanel->ValueLbl->text();
                return int(mrOk);
            }
            return int(mrCancel);
        };
    }
    QString saveFileName(QWidget *parent, const QString &title, const QString &folder, const QString &fileName,
                         const QString &filter) override
    {
        RecordingDialogs::saveFileName(parent, title, folder, fileName, filter);
        return folder + "/gui set";
    }
};

} // namespace

TEST(ShareRig, SetsOnAnSshServer)
{
    REQUIRE_RUN_RIG(kTools);
    SshServer server;
    ASSERT_TRUE(server.start()) << server.error.toStdString();
    QTemporaryDir work;
    const QString oldWork = setShareWorkFolder(work.path());
    QTemporaryDir logs;
    LogFile = logs.filePath("debug.log");
    DebugOn = true;
    RecordingDialogs dialogs;
    auto cleanUp = qScopeGuard([&] {
        unmountShares();
        setShareWorkFolder(oldWork);
        DebugOn = false;
        LogFile.clear();
    });

    // A wrong password: said so, nothing mounted.
    {
        TShare wrong = formEntries(server, QStringLiteral("not-the-password"));
        TShareMount mount;
        QString error;
        dialogs.answers << mrYes; // the host key, first seen here
        EXPECT_FALSE(mountShare(wrong, mount, error));
        EXPECT_TRUE(error.contains(rsharebadpwstr)) << error.toStdString();
        EXPECT_TRUE(mountedShares().isEmpty());
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_TRUE(dialogs.messages[0].text().contains("SHA256:"));
    }

    // The right one, with ps watching; the key is known now: no question.
    TShare share = formEntries(server, server.password);
    TShareMount mount;
    QString error;
    PsWatch ps;
    const bool mounted = mountShare(share, mount, error);
    const int rounds = ps.rounds();
    const QString psLines = ps.stop();
    ASSERT_TRUE(mounted) << error.toStdString();
    EXPECT_EQ(dialogs.messages.size(), 1);
    EXPECT_GT(rounds, 0);
    EXPECT_FALSE(psLines.contains(server.password));
    EXPECT_TRUE(mount.folder.startsWith("/mnt/wrenbolt/net-"));
    EXPECT_EQ(mount.url, "ssh://" + server.user + "@127.0.0.1:" + QString::number(server.port) + server.sets());

    // The backup through the run code, as the backup panel starts it onto
    // a share.
    TDrive *source = drive(kSource);
    ASSERT_NE(source, nullptr);
    DriveList->ClearAction(acNone);
    source->Action = acSource;
    for (const auto &p : source->Parts) p->Selected = true;
    DestShareFolder = mount.folder;
    const QString set = mount.folder + "/netset.backup";
    {
        const BackupOptions options(seComp, cmGzip);
        TRunInput in = runInputFor(acBackup, set, {});
        EXPECT_EQ(in.shareFolder, mount.folder);
        EXPECT_EQ(in.destination, nullptr);
        RecordingView view;
        TRun run(view, in);
        const TRunResult r = run.runBackup();
        ASSERT_TRUE(r.complete) << r.message.toStdString() << " " << dialogs.messages.value(1).text().toStdString();
        EXPECT_TRUE(view.captions.join(u'\n').contains(mount.url));
    }
    // The files are on the server.
    EXPECT_TRUE(QFile::exists(server.sets() + "/netset.backup"));
    EXPECT_FALSE(sh("ls " + shellEscape(server.sets()) + "/netset.*.img.gz").out.isEmpty());

    // Verify and restore read the set from the share.
    RestoreFile = set;
    ASSERT_TRUE(ReadBackupFile(true));
    {
        RecordingView view;
        TRunInput in;
        in.kind = acVerify;
        in.fileName = set;
        in.source = BackupDrive;
        in.backSet = RestoreBackSet;
        in.compressor = RestoreCompressor;
        in.selectMap = {true};
        TRun run(view, in);
        const TRunResult r = run.runVerify();
        EXPECT_TRUE(r.complete) << r.message.toStdString();
    }
    {
        RecordingView view;
        const TRunResult r = runRestore(view, acRestore, set, drive(kBlank), true);
        ASSERT_TRUE(r.complete) << r.message.toStdString();
        const ShRun v = sh(kRigTool + " verify /dev/" + RigEnv::drives[kBlank] + "p1 " + RigEnv::sums(RigEnv::drives[kSource] + "p1"));
        EXPECT_EQ(v.status, 0) << (v.out + v.err).toStdString();
    }

    // The window's close unmounts the share and removes its folder.
    DestShareFolder.clear();
    unmountShares();
    EXPECT_TRUE(mountedShares().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(mount.folder));

    // The same through the widgets: the Backup tab's "Network share..."
    // row, the form, the save dialog in the share, the confirmation naming
    // the share, the progress window's close unmounting it.
    {
        ShareUser user(server);
        user.answers.clear(); // the key is known by now
        // The main window over the inventory the rig's scan made (a second
        // scan would add its seconds and nothing to this test).
        QPointer<TMainFm> form = new TMainFm;
        auto closeForm = qScopeGuard([&form] {
            delete form.data();
            flushDeletes();
        });
        form->setScanOnActivate(false);
        form->show();
        QCoreApplication::processEvents();
        populateAllPanels();
        TBack *back = BackPanel;
        ASSERT_NO_FATAL_FAILURE(clickDevice(back->Box1, RigEnv::drives[kSource]));
        ASSERT_EQ(back->Box3->rowText(back->Box3->count() - 1), rsharerowstr);
        clickRow(back->Box3, back->Box3->count() - 1);
        ASSERT_EQ(mountedShares().size(), 1) << user.messages.value(0).text().toStdString();
        const TShareMount share = mountedShares().first();
        EXPECT_EQ(back->Box4->rowText(0), share.url);
        ASSERT_TRUE(back->NextBtn->isEnabled()) << user.messages.value(1).text().toStdString();

        QTest::mouseClick(back->NextBtn, Qt::LeftButton);
        EXPECT_EQ(user.fileDialogFolders.value(0), share.folder);
        EXPECT_EQ(user.confirmedAs, share.url);
        TProgressFm *fm = waitForFinish();
        ASSERT_NE(fm, nullptr);
        EXPECT_EQ(fm->StatusLbl->text(), il8nstrings::rbackfinishstr);
        expectAllComplete(fm->stepTexts());
        // Nothing asked or said: the host key is known by now.
        EXPECT_TRUE(user.messages.isEmpty()) << user.messages.value(0).text().toStdString();
        finish(fm);
        // The window's close unmounted the share; the set is on the server.
        EXPECT_TRUE(mountedShares().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(share.folder));
        EXPECT_FALSE(findmntLists(share.folder));
        EXPECT_TRUE(QFile::exists(server.sets() + "/gui set.backup"));
        EXPECT_FALSE(sh("ls " + shellEscape(server.sets()) + "/gui\\ set.*.img.gz").out.isEmpty());

        // The server goes away under a mounted share: the backup writes
        // nothing more and says why in the system's words.
        {
            TShare again = formEntries(server, server.password);
            ASSERT_TRUE(mountShare(again, mount, error)) << error.toStdString();
            server.stop();
            // sshfs ends with its connection; what is left of the folder
            // takes no file (the read-only guard under the share).
            for (int i = 0; i < 100 && sh("findmnt -rn -o FSTYPE --mountpoint " + shellEscape(mount.folder)).out.contains("sshfs"); ++i)
                usleep(50000);
            {
                QFile stray(mount.folder + "/stray");
                EXPECT_FALSE(stray.open(QIODevice::WriteOnly));
            }
            TDrive *src = drive(kSource);
            ASSERT_NE(src, nullptr);
            DriveList->ClearAction(acNone);
            src->Action = acSource;
            for (const auto &p : src->Parts) p->Selected = true;
            DestShareFolder = mount.folder;
            const int before = int(user.messages.size());
            TRunInput in = runInputFor(acBackup, mount.folder + "/gone.backup", {});
            RecordingView view;
            TRun run(view, in);
            const TRunResult r = run.runBackup();
            EXPECT_FALSE(r.complete);
            QString said;
            for (int i = before; i < user.messages.size(); ++i) said += user.messages[i].text() + "\n";
            EXPECT_TRUE(said.contains("is no longer reachable")) << said.toStdString();
            EXPECT_TRUE(said.contains("Transport endpoint is not connected") || said.contains("not mounted"))
                << said.toStdString();
            EXPECT_FALSE(QFile::exists(server.sets() + "/gone.backup"));
            unmountShares();
            EXPECT_TRUE(mountedShares().isEmpty());
            EXPECT_FALSE(QFileInfo::exists(mount.folder));
        }
    }

    // A stopped server: said so.
    {
        TShare again = formEntries(server, server.password);
        TShareMount none;
        EXPECT_FALSE(mountShare(again, none, error));
        EXPECT_TRUE(error.contains("did not answer on port " + QString::number(server.port))) << error.toStdString();
        EXPECT_TRUE(error.contains("Connection refused")) << error.toStdString();
    }

    // The password in no file left behind: the work folder, the debug log,
    // the server's folder, the mount folders.
    QFile log(LogFile);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logText = log.readAll();
    EXPECT_TRUE(logText.contains("sshfs"));
    EXPECT_FALSE(logText.contains(server.password.toUtf8()));
    // The search's own command line would be logged.
    DebugOn = false;
    const ShRun grep = sh("grep -rlF -- " + shellEscape(server.password) + " " + shellEscape(work.path()) + " "
                          + shellEscape(logs.path()) + " " + shellEscape(server.dir.path()) + " /mnt/wrenbolt");
    EXPECT_TRUE(grep.out.trimmed().isEmpty()) << grep.out.toStdString();
}
