// partclone's captured error output through the line discipline, read whole,
// one byte at a time and in odd pieces, and the readers of its header, status
// lines, end texts and errors.
#include "partcloneoutput.h"

#include "scripted_runner.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// A missing folder gives an empty list, and each loop over it would then pass without checking
// anything. The count below turns that into a failure. It is an EXPECT, so the captures that were
// found are still run.
QStringList captures()
{
    const QStringList names = QDir(QStringLiteral(WRENBOLT_FIXTURES "/partclone"))
                                  .entryList({QStringLiteral("*.stderr")}, QDir::Files, QDir::Name);
    EXPECT_GE(names.size(), 20) << "the partclone captures are missing";
    return names;
}

QByteArray capture(const QString &name) { return fixture(QStringLiteral("partclone/") + name); }

// Everything the discipline commits for bytes fed in pieces of n bytes
// (n <= 0: whole), with the current line checked after every piece.
QStringList linesOf(const QByteArray &all, int n)
{
    TLineDiscipline d;
    QStringList lines;
    // mid() stops at the end of the array, so the last piece may be shorter: 200 bytes with n = 81
    // go in as 81, 81 and 38.
    const qsizetype step = n <= 0 ? std::max<qsizetype>(all.size(), 1) : n;
    for (qsizetype i = 0; i < all.size(); i += step) {
        d.feed(all.mid(i, step));
        // Lines are collected after every piece. takeCommitted() hands a line over once, so
        // appending builds the full list without repeats, and the order of the stream is kept.
        lines += d.takeCommitted();
        (void)d.current();
    }
    // finish() commits a last row that has no newline. Without it that row would be missing from
    // the list, as with the status line that ends the cancelled capture.
    d.finish();
    lines += d.takeCommitted();
    return lines;
}

// The last valid status wins, because partclone rewrites its progress and the newest line is the
// one that counts. Lines without a status are skipped; if there is none at all, the default status
// is returned.
TPartcloneStatus lastStatus(const QStringList &lines)
{
    TPartcloneStatus last;
    for (const QString &line : lines)
        if (const TPartcloneStatus s = readStatus(line); s.valid) last = s;
    return last;
}

bool anyError(const QStringList &lines)
{
    return std::any_of(lines.begin(), lines.end(), [](const QString &l) { return isErrorLine(l); });
}

// The capture fed in one piece is the reference, and every other cut must give the same lines,
// header and last status. A difference points to state that the discipline loses between two calls
// of feed().
TEST(PartcloneLines, EveryCaptureGivesTheSameLinesHowEverItIsCut)
{
    for (const QString &name : captures()) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray all = capture(name);
        const QStringList whole = linesOf(all, 0);
        const TPartcloneHeader header = readHeader(whole);
        const TPartcloneStatus status = lastStatus(whole);
        // A size of 1 cuts inside each escape sequence and between a carriage return and its
        // newline. The larger odd sizes move the cut through the stream, and 79 and 81 lie on
        // either side of an 80 column row.
        for (int n : {1, 2, 3, 7, 13, 79, 81, 2047}) {
            SCOPED_TRACE(n);
            const QStringList cut = linesOf(all, n);
            // ASSERT leaves the test at the first difference, since a header and status read from
            // differing lines would only repeat the same failure.
            ASSERT_EQ(cut, whole);
            const TPartcloneHeader h = readHeader(cut);
            EXPECT_EQ(h.fileSystemCaption, header.fileSystemCaption);
            EXPECT_EQ(h.deviceSizeCaption, header.deviceSizeCaption);
            EXPECT_EQ(h.spaceInUseCaption, header.spaceInUseCaption);
            EXPECT_EQ(h.complete, header.complete);
            const TPartcloneStatus s = lastStatus(cut);
            EXPECT_EQ(s.caption, status.caption);
            EXPECT_EQ(s.percent, status.percent);
        }
        // No control character survives, and no line keeps the blanks that
        // partclone clears its line with.
        for (const QString &line : whole) {
            // QChar(27) is the escape character that starts a terminal sequence.
            EXPECT_FALSE(line.contains(QChar(27)) || line.contains(u'\r')) << line.toStdString();
            EXPECT_FALSE(line.endsWith(u' ')) << line.toStdString();
        }
    }
}

TEST(PartcloneLines, BtrfsBackupReadsAsATerminalShowsIt)
{
    // Padding inside a line is kept, and so is the comma that ends a status line. The captions
    // made by readStatus() drop that comma, so a caption is not equal to its line here.
    const QStringList expected = {
        "Partclone v0.3.23 http://partclone.org",
        "Starting to clone device (/dev/loop4p3) to image (-)",
        "Reading Super Block",
        "Calculating bitmap... Please wait...",
        "done!",
        "File system:  BTRFS",
        "Device size:  314.6 MB = 19200 Blocks",
        "Space in use:   1.6 MB = 97 Blocks",
        "Free Space:   313.0 MB = 19103 Blocks",
        "Block size:   16384 Byte",
        "Elapsed: 00:00:01, Remaining: 00:01:39, Completed:   1.00%,   0.00byte/min,",
        "Elapsed: 00:00:02, Remaining: 00:00:00, Completed: 100.00%, Rate:  89.95MB/min,",
        "current block:       6538, total block:      19200, Complete: 100.00%",
        "Total Time: 00:00:02, Ave. Rate:   89.9MB/min, 100.00% completed!",
        "Syncing... OK!",
        "Partclone successfully cloned the device (/dev/loop4p3) to the image (-)",
        "Cloned successfully.",
    };
    EXPECT_EQ(linesOf(capture("backup-btrfs-4k.stderr"), 0), expected);
}

TEST(PartcloneLines, HeaderAndLastStatusOfCaptures)
{
    // The caption is the expected text of the last status in the capture, and percent is the
    // number read from the same line.
    struct Case {
        const char *name, *fs, *device, *inUse, *caption;
        double percent;
    };
    const Case cases[] = {
        {"backup-ext4-comp.stderr", "EXTFS", "419.4 MB", "38.6 MB",
         "Elapsed: 00:00:02, Remaining: 00:00:00, Completed: 100.00%, Rate:   1.16GB/min", 100.0},
        {"backup-btrfs-4k.stderr", "BTRFS", "314.6 MB", "1.6 MB",
         "Elapsed: 00:00:02, Remaining: 00:00:00, Completed: 100.00%, Rate:  89.95MB/min", 100.0},
        {"chkimg-none.stderr", "FAT32", "104.8 MB", "3.1 MB",
         "Elapsed: 00:00:02, Remaining: 00:00:00, Completed: 100.00%, Rate:  92.18MB/min", 100.0},
        {"cancelled.stderr", "EXTFS", "3.2 GB", "2.0 GB",
         "Elapsed: 00:00:02, Remaining: 00:00:17, Completed:  10.33%,   6.25GB/min", 10.33},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Pieces of five bytes make this test rely on the joining of cut input as well as on the
        // readers.
        const QStringList lines = linesOf(capture(c.name), 5);
        const TPartcloneHeader h = readHeader(lines);
        EXPECT_TRUE(h.complete);
        EXPECT_EQ(h.fileSystem, c.fs);
        EXPECT_EQ(h.deviceSize, c.device);
        EXPECT_EQ(h.spaceInUse, c.inUse);
        EXPECT_EQ(h.fileSystemCaption, QStringLiteral("File system:  ") + c.fs);
        EXPECT_TRUE(h.deviceSizeCaption.startsWith("Device size:"));
        // The caption ends before the equals sign, so the block count is not part of it, while
        // deviceSize holds the bare figure with its unit.
        EXPECT_FALSE(h.deviceSizeCaption.contains(u'='));
        const TPartcloneStatus s = lastStatus(lines);
        EXPECT_TRUE(s.valid && s.hasRate && s.percentRead);
        EXPECT_EQ(s.caption, c.caption);
        // The cancelled capture stops at 10.33, which shows that the figure comes from the line
        // and is not assumed to be 100 at the end of a stream.
        EXPECT_DOUBLE_EQ(s.percent, c.percent);
    }
    const TPartcloneHeader ext4 = readHeader(linesOf(capture("backup-ext4-comp.stderr"), 0));
    // The blank before the equals sign stays: "Device size:  419.4 MB = ..." gives a caption
    // ending in "MB ", while the deviceSize field has no blank at its end.
    EXPECT_EQ(ext4.deviceSizeCaption, "Device size:  419.4 MB ");
    EXPECT_EQ(ext4.spaceInUseCaption, "Space in use:  38.6 MB ");
    EXPECT_EQ(ext4.blockSize, "1024 Byte");

    // A header cut before "Block size" is not complete; a failure before
    // any header has none.
    QStringList cut = linesOf(capture("backup-ext4-comp.stderr"), 0);
    // The literal must match the line exactly. If it were not found, indexOf() would give -1,
    // mid() would keep the whole list, and the check for an incomplete header would fail.
    cut = cut.mid(0, cut.indexOf("Block size:   1024 Byte"));
    EXPECT_FALSE(readHeader(cut).complete);
    // Fields that were read before the cut keep their values; only the complete flag tells that
    // the header did not reach its end.
    EXPECT_EQ(readHeader(cut).fileSystem, "EXTFS");
    EXPECT_FALSE(readHeader(linesOf(capture("fail-nodevice.stderr"), 0)).complete);
}

TEST(PartcloneLines, CursorUpAndCarriageReturnFoldIntoTheLine)
{
    // The damaged image's CRC error is written over the status row after
    // cursor up: it stands alone, without the tail of the line it replaced.
    const QStringList damaged = linesOf(capture("chkimg-damaged.stderr"), 0);
    EXPECT_TRUE(damaged.contains("CRC error, block_id=4095..."));
    EXPECT_TRUE(damaged.contains("Elapsed: 00:00:02, Remaining: 00:00:03, Completed:  34.13%,  31.46MB/min,"));
    EXPECT_EQ(damaged.last(), "Partclone fail, please check /tmp/wrenbolt-capture.211ebD/bad.img.chk !");
    // The bitmap's two status lines, joined by a carriage return, are one
    // line: the later one; it has no rate, so its caption is the line.
    const QStringList cancelled = linesOf(capture("cancelled.stderr"), 0);
    const QString bitmap = "Elapsed: 00:00:01, Remaining: 00:00:00, Completed: 100.00%";
    // The later checks use the literal, so this assertion ties it to what the capture really
    // contains.
    ASSERT_TRUE(cancelled.contains(bitmap));
    const TPartcloneStatus s = readStatus(bitmap);
    EXPECT_TRUE(s.valid);
    EXPECT_FALSE(s.hasRate);
    EXPECT_EQ(s.caption, bitmap);
    // The stream ends after cursor up: the progress row it left is not a line.
    EXPECT_EQ(cancelled.last(), "Elapsed: 00:00:02, Remaining: 00:00:17, Completed:  10.33%,   6.25GB/min,");

    // The field lines holds what is committed before finish(), and current is the row still open
    // at that moment.
    struct Case {
        const char *bytes;
        QStringList lines;
        const char *current;
    };
    // In the first row the carriage return sets the cursor to column 0, x and y replace a and b,
    // and c stays: "xyc". In the fifth the cursor stays at column 6 after the erase, so xy follows
    // six blanks. In the eighth the backspace goes to column 1, X replaces b, and the bell leaves
    // nothing.
    const Case cases[] = {
        {"abc\rxy\n", {"xyc"}, ""},                   // overwrites as a terminal does
        {"abc\x1b[Axy\n", {"xy"}, ""},                // cursor up leaves the row
        {"abcdef\r\x1b[Kxy\n", {"xy"}, ""},           // erase to the end of the line
        {"abcdef\rxy\x1b[K", {}, "xy"},
        {"abcdef\x1b[2Kxy", {}, "      xy"},          // erase the whole line, cursor stays
        {"a\x1b[1;31mb\x1b(Bc\n", {"abc"}, ""},       // colours and other escapes are dropped
        {"ab\r\n\n", {"ab", ""}, ""},
        {"ab\bX\a\n", {"aX"}, ""},
        {"Elapsed: 1\rEl", {}, "Elapsed: 1"},
        {"line\n   ", {"line"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        // Here 0 means the whole text at once; 1 and 2 split the escape sequences at different
        // places.
        for (int n : {0, 1, 2}) {
            TLineDiscipline d;
            const QByteArray all(c.bytes);
            const qsizetype step = n == 0 ? all.size() : n;
            for (qsizetype i = 0; i < all.size(); i += step) d.feed(all.mid(i, step));
            EXPECT_EQ(d.takeCommitted(), c.lines);
            // Reading the open row does not commit it, so the same text must still come out after
            // finish().
            EXPECT_EQ(d.current(), QString::fromUtf8(c.current));
            EXPECT_TRUE(d.takeCommitted().isEmpty()); // taken once
            d.finish();
            const QStringList rest = d.takeCommitted();
            // A row of blanks alone is not committed at the end, but a row with text is, and its
            // leading blanks are kept, as in "      xy".
            if (QString::fromUtf8(c.current).trimmed().isEmpty()) EXPECT_TRUE(rest.isEmpty());
            else EXPECT_EQ(rest, QStringList{QString::fromUtf8(c.current)});
        }
    }
}

TEST(PartcloneLines, Utf8CutAnywhereIsKept)
{
    // The path mixes letters of two bytes with one character of four bytes, so a cut can fall
    // after the first, second or third byte of a sequence.
    const QString path = QString::fromUtf8("/mnt/Sicherung/Grüße é/😀 set.img");
    const QString line = "Starting to check image (" + path + ")";
    // The carriage return at the start finds the cursor at column 0 already and must change
    // nothing.
    const QByteArray all = ("\r" + line + "\n" + "done!").toUtf8();
    // Two cuts make three pieces. The first cut visits each byte position; the second starts at
    // the same place, which feeds an empty piece in the middle, and moves on by three bytes.
    for (qsizetype a = 0; a <= all.size(); ++a) {
        for (qsizetype b = a; b <= all.size(); b += 3) {
            TLineDiscipline d;
            d.feed(all.left(a));
            d.feed(all.mid(a, b - a));
            d.feed(all.mid(b));
            d.finish();
            ASSERT_EQ(d.takeCommitted(), (QStringList{line, "done!"})) << a << " " << b;
        }
    }
    // A sequence the stream never completes shows as one replacement mark.
    TLineDiscipline d;
    // 0xC3 opens a sequence of two bytes. It is held back while its second byte may still come, so
    // the current row shows only "ab" until finish().
    d.feed("ab\xc3");
    EXPECT_EQ(d.current(), "ab");
    d.finish();
    EXPECT_EQ(d.takeCommitted(), QStringList{QStringLiteral("ab") + QChar(QChar::ReplacementCharacter)});
}

TEST(PartcloneLines, ErrorsAreWhatPartcloneSaysNotWhatItEchoes)
{
    // The first rows echo a path that contains the word error in some spelling. Such a path is
    // chosen by the user and must not turn a good run into a failed one.
    struct Case {
        const char *line;
        bool error;
    };
    const Case cases[] = {
        {"Starting to clone device (/dev/loop4p3) to image (/mnt/x/error log/set.loop4p3.img)", false},
        {"Starting to restore image (/mnt/ERRORS/set.loop4p3.img) to device (/dev/loop7p3)", false},
        {"Starting to check image (/media/error log/a (ERROR) b.img)", false},
        {"Starting to back up device(/dev/loop2p1) to device(/mnt/error log)", false},
        {"Starting to clone/restore (/mnt/ERRORS/x) to (-) with dd mode", false},
        {"Partclone successfully cloned the device (/dev/loop4p3) to the image (/mnt/x/error log/set.img)", false},
        {"Partclone successfully checked the image (/mnt/ERRORS/set.img)", false},
        {"Cloned successfully.", false},
        {"Syncing... OK!", false},
        {"restore: open /mnt/error log/set.img error", true},
        {"clone: open /dev/loop2p9 error", true},
        {"image write ERROR:No space left on device", true},
        {"target seek ERROR:Invalid argument", true},
        {"CRC error, block_id=4095...", true},
    };
    for (const Case &c : cases) EXPECT_EQ(isErrorLine(c.line), c.error) << c.line;

    for (const QString &name : captures()) {
        // The file name tells the expected verdict. The cancelled capture counts as no error: it
        // stops early but partclone reports nothing wrong in it.
        const bool failure = name.startsWith("fail-") || name == "chkimg-damaged.stderr";
        EXPECT_EQ(anyError(linesOf(capture(name), 0)), failure) << name.toStdString();
    }
}

TEST(PartcloneLines, EndAndBitmapTexts)
{
    EXPECT_TRUE(isSyncingText("Syncing... OK!"));
    EXPECT_TRUE(isSuccessText("Cloned successfully."));
    EXPECT_TRUE(isSuccessText("Partclone successfully restored the image (-) to the device (/dev/loop7p2)"));
    EXPECT_TRUE(isEndText("Syncing... OK!") && isEndText("Cloned successfully."));
    EXPECT_TRUE(isBitmapText("Calculating bitmap... Please wait... done!"));
    // The path holds the words of the sync, success and bitmap texts at once, so a plain search
    // for them anywhere in the line would fail here.
    const QString echo = "Starting to clone device (/dev/loop2p2) to image "
                         "(/mnt/Syncing/successfully/Calculating bitmap.../set.img)";
    EXPECT_FALSE(isEndText(echo));
    EXPECT_FALSE(isBitmapText(echo));
    // Reaching 100 percent is not the end, since the sync and the closing message still follow.
    EXPECT_FALSE(isEndText("Elapsed: 00:00:02, Remaining: 00:00:00, Completed: 100.00%, Rate:   1.16GB/min,"));

    // Every finished capture ends in an end text; the cancelled one does not.
    for (const QString &name : captures()) {
        const QStringList lines = linesOf(capture(name), 0);
        const bool ended = std::any_of(lines.begin(), lines.end(), [](const QString &l) { return isEndText(l); });
        // Captures with other names, such as the image checks and the failures, are run through
        // the reader but carry no expectation.
        if (name.startsWith("backup-") || name.startsWith("restore-") || name.startsWith("clone-"))
            EXPECT_TRUE(ended) << name.toStdString();
        if (name == "cancelled.stderr") EXPECT_FALSE(ended);
    }
}

TEST(PartcloneLines, StatusFields)
{
    // This line gives the rate without the word "Rate:", the form partclone uses while it is still
    // copying; the line further down has the word. Both must yield the bare figure.
    const TPartcloneStatus s = readStatus("Elapsed: 00:01:05, Remaining: 00:04:10, Completed:  20.63%,   4.81GB/min,");
    EXPECT_TRUE(s.valid && s.hasRate && s.percentRead);
    EXPECT_EQ(s.caption, "Elapsed: 00:01:05, Remaining: 00:04:10, Completed:  20.63%,   4.81GB/min");
    EXPECT_DOUBLE_EQ(s.percent, 20.63);
    EXPECT_EQ(s.elapsed, "00:01:05");
    EXPECT_EQ(s.remaining, "00:04:10");
    EXPECT_EQ(s.rate, "4.81GB/min");
    EXPECT_EQ(readStatus("Elapsed: 00:00:02, Remaining: 00:00:00, Completed: 100.00%, Rate:   1.16GB/min,").rate,
              "1.16GB/min");

    // A figure that cannot be read counts as the whole partition.
    const TPartcloneStatus bad = readStatus("Elapsed: 00:00:02, Remaining: 00:00:00, Completed: nan%, Rate: 1GB/min,");
    EXPECT_TRUE(bad.valid);
    EXPECT_FALSE(bad.percentRead);
    EXPECT_DOUBLE_EQ(bad.percent, 100.0);
    // Both lines carry a figure of 100.00% and are still not status lines, so lastStatus() passes
    // over them.
    EXPECT_FALSE(readStatus("current block:     401670, total block:     409600, Complete: 100.00%").valid);
    EXPECT_FALSE(readStatus("Total Time: 00:00:02, Ave. Rate:    1.2GB/min, 100.00% completed!").valid);
}

} // namespace

// Rate and remaining time are shown once they rest on data: a second gone
// and something copied.
TEST(PartcloneLines, RateAndRemainingOnlyOnceThereIsData)
{
    struct Case {
        const char *line, *caption;
    };
    // The first two rows have no elapsed second, though 0.05 percent is copied. The third has
    // three seconds but 0.00 percent. Only the last meets both conditions and keeps its remaining
    // time and rate.
    const Case cases[] = {
        {"Elapsed: 00:00:00, Remaining: 00:09:49, Completed:   0.05%,   0.00byte/min,",
         "Elapsed: 00:00:00, Completed:   0.05%"},
        {"Elapsed: 00:00:00, Remaining: 00:09:49, Completed:   0.05%, Rate:   1.20GB/min,",
         "Elapsed: 00:00:00, Completed:   0.05%"},
        {"Elapsed: 00:00:03, Remaining: 00:00:00, Completed:   0.00%,   0.00byte/min,",
         "Elapsed: 00:00:03, Completed:   0.00%"},
        {"Elapsed: 00:00:02, Remaining: 00:00:15, Completed:  11.76%, Rate:   1.16GB/min,",
         "Elapsed: 00:00:02, Remaining: 00:00:15, Completed:  11.76%, Rate:   1.16GB/min"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const TPartcloneStatus s = readStatus(c.line);
        // hasRate tells that the line carried a rate, even where the caption leaves it out.
        EXPECT_TRUE(s.valid && s.hasRate);
        EXPECT_EQ(s.caption, c.caption);
    }
}
