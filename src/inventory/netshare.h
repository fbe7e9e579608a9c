// Network shares as a place for backup sets: a folder on an SSH server
// (sshfs), a Windows share (mount -t cifs) or an NFS export, mounted under
// "/mnt/wrenbolt/net-N" and used as a destination partition's folder is.
// The password reaches the tool only the way it reads secrets (sshfs's
// standard input, a cifs credentials file of mode 0600 in the private work
// folder, removed right after the mount); it is never on a command line, in
// the debug log, a message or a file that stays. An SSH server's host key
// is shown and asked for at the first connection and kept in Wrenbolt's own
// known_hosts file; a changed key is refused.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

enum TShareKind { skSsh = 0, skSmb, skNfs };

// What the share form asks for.
struct TShare {
    TShareKind kind = skSsh;
    QString server;   // name or address
    QString folder;   // SSH: the remote folder; SMB: the share; NFS: the export
    QString user;     // SMB: "DOMAIN\user" names a domain; NFS: none
    QString password; // wiped by mountShare once the mount is made or failed
    // SSH: log in with the user's key (keyFile, or ssh's default keys when
    // empty) instead of a password.
    bool useKey = false;
    QString keyFile;
    int port = 0; // 0: the kind's usual port
};

// A mounted share.
struct TShareMount {
    TShareKind kind = skSsh;
    QString url;    // "ssh://user@server/folder"
    QString folder; // the mount folder, "/mnt/wrenbolt/net-1"
};

// The short word of a kind in urls and lists: "ssh", "smb", "nfs".
QString shareKindWord(TShareKind kind);
// The share as the confirmation and the progress window name it:
// kind://user@server[:port]/folder (no "user@" for NFS or an empty user).
QString shareUrl(const TShare &share);

// Why the form's entries cannot make a mount line (a server name that is
// not a host name or address, a user name or folder with characters the
// tools would read as options, a password with a line break); empty when
// they can.
QString shareInputError(const TShare &share);

// The mount command lines (no secret in any of them).
// SSH: sshfs with password_stdin (or the key), the program's known_hosts
// file and strict host key checking.
QString sshfsCommand(const TShare &share, const QString &mountFolder, const QString &knownHosts);
QString cifsCommand(const TShare &share, const QString &mountFolder, const QString &credentialsFile);
QString nfsCommand(const TShare &share, const QString &mountFolder);
// The text of a cifs credentials file (username, password, domain lines).
QByteArray cifsCredentials(const TShare &share);

// Host keys. The lines of an ssh-keyscan answer ("host type key") that
// name the key of hostToken ("server" or "[server]:port").
QStringList hostKeyLines(const QString &text, const QString &hostToken);
// The host token of a share in known_hosts ("server", or "[server]:port"
// for a port other than 22).
QString knownHostToken(const TShare &share);
enum THostKeyVerdict { hkNew, hkKnown, hkChanged };
// known: the known_hosts lines of the host; scanned: what the server shows.
THostKeyVerdict hostKeyVerdict(const QStringList &scanned, const QStringList &known);

// The private work folder ("/tmp/wrenbolt/"; tests set their own) and its
// files of the shares.
QString shareWorkFolder();
QString setShareWorkFolder(const QString &folder);
QString shareKnownHostsFile();
// The credentials file of the mount into mountFolder.
QString shareCredentialsFile(const QString &mountFolder);

// Mounts the share under "/mnt/wrenbolt/net-N" (the first free N). SSH
// first checks the host key (asking through the dialog seam when new).
// True with mount filled; false with error: the tool's words and, where
// they are unclear, what they mean (wrong password, no such share). The
// password of share is wiped either way.
bool mountShare(TShare &share, TShareMount &mount, QString &error);
// Unmounts one share of ours and removes its folder; false after a
// message.
bool unmountShare(const QString &mountFolder);
// Unmounts every share this program mounted (progress window closed,
// program end).
void unmountShares();
// The shares mounted now, in the order they were mounted.
const QList<TShareMount> &mountedShares();
// The mounted share whose folder holds path, or nullptr.
const TShareMount *shareHolding(const QString &path);

// The share chosen as the Backup tab's destination (its mount folder;
// empty when a partition is the destination).
extern QString DestShareFolder;
// The mounted share of DestShareFolder, or nullptr.
const TShareMount *destinationShare();
// The share chosen as the restore family's place of the set (its mount
// folder, empty when a partition is), and its mounted share or nullptr.
extern QString SetShareFolder;
const TShareMount *setShare();
// The mounted share named url, or nullptr.
const TShareMount *shareOfUrl(const QString &url);
// A path as the windows show it: on a mounted share the share's url and
// the path below it, else the path itself.
QString shareDisplayPath(const QString &path);

// Free space in the share's folder by df, in KiB; -1 with error.
int64_t shareFreeKiB(const QString &mountFolder, QString &error);
// Whether the set fileName still lies on the mounted share of mountFolder
// and the share answers: empty when it does, else the message line.
QString shareFolderLost(const QString &fileName, const QString &mountFolder);

// The texts of the share messages.
namespace sharestrings {
extern const QString rsharerowstr;        // "Network share..."
extern const QString rsharetitlestr;      // the form's caption
extern const QString rshareconnectstr;    // "Connect"
extern const QString rsharefailstr;       // "Could not connect to [share]:"
extern const QString rsharebadpwstr;      // wrong user name or password
extern const QString rsharenohoststr;     // the server does not answer
extern const QString rsharekeynewstr;     // first connection: the fingerprint
extern const QString rsharekeyaskstr;
extern const QString rsharekeychangedstr; // a changed host key
extern const QString rsharekeychanged2str;
extern const QString rsharekeyrefusedstr; // the user said no
extern const QString rsharenofolderstr;   // no free /mnt/wrenbolt/net-N
extern const QString rsharegonestr;       // the share is gone under a run
extern const QString rshareumountstr;     // an unmount that failed
extern const QString rsharecredstr;       // the credentials file
extern const QString rsharenotmountedstr;
extern const QString rshareprivatestr;    // the work folder is not safe
} // namespace sharestrings
