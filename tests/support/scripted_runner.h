// A command runner for tests: records every command line and answers each
// with canned standard output and standard error (fixtures of real tool
// output). Rules are tried in the order they were added; the first rule
// whose pattern matches answers. An unmatched command prints nothing, or,
// in strict mode, fails the test.
#pragma once

#include "process.h"

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

struct ScriptedAnswer {
    QByteArray out;
    QByteArray err;
    int exitStatus = 0;
    // Standard error split into the pieces that successive reads return
    // (a capture read by a monitor in chunks); when empty, err is one piece.
    QList<QByteArray> errChunks;
};

class ScriptedRunner : public TCommandRunner {
public:
    ScriptedRunner();   // installs itself as the command runner
    ~ScriptedRunner() override; // restores the previous runner

    // Answers the command that equals text exactly.
    ScriptedRunner &on(const QString &command, const ScriptedAnswer &answer);
    ScriptedRunner &on(const QString &command, const QByteArray &out, const QByteArray &err = {});
    // Answers every command that the regular expression matches (anywhere).
    ScriptedRunner &onMatch(const QString &pattern, const ScriptedAnswer &answer);
    // Answers by calling a function (for answers that depend on state).
    ScriptedRunner &onCall(const QString &pattern, std::function<ScriptedAnswer(const QString &)> fn);

    // Every command started so far, in order.
    const QStringList &commands() const { return commands_; }
    int count(const QString &command) const { return commands_.count(command); }
    void clear()
    {
        commands_.clear();
        inputs_.clear();
    }
    // What the code wrote to the standard input of command i (in the order
    // of commands()), empty when nothing.
    QByteArray input(int i) const { return i >= 0 && i < inputs_.size() ? *inputs_[i] : QByteArray(); }

    // Strict: a command that no rule answers fails the test (naming the
    // command line) instead of printing nothing, so a test knows every
    // command its code runs.
    void setStrict(bool on) { strict_ = on; }
    // The commands no rule answered, in order.
    const QStringList &unanswered() const { return unanswered_; }

    std::unique_ptr<TProcess> start(const QString &command) override;

private:
    struct Rule {
        bool exact;
        QString text;
        QRegularExpression re;
        std::function<ScriptedAnswer(const QString &)> fn;
    };
    QList<Rule> rules_;
    QStringList commands_;
    QStringList unanswered_;
    QList<std::shared_ptr<QByteArray>> inputs_;
    bool strict_ = false;
    TCommandRunner *previous_ = nullptr;
};

// Reads a file under tests/fixtures (relative path); fails the test if absent.
QByteArray fixture(const QString &relativePath);
QString fixtureText(const QString &relativePath);
