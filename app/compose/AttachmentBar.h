#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QResizeEvent;
class QToolButton;

// The files a message carries, under the compose window's header fields: one
// entry per file with its name and size and a button that takes it off the
// list. Hidden while the list is empty.
class AttachmentBar : public QWidget
{
    Q_OBJECT

public:
    explicit AttachmentBar(QWidget *parent = nullptr);

    QStringList paths() const { return m_paths; }
    void setPaths(const QStringList &paths);
    // Adds the files not listed yet; returns what could not be attached, one
    // reason a line (empty when all were).
    QString addPaths(const QStringList &paths);
    void removeAt(int index);

    // The entry's text ("report.pdf (12 KB)") and its remove button, for tests
    // and pictures.
    int count() const { return int(m_paths.size()); }
    QString entryText(int index) const;
    QToolButton *removeButton(int index) const;

signals:
    void changed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    // As high as its rows, up to three; more scroll.
    void fitHeight();

    QStringList m_paths;
    QWidget *m_entries = nullptr;
};
