#pragma once

#include "app/store/MessageRow.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;
class ZoomBox;

// The strip above the viewer: the attachment buttons, the correspondent's
// address, the subject and the zoom list of the shown message.
class HeaderStrip : public QWidget
{
    Q_OBJECT

public:
    explicit HeaderStrip(QWidget *parent = nullptr);

    // "From address:" at start; "Send to:" or "From adress:" per folder.
    void setFirstFieldCaption(const QString &caption);
    QString firstFieldCaption() const;

    // Address, subject and attachment buttons from a list row.
    void fill(const MessageRow &row);
    bool hasAttachmentButtons() const;

    QLineEdit *addressField() const { return m_address; }
    QLineEdit *subjectField() const { return m_subject; }
    ZoomBox *zoomList() const { return m_zoom; }
    QToolButton *viewAttachmentsButton() const { return m_viewAttachments; }
    QToolButton *saveAttachmentsButton() const { return m_saveAttachments; }

signals:
    void viewAttachmentsRequested();
    void saveAttachmentsRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *captionedField(QLabel *caption, QLineEdit *field);

    QToolButton *m_viewAttachments;
    QToolButton *m_saveAttachments;
    QLabel *m_addressCaption;
    QLineEdit *m_address;
    QLabel *m_subjectCaption;
    QLineEdit *m_subject;
    ZoomBox *m_zoom;
};
