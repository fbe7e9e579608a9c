// The real save dialog of the dialog seam, typed into as a user does: a
// name arrives whole, also one with a double quote (which the toolkit's
// dialog reads as a list of quoted names and would cut), so that the
// caller can refuse it.
#include "dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QString typeIntoSaveDialog(const QString &folder, const QString &typed)
{
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dlg) return;
        auto *edit = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!edit) {
            dlg->reject();
            return;
        }
        answer.stop();
        edit->setText(typed);
        QTest::keyClick(edit, Qt::Key_Return);
        // A dialog that did not take the name is closed, never left open.
        QTimer::singleShot(500, dlg, [dlg] {
            if (dlg->isVisible()) dlg->reject();
        });
    });
    answer.start();
    const QString path = dialogSeam().saveFileName(nullptr, QStringLiteral("Save"), folder, QStringLiteral("20250301"),
                                                   QStringLiteral("Backup file (*.backup)"));
    answer.stop();
    return path;
}

} // namespace

TEST(SaveDialog, TypedNameArrivesWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(typeIntoSaveDialog(dir.path(), QStringLiteral("laptop")), dir.filePath(QStringLiteral("laptop")));
    EXPECT_EQ(typeIntoSaveDialog(dir.path(), QStringLiteral("old\"laptop")), dir.filePath(QStringLiteral("old\"laptop")));
    EXPECT_EQ(typeIntoSaveDialog(dir.path(), QStringLiteral("\"a\" \"b\"")), dir.filePath(QStringLiteral("\"a\" \"b\"")));
}
