// Network shares through the scripted runner: the mount lines of SSH, SMB
// and NFS, the checks of the form's entries, the host key rules, the cifs
// credentials file (mode 0600 during the mount, gone after it), the
// password only on sshfs's standard input, and the failures in the tool's
// words.
#include "netshare.h"

#include "recording_dialogs.h"
#include "scripted_runner.h"
#include "utilities.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace sharestrings;

namespace {

// One line in the form of a known_hosts file, newline included. A test below compares the stored
// file with it byte for byte.
const QString kScan = QStringLiteral(
    "[127.0.0.1]:2299 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAILfgEl2H9psdyX44Xo1tf2fTrVtO8gYBYAmXjZucUPsG\n");
const QString kPrint = QStringLiteral("256 SHA256:YZLT9lCvEo2Pg5EkYu1jYyF7l3+HnWuRdmkVAQmXPU8 [127.0.0.1]:2299 (ED25519)\n");

// A port other than 22 makes the host token take brackets, and the blank in the password shows
// that it is passed on as typed.
TShare sshShare()
{
    TShare s;
    s.kind = skSsh;
    s.server = QStringLiteral("127.0.0.1");
    s.port = 2299;
    s.user = QStringLiteral("wbtest");
    s.folder = QStringLiteral("/srv/backups");
    s.password = QStringLiteral("S3cret pw");
    return s;
}

// The user carries a domain before the backslash, which has to be split off for the credentials
// file. The comma and equals sign in the password would break a mount option list, so they show
// that it never goes into one.
TShare smbShare()
{
    TShare s;
    s.kind = skSmb;
    s.server = QStringLiteral("nas.local");
    s.user = QStringLiteral("OFFICE\\anna");
    s.folder = QStringLiteral("backups");
    s.password = QStringLiteral("p,w=1");
    return s;
}

TShare nfsShare()
{
    TShare s;
    s.kind = skNfs;
    s.server = QStringLiteral("10.0.0.5");
    s.folder = QStringLiteral("/export/sets");
    return s;
}

// A scripted system for one mount into /mnt/wrenbolt/net-1: the folder is
// free and made, findmnt lists the read-only guard once it is mounted and
// the share on it once mounted is set; umount takes the upper one.
struct MountScript {
    ScriptedRunner runner;
    RecordingDialogs dialogs;
    // Takes the place of the program's work folder, so the known_hosts and credentials files of a
    // test land here and go with it.
    QTemporaryDir work;
    QString oldWork;
    // With guarded below, this is the whole state of the scripted system. The tests' own mount
    // handlers set it, and findmnt and umount read it.
    bool mounted = false;
    bool guarded = false;
    QByteArray probeError; // the connection probe's words; empty: it connects

    MountScript()
    {
        // The setter hands back the folder used before, which the destructor puts in place again.
        oldWork = setShareWorkFolder(work.path());
        // Lists the lower mount first and the share last, as they are stacked. The type is
        // fuse.sshfs for SMB and NFS too.
        runner.onCall(QStringLiteral("^findmnt -rn -o FSTYPE --mountpoint /mnt/wrenbolt/net-1$"), [this](const QString &) {
            ScriptedAnswer a;
            if (guarded) a.out += "tmpfs\n";
            if (mounted) a.out += "fuse.sshfs\n";
            return a;
        });
        runner.onCall(QStringLiteral("^pkexec mount -t tmpfs -o ro,size=4k,mode=0755 wrenbolt-guard /mnt/wrenbolt/net-1$"),
                      [this](const QString &) {
                          guarded = true;
                          return ScriptedAnswer{};
                      });
        // One call takes one layer: the share if it is mounted, otherwise the guard. A full
        // unmount therefore needs two calls with the same command line.
        runner.onCall(QStringLiteral("^pkexec umount /mnt/wrenbolt/net-1$"), [this](const QString &) {
            if (mounted) mounted = false;
            else guarded = false;
            return ScriptedAnswer{};
        });
        runner.onMatch(QStringLiteral("^if \\[ -d /mnt/wrenbolt/net-1 \\]"), ScriptedAnswer{"0\n", {}, 0, {}});
        runner.onMatch(QStringLiteral("^pkexec rmdir "), ScriptedAnswer{});
        runner.onCall(QStringLiteral("^timeout 10 bash -c "), [this](const QString &) {
            // Without an error text the probe exits with 0, so a test only sets probeError to make
            // the server unreachable.
            return ScriptedAnswer{{}, probeError, probeError.isEmpty() ? 0 : 1, {}};
        });
        // The second field is standard error, where the tool writes its banner; only the first
        // holds keys.
        runner.onMatch(QStringLiteral("^ssh-keyscan "), ScriptedAnswer{kScan.toUtf8(), "# 127.0.0.1:2299 SSH-2.0-OpenSSH_9.2p1\n", 0, {}});
        runner.onMatch(QStringLiteral("^ssh-keygen -lf -$"), ScriptedAnswer{kPrint.toUtf8(), {}, 0, {}});
    }
    ~MountScript()
    {
        // The list of mounted shares outlives a test, so it is emptied here. This has to happen in
        // the destructor's body, while the runner is still there to answer umount and the work
        // folder is still the test's own.
        unmountShares();
        setShareWorkFolder(oldWork);
    }
    // Every command line and message the mount left, for secret checks.
    QString everything() const
    {
        // Holds command lines and dialog texts but not standard input, the one place where the SSH
        // password is allowed.
        QString all = runner.commands().join(u'\n');
        for (const RecordedMessage &m : dialogs.messages) all += m.text();
        return all;
    }
};

} // namespace

TEST(NetShare, MountLinesOfEveryKind)
{
    TShare key = sshShare();
    // With a key the password is left out, although the share still has one, and sshfs runs in
    // batch mode so that it can't stop to ask. Port 0 becomes the default, 22.
    key.useKey = true;
    key.keyFile = QStringLiteral("/root/.ssh/id_ed25519");
    key.port = 0;
    const struct {
        QString line;
        QString expected;
    } cases[] = {
        {sshfsCommand(sshShare(), "/mnt/wrenbolt/net-1", "/tmp/wrenbolt/known_hosts"),
         "pkexec sshfs -o password_stdin,PubkeyAuthentication\\=no,PreferredAuthentications\\=password"
         ",NumberOfPasswordPrompts\\=1,StrictHostKeyChecking\\=yes,"
         "UserKnownHostsFile\\=/tmp/wrenbolt/known_hosts,ConnectTimeout\\=10,ServerAliveInterval\\=15,"
         "ServerAliveCountMax\\=3 -p 2299 wbtest@127.0.0.1:/srv/backups /mnt/wrenbolt/net-1"},
        {sshfsCommand(key, "/mnt/wrenbolt/net-2", "/tmp/wrenbolt/known_hosts"),
         "pkexec sshfs -o BatchMode\\=yes,PreferredAuthentications\\=publickey,"
         "IdentityFile\\=/root/.ssh/id_ed25519,StrictHostKeyChecking\\=yes,"
         "UserKnownHostsFile\\=/tmp/wrenbolt/known_hosts,ConnectTimeout\\=10,ServerAliveInterval\\=15,"
         "ServerAliveCountMax\\=3 -p 22 wbtest@127.0.0.1:/srv/backups /mnt/wrenbolt/net-2"},
        {cifsCommand(smbShare(), "/mnt/wrenbolt/net-1", "/tmp/wrenbolt/net-1.cred"),
         "pkexec mount -t cifs -o credentials\\=/tmp/wrenbolt/net-1.cred //nas.local/backups /mnt/wrenbolt/net-1"},
        {nfsCommand(nfsShare(), "/mnt/wrenbolt/net-3"),
         "pkexec mount -t nfs -o soft 10.0.0.5:/export/sets /mnt/wrenbolt/net-3"},
    };
    // The backslashes before the equals signs come from shell escaping: each option list is passed
    // as one escaped word.
    for (const auto &c : cases) EXPECT_EQ(c.line, c.expected);
    // No secret in any line.
    for (const auto &c : cases) EXPECT_FALSE(c.line.contains("S3cret") || c.line.contains("p,w=1"));
    // A folder with blanks and quotes stays one word.
    TShare odd = sshShare();
    odd.folder = QStringLiteral("/srv/my sets; rm -rf /");
    // Without the escapes the shell would end the sshfs command at the semicolon and run the rest
    // as another.
    EXPECT_TRUE(sshfsCommand(odd, "/mnt/wrenbolt/net-1", "/k").contains("wbtest@127.0.0.1:/srv/my\\ sets\\;\\ rm\\ -rf\\ /"));
}

TEST(NetShare, UrlsNameKindUserServerAndFolder)
{
    TShare other = sshShare();
    // The default port is left out of the URL; only another one, such as 2299, is shown.
    other.port = 22;
    TShare v6 = nfsShare();
    // An IPv6 address needs brackets in a URL, since its colons would otherwise read as the start
    // of a port.
    v6.server = QStringLiteral("fd00::5");
    EXPECT_EQ(shareUrl(sshShare()), "ssh://wbtest@127.0.0.1:2299/srv/backups");
    EXPECT_EQ(shareUrl(other), "ssh://wbtest@127.0.0.1/srv/backups");
    // The SMB folder has no slash of its own and gets one, while the NFS folder already begins
    // with one and must not get a second.
    EXPECT_EQ(shareUrl(smbShare()), "smb://OFFICE\\anna@nas.local/backups");
    EXPECT_EQ(shareUrl(nfsShare()), "nfs://10.0.0.5/export/sets");
    EXPECT_EQ(shareUrl(v6), "nfs://[fd00::5]/export/sets");
}

TEST(NetShare, EntriesThatWouldBeReadAsOptionsAreRefused)
{
    // Takes the share by value, so each row changes a fresh copy in one point only.
    auto with = [](TShare s, auto change) {
        change(s);
        return shareInputError(s);
    };
    // The unchanged shares have to pass; only then does a refusal below come from the one changed
    // entry.
    EXPECT_TRUE(shareInputError(sshShare()).isEmpty());
    EXPECT_TRUE(shareInputError(smbShare()).isEmpty());
    EXPECT_TRUE(shareInputError(nfsShare()).isEmpty());
    // Each row is an entry that would mean something else further on: a leading dash reads as an
    // option, a newline ends the password line, a comma in the key's path starts another sshfs
    // option. 70000 lies above the highest port, 65535.
    const QString refused[] = {
        with(sshShare(), [](TShare &s) { s.server = "-oProxyCommand=touch /x"; }),
        with(sshShare(), [](TShare &s) { s.server = "host;reboot"; }),
        with(sshShare(), [](TShare &s) { s.server.clear(); }),
        with(sshShare(), [](TShare &s) { s.user = "-oProxyCommand=x"; }),
        with(sshShare(), [](TShare &s) { s.user = "a b"; }),
        with(sshShare(), [](TShare &s) { s.password = "line\nbreak"; }),
        with(sshShare(), [](TShare &s) { s.folder = "a\nb"; }),
        with(sshShare(), [](TShare &s) { s.port = 70000; }),
        with(sshShare(), [](TShare &s) { s.useKey = true; s.keyFile = "/k,ProxyCommand=x"; }),
        with(smbShare(), [](TShare &s) { s.folder.clear(); }),
        with(nfsShare(), [](TShare &s) { s.folder = "relative"; }),
    };
    for (const QString &why : refused) EXPECT_FALSE(why.isEmpty());
}

TEST(NetShare, HostKeysKnownNewOrChanged)
{
    const QString token = QStringLiteral("[127.0.0.1]:2299");
    // The comment and the line for the bare address are dropped. The token must match whole, port
    // included, because another server may answer on another port of the same host.
    const QStringList scanned = hostKeyLines(kScan + "# comment\n127.0.0.1 ssh-rsa AAAAB3other\n", token);
    ASSERT_EQ(scanned.size(), 1);
    EXPECT_EQ(knownHostToken(sshShare()), token);
    TShare plain = sshShare();
    plain.port = 0;
    // Port 0 means the default, and for that known_hosts uses the bare host without brackets.
    EXPECT_EQ(knownHostToken(plain), "127.0.0.1");
    EXPECT_EQ(hostKeyVerdict(scanned, {}), hkNew);
    EXPECT_EQ(hostKeyVerdict(scanned, scanned), hkKnown);
    // Same host and key type but another key: this must count as changed and not as new, or the
    // user would merely be asked to accept it.
    EXPECT_EQ(hostKeyVerdict(scanned, {token + " ssh-ed25519 AAAAC3Nzaother"}), hkChanged);
}

TEST(NetShare, SshPasswordGoesOnlyToStandardInputAndTheNewKeyIsAsked)
{
    MountScript s;
    // Setting mounted is what makes it a success, since findmnt then lists the share.
    s.runner.onCall(QStringLiteral("^pkexec sshfs "), [&s](const QString &) {
        s.mounted = true;
        return ScriptedAnswer{};
    });
    // One answer for the one question expected. The second mount further down has none waiting.
    s.dialogs.answers << mrYes;
    TShare share = sshShare();
    TShareMount mount;
    QString error;
    ASSERT_TRUE(mountShare(share, mount, error)) << error.toStdString();
    EXPECT_EQ(mount.folder, "/mnt/wrenbolt/net-1");
    EXPECT_EQ(mount.url, "ssh://wbtest@127.0.0.1:2299/srv/backups");
    // mountShare clears the password in the caller's own struct, which is why the share is a
    // variable and why the second connection builds a new one.
    EXPECT_TRUE(share.password.isEmpty());
    // The question showed the fingerprint; the key is kept in the program's
    // own known_hosts.
    ASSERT_EQ(s.dialogs.messages.size(), 1);
    EXPECT_TRUE(s.dialogs.messages[0].text().contains("SHA256:YZLT9lCvEo2Pg5EkYu1jYyF7l3+HnWuRdmkVAQmXPU8"));
    QFile known(shareKnownHostsFile());
    ASSERT_TRUE(known.open(QIODevice::ReadOnly));
    // Exactly the scanned line and nothing else, so the next scan finds it and the verdict is
    // hkKnown.
    EXPECT_EQ(QString::fromUtf8(known.readAll()), kScan);
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(shareKnownHostsFile()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // indexOf with a regular expression has to match the whole entry, hence the trailing wildcard.
    const int at = int(s.runner.commands().indexOf(QRegularExpression("pkexec sshfs .*")));
    ASSERT_GE(at, 0);
    // The newline ends the password for sshfs, which reads it as a line; the blank inside stays.
    EXPECT_EQ(s.runner.input(at), QByteArray("S3cret pw\n"));
    EXPECT_FALSE(s.everything().contains("S3cret"));
    // The second connection knows the key: no question.
    unmountShares();
    // Both layers are gone, so the next mount starts from a free folder again.
    EXPECT_FALSE(s.mounted || s.guarded);
    s.dialogs.messages.clear();
    TShare again = sshShare();
    EXPECT_TRUE(mountShare(again, mount, error)) << error.toStdString();
    EXPECT_TRUE(s.dialogs.messages.isEmpty());
}

TEST(NetShare, SshFailuresSayWhyAndMountNothing)
{
    // script prepares one way of failing before the mount, and said lists the words the error must
    // contain.
    struct Case {
        const char *name;
        std::function<void(MountScript &)> script;
        QStringList said;
    };
    const QList<Case> cases = {
        {"wrong password",
         [](MountScript &s) {
             // The host key is new in each case that gets as far as the scan, so it must be
             // accepted before sshfs runs at all.
             s.dialogs.answers << mrYes;
             s.runner.onMatch("^pkexec sshfs ", ScriptedAnswer{{}, "read: Connection reset by peer\n", 1, {}});
         },
         {rsharebadpwstr, "read: Connection reset by peer"}},
        {"stopped server",
         [](MountScript &s) {
             // No answer is queued, because the probe fails before there is a host key to ask
             // about.
             s.probeError = "bash: connect: Connection refused\n"
                            "bash: line 1: /dev/tcp/127.0.0.1/2299: Connection refused\n";
         },
         {"did not answer on port 2299", "bash: connect: Connection refused"}},
        {"no such folder",
         [](MountScript &s) {
             s.dialogs.answers << mrYes;
             // The exit code is 0 although nothing was mounted. Success therefore can't be read
             // from the code alone; findmnt still lists no share here.
             s.runner.onMatch("^pkexec sshfs ", ScriptedAnswer{{}, "wbtest@127.0.0.1:/srv/backups: No such file or directory\n", 0, {}});
         },
         {"No such file or directory"}},
        {"key refused by the user",
         [](MountScript &s) { s.dialogs.answers << mrNo; },
         {rsharekeyrefusedstr}},
        {"changed key",
         [](MountScript &s) {
             // Written before the mount with another key for the same host and port, so the
             // scanned key conflicts with it. No answer is queued: a changed key is refused and
             // not offered for acceptance.
             QFile f(s.work.filePath("known_hosts"));
             f.open(QIODevice::WriteOnly);
             f.write("[127.0.0.1]:2299 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOtherKeyOtherKeyOtherKeyOtherKeyOther\n");
         },
         {"has changed", "SHA256:YZLT9lCvEo2Pg5EkYu1jYyF7l3+HnWuRdmkVAQmXPU8"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new script for each case, since a key accepted in one would be known in the next and
        // the question would not come.
        MountScript s;
        c.script(s);
        TShare share = sshShare();
        TShareMount mount;
        QString error;
        EXPECT_FALSE(mountShare(share, mount, error));
        EXPECT_TRUE(error.startsWith("Could not connect to ssh://wbtest@127.0.0.1:2299/srv/backups:"));
        for (const QString &word : c.said) EXPECT_TRUE(error.contains(word)) << error.toStdString();
        EXPECT_TRUE(mountedShares().isEmpty());
        // The password is cleared on failure too, not just after a successful mount.
        EXPECT_TRUE(share.password.isEmpty());
        EXPECT_FALSE(error.contains("S3cret"));
        EXPECT_FALSE(s.everything().contains("S3cret"));
        // A changed key never reaches sshfs.
        if (QString(c.name) == "changed key" || QString(c.name) == "stopped server")
            EXPECT_EQ(s.runner.commands().indexOf(QRegularExpression("pkexec sshfs .*")), -1);
    }
}

TEST(NetShare, CifsCredentialsFileIsPrivateDuringTheMountAndGoneAfter)
{
    // The file has to be gone after a refused mount as well, so both outcomes run through the same
    // checks.
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds ? "mounted" : "refused");
        MountScript s;
        // Named after the last part of the mount folder, so net-1 gives net-1.cred in the work
        // folder and two mounts don't share a file.
        const QString cred = shareCredentialsFile("/mnt/wrenbolt/net-1");
        EXPECT_EQ(cred, s.work.filePath("net-1.cred"));
        QByteArray seen;
        unsigned mode = 0;
        // The file exists only while the mount command runs, so its content and mode are caught in
        // here and checked afterwards.
        s.runner.onCall(QStringLiteral("^pkexec mount -t cifs "), [&](const QString &) {
            QFile f(cred);
            if (f.open(QIODevice::ReadOnly)) seen = f.readAll();
            struct stat st {};
            // The wider mask also takes in the setuid, setgid and sticky bits, so the later
            // comparison shows that nothing but 0600 is set.
            if (stat(QFile::encodeName(cred).constData(), &st) == 0) mode = st.st_mode & 07777;
            s.mounted = succeeds;
            if (succeeds) return ScriptedAnswer{};
            return ScriptedAnswer{{}, "mount error(13): Permission denied\nRefer to the mount.cifs(8) manual page (e.g. man mount.cifs) and kernel log messages (dmesg)\n", 32, {}};
        });
        TShare share = smbShare();
        TShareMount mount;
        QString error;
        EXPECT_EQ(mountShare(share, mount, error), succeeds);
        EXPECT_TRUE(s.runner.commands().contains(
            "pkexec mount -t cifs -o credentials\\=" + shellEscape(cred) + " //nas.local/backups /mnt/wrenbolt/net-1"));
        // OFFICE\anna is split into domain and user. The password stands as typed, since in this
        // file the value runs to the end of the line.
        EXPECT_EQ(seen, QByteArray("username=anna\npassword=p,w=1\ndomain=OFFICE\n"));
        EXPECT_EQ(mode, 0600u);
        EXPECT_FALSE(QFile::exists(cred));
        EXPECT_FALSE(s.everything().contains("p,w=1"));
        if (!succeeds) {
            EXPECT_TRUE(error.contains(rsharebadpwstr));
            EXPECT_TRUE(error.contains("mount error(13): Permission denied"));
            // After a failure the folder made for the mount is removed again.
            EXPECT_TRUE(s.runner.commands().contains("pkexec rmdir /mnt/wrenbolt/net-1"));
        }
    }
}

TEST(NetShare, NfsMountsWithoutSecretsAndUnmountsAtTheEnd)
{
    MountScript s;
    s.runner.onCall(QStringLiteral("^pkexec mount -t nfs "), [&s](const QString &) {
        s.mounted = true;
        return ScriptedAnswer{};
    });
    TShare share = nfsShare();
    TShareMount mount;
    QString error;
    ASSERT_TRUE(mountShare(share, mount, error)) << error.toStdString();
    EXPECT_TRUE(s.runner.commands().contains("pkexec mount -t nfs -o soft 10.0.0.5:/export/sets /mnt/wrenbolt/net-1"));
    // Marks the share as the destination. unmountShares has to clear it, or it would go on naming
    // a folder with no share on it.
    DestShareFolder = mount.folder;
    ASSERT_NE(destinationShare(), nullptr);
    // Compares addresses: the result points into the list of mounted shares, so it is no longer
    // valid once that list changes.
    EXPECT_EQ(shareHolding("/mnt/wrenbolt/net-1/sets/a.backup"), &mountedShares().first());
    // The path must continue with a slash after the mount folder; a plain prefix test would take
    // net-10 for net-1.
    EXPECT_EQ(shareHolding("/mnt/wrenbolt/net-10/a.backup"), nullptr);
    unmountShares();
    EXPECT_TRUE(mountedShares().isEmpty());
    EXPECT_TRUE(DestShareFolder.isEmpty());
    // The read-only guard went under the share first and goes last.
    const QStringList c = s.runner.commands();
    const qsizetype guard = c.indexOf("pkexec mount -t tmpfs -o ro,size=4k,mode=0755 wrenbolt-guard /mnt/wrenbolt/net-1");
    // indexOf gives -1 when the guard was never mounted, which would pass the order check that
    // follows.
    ASSERT_GE(guard, 0);
    EXPECT_LT(guard, c.indexOf("pkexec mount -t nfs -o soft 10.0.0.5:/export/sets /mnt/wrenbolt/net-1"));
    // One for the share and one for the guard, with the same command line because both lie on the
    // same folder.
    EXPECT_EQ(c.count("pkexec umount /mnt/wrenbolt/net-1"), 2);
    EXPECT_FALSE(s.mounted || s.guarded);
    // The folder can go only when nothing is mounted on it, so its removal is the very last
    // command.
    EXPECT_EQ(c.last(), "pkexec rmdir /mnt/wrenbolt/net-1");
}

TEST(NetShare, FreeSpaceAndAShareGoneUnderARun)
{
    MountScript s;
    s.runner.onCall(QStringLiteral("^pkexec mount -t nfs "), [&s](const QString &) {
        s.mounted = true;
        return ScriptedAnswer{};
    });
    // df writes a heading above the number, which has to be skipped. The value is in KiB because
    // of -k.
    s.runner.on(QStringLiteral("timeout 20 df -k --output=avail /mnt/wrenbolt/net-1"), QByteArray("    Avail\n 79713256\n"));
    // Turned off later to play a server that went away while its mount is still listed.
    bool answers = true;
    s.runner.onCall(QStringLiteral("^timeout 20 stat -c %F /mnt/wrenbolt/net-1/sets$"), [&answers](const QString &) {
        if (answers) return ScriptedAnswer{"directory\n", {}, 0, {}};
        return ScriptedAnswer{{}, "stat: cannot statx '/mnt/wrenbolt/net-1/sets': Transport endpoint is not connected\n", 1, {}};
    });
    TShare share = nfsShare();
    TShareMount mount;
    QString error;
    ASSERT_TRUE(mountShare(share, mount, error));
    EXPECT_EQ(shareFreeKiB(mount.folder, error), 79713256);
    const QString set = QStringLiteral("/mnt/wrenbolt/net-1/sets/a.backup");
    // Empty means the share still answers; anything else is the reason it doesn't.
    EXPECT_TRUE(shareFolderLost(set, mount.folder).isEmpty());
    answers = false;
    EXPECT_TRUE(shareFolderLost(set, mount.folder).contains("Transport endpoint is not connected"));
    // Gone, with only the guard left under it.
    s.mounted = false;
    // findmnt now lists only the tmpfs. The guard must not pass for the share, or a backup would
    // seem to have its destination. The folder check still fails too, yet the reason given is the
    // missing mount.
    EXPECT_TRUE(shareFolderLost(set, mount.folder).contains(rsharenotmountedstr));
    // A set outside the share's folder is not on it.
    EXPECT_FALSE(shareFolderLost(QStringLiteral("/mnt/wrenbolt/sdb1/a.backup"), mount.folder).isEmpty());
}

TEST(NetShare, CredentialsNeverGoIntoAFolderOthersCanChange)
{
    MountScript s;
    QTemporaryDir open;
    ASSERT_TRUE(open.isValid());
    ::chmod(QFile::encodeName(open.path()).constData(), 0777);
    // Replaces the folder that MountScript set up. Its destructor still restores the one from
    // before the test, as that was saved first.
    setShareWorkFolder(open.path());
    TShare share = smbShare();
    TShareMount mount;
    QString error;
    EXPECT_FALSE(mountShare(share, mount, error));
    EXPECT_TRUE(error.contains(rsharecredstr)) << error.toStdString();
    EXPECT_TRUE(error.contains(rshareprivatestr)) << error.toStdString();
    // The refusal comes before the mount command, so the password is never written where others
    // could swap or read the file.
    EXPECT_EQ(s.runner.commands().indexOf(QRegularExpression("pkexec mount -t cifs .*")), -1);
    // No guard may stay behind on the folder, or the rmdir checked below could not succeed on a
    // real system.
    EXPECT_FALSE(s.guarded);
    // Looks for files of any kind, so a credentials file that was created and left empty would
    // show as well.
    EXPECT_TRUE(QDir(open.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_TRUE(s.runner.commands().contains("pkexec rmdir /mnt/wrenbolt/net-1"));
    EXPECT_TRUE(share.password.isEmpty());
}
