// partclone's error output read as a terminal would show it, and the plain
// values the monitor takes from its lines: the header, a status line, the
// end texts and the error rule. No window and no process here.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Turns the bytes partclone writes to its error output, in whatever pieces
// the reads return, into lines.
// - A line feed commits the current line.
// - A carriage return moves back to the start of the current line: the text
//   that follows overwrites it cell by cell, as on a terminal (partclone
//   clears the line with blanks before each rewrite).
// - Cursor up (ESC [ A) leaves the current line uncommitted and starts a
//   blank one: partclone writes it after its "current block" line to go back
//   to its status row, which it then rewrites from its start. Only the erase
//   in line (ESC [ K) of the other control sequences is obeyed; the rest, and
//   other control characters, are dropped.
// - A UTF-8 sequence cut at a piece's end is completed by the next piece.
// Lines come without their trailing blanks.
class TLineDiscipline {
public:
    void feed(const QByteArray &bytes);
    // End of the stream: a cut UTF-8 tail and a current line that is not
    // blank are committed.
    void finish();
    // The lines committed since the last call, oldest first.
    QStringList takeCommitted();
    // The line being written, as a terminal would show it now.
    QString current() const;

private:
    enum class Escape { None, Start, Sequence };
    void feedText(const QString &text);
    void put(QChar c);
    void control(QChar c);
    void sequenceEnd(QChar final);
    void commit();

    QByteArray pending_; // the start of a UTF-8 sequence cut by a piece's end
    QStringList committed_;
    QString line_;
    qsizetype column_ = 0;
    Escape escape_ = Escape::None;
    QString parameters_; // of the control sequence being read
};

// The header partclone writes before its first status line.
struct TPartcloneHeader {
    // The values: "EXTFS", "419.4 MB", "38.6 MB", "1024 Byte".
    QString fileSystem, deviceSize, spaceInUse, blockSize;
    // What the window's header labels show: the "File system" line, and the
    // "Device size" and "Space in use" lines up to their "=".
    QString fileSystemCaption, deviceSizeCaption, spaceInUseCaption;
    // "File system", "Device size", "Space in use" and "Block size" seen.
    bool complete = false;
};

// Reads one more line into the header; lines that are not header lines
// leave it as it is, and so does everything once it is complete.
void readHeaderLine(TPartcloneHeader &header, const QString &line);
TPartcloneHeader readHeader(const QStringList &lines);

// One status line: "Elapsed: 00:00:02, Remaining: 00:00:00, Completed:
// 100.00%, Rate:   1.16GB/min," (older builds write the rate without
// "Rate:"; the bitmap's own status lines have no rate at all).
struct TPartcloneStatus {
    bool valid = false;      // the line is a status line
    QString caption;         // what the window shows: up to the first "/" + "/min";
                             // the whole line when it carries no rate
    double percent = 100.0;  // "Completed:" figure; 100 when it cannot be read
    bool percentRead = false;
    bool hasRate = false;    // "/min" present
    QString elapsed, remaining, rate; // "00:00:02", "00:00:00", "1.16GB/min"
};

TPartcloneStatus readStatus(const QString &line);

// The line with the paths partclone echoes removed: in its "Starting to ..."
// and "Partclone successfully ..." lines everything from the first "(" to the
// last ")". The word checks below look only at what is left, so that a set
// or folder named "error log" or "successfully" means nothing.
QString withoutEchoedPaths(const QString &line);

bool isBitmapText(const QString &line);  // "Calculating bitmap..."
bool isSyncingText(const QString &line); // "Syncing"
bool isSuccessText(const QString &line); // "successfully"
bool isEndText(const QString &line);     // syncing or success
// partclone's own words hold "error" or "ERROR" (partclone can exit with
// status 0 after a read ERROR).
bool isErrorLine(const QString &line);
// partclone's words for sectors it could not read ("WARNING: The disk has
// bad sectors", "read(-1) and write(1048580) different"): it goes on,
// writes a different block in their place and exits 0. A failed write
// ("read(791552) and write(-1) different") is not one of these.
bool isBadSectorLine(const QString &line);
