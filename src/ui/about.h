// The About tab: the application's icon, its name and the fixed text about
// the application and its licence.
#pragma once

#include <QFrame>

class QLabel;
class QPlainTextEdit;
class TLabelGTK;

class TAboutPanel : public QFrame {
    Q_OBJECT
public:
    // owner: the About tab page.
    explicit TAboutPanel(QWidget *owner = nullptr);
    ~TAboutPanel() override;

    QLabel *AboutImage = nullptr;
    TLabelGTK *AboutTitle = nullptr;
    QPlainTextEdit *AboutMemo = nullptr;

    // The text's width follows the panel's; the main window calls this from
    // its resize handler.
    void AboutLayout();

protected:
    // The panel gets its size only when its page is laid out.
    void resizeEvent(QResizeEvent *event) override;

public:

    // The memo's lines in order: the about text, the rights holders, the
    // image credit and the three paragraphs of the licence notice, with the
    // empty lines between them.
    static QStringList aboutLines();
};

// The About panel of the main window (nullptr before the window exists).
extern TAboutPanel *AboutPanel;
