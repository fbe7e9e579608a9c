// A label whose size follows its text: windows and panels set label texts
// through FitCaption so that the label is exactly as large as its caption.
#pragma once

#include <QLabel>

class TLabelGTK : public QLabel {
    Q_OBJECT
public:
    explicit TLabelGTK(QWidget *parent = nullptr);
    explicit TLabelGTK(const QString &text, QWidget *parent = nullptr);

    // Width = caption width in the label's font + 10 pixels.
    void FitWidth();
    // Height = caption height in the label's font + 2 pixels.
    void FitHeight();
    // Sets the caption, then FitWidth and FitHeight.
    void FitCaption(const QString &text);
};
