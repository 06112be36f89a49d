#include "driver/PageDiagnostics.h"

#include "common/StopFlag.h"
#include "common/Wait.h"
#include "driver/DriverError.h"
#include "driver/pages/DriverPage.h"
#include "driver/pages/PageScripts.h"

#include <QBuffer>
#include <QImage>
#include <QWebEngineView>

#ifndef ZENTRIO_VERSION
#define ZENTRIO_VERSION "unknown"
#endif

using namespace std::chrono_literals;

namespace {

// An image of one colour is a page not drawn yet (or a blank one).
bool isBlank(const QImage &image)
{
    if (image.isNull())
        return true;
    const QImage small = image.scaled(48, 36).convertToFormat(QImage::Format_RGB32);
    const QRgb first = small.pixel(0, 0);
    for (int y = 0; y < small.height(); ++y) {
        for (int x = 0; x < small.width(); ++x) {
            if (small.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

} // namespace

namespace PageDiagnostics {

QString programVersion()
{
    return QString::fromLatin1(ZENTRIO_VERSION);
}

QByteArray screenshot(DriverPage *page, const StopFlag *stop)
{
    if (!page || (stop && stop->isSet()))
        return {};
    // A password the driver typed, or the page kept, must not be pictured.
    try {
        page->evaluate(PageScripts::clearPasswordFields());
    } catch (const PageError &) {
        return {};
    }

    QImage shot;
    {
        QWebEngineView view;
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(1024, 768);
        view.setPage(page);
        view.show();
        waitFor(
            [&view, &shot] {
                shot = view.grab().toImage();
                return !isBlank(shot);
            },
            ShotLimit, stop, {}, 100ms);
    }
    // The view is gone; the page, which counts as hidden without one, is
    // shown again so that its scripts keep their pace.
    page->setVisible(true);

    QByteArray png;
    QBuffer buffer(&png);
    if (shot.isNull() || !buffer.open(QIODevice::WriteOnly) || !shot.save(&buffer, "PNG"))
        return {};
    return png;
}

} // namespace PageDiagnostics
