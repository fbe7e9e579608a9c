// The real windows behind the dialog seam.
#include "fdialog.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>

namespace {

// A file dialog in the main window's font size, as every other window (a
// window does not take its parent's font by itself).
void followMainFont(QWidget *dialog)
{
    if (const QWidget *main = mainWindow()) {
        QFont f = dialog->font();
        f.setPointSize(main->font().pointSize());
        dialog->setFont(f);
    }
}

// The real windows.
class WidgetDialogs : public TDialogSeam {
public:
    int message(const QString &caption, const QStringList &lines, TMsgDlgType type,
                const QList<TMsgDlgBtn> &buttons) override
    {
        TWrenMsg dlg;
        dlg.setMessage(caption, lines, type, buttons);
        return dlg.exec();
    }

    void errorBox(const QString &caption, const QString &text) override
    {
        QMessageBox::critical(mainWindow(), caption, text, QMessageBox::Ok);
    }

    QString saveFileName(QWidget *parent, const QString &title, const QString &folder,
                         const QString &fileName, const QString &filter) override
    {
        const QString start = fileName.isEmpty() ? folder : QDir(folder).filePath(fileName);
        QFileDialog dlg(parent, title, start, filter);
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        followMainFont(&dlg);
        if (!fileName.isEmpty()) dlg.selectFile(fileName);
        if (dlg.exec() != QDialog::Accepted) return QString();
        // The dialog reads a typed name with a double quote as a list of
        // quoted names and gives back only a part of it: the name comes
        // back as typed, so that the caller can refuse it whole.
        if (const auto *edit = dlg.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
            const QString typed = edit->text();
            if (typed.contains(u'"')) return dlg.directory().filePath(typed);
        }
        return dlg.selectedFiles().value(0);
    }

    QString openFileName(QWidget *parent, const QString &title, const QString &folder,
                         const QString &filter) override
    {
        QFileDialog dlg(parent, title, folder, filter);
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFile);
        followMainFont(&dlg);
        if (dlg.exec() != QDialog::Accepted) return QString();
        return dlg.selectedFiles().value(0);
    }

    QString folderName(QWidget *parent, const QString &title, const QString &folder) override
    {
        QFileDialog dlg(parent, title, folder);
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        dlg.setOption(QFileDialog::ShowDirsOnly);
        dlg.setFileMode(QFileDialog::Directory);
        followMainFont(&dlg);
        if (dlg.exec() != QDialog::Accepted) return QString();
        return dlg.selectedFiles().value(0);
    }

    int execModal(QDialog *dialog) override { return dialog ? dialog->exec() : mrCancel; }
};

// Guarded: a main window that has been deleted reads as none.
QPointer<QWidget> g_mainWindow;

} // namespace

QWidget *mainWindow() { return g_mainWindow.data(); }

void setMainWindow(QWidget *window) { g_mainWindow = window; }

void installWidgetDialogs()
{
    static WidgetDialogs real;
    setDefaultDialogSeam(&real);
    setInternalErrorEndHook([] {
        if (QWidget *mw = mainWindow()) mw->close();
    });
}
