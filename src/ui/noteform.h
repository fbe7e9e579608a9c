// The note editor: a modal text window with Save and Cancel. After a backup
// the user writes a note about the set in it; the progress window and the
// restore family's note viewer show logs and notes in it read-only, with
// only the Save button, captioned "Close".
#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;
class QResizeEvent;

class TNoteForm : public QDialog {
    Q_OBJECT
public:
    // Built with both buttons hidden and disabled and the text read-only;
    // the opener sets NoteFile, fills the text, shows and enables the
    // buttons it needs, makes the text editable to edit, shows the window
    // modally (dialogSeam().execModal) and frees it.
    explicit TNoteForm(QWidget *owner = nullptr);

    QPlainTextEdit *NoteMemo = nullptr;
    QString NoteFile;              // full path that Save writes
    QPushButton *NoteCancelBtn = nullptr;
    QPushButton *NoteSaveBtn = nullptr;

    int buttonWidth() const { return buttonWidth_; }
    int buttonHeight() const { return buttonHeight_; }

    // The opener's two setups, for convenience: the note editor (text loaded
    // from NoteFile when it exists, both buttons, editable) and the read-only
    // viewer (only a "Close" button that saves nothing).
    // loadText false: the editor starts empty (the file is not this set's).
    void setupEditor(const QString &noteFile, bool loadText = true);
    void setupViewer(const QString &title, const QString &text);

    // Writes the text to NoteFile (one line per line, replacing the file).
    // False after telling the user why it could not be written.
    bool saveNote();

    void NoteSaveBtnClick();
    void NoteCancelBtnClick();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutControls();

    int buttonWidth_ = 0;
    int buttonHeight_ = 0;
};
