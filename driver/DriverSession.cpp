#include "driver/DriverSession.h"

#include "common/Wait.h"
#include "driver/DriverError.h"

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

DriverSession::DriverSession(const DataDirectory &directory)
    : dataDirectory(directory), deployment(Settings::loadDeployment(directory))
{
    ::ClearMessageTable(messageTable);
}

void DriverSession::showStatus(const QString &text) const
{
    if (window)
        window->setStatus(text);
}

void DriverSession::showAccountName(const QString &name) const
{
    if (window)
        window->setAccountName(name);
}

void DriverSession::showDeliveryCounter(const QString &text) const
{
    if (window)
        window->setDeliveryCounter(text);
}

void DriverSession::clearMessageTable()
{
    ::ClearMessageTable(messageTable);
}

void DriverSession::PlayNewMailSound(const QString &resource) const
{
    if (!QFile::exists(resource))
        throw DriverError(u"Cannot read MyWave"_s);
    if (QMediaDevices::audioOutputs().isEmpty())
        return;

    QSoundEffect effect;
    bool started = false;
    bool ended = false;
    QObject::connect(&effect, &QSoundEffect::statusChanged, &effect, [&] {
        if (effect.status() == QSoundEffect::Ready && !started) {
            started = true;
            effect.play();
        } else if (effect.status() == QSoundEffect::Error) {
            ended = true;
        }
    });
    QObject::connect(&effect, &QSoundEffect::playingChanged, &effect, [&] {
        if (started && !effect.isPlaying())
            ended = true;
    });
    effect.setSource(QUrl(u"qrc"_s + resource));
    // The sound lasts under two seconds; an audio system that never reports
    // the end must not hold the run.
    waitFor([&ended] { return ended; }, 5s, &stop,
            {{&effect, &QSoundEffect::statusChanged}, {&effect, &QSoundEffect::playingChanged}});
    effect.stop();
}
