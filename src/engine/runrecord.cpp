// The records of a run as text: what the log view shows under its files,
// and what a backup leaves in the set's folder as its record file.
#include "run.h"

#include "backupset.h"
#include "il8nstrings.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

using namespace il8nstrings;

namespace {

const QString kIndent = QStringLiteral("  ");

QString clock(const QDateTime &t)
{
    return t.isValid() ? QLocale::c().toString(t, QStringLiteral("hh:mm:ss")) : QStringLiteral("--:--:--");
}

QString statusText(int status)
{
    if (status == TProcess::kNotEnded) return rexitstatusstr + QStringLiteral(" not waited for");
    return rexitstatusstr + " " + QString::number(status);
}

void addCommands(QStringList &lines, const QList<TCommandRecord> &commands)
{
    for (const TCommandRecord &c : commands) {
        lines << kIndent + QStringLiteral("$ ") + c.command;
        lines << kIndent + kIndent + statusText(c.status);
        for (const QString &l : outputTailLines(c.outTail)) lines << kIndent + kIndent + QStringLiteral("| ") + l;
        for (const QString &l : outputTailLines(c.errTail)) lines << kIndent + kIndent + QStringLiteral("! ") + l;
    }
}

void addMessages(QStringList &lines, const QList<TRunMessage> &messages)
{
    // The caption, then every line of the text (a tool's words may span
    // several) under it.
    for (const TRunMessage &m : messages) {
        lines << kIndent + QStringLiteral("Message: ") + m.caption;
        for (const QString &l : m.lines)
            for (const QString &part : outputTailLines(l.toUtf8(), int(l.size()) + 1))
                lines << kIndent + kIndent + part;
    }
}

} // namespace

QStringList outputTailLines(const QByteArray &tail, int maxLines)
{
    static const QRegularExpression codes(QStringLiteral("\x1b\\[[0-9;?]*[A-Za-z]"));
    QString text = QString::fromUtf8(tail);
    text.remove(codes);
    QStringList lines;
    for (const QString &raw : text.split(u'\n')) {
        // A line partclone rewrote in place: what stands last on it.
        const QStringList overwrites = raw.split(u'\r', Qt::SkipEmptyParts);
        QString line = overwrites.isEmpty() ? QString() : overwrites.last();
        QString clean;
        for (const QChar ch : line)
            if (ch.unicode() >= 32 || ch == u'\t') clean += ch;
        clean = clean.trimmed();
        if (!clean.isEmpty()) lines << clean;
    }
    if (lines.size() > maxLines) lines = lines.mid(lines.size() - maxLines);
    return lines;
}

QString runRecordText(const TRunResult &result, const QString &title)
{
    const QString separator(80, u'-');
    QStringList lines;
    const QString stamp = result.started.isValid()
                              ? QLocale::c().toString(result.started, QStringLiteral("dd MMM yyyy, hh:mm:ss"))
                              : QString();
    lines << (stamp.isEmpty() ? title : title + " " + stamp);
    if (!result.fileName.isEmpty()) lines << result.fileName;
    if (!result.message.isEmpty()) lines << result.message;
    if (!result.failed.isEmpty()) lines << "Not done: " + result.failed.join(QStringLiteral(", "));
    lines << separator;
    for (const TRunStep &s : result.steps) {
        lines << s.label + TRun::suffixText(s.state, s.duration);
        if (s.started.isValid()) lines << kIndent + "Started " + clock(s.started) + ", ended " + clock(s.ended);
        addCommands(lines, s.commands);
        addMessages(lines, s.messages);
    }
    if (!result.commands.isEmpty() || !result.messages.isEmpty()) {
        lines << separator << QStringLiteral("Outside the steps");
        addCommands(lines, result.commands);
        addMessages(lines, result.messages);
    }
    lines << separator;
    return lines.join(u'\n') + u'\n';
}

bool TRun::saveBackupRecord(const TRunResult &result)
{
    const QString path = recordFileName(in_.fileName);
    QString error;
    if (writePlainFile(path, runRecordText(result, rbacktabstr).toUtf8(), error)) return true;
    // The record is no part of the set: a destination too full for it (the
    // run has said what that cost the set) gets no further box, and no
    // piece of a record is left.
    logLine(false, QStringLiteral("TRun.saveBackupRecord"), path, error);
    QString ignored;
    removeEntry(path, ignored);
    return false;
}
