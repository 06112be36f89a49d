#include "driver/PageDiagnostics.h"

#include "common/StopFlag.h"
#include "common/Wait.h"
#include "driver/DriverError.h"
#include "driver/pages/DriverPage.h"
#include "driver/pages/PageScripts.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QWebEngineView>

#ifndef ZENTRIO_VERSION
#define ZENTRIO_VERSION "unknown"
#endif

using namespace std::chrono_literals;

namespace {

// A dot of a colour new to every picture, pinned to the page's top left
// corner: a view that was given the page may first show what the page showed
// the last time it was seen, and only a picture with this dot shows it now.
QString dotScript(bool add, const QColor &colour)
{
    const QString id = QStringLiteral("rovix-picture-dot");
    if (!add)
        return QStringLiteral("(function () { var d = document.getElementById('%1'); if (d) d.remove(); })()").arg(id);
    return QStringLiteral("(function () { var d = document.getElementById('%1') || document.createElement('div');"
                          " d.id = '%1'; d.style.cssText = 'position:fixed;left:0;top:0;width:4px;height:4px;"
                          "margin:0;padding:0;border:0;z-index:2147483647;pointer-events:none;background:%2';"
                          " (document.body || document.documentElement).appendChild(d); return true; })()")
        .arg(id, colour.name());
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

    static int pictures = 0;
    ++pictures;
    const QColor dot(1 + pictures % 250, 254 - pictures % 250, 7);
    try {
        page->evaluate(dotScript(true, dot));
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
        const WaitResult drawn = waitFor(
            [&view, &shot, &dot] {
                shot = view.grab().toImage();
                return !shot.isNull() && shot.pixelColor(1, 1) == dot;
            },
            ShotLimit, stop, {}, 50ms);
        if (drawn != WaitResult::Met)
            shot = QImage();
    }
    try {
        page->evaluate(dotScript(false, dot));
    } catch (const PageError &) {
        // The page goes on as it is; the dot is out of the way in its corner.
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
