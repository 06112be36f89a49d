#include "driver/RovixExports.h"

#include "common/DataDirectory.h"
#include "driver/Driver.h"
#include "driver/DriverError.h"
#include "common/FileError.h"
#include "driver/ProgressWindow.h"

#include <QApplication>
#include <QWidget>

using namespace Qt::StringLiterals;

// The exports wrap one driver for the whole process. It is built on the
// program's folder and freed by FreeForm, or when the application quits, while
// the engine can still be shut down cleanly.
namespace {

Driver *instance = nullptr;

// No exception may cross into the host: every error that ends an exported call
// is shown to the user here and becomes the call's failure.
template<typename Result, typename Call>
Result guarded(Result failed, Call call)
{
    try {
        return call();
    } catch (const PageError &error) {
        // A page that "Stop" left unanswered only ends the stopped run, which
        // the status line already says.
        if (instance && !instance->stopRequested().isSet())
            instance->reportError(error.text(), true);
    } catch (const DriverError &error) {
        if (instance)
            instance->reportError(error.text(), false);
    } catch (const FileError &error) {
        if (instance)
            instance->reportError(error.message(), false);
    } catch (const ConversionError &error) {
        if (instance)
            instance->reportError(error.message(), false);
    } catch (const std::exception &error) {
        if (instance)
            instance->reportError(QString::fromLocal8Bit(error.what()), false);
    } catch (...) {
        if (instance)
            instance->reportError(u"Unexpected error"_s, false);
    }
    return failed;
}

// The host may ask to free the driver from inside a run (a run keeps the event
// loop going); the run is then stopped and the driver freed once it has ended.
bool freeOwed = false;

void freeInstance()
{
    if (instance && instance->isRunning()) {
        freeOwed = true;
        instance->FreeForm();
        return;
    }
    freeOwed = false;
    delete instance;
    instance = nullptr;
}

void settleOwedFree()
{
    if (freeOwed && instance && !instance->isRunning())
        freeInstance();
}

} // namespace

void *CreateForm(std::uintptr_t hostWindow)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    return guarded<void *>(nullptr, [hostWindow]() -> void * {
        if (!instance) {
            instance = new Driver(DataDirectory::ofProgram());
            instance->setInteractive(true);
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, &freeInstance);
        }
        QWidget *host = hostWindow ? QWidget::find(static_cast<WId>(hostWindow)) : nullptr;
        return instance->CreateForm(host);
    });
}

std::uint8_t CheckMail()
{
    if (!instance)
        return 0;
    const std::uint8_t result =
        guarded<std::uint8_t>(0, [] { return std::uint8_t(instance->CheckMail() ? 1 : 0); });
    settleOwedFree();
    return result;
}

std::uint8_t SendMail(std::int32_t accountIndex)
{
    if (!instance)
        return 0;
    const std::uint8_t result = guarded<std::uint8_t>(0, [accountIndex] {
        return std::uint8_t(instance->SendMail(accountIndex) ? 1 : 0);
    });
    settleOwedFree();
    return result;
}

void FreeForm()
{
    guarded<int>(0, [] {
        freeInstance();
        return 0;
    });
}

void VisibleForm(std::uint8_t flag)
{
    if (!instance)
        return;
    guarded<int>(0, [flag] {
        instance->VisibleForm(flag);
        return 0;
    });
}
