#pragma once
// A one-line label for texts of any length: a text wider than the label is
// shown cut short with an ellipsis, and whole in its tool tip. The label
// asks for little width, so a long text never widens the window; text()
// stays the whole text that was set.
#include <QLabel>

namespace kestrune {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    // Whether the text is wider than the label and shown cut short.
    bool is_elided() const;
    // The text as the label shows it now.
    QString shown_text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};

}  // namespace kestrune
