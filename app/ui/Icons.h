#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The program's pictures: SVG files in the resources, rendered at the size and
// pixel ratio they are drawn at, so they stay crisp on any screen.
namespace Icons {

// A resource icon by its base name, e.g. "reply".
QIcon icon(const QString &name);

// The picture rendered for painting at a logical size on a device with the
// given pixel ratio; cached.
QPixmap pixmap(const QString &name, QSize size, qreal devicePixelRatio);

} // namespace Icons
