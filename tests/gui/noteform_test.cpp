// The note editor as editor (saving, cancelling, a folder it cannot write)
// and as read-only log viewer, and its layout when resized.
#include "noteform.h"

#include "buttonkeys.h"
#include "il8nstrings.h"
#include "recording_dialogs.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened yields the marker "<missing>", so a comparison can tell it from an
// empty file, which yields an empty array.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// ASSERT_TRUE needs a void function and returns only from this helper, so the calling test carries
// on after a failed open. The data reaches the disk when f is destroyed on return, before a form
// reads it.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Each test runs on a new fixture object and so has an empty folder and message list of its own.
// note() only builds a path; the file exists once writeFile or a save creates it.
class NoteFormTest : public ::testing::Test {
protected:
    RecordingDialogs dialogs;
    QTemporaryDir dir;
    QString note() const { return dir.filePath("laptop.note.txt"); }
};

TEST_F(NoteFormTest, StartsReadOnlyWithBothButtonsHiddenAndDisabled)
{
    TNoteForm form;
    EXPECT_EQ(form.windowTitle(), "Backup Note");
    EXPECT_TRUE(form.NoteMemo->isReadOnly());
    // isHidden() reports an explicit hide, so it means something although the form is never shown;
    // isVisible() would be false here in any case.
    for (QPushButton *b : {form.NoteSaveBtn, form.NoteCancelBtn}) {
        EXPECT_TRUE(b->isHidden());
        EXPECT_FALSE(b->isEnabled());
    }
    EXPECT_EQ(form.NoteSaveBtn->text(), "&Save");
    EXPECT_EQ(form.NoteCancelBtn->text(), "&Cancel");
    EXPECT_TRUE(form.NoteSaveBtn->isDefault());
    EXPECT_EQ(form.size(), QSize(500, 300));
    EXPECT_EQ(form.minimumSize(), QSize(500, 300));
}

TEST_F(NoteFormTest, EditorLoadsTheNoteAndSaveReplacesItLineByLine)
{
    writeFile(note(), "old note\nsecond line\n");
    TNoteForm form;
    form.setupEditor(note());
    // The file's final newline does not become an empty last line in the memo; saving puts one
    // after the last line again.
    EXPECT_EQ(form.NoteMemo->toPlainText(), "old note\nsecond line");
    EXPECT_FALSE(form.NoteMemo->isReadOnly());
    EXPECT_TRUE(form.NoteSaveBtn->isEnabled());
    EXPECT_TRUE(form.NoteCancelBtn->isEnabled());

    // The dash lies outside ASCII, so the byte comparison below also pins the encoding to UTF-8.
    form.NoteMemo->setPlainText(QStringLiteral("Before the upgrade\nkernel 6.1 – works"));
    form.NoteSaveBtn->click();
    EXPECT_EQ(readAll(note()), QStringLiteral("Before the upgrade\nkernel 6.1 – works\n").toUtf8());
    EXPECT_EQ(form.result(), mrOk);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(NoteFormTest, SaveCreatesAMissingNoteAndCancelWritesNothing)
{
    {
        TNoteForm form;
        form.setupEditor(note());
        EXPECT_TRUE(form.NoteMemo->toPlainText().isEmpty());
        form.NoteMemo->setPlainText("typed");
        form.NoteCancelBtn->click();
        EXPECT_EQ(form.result(), mrCancel);
        EXPECT_FALSE(QFile::exists(note()));
    }
    {
        // Escape (and the window's close box) cancel the same way.
        TNoteForm form;
        form.setupEditor(note());
        form.NoteMemo->setPlainText("typed");
        form.reject();
        EXPECT_FALSE(QFile::exists(note()));
    }
    TNoteForm form;
    form.setupEditor(note());
    form.NoteMemo->setPlainText("typed");
    form.NoteSaveBtn->click();
    EXPECT_EQ(readAll(note()), "typed\n");
}

TEST_F(NoteFormTest, NoteThatCannotBeWrittenIsReportedAndTheWindowStays)
{
    TNoteForm form;
    // The missing parent folder makes the write fail even for root, whom permission bits would not
    // stop.
    const QString bad = dir.filePath("no-such-folder/set.note.txt");
    form.setupEditor(bad);
    form.NoteMemo->setPlainText("keep me");
    form.show();
    form.NoteSaveBtn->click();
    // Must be an ASSERT, because messages[0] below is invalid on an empty list.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].caption, il8nstrings::rerrorstr);
    EXPECT_EQ(dialogs.messages[0].lines.value(0), bad);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.NoteMemo->toPlainText(), "keep me");
}

TEST_F(NoteFormTest, LogViewerIsReadOnlyAndItsCloseButtonSavesNothing)
{
    writeFile(note(), "the note\n");
    TNoteForm form;
    form.NoteFile = note(); // even with a file set, Close never writes it
    form.setupViewer("Verify Log", "Verify 01 Jan 2025, 10:00\nline");
    EXPECT_EQ(form.windowTitle(), "Verify Log");
    EXPECT_EQ(form.NoteSaveBtn->text(), "&Close");
    EXPECT_FALSE(form.NoteSaveBtn->isHidden());
    EXPECT_TRUE(form.NoteCancelBtn->isHidden());
    EXPECT_TRUE(form.NoteMemo->isReadOnly());

    // Real key events are needed, since setPlainText() works on a read-only memo too.
    QTest::keyClicks(form.NoteMemo, "typed");
    EXPECT_EQ(form.NoteMemo->toPlainText(), "Verify 01 Jan 2025, 10:00\nline");
    form.NoteSaveBtn->click();
    EXPECT_EQ(form.result(), mrOk);
    // The result is mrOk after a save as well, so only the unchanged file proves that nothing was
    // written.
    EXPECT_EQ(readAll(note()), "the note\n");
}

TEST_F(NoteFormTest, TextAreaGrowsWithTheWindowAndButtonsStayUnderItsRightEdge)
{
    TNoteForm form;
    form.setupEditor(note());
    form.show(); // a hidden window gets its resize events only when shown
    for (const QSize size : {QSize(500, 300), QSize(760, 520)}) {
        form.resize(size);
        const QRect memo = form.NoteMemo->geometry();
        // At 500 x 300 the memo is 460 x 210 at (20, 10), which leaves 80 pixels below it for the
        // buttons.
        EXPECT_EQ(memo, QRect(20, 10, size.width() - 40, size.height() - 90));
        const QRect save = form.NoteSaveBtn->geometry();
        const QRect cancel = form.NoteCancelBtn->geometry();
        EXPECT_EQ(save.right(), memo.right());
        // bottom() is the last row inside a QRect, hence the + 1: at height 300 the memo ends at
        // row 219 and the button starts at 240.
        EXPECT_EQ(save.top(), memo.bottom() + 1 + 20);
        EXPECT_EQ(cancel.top(), save.top());
        EXPECT_EQ(save.left() - cancel.right() - 1, 20);
        EXPECT_EQ(save.size(), QSize(form.buttonWidth(), form.buttonHeight()));
    }
    // Coming from 760 x 520, the form must shrink, but stop at its minimum size.
    form.resize(300, 200);
    EXPECT_EQ(form.size(), QSize(500, 300));
}

} // namespace
