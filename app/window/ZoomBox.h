#pragma once

#include <QComboBox>

// The viewer's zoom list: "25%" to "200%", each drawn with a magnifier. Only the
// mouse changes it; the keyboard is swallowed, also in the open list (where
// Escape only closes it).
class ZoomBox : public QComboBox
{
    Q_OBJECT

public:
    explicit ZoomBox(QWidget *parent = nullptr);

    // Back to "100%" without announcing a zoom.
    void resetSilently();

    // The zoom factor text for an entry: "200%" gives "2.0", "125%" "1.25",
    // "50%" "0.50".
    static QString zoomText(const QString &entry);

signals:
    void zoomChosen(const QString &zoomText);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
};
