// Running outside commands and the small system helpers beside that: mount
// folders, swap, the Ventoy medium, size units and texts, text measuring,
// shell escaping of file names and the debug log line writer.
#pragma once

#include "process.h"

#include <QFont>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

// Debug log state for this run (switched by the settings panel).
extern bool DebugOn;
extern QString LogFile;

// Starts "/bin/bash" "-c" command with separate pipes and returns at once.
std::unique_ptr<TProcess> termCmd(const QString &command);
// Replaces lines with the command's whole standard output, split into lines.
void runToList(const QString &command, QStringList &lines);
// The start (at most 128 bytes) of the command's standard output, trimmed;
// up to five tries, 50 ms apart, while it prints nothing.
QString runToString(const QString &command);

// Removes leading and trailing characters of code 32 or less (blanks, line
// ends and other control characters), the way one-value answers are read.
QString trimControls(const QString &s);

// 1 = existed and empty, 0 = created, -1 = not empty or not creatable.
int makeFolder(const QString &path);
// Removes "/mnt/wrenbolt/" + name; the bytes the removal wrote to stderr.
int removeMountFolder(const QString &name);
void swapAll(bool on);
QString ventoyDisk();

int64_t sectorsToKiB(int64_t count, int64_t sectorSize);
int64_t kibToSectors(int64_t kib, int64_t sectorSize);
QString sizeText(int64_t kib);
QString sizeTextMB(int64_t kib);
// The locale whose digit grouping and decimal mark the size texts use: the
// one the environment sets at start (LC_ALL, LC_NUMERIC, LANG) unless set.
QLocale numberLocale();
void setNumberLocale(const QLocale &locale);

int textWidth(const QString &text, const QFont &font);
int textHeight(const QString &text, const QFont &font);
QString shortenPath(const QString &path, const QFont &font, int maxWidth);

// A file name made safe to paste into a bash command line: every character
// with a meaning to the shell gets a backslash; control characters (which a
// backslash cannot protect) become $'\xHH' pieces of the same word.
QString shellEscape(const QString &name);
// The reverse of shellEscape, for names that are opened directly.
QString shellUnescape(const QString &escaped);

void logLine(bool isProcedure, const QString &methodName, const QString &d1 = QString(),
             const QString &d2 = QString(), const QString &d3 = QString(),
             const QString &d4 = QString(), const QString &d5 = QString(),
             const QString &d6 = QString());
