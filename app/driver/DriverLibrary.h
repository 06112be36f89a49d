#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QLibrary;

// The program's one way to the web-mail driver: loads the library file at run
// time, resolves its five functions (driver/RovixExports.h) and calls them.
// A library that is missing, or lacks one of the functions, leaves the driver
// unloaded with a notice that says which; the program runs on without mail
// checks and sends.
//
// It also owns `Busy`: on from the start of a mail check or a send until its
// call returns. The driver keeps the event loop running during those calls,
// so the rest of the program asks busy() before it starts another call or
// lets the program end.
class DriverLibrary : public QObject
{
    Q_OBJECT

public:
    // The five functions, as the program calls them.
    struct Exports
    {
        std::function<void *(std::uintptr_t hostWindow)> createForm;
        std::function<std::uint8_t()> checkMail;
        std::function<std::uint8_t(std::int32_t accountIndex)> sendMail;
        std::function<void()> freeForm;
        std::function<void(std::uint8_t minimised)> visibleForm;
    };

    enum class State { NotLoaded, Loaded, Missing, LacksExport, Released };
    Q_ENUM(State)

    explicit DriverLibrary(QObject *parent = nullptr);
    // A stand-in driver that counts as loaded: tests of the program's windows
    // give their own functions and need no library or browser.
    explicit DriverLibrary(Exports standIn, QObject *parent = nullptr);
    ~DriverLibrary() override;

    // Loads the library file at this path and resolves the five functions.
    // False when the file cannot be loaded or lacks one of them; problem()
    // then says which. Only the first load of an object counts.
    bool load(const QString &path);

    State state() const { return m_state; }
    bool isLoaded() const { return m_state == State::Loaded; }
    // The library file asked for by load(); empty for a stand-in.
    QString path() const { return m_path; }
    // What the user is told when the driver could not be loaded: the fixed
    // notice, then the file and what was wrong with it. Empty while loaded.
    QString problem() const;
    // The missing function's name after State::LacksExport.
    QString lackedExport() const { return m_lackedExport; }

    // The notice's first line, and the answer to a command that needs the
    // driver when it is not loaded.
    static QString missingNotice();
    static QString unavailableNotice();

    bool busy() const { return m_busy; }

    // Has the driver create its hidden progress window, owned by the window
    // with this native id.
    void createForm(std::uintptr_t hostWindow);
    // Shows the progress window again (a second check while one runs).
    void showProgress(bool minimised);
    // Shows the progress window and fetches new mail; busy until it returns.
    // True when the driver reported mail fetched. Refused (false, nothing
    // called) when not loaded or already busy.
    bool checkMail(bool minimised);
    // Shows the progress window and sends "s_m.txt" through the account at
    // this position of "accounts.txt"; busy until it returns. True only when
    // the driver reported the message sent. Refused as checkMail() is.
    bool sendMail(int accountIndex);
    // Frees the progress window and lets the library go, once. Refused
    // (false) while busy: a call of the driver is still running.
    bool release();

signals:
    void busyChanged(bool busy);

private:
    template<typename Call>
    bool whileBusy(Call call);
    void setBusy(bool busy);

    Exports m_exports;
    State m_state = State::NotLoaded;
    QString m_path;
    QString m_loadError;
    QString m_lackedExport;
    std::unique_ptr<QLibrary> m_library;
    bool m_busy = false;
};
