/*
 * Stands in for real processes, so that code under test runs on canned answers. The on functions
 * turn each answer into a rule holding a callable; start logs the command, takes the answer of the
 * first rule that hits and wraps it in a ScriptedProcess, which hands it out piecewise as it is
 * read. Runner and process share one input buffer per command, so what was written can still be
 * inspected after the process is gone.
 */
#include "scripted_runner.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

class ScriptedProcess : public TProcess {
public:
    ScriptedProcess(const ScriptedAnswer &a, std::shared_ptr<QByteArray> input) : out_(a.out), exit_(a.exitStatus), input_(std::move(input))
    {
        if (!a.errChunks.isEmpty()) errChunks_ = a.errChunks;
        else if (!a.err.isEmpty()) errChunks_ << a.err;
    }
    QByteArray readOutput(int maxBytes) override
    {
        QByteArray part = out_.left(maxBytes);
        out_.remove(0, part.size());
        return part;
    }
    QByteArray readError(int maxBytes) override
    {
        // One call never joins two pieces: a 10-byte piece read with maxBytes 4 comes back as 4, 4
        // and 2 bytes, and only then does the next begin.
        if (errChunks_.isEmpty()) return {};
        QByteArray &first = errChunks_.first();
        QByteArray part = first.left(maxBytes);
        first.remove(0, part.size());
        if (first.isEmpty()) errChunks_.removeFirst();
        return part;
    }
    // Canned output is always there at once.
    bool waitError(int) override { return true; }
    void writeInput(const QByteArray &data) override
    {
        if (input_) input_->append(data);
    }
    void closeInput() override {}
    // Turns false only once both streams are drained, so a caller must read both to see the end.
    bool running() override { return !out_.isEmpty() || !errChunks_.isEmpty(); }
    int waitExit() override { return exit_; }
    qint64 pid() const override { return 4242; }

private:
    QByteArray out_;
    QList<QByteArray> errChunks_;
    int exit_;
    std::shared_ptr<QByteArray> input_; // the runner's record of this command's input
};

} // namespace

// Runners nest like a stack: destroy them in reverse order, or a stale previous_ is reinstalled.
ScriptedRunner::ScriptedRunner() { previous_ = setCommandRunner(this); }
ScriptedRunner::~ScriptedRunner() { setCommandRunner(previous_); }

ScriptedRunner &ScriptedRunner::on(const QString &command, const ScriptedAnswer &answer)
{
    rules_.append({true, command, {}, [answer](const QString &) { return answer; }});
    return *this;
}

ScriptedRunner &ScriptedRunner::on(const QString &command, const QByteArray &out, const QByteArray &err)
{
    ScriptedAnswer a;
    a.out = out;
    a.err = err;
    return on(command, a);
}

ScriptedRunner &ScriptedRunner::onMatch(const QString &pattern, const ScriptedAnswer &answer)
{
    rules_.append({false, pattern, QRegularExpression(pattern), [answer](const QString &) { return answer; }});
    return *this;
}

ScriptedRunner &ScriptedRunner::onCall(const QString &pattern, std::function<ScriptedAnswer(const QString &)> fn)
{
    rules_.append({false, pattern, QRegularExpression(pattern), std::move(fn)});
    return *this;
}

std::unique_ptr<TProcess> ScriptedRunner::start(const QString &command)
{
    commands_.append(command);
    // Appended together with the command, even if no rule hits, so that input(i) belongs to
    // commands()[i].
    inputs_.append(std::make_shared<QByteArray>());
    std::shared_ptr<QByteArray> input = inputs_.last();
    for (const Rule &r : rules_) {
        bool hit = r.exact ? command == r.text : r.re.match(command).hasMatch();
        // The command is already logged here, so count() inside an onCall function includes the
        // current call. That function must not add rules while rules_ is being walked.
        if (hit) return std::make_unique<ScriptedProcess>(r.fn(command), input);
    }
    unanswered_.append(command);
    if (strict_) ADD_FAILURE() << "unscripted command: " << command.toStdString();
    // Exit status 0 with no output, so the caller sees a silent success.
    return std::make_unique<ScriptedProcess>(ScriptedAnswer{}, input);
}

QByteArray fixture(const QString &relativePath)
{
    QFile f(QStringLiteral(WRENBOLT_FIXTURES) + "/" + relativePath);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << relativePath.toStdString();
        return {};
    }
    return f.readAll();
}

QString fixtureText(const QString &relativePath) { return QString::fromUtf8(fixture(relativePath)); }
