#pragma once

#include <QColor>
#include <QObject>

class QWidget;

// A field's caption is navy, and blue while the field has the keyboard focus,
// so that the eye finds the field being typed into.
class FocusCaption : public QObject
{
    Q_OBJECT

public:
    static inline const QColor Navy{ 0x00, 0x00, 0x80 };
    static inline const QColor Blue{ 0x00, 0x00, 0xff };

    // The caption follows the field's focus from now on; owned by the field.
    static void attach(QWidget *field, QWidget *caption);
    static void paint(QWidget *caption, const QColor &colour);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FocusCaption(QWidget *field, QWidget *caption);

    QWidget *m_caption;
};
