// File names escaped for the shell reach the command unchanged: round trips
// through real bash.
#include "utilities.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Gathers standard output until a read comes back empty, so output longer than one 4096-byte read
// is still whole.
QByteArray bashOutput(const QString &command)
{
    std::unique_ptr<TProcess> p = termCmd(command);
    QByteArray all;
    for (QByteArray part; !(part = p->readOutput(4096)).isEmpty();) all += part;
    return all;
}

// The tests below count on this list: exactly one empty name, no name with a slash and no
// duplicates, otherwise the file count no longer adds up. The split literals end the hex escapes,
// as "\x01ctl" would take the c as a third digit.
const QStringList &awkwardNames()
{
    static const QStringList names{
        "plain.backup",
        "with blank",
        "  leading and trailing  ",
        "single'quote",
        "double\"quote",
        "$HOME and ${x} and $(id)",
        "semi;colon&amp|pipe",
        "<in >out 2>&1",
        "(paren)",
        "star*question?[class]",
        "{a,b}",
        "~tilde",
        "#hash",
        "bang!history",
        "`back`tick",
        "back\\slash\\",
        "-leading-dash",
        "--",
        "eq=ual%per^cent,comma",
        "line\nbreak",
        "tab\there",
        "trailing line end\n",
        "cr\rand\x01" "ctl\x7f" "del",
        QString::fromUtf8("Ünïcödé ファイル ✓"),
        "$'\\x41'",
        "",
    };
    return names;
}

} // namespace

TEST(ShellEscape, RoundTripThroughBash)
{
    for (const QString &name : awkwardNames()) {
        const QString escaped = shellEscape(name);
        EXPECT_FALSE(escaped.contains(u'\n')) << escaped.toStdString();
        // printf '%s' adds no line end of its own, so a name ending in one is compared to its last
        // byte.
        EXPECT_EQ(bashOutput("printf '%s' " + escaped), name.toUtf8()) << escaped.toStdString();
        EXPECT_EQ(shellUnescape(escaped), name) << escaped.toStdString();
    }
}

TEST(ShellEscape, NamesAsFilesAfterTextReplacement)
{
    // Callers turn "X.backup" into "X.sda1.img" and cut "after the last /"
    // on the escaped text; the result must still name the intended file.
    QTemporaryDir dir;
    const QString folder = shellEscape(dir.path());
    for (const QString &name : awkwardNames()) {
        if (name.isEmpty() || name.contains(u'/')) continue;
        QString escaped = shellEscape(name + ".backup");
        // Works only while the escape leaves ".backup" as it is. "plain.backup" has it twice and
        // becomes "plain.sda1.img.sda1.img"; the intended name goes through the same replacement.
        escaped.replace(".backup", ".sda1.img");
        const QString target = folder + "/" + escaped;
        EXPECT_EQ(target.mid(target.lastIndexOf(u'/') + 1), escaped);
        bashOutput("printf x > " + target);
        const QString intended = QString(name + ".backup").replace(".backup", ".sda1.img");
        EXPECT_TRUE(QFile::exists(dir.filePath(intended))) << escaped.toStdString();
    }
    // One file for each name but the empty one. A name split or expanded by bash would leave other
    // or extra files, hidden ones included.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(),
              awkwardNames().size() - 1);
}

TEST(ShellEscape, ExactForms)
{
    struct Case { const char *name, *escaped; };
    const Case cases[] = {
        {"sdb1", "sdb1"},
        {"a b", "a\\ b"},
        {"a\nb", "a$'\\x0a'b"},
        {"it's", "it\\'s"},
        {"x,y-z_1.2+@:", "x,y-z_1.2+@:"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(shellEscape(c.name).toStdString(), c.escaped);
        EXPECT_EQ(shellUnescape(c.escaped).toStdString(), c.name);
    }
}
