/*
 * Maps icon base names to ":/icons/<name>.svg" and returns either a QIcon or a pixmap rendered
 * from the SVG at device-pixel size. Rendered pixmaps are kept in a process-wide cache, and both
 * paths register the compiled resources first.
 */
#include "app/ui/Icons.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

// The pictures are compiled into the static library; naming their initialiser
// here keeps the linker from dropping them.
static void loadPictures()
{
    // The lambda runs only on the first call, because of how static locals are initialised, so the
    // resources are registered once per process.
    static const bool loaded = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    Q_UNUSED(loaded);
}

namespace Icons {

QIcon icon(const QString &name)
{
    loadPictures();
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(name));
}

QPixmap pixmap(const QString &name, QSize size, qreal devicePixelRatio)
{
    static QHash<QString, QPixmap> cache;
    // Each name, size and ratio gets its own entry: "reply" at 16x16 with ratio 2 is cached as
    // reply@16x16@2, rendered on 32x32 device pixels and tagged with ratio 2, so it paints at
    // 16x16 logical size.
    const QString key = QStringLiteral("%1@%2x%3@%4")
                            .arg(name)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(devicePixelRatio);
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    loadPictures();

    QPixmap picture(size * devicePixelRatio);
    picture.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(name));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    picture.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, picture);
    return picture;
}

} // namespace Icons
