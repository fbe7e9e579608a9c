/*
 * Mounts SSH, SMB and NFS folders under /mnt/wrenbolt/ and keeps the list of those that are
 * mounted. mountShare leads through the steps: input check, for SSH a connection test and the host
 * key check, a free folder with a read-only guard filesystem, the mount tool, and a look at what
 * is really mounted. Only then does the share enter the list, on which the lookups, the display
 * paths and unmountShare work. The lookups return pointers into that list, so they must not be
 * kept across a mount or unmount.
 */
#include "netshare.h"

#include "dialogs.h"
#include "dialogs.h"
#include "il8nstrings.h"
#include "utilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sharestrings {
// Words in square brackets, such as [share], [server], [port] and [folder], are replaced by the
// code below, so a changed text has to keep them exactly.
const QString rsharerowstr = QStringLiteral("Network share...");
const QString rsharetitlestr = QStringLiteral("Network share");
const QString rshareconnectstr = QStringLiteral("Connect");
const QString rsharefailstr = QStringLiteral("Could not connect to [share]:");
const QString rsharebadpwstr = QStringLiteral("The server refused the user name or password.");
const QString rsharenohoststr = QStringLiteral("The server did not answer on port [port].");
const QString rsharekeynewstr = QStringLiteral("This is the first connection to [server]. Its host key is:");
const QString rsharekeyaskstr = QStringLiteral("Connect and trust this key from now on?");
const QString rsharekeychangedstr = QStringLiteral("The host key of [server] has changed since the last connection. "
                                                   "Someone may be pretending to be that server; Wrenbolt does not connect.");
const QString rsharekeychanged2str = QStringLiteral("The key now shown:");
const QString rsharekeyrefusedstr = QStringLiteral("The server's host key was not accepted.");
const QString rsharenofolderstr = QStringLiteral("No free mount folder under /mnt/wrenbolt/ for the share.");
const QString rsharegonestr = QStringLiteral("The network share [share] is no longer reachable at [folder]:");
const QString rshareumountstr = QStringLiteral("Unable to unmount the network share at");
const QString rsharecredstr = QStringLiteral("Unable to write the credentials file");
const QString rsharenotmountedstr = QStringLiteral("The share is not mounted any more.");
const QString rshareprivatestr = QStringLiteral("not a folder that only this user can change");
} // namespace sharestrings

using namespace sharestrings;

// Each holds the mount folder of one share or is empty. unmountShare clears them when that folder
// goes, and destinationShare and setShare look them up in the list.
QString DestShareFolder;
QString SetShareFolder;

namespace {

const QString kMountRoot = QStringLiteral("/mnt/wrenbolt/");
QString &workFolderSlot()
{
    // A static inside a function is made at the first call, so the folder is ready even if code of
    // another file asks for it during start-up.
    static QString folder = QStringLiteral("/tmp/wrenbolt/");
    return folder;
}

// The one record of the shares this program mounted. A folder that is not in it counts as already
// unmounted for unmountShare.
QList<TShareMount> &shares()
{
    static QList<TShareMount> list;
    return list;
}

int portOf(const TShare &share)
{
    // Port 0 means that none was given, and the protocol's usual one applies.
    if (share.port > 0) return share.port;
    switch (share.kind) {
    case skSsh: return 22;
    case skSmb: return 445;
    case skNfs: return 2049;
    }
    return 0;
}

bool hasControl(const QString &s)
{
    // Codes 0 to 31 and 127, so a line break (10) or a tab (9) is found as well.
    for (const QChar c : s)
        if (c.unicode() < 32 || c.unicode() == 127) return true;
    return false;
}

// The server as it stands in "host:folder" (an IPv6 address in brackets).
QString hostPart(const QString &server) { return server.contains(u':') ? "[" + server + "]" : server; }

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Overwrites a QString's characters before it is let go.
void wipe(QString &s)
{
    // Filling comes first because clear alone lets go of the memory with the characters still in
    // it.
    s.fill(QChar(u'\0'));
    s.clear();
}

void wipe(QByteArray &b)
{
    b.fill('\0');
    b.clear();
}

// The private work folder, made (mode 0700) when it is not there; refused
// when it is a link, not a folder, another user's or writable by others.
bool privateWorkFolder(QString &error)
{
    // The closing slash has to go before lstat: with it the system would follow a link and
    // describe the folder behind it, and the link would not be noticed.
    QString bare = shareWorkFolder();
    while (bare.size() > 1 && bare.endsWith(u'/')) bare.chop(1);
    const QByteArray name = QFile::encodeName(bare);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) {
        // EEXIST is no failure here: something else may have made the folder since the first
        // lstat. The second lstat fetches what is there now, and the test below judges it like an
        // older folder.
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
            error = bare + ": " + systemError(errno);
            return false;
        }
        if (::lstat(name.constData(), &st) != 0) {
            error = bare + ": " + systemError(errno);
            return false;
        }
    }
    // Modes 0700 and 0755 pass; 0775 and 0777 are refused for their group or other write bit. As
    // lstat does not follow links, a link fails the folder test.
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        error = bare + ": " + rshareprivatestr;
        return false;
    }
    return true;
}

// Writes a file of the program's own in the work folder, mode 0600 from
// its creation on (never through a link).
bool writeSecretFile(const QString &path, const QByteArray &data, QString &error)
{
    if (!privateWorkFolder(error)) return false;
    // A file left from an earlier run must go first, because O_EXCL below refuses a name that
    // exists.
    if (!removeEntry(path, error)) return false;
    // O_EXCL makes sure that this call creates the file, so mode 0600 holds before the first byte
    // is written and no one else can have it open already.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = systemError(errno);
        return false;
    }
    ::fchmod(fd, 0600);
    // A failed write leaves a partial file behind; mountShare removes it with removeSecretFile.
    const bool ok = writeAll(fd, data, error);
    ::close(fd);
    return ok;
}

// Overwrites the secret file and removes it.
void removeSecretFile(const QString &path)
{
    // Opened without O_CREAT, so a missing file is not made, and without O_TRUNC, so the zeros go
    // over the existing content.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        // Only a regular file with content is overwritten; a FIFO or device of that name is not
        // written to.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            QString ignored;
            writeAll(fd, QByteArray(qsizetype(st.st_size), '\0'), ignored);
            ::fsync(fd);
        }
        ::close(fd);
    }
    QString ignored;
    // The removal is tried even when the file could not be opened or overwritten, and its failure
    // is not reported.
    removeEntry(path, ignored);
}

// The filesystem types mounted at folder, lowest first.
QStringList mountTypes(const QString &folder)
{
    QStringList types;
    for (const QString &line : splitLines(runCmd("findmnt -rn -o FSTYPE --mountpoint " + shellEscape(folder)).outText()))
        if (!line.trimmed().isEmpty()) types << line.trimmed();
    return types;
}

// True for the guard alone too, unlike shareOnTop, so a folder with a leftover guard is not taken
// as free.
bool listedAsMount(const QString &folder) { return !mountTypes(folder).isEmpty(); }

// Whether a share (anything but the guard) is mounted at folder.
bool shareOnTop(const QString &folder)
{
    for (const QString &type : mountTypes(folder))
        if (type != QLatin1String("tmpfs")) return true;
    return false;
}

// Under every share lies an empty read-only tmpfs: a share that goes away
// (sshfs ends when its connection breaks) leaves a folder where every write
// fails, never a plain folder on the live system's own disk that takes the
// rest of a set.
TCmdResult guardFolder(const QString &folder)
{
    // Must be mounted before the share: mounts on one folder stack, and the guard appears again
    // when the share above it ends.
    return runCmd("pkexec mount -t tmpfs -o ro,size=4k,mode=0755 wrenbolt-guard " + shellEscape(folder));
}

// Unmounts the guard and removes the folder.
void releaseFolder(const QString &folder)
{
    const QString name = QFileInfo(folder).fileName();
    // A path that ends in a slash has no file name; nothing is done then.
    if (name.isEmpty()) return;
    // The list must be exactly one tmpfs. With a share still above it, umount would take down the
    // share instead of the guard.
    if (mountTypes(folder) == QStringList{QStringLiteral("tmpfs")}) runCmd("pkexec umount " + shellEscape(folder));
    removeMountFolder(name);
}

// The first "/mnt/wrenbolt/net-N" that is free: not one of ours, not a
// mount, an empty folder or none (made here).
QString freeMountFolder()
{
    // Tries net-1 to net-99. An empty result means that none could be used, which mountShare
    // reports.
    for (int n = 1; n < 100; ++n) {
        const QString folder = kMountRoot + "net-" + QString::number(n);
        bool ours = false;
        for (const TShareMount &m : shares()) ours = ours || m.folder == folder;
        if (ours || listedAsMount(folder)) continue;
        // A negative result means the folder cannot be used, and the next number is tried.
        if (makeFolder(folder) >= 0) return folder;
    }
    return QString();
}

QString firstLines(const QByteArray &text, int count = 4)
{
    // At most 2048 bytes and count non-empty lines are taken, so a tool that writes pages of text
    // still gives a message that fits a box.
    QStringList lines;
    for (const QString &l : splitLines(QString::fromUtf8(text.left(2048))))
        if (!l.trimmed().isEmpty() && lines.size() < count) lines << l.trimmed();
    return lines.join(u'\n');
}

// Whether the server takes connections at all, in the system's words
// ("Connection refused", "No route to host") when it does not.
QString probeServer(const TShare &share)
{
    // bash opens a TCP connection for the /dev/tcp path and closes it at once; nothing is sent.
    // The server stands unquoted in that inner script, so shareInputError must have accepted it
    // before this call.
    const QString port = QString::number(portOf(share));
    const TCmdResult r =
        runCmd("timeout 10 bash -c " + shellEscape(": </dev/tcp/" + share.server + "/" + port));
    if (r.ok()) return QString();
    // The first line of the error output is the reason; it stays empty when timeout ended the
    // attempt without a word, and then only the general sentence is shown.
    const QString words = firstLines(r.err, 1);
    QString said = QString(rsharenohoststr).replace("[port]", port);
    return words.isEmpty() ? said : said + "\n" + words;
}

QString readKnownHosts()
{
    QByteArray data;
    QString error;
    // A missing or unreadable file gives empty text. No key is known then, and hostKeyAccepted
    // asks the user as for a first connection.
    if (!pathTaken(shareKnownHostsFile()) || !readPlainFile(shareKnownHostsFile(), data, error)) return QString();
    return QString::fromUtf8(data);
}

bool addKnownHosts(const QStringList &lines, QString &error)
{
    if (!privateWorkFolder(error)) return false;
    const QString path = shareKnownHostsFile();
    // An existing entry that is not a plain file is refused before it is opened.
    if (pathTaken(path) && !isPlainFile(path)) {
        error = il8nstrings::rnotplainstr;
        return false;
    }
    // O_APPEND keeps the keys of other servers. The line break written after the last key lets the
    // next call start on a line of its own.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = systemError(errno);
        return false;
    }
    const bool ok = writeAll(fd, (lines.join(u'\n') + "\n").toUtf8(), error);
    ::close(fd);
    return ok;
}

// The host key check before an SSH mount: known keys pass, a changed key
// is refused, a new one is shown and asked for.
bool hostKeyAccepted(const TShare &share, QString &error)
{
    // The same token selects the lines of the scan and of the stored file, so only keys of this
    // server and port are compared.
    const QString token = knownHostToken(share);
    const TCmdResult scan = runCmd("ssh-keyscan -T 10 -p " + QString::number(portOf(share)) + " "
                                   + shellEscape(share.server));
    const QStringList scanned = hostKeyLines(scan.outText(), token);
    // The scan is judged by the keys it printed, not by its exit code. Without a key there is
    // nothing to compare, and the connection is given up.
    if (scanned.isEmpty()) {
        error = QString(rsharenohoststr).replace("[port]", QString::number(portOf(share)));
        const QString words = firstLines(scan.err, 2);
        if (!words.isEmpty()) error += "\n" + words;
        return false;
    }
    const QStringList known = hostKeyLines(readKnownHosts(), token);
    const THostKeyVerdict verdict = hostKeyVerdict(scanned, known);
    if (verdict == hkKnown) return true;
    // ssh-keygen reads the keys from its input and prints their fingerprints, which the user can
    // compare with the server's own.
    const QString prints =
        firstLines(runCmdWithInput(QStringLiteral("ssh-keygen -lf -"), (scanned.join(u'\n') + "\n").toUtf8()).out, 8);
    // A changed key is refused without a question; the user cannot accept it here.
    if (verdict == hkChanged) {
        error = QString(rsharekeychangedstr).replace("[server]", token) + "\n" + rsharekeychanged2str + "\n" + prints;
        return false;
    }
    const int answer = WrenMsg(rsharetitlestr,
                               {QString(rsharekeynewstr).replace("[server]", token), prints, rsharekeyaskstr},
                               mtConfirmation, {mbYes, mbNo});
    // Anything but Yes refuses, including a box that was closed.
    if (answer != mrYes) {
        error = rsharekeyrefusedstr;
        return false;
    }
    // An accepted key that cannot be stored ends the attempt: sshfs runs with
    // StrictHostKeyChecking=yes on this very file and would reject the server.
    if (!addKnownHosts(scanned, error)) {
        error = shareKnownHostsFile() + ": " + error;
        return false;
    }
    return true;
}

// The failure of a mount command in the tool's words, with what an unclear
// answer means.
QString mountFailure(const TShare &share, const TCmdResult &r)
{
    // Prefers the tool's own error lines; failText stands in when it wrote none.
    QString words = firstLines(r.err);
    if (words.isEmpty()) words = r.failText();
    // With a password, a connection reset is taken as a refused login. The tool's words follow in
    // the message, so another cause can still be seen. A login by key is left out, as no password
    // was sent.
    if (share.kind == skSsh && !share.useKey && words.contains(QLatin1String("Connection reset by peer")))
        return rsharebadpwstr + "\n" + words;
    // mount.cifs reports errors by number, and 13 is "Permission denied".
    if (share.kind == skSmb && words.contains(QLatin1String("error(13)"))) return rsharebadpwstr + "\n" + words;
    return words;
}

} // namespace

QString shareKindWord(TShareKind kind)
{
    switch (kind) {
    case skSsh: return QStringLiteral("ssh");
    case skSmb: return QStringLiteral("smb");
    case skNfs: return QStringLiteral("nfs");
    }
    // Reached only for a value outside the enumeration.
    return QString();
}

QString shareUrl(const TShare &share)
{
    QString url = shareKindWord(share.kind) + "://";
    if (share.kind != skNfs && !share.user.isEmpty()) url += share.user + "@";
    url += hostPart(share.server);
    // The temporary share has port 0, so portOf returns the usual port of the kind. An explicit 22
    // for SSH is therefore left out, and the address equals the one without a port.
    if (share.port > 0 && share.port != portOf(TShare{share.kind, {}, {}, {}, {}, false, {}, 0}))
        url += ":" + QString::number(share.port);
    QString folder = share.folder;
    while (folder.startsWith(u'/')) folder.remove(0, 1);
    return url + "/" + folder;
}

// Returns the message to show, or empty text when the input can be used. It has to run before a
// command is built, since probeServer and the option lists rely on the characters refused here.
QString shareInputError(const TShare &share)
{
    // The first character may not be a dash, so a server name cannot be read as an option of
    // ssh-keyscan. "nas.local" passes, "-nas" and "nas-" do not.
    static const QRegularExpression hostName(QStringLiteral("^[A-Za-z0-9_]([A-Za-z0-9_.\\-]*[A-Za-z0-9_])?$"));
    // Checks the characters and asks for at least one colon, not for a well-formed address; a
    // wrong one fails when connecting.
    static const QRegularExpression ipv6(QStringLiteral("^[0-9A-Fa-f:.]*:[0-9A-Fa-f:.]*$"));
    static const QRegularExpression sshUser(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.\\-]*$"));
    if (share.server.isEmpty()) return QStringLiteral("Enter the server's name or address.");
    if (!hostName.match(share.server).hasMatch() && !ipv6.match(share.server).hasMatch())
        return QStringLiteral("The server must be a host name or an address: ") + share.server;
    // 0 passes and stands for the usual port.
    if (share.port < 0 || share.port > 65535) return QStringLiteral("The port must be between 1 and 65535.");
    if (hasControl(share.folder)) return QStringLiteral("The folder contains a control character.");
    switch (share.kind) {
    case skSsh:
        if (share.user.isEmpty()) return QStringLiteral("Enter the user name.");
        if (!sshUser.match(share.user).hasMatch())
            return QStringLiteral("The user name may hold letters, digits and . _ - only: ") + share.user;
        // sshfsCommand joins its options with commas, so a comma in the file name would begin a
        // new option.
        if (share.useKey && (share.keyFile.contains(u',') || hasControl(share.keyFile)))
            return QStringLiteral("The key file's name may not contain a comma.");
        break;
    case skSmb:
        if (share.folder.isEmpty() || share.folder == QLatin1String("/")) return QStringLiteral("Enter the share's name.");
        if (share.user.isEmpty()) return QStringLiteral("Enter the user name.");
        if (hasControl(share.user)) return QStringLiteral("The user name contains a control character.");
        break;
    case skNfs:
        // An empty folder is refused by this test as well.
        if (!share.folder.startsWith(u'/')) return QStringLiteral("The export must be a path that starts with /.");
        break;
    }
    // sshfs reads the password as one line, and the credentials file holds one value per line; a
    // line break would cut the password and turn the rest into something else.
    if (share.password.contains(u'\n') || share.password.contains(u'\r'))
        return QStringLiteral("The password may not contain a line break.");
    return QString();
}

QString sshfsCommand(const TShare &share, const QString &mountFolder, const QString &knownHosts)
{
    QStringList options;
    // With a key, BatchMode keeps ssh from asking for anything, which no one could answer here.
    // Otherwise the password comes as one line on the standard input, and a single prompt makes a
    // wrong one fail instead of waiting for a second.
    if (share.useKey) {
        options << QStringLiteral("BatchMode=yes") << QStringLiteral("PreferredAuthentications=publickey");
        if (!share.keyFile.isEmpty()) options << "IdentityFile=" + share.keyFile;
    } else {
        options << QStringLiteral("password_stdin") << QStringLiteral("PubkeyAuthentication=no")
                << QStringLiteral("PreferredAuthentications=password")
                << QStringLiteral("NumberOfPasswordPrompts=1");
    }
    // Only a key in the knownHosts file is accepted, so hostKeyAccepted must have run before. A
    // silent server is given up after about 45 seconds: 3 unanswered messages, 15 seconds apart.
    options << QStringLiteral("StrictHostKeyChecking=yes") << "UserKnownHostsFile=" + knownHosts
            << QStringLiteral("ConnectTimeout=10") << QStringLiteral("ServerAliveInterval=15")
            << QStringLiteral("ServerAliveCountMax=3");
    return "pkexec sshfs -o " + shellEscape(options.join(u',')) + " -p " + QString::number(portOf(share)) + " "
           + shellEscape(share.user + "@" + hostPart(share.server) + ":" + share.folder) + " "
           + shellEscape(mountFolder);
}

QString cifsCommand(const TShare &share, const QString &mountFolder, const QString &credentialsFile)
{
    // Only the file's name stands in the command, because the arguments of a running process can
    // be listed by other users.
    QString options = "credentials=" + credentialsFile;
    if (share.port > 0) options += ",port=" + QString::number(share.port);
    // Leading slashes are cut because one is added below: "/data" on nas becomes "//nas/data".
    QString folder = share.folder;
    while (folder.startsWith(u'/')) folder.remove(0, 1);
    return "pkexec mount -t cifs -o " + shellEscape(options) + " " + shellEscape("//" + share.server + "/" + folder)
           + " " + shellEscape(mountFolder);
}

QString nfsCommand(const TShare &share, const QString &mountFolder)
{
    // soft: a server that goes away fails the writes (and so the step) with
    // an error instead of holding the run for ever.
    QString options = QStringLiteral("soft");
    if (share.port > 0) options += ",port=" + QString::number(share.port);
    // The options need no escaping, as they consist of fixed text and a number.
    return "pkexec mount -t nfs -o " + options + " " + shellEscape(hostPart(share.server) + ":" + share.folder) + " "
           + shellEscape(mountFolder);
}

QByteArray cifsCredentials(const TShare &share)
{
    QString user = share.user;
    QString domain;
    // Splits a Windows-style name: for "WORK\backup" the position is 4, which gives domain "WORK"
    // and user "backup". A backslash at position 0 has no domain before it, and the name stays
    // whole.
    const qsizetype slash = user.indexOf(u'\\');
    if (slash > 0) {
        domain = user.left(slash);
        user = user.mid(slash + 1);
    }
    // One value per line, which holds only because shareInputError refuses line breaks in user
    // name and password.
    QByteArray text = "username=" + user.toUtf8() + "\npassword=" + share.password.toUtf8() + "\n";
    if (!domain.isEmpty()) text += "domain=" + domain.toUtf8() + "\n";
    return text;
}

QStringList hostKeyLines(const QString &text, const QString &hostToken)
{
    QStringList keys;
    for (const QString &raw : splitLines(text)) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const QStringList f = line.split(u' ', Qt::SkipEmptyParts);
        // Needs host names, key type and key; a shorter line is no key.
        if (f.size() < 3) continue;
        // The first field may list several names, as in "nas,nas.local". The whole name must
        // match, so "nas" does not find "nas2".
        if (!f[0].split(u',').contains(hostToken)) continue;
        // Rebuilt with single spaces and without a trailing comment, so that hostKeyVerdict can
        // compare fields by position.
        keys << f[0] + " " + f[1] + " " + f[2];
    }
    return keys;
}

QString knownHostToken(const TShare &share)
{
    const int port = portOf(share);
    // The form OpenSSH uses in its known_hosts file: "nas" for port 22, "[nas]:2222" for another.
    return port == 22 ? share.server : "[" + share.server + "]:" + QString::number(port);
}

THostKeyVerdict hostKeyVerdict(const QStringList &scanned, const QStringList &known)
{
    // Tested first: without a known key the loops would find no match and report a changed key at
    // a first connection.
    if (known.isEmpty()) return hkNew;
    // Key type and key without the host field.
    auto keyOf = [](const QString &line) { return line.section(u' ', 1, 2); };
    // One common key is enough. If ed25519 is stored and the server now shows rsa and the same
    // ed25519, it is still known.
    for (const QString &s : scanned)
        for (const QString &k : known)
            if (keyOf(s) == keyOf(k)) return hkKnown;
    return hkChanged;
}

QString shareWorkFolder() { return workFolderSlot(); }

QString setShareWorkFolder(const QString &folder)
{
    const QString old = workFolderSlot();
    // The slash is added because the file names are simply appended to the folder. The former
    // folder is returned so that a caller can set it back.
    workFolderSlot() = folder.endsWith(u'/') ? folder : folder + u'/';
    return old;
}

QString shareKnownHostsFile() { return shareWorkFolder() + "known_hosts"; }

QString shareCredentialsFile(const QString &mountFolder)
{
    // Named after the mount folder: /mnt/wrenbolt/net-3 gives net-3.cred, so two mounted shares do
    // not use the same file.
    return shareWorkFolder() + QFileInfo(mountFolder).fileName() + ".cred";
}

// Wipes the password in the caller's share on success and on failure, so another attempt needs it
// entered again. mount is filled only on success, error only on failure.
bool mountShare(TShare &share, TShareMount &mount, QString &error)
{
    const QString url = shareUrl(share);
    logLine(true, QStringLiteral("mountShare"), url);
    // The common way out of a failure. The folder is passed only once there is one; its guard and
    // the folder itself are then removed.
    auto fail = [&](const QString &why, const QString &folder = QString()) {
        wipe(share.password);
        if (!folder.isEmpty()) releaseFolder(folder);
        error = QString(rsharefailstr).replace("[share]", url) + "\n" + why;
        logLine(false, QStringLiteral("mountShare"), url, why);
        return false;
    };
    const QString invalid = shareInputError(share);
    if (!invalid.isEmpty()) return fail(invalid);
    if (share.kind == skSsh) {
        // Comes before the host key scan because it gives the system's own reason when the server
        // cannot be reached.
        const QString unreachable = probeServer(share);
        if (!unreachable.isEmpty()) return fail(unreachable);
        QString why;
        if (!hostKeyAccepted(share, why)) return fail(why);
    }
    // Chosen after the checks, so refused input or a refused key leaves no folder behind.
    const QString folder = freeMountFolder();
    if (folder.isEmpty()) return fail(rsharenofolderstr);
    const TCmdResult guard = guardFolder(folder);
    if (!guard.ok()) return fail(firstLines(guard.err).isEmpty() ? guard.failText() : firstLines(guard.err), folder);

    TCmdResult r;
    switch (share.kind) {
    case skSsh: {
        // The line break ends the password for password_stdin; with a key the input stays empty.
        QByteArray secret = share.useKey ? QByteArray() : share.password.toUtf8() + "\n";
        r = runCmdWithInput(sshfsCommand(share, folder, shareKnownHostsFile()), secret);
        wipe(secret);
        break;
    }
    case skSmb: {
        const QString file = shareCredentialsFile(folder);
        QByteArray text = cifsCredentials(share);
        QString why;
        const bool written = writeSecretFile(file, text, why);
        wipe(text);
        if (!written) {
            // Part of the password may have been written before the failure.
            removeSecretFile(file);
            return fail(rsharecredstr + " " + file + ": " + why, folder);
        }
        r = runCmd(cifsCommand(share, folder, file));
        // Removed whether the mount worked or not; mount has read it by the time it returns.
        removeSecretFile(file);
        break;
    }
    case skNfs: r = runCmd(nfsCommand(share, folder)); break;
    }
    wipe(share.password);
    // Exit code 0 is not enough. The mount table must show something other than the guard, or
    // writes would meet the read-only tmpfs.
    if (!r.ok() || !shareOnTop(folder)) {
        // sshfs of a folder the server lacks says so and may still exit 0.
        const QString why = mountFailure(share, r);
        // A tool can fail after it mounted. The share has to go first, since releaseFolder
        // unmounts only a guard that is alone.
        if (shareOnTop(folder)) runCmd("pkexec umount " + shellEscape(folder));
        return fail(why, folder);
    }
    mount.kind = share.kind;
    mount.url = url;
    mount.folder = folder;
    // Appended last, so the lookups see only shares that are really mounted.
    shares().append(mount);
    return true;
}

bool unmountShare(const QString &folderName)
{
    // A copy: the caller's may be DestShareFolder, which is cleared below.
    const QString mountFolder = folderName;
    qsizetype at = -1;
    for (qsizetype i = 0; i < shares().size(); ++i)
        if (shares()[i].folder == mountFolder) at = i;
    // Not in the list means there is nothing to undo, so a repeated call succeeds.
    if (at < 0) return true;
    // Cleared before the unmount is tried: even if that fails, the folder is no longer the chosen
    // place.
    if (DestShareFolder == mountFolder) DestShareFolder.clear();
    if (SetShareFolder == mountFolder) SetShareFolder.clear();
    // A share that has already ended leaves only the guard; umount is skipped then, and
    // releaseFolder does the rest.
    if (shareOnTop(mountFolder)) {
        const TCmdResult r = runCmd("pkexec umount " + shellEscape(mountFolder));
        if (!r.ok()) {
            WrenMsg(il8nstrings::rerrorstr, {rshareumountstr, mountFolder, r.failText(512)}, mtError, {mbOK});
            // The entry stays in the list, so a later call can try again.
            return false;
        }
    }
    shares().removeAt(at);
    releaseFolder(mountFolder);
    // True only when the folder itself is gone too, so a guard or folder that could not be removed
    // is reported as a failure.
    return !pathTaken(mountFolder);
}

void unmountShares()
{
    // A copy, because unmountShare removes entries from the list during the loop. A share that
    // stays busy does not stop the others.
    const QList<TShareMount> all = shares();
    for (const TShareMount &m : all) unmountShare(m.folder);
}

const QList<TShareMount> &mountedShares() { return shares(); }

const TShareMount *shareHolding(const QString &path)
{
    // Resolves ".." and drops a closing slash before the comparison. The slash added to the folder
    // below keeps net-1 from claiming a path under net-12.
    const QString clean = QDir::cleanPath(path);
    for (const TShareMount &m : shares())
        if (clean == m.folder || clean.startsWith(m.folder + u'/')) return &m;
    return nullptr;
}

// The folder must still belong to a share in the list; otherwise the result is nullptr, as when
// none is chosen.
const TShareMount *destinationShare()
{
    if (DestShareFolder.isEmpty()) return nullptr;
    for (const TShareMount &m : shares())
        if (m.folder == DestShareFolder) return &m;
    return nullptr;
}

const TShareMount *setShare()
{
    if (SetShareFolder.isEmpty()) return nullptr;
    for (const TShareMount &m : shares())
        if (m.folder == SetShareFolder) return &m;
    return nullptr;
}

const TShareMount *shareOfUrl(const QString &url)
{
    for (const TShareMount &m : shares())
        if (m.url == url) return &m;
    return nullptr;
}

QString shareDisplayPath(const QString &path)
{
    const TShareMount *m = shareHolding(path);
    if (!m) return path;
    // For /mnt/wrenbolt/net-1/sets/a this is "/sets/a", which is put behind the share's address.
    const QString below = QDir::cleanPath(path).mid(m->folder.size());
    return m->url.endsWith(u'/') && below.startsWith(u'/') ? m->url + below.mid(1) : m->url + below;
}

int64_t shareFreeKiB(const QString &mountFolder, QString &error)
{
    // timeout limits the wait, since df on a share whose server is gone may not return.
    const TCmdResult r = runCmd("timeout 20 df -k --output=avail " + shellEscape(mountFolder));
    const QStringList lines = splitLines(r.outText());
    bool ok = false;
    // The first line is df's heading and the second the number: "Avail" and "1048576" give 1048576
    // KiB, which is 1 GiB.
    const int64_t kib = lines.size() >= 2 ? lines[1].trimmed().toLongLong(&ok) : 0;
    if (r.ok() && ok) return kib;
    error = r.failText(512).trimmed();
    // -1 stands for unknown, so that 0 can mean a full share.
    return -1;
}

// Returns empty text while the folder of fileName can be reached through the share at mountFolder,
// otherwise the message to show.
QString shareFolderLost(const QString &fileName, const QString &mountFolder)
{
    const QString folder = QDir::cleanPath(QFileInfo(fileName).absolutePath());
    const TShareMount *share = shareHolding(folder);
    const QString url = share ? share->url : mountFolder;
    QString words;
    // Also true when only the guard is left, as after sshfs has ended. The folder then still
    // exists, so looking at the folder alone would not show the loss.
    if (!share || share->folder != mountFolder || !shareOnTop(mountFolder)) {
        words = rsharenotmountedstr;
    } else {
        // A share whose server is gone answers with the system's words
        // ("Transport endpoint is not connected"), or not at all.
        const TCmdResult r = runCmd("timeout 20 stat -c %F " + shellEscape(folder));
        if (r.ok()) return QString();
        words = r.failText(256).trimmed();
    }
    return QString(rsharegonestr).replace("[share]", url).replace("[folder]", folder) + "\n" + words;
}
