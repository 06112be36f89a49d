#include "app/driver/DriverLibrary.h"

#include "driver/RovixExports.h"

#include <QLibrary>
#include <QScopeGuard>

DriverLibrary::DriverLibrary(QObject *parent)
    : QObject(parent)
{
}

DriverLibrary::DriverLibrary(Exports standIn, QObject *parent)
    : QObject(parent)
    , m_exports(std::move(standIn))
    , m_state(State::Loaded)
{
}

DriverLibrary::~DriverLibrary() = default;

QString DriverLibrary::missingNotice()
{
    return QStringLiteral("Library is not found (ROVIX.DLL)!");
}

QString DriverLibrary::unavailableNotice()
{
    return QStringLiteral("The web-mail driver is not loaded, so mail cannot be checked or sent. "
                          "Please reinstall Zentrio+.");
}

namespace {

template<typename Function>
Function resolved(QLibrary &library, const char *name)
{
    return reinterpret_cast<Function>(library.resolve(name));
}

} // namespace

bool DriverLibrary::load(const QString &path)
{
    if (m_state != State::NotLoaded)
        return isLoaded();
    m_path = path;
    auto library = std::make_unique<QLibrary>(path);
    // Every symbol is bound at once, so that a library built against other
    // libraries fails here rather than in the middle of a mail check. It stays
    // mapped to the end of the process: objects of the driver (queued
    // deletions, its connection to the application's end) can outlive
    // FreeForm, and unmapping their code under them would crash the exit.
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint | QLibrary::PreventUnloadHint);
    if (!library->load()) {
        m_state = State::Missing;
        m_loadError = library->errorString();
        return false;
    }
    const auto createForm = resolved<RovixCreateForm>(*library, RovixExportNames::CreateForm);
    const auto checkMail = resolved<RovixCheckMail>(*library, RovixExportNames::CheckMail);
    const auto sendMail = resolved<RovixSendMail>(*library, RovixExportNames::SendMail);
    const auto freeForm = resolved<RovixFreeForm>(*library, RovixExportNames::FreeForm);
    const auto visibleForm = resolved<RovixVisibleForm>(*library, RovixExportNames::VisibleForm);
    const std::pair<bool, const char *> found[] = {
        {createForm != nullptr, RovixExportNames::CreateForm}, {checkMail != nullptr, RovixExportNames::CheckMail},
        {sendMail != nullptr, RovixExportNames::SendMail},     {freeForm != nullptr, RovixExportNames::FreeForm},
        {visibleForm != nullptr, RovixExportNames::VisibleForm}};
    for (const auto &[present, name] : found) {
        if (!present) {
            // Half a driver is none: a library of another program, or one cut
            // short, is not called at all.
            m_state = State::LacksExport;
            m_lackedExport = QString::fromLatin1(name);
            return false;
        }
    }
    m_exports = Exports{createForm, checkMail, sendMail, freeForm, visibleForm};
    m_library = std::move(library);
    m_state = State::Loaded;
    return true;
}

QString DriverLibrary::problem() const
{
    switch (m_state) {
    case State::Loaded:
        return {};
    case State::Missing:
        return missingNotice() + QStringLiteral("\n\n") + m_loadError;
    case State::LacksExport:
        return missingNotice() + QStringLiteral("\n\n") + m_path + QStringLiteral(" lacks the function ")
            + m_lackedExport + QStringLiteral(", so it is not a web-mail driver this version of Zentrio+ can use.");
    case State::NotLoaded:
    case State::Released:
        break;
    }
    return missingNotice();
}

void DriverLibrary::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}

template<typename Call>
bool DriverLibrary::whileBusy(Call call)
{
    if (!isLoaded() || m_busy)
        return false;
    setBusy(true);
    // Off again however the call ends; a stand-in may throw.
    const auto idle = qScopeGuard([this] { setBusy(false); });
    return call();
}

void DriverLibrary::createForm(std::uintptr_t hostWindow)
{
    if (isLoaded())
        m_exports.createForm(hostWindow);
}

void DriverLibrary::showProgress(bool minimised)
{
    if (isLoaded())
        m_exports.visibleForm(minimised ? 1 : 0);
}

bool DriverLibrary::checkMail(bool minimised)
{
    return whileBusy([&] {
        m_exports.visibleForm(minimised ? 1 : 0);
        return m_exports.checkMail() == 1;
    });
}

bool DriverLibrary::sendMail(int accountIndex)
{
    return whileBusy([&] {
        m_exports.visibleForm(0);
        return m_exports.sendMail(std::int32_t(accountIndex)) == 1;
    });
}

bool DriverLibrary::release()
{
    if (m_busy)
        return false;
    if (!isLoaded())
        return true;
    m_exports.freeForm();
    m_exports = Exports{};
    if (m_library)
        m_library->unload();
    m_library.reset();
    m_state = State::Released;
    return true;
}
