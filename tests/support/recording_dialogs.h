// A dialog seam for tests: records every message and file dialog and answers
// from queues, so that no test leaves a modal window open.
#pragma once

#include "dialogs.h"

#include <QList>
#include <QStringList>
#include <functional>

struct RecordedMessage {
    QString caption;
    QStringList lines;
    TMsgDlgType type;
    QList<TMsgDlgBtn> buttons;
    QString text() const { return lines.join('\n'); }
};

class RecordingDialogs : public TDialogSeam {
public:
    RecordingDialogs();           // installs itself as the dialog seam
    ~RecordingDialogs() override; // restores the previous seam

    QList<RecordedMessage> messages;   // WrenMsg calls and error boxes, in order
    QList<int> answers;                // results for the next messages; else the first button's
    QStringList savePaths;             // answers of save dialogs ("" = cancelled)
    QStringList openPaths;             // answers of open dialogs ("" = cancelled)
    QStringList folderPaths;           // answers of folder dialogs ("" = cancelled)
    QStringList fileDialogFolders;     // the folder each file dialog was opened in
    QStringList fileDialogNames;       // the proposed name of each save dialog
    // Answers a modal form; by default it is rejected (mrCancel).
    std::function<int(QDialog *)> modalHandler;
    int modalCount = 0;

    int message(const QString &caption, const QStringList &lines, TMsgDlgType type,
                const QList<TMsgDlgBtn> &buttons) override;
    void errorBox(const QString &caption, const QString &text) override;
    QString saveFileName(QWidget *parent, const QString &title, const QString &folder,
                         const QString &fileName, const QString &filter) override;
    QString openFileName(QWidget *parent, const QString &title, const QString &folder,
                         const QString &filter) override;
    QString folderName(QWidget *parent, const QString &title, const QString &folder) override;
    int execModal(QDialog *dialog) override;

private:
    TDialogSeam *previous_ = nullptr;
};

// The result a button of the message dialog gives.
int buttonResult(TMsgDlgBtn button);
