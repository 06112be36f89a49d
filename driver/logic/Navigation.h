#pragma once

#include <chrono>
#include <optional>
#include <string>

// One report of the browser engine about the driver's top window, or one
// decision of the driver, as a navigation takes it. Nothing here knows the
// engine: the page translates its signals into these.
struct NavigationEvent
{
    using Clock = std::chrono::steady_clock;

    enum class Kind {
        Begin,          // the engine asks to navigate the top window to an address
        LoadStarted,    // the engine began a load
        DocumentLoaded, // the top window's own load event, with the document's address
        LoadEnded,      // the engine says how a load ended
        Download,       // the engine handed an address over as a download
        Acted,          // a click or a script that may navigate has just run
        ScriptThrew,    // the action's code threw: it started nothing
        Time,           // the time now, for the grace and the deadline
        Stop,           // "Stop" ended the wait
        Leave,          // the driver goes on to another navigation or action
    };
    enum class End { Succeeded, Failed, Stopped };

    Kind kind = Kind::Time;
    std::string address;        // Begin, DocumentLoaded, Download
    bool redirect = false;      // Begin: the server moved the navigation under way elsewhere
    End end = End::Succeeded;   // LoadEnded
    int httpStatus = 0;         // LoadEnded: the service's error status, 0 for none
    std::string reason;         // LoadEnded: the engine's words for a failure that has no status
    bool engineLoading = false; // LoadEnded, Download: the engine still counts a load as under way
    Clock::time_point at{};     // Acted, Time

    static NavigationEvent begin(std::string address, bool redirect = false);
    static NavigationEvent loadStarted();
    static NavigationEvent documentLoaded(std::string address);
    static NavigationEvent loadEnded(End end, bool engineLoading, int httpStatus = 0,
                                     std::string reason = {});
    static NavigationEvent download(std::string address, bool engineLoading);
    static NavigationEvent acted(Clock::time_point at);
    static NavigationEvent scriptThrew();
    static NavigationEvent time(Clock::time_point at);
    static NavigationEvent stop();
    static NavigationEvent leave();
};

// One navigation of the driver's top window, from the moment it is asked for
// (or, for one the page begins by itself, first reported) to its one outcome.
// Every engine report reaches it through feed(); the order the engine reports
// in is not trusted, only what each report can mean at the point it arrives.
//
// What the engine's reports are known to do, and how each is read:
// - The top window's load event comes before the engine's end of load, which
//   alone carries the service's error status. A page wait ends at the load
//   event; the status is known a moment later.
// - A navigation begun while the engine still counts a load as under way is
//   merged into that load: the engine never reports its start, and reports
//   one end for both that carries the earlier document's address and status.
//   An end of load therefore tells this navigation's status only when the
//   navigation's own start was reported after its last document began;
//   otherwise a loaded document still counts as finished, with no status
//   known, and an end before the document loaded is some earlier load's.
// - The end of a load that a later one cut short is reported while the engine
//   still loads the later one; only an end with nothing left loading counts.
// - The load event of a blank page parked on can arrive after the next
//   navigation began; it counts only for a navigation to a blank page. The
//   blank page itself, loaded without waiting, may be merged into the load
//   before it: any end with nothing left loading parks the browser.
// - A page address the service answers with a file may be reported as a
//   stopped load before, or instead of, the download.
class Navigation
{
public:
    using Clock = NavigationEvent::Clock;

    enum class Origin {
        Load,   // the driver loads an address
        Park,   // the driver loads the blank page, without waiting
        Action, // a click or script of the driver may start one
        Page,   // the page (or the person, while they work it) began one itself
    };
    enum class State {
        Requested,      // asked for or expected; the engine reported nothing of it yet
        Loading,        // the engine began it
        DocumentLoaded, // the top window's load event came; the engine's word may follow
        Ended,          // it has its outcome
    };
    enum class Outcome {
        None,           // not ended
        Finished,       // the page arrived
        Failed,         // the engine said the load failed; failure() tells why
        Download,       // the service answered with a file, not a page
        NothingStarted, // the action's grace passed, or its script threw, without one
        TimedOut,       // the deadline came before the page
        Stopped,        // "Stop" ended it, or the driver left it before its page came
    };
    struct Failure
    {
        int httpStatus = 0; // the service's error status, or 0
        std::string reason; // the engine's words when there is no status
    };

    // A click or a script reports its result before the navigation it starts
    // necessarily reached the browser; one that does not start a navigation
    // within this time after it ran has started none.
    static constexpr std::chrono::milliseconds ActionGrace{300};

    // address: what a Load or Park asks for; empty for the others. replaced:
    // the navigation before it, from which an action keeps what the page it
    // acts on is known by until one begins.
    Navigation(Origin origin, std::string address, const Navigation *replaced = nullptr);

    // Takes one report or decision; true when it changed what waits see.
    // Reports for an ended navigation change nothing.
    bool feed(const NavigationEvent &event);

    // The one deadline of the whole navigation: from now, the limit. Only the
    // first call counts; a Load sets it when it is asked for, the others at
    // the first wait for them.
    void setLimit(Clock::time_point now, std::chrono::milliseconds limit);

    Origin origin() const { return m_origin; }
    State state() const { return m_state; }
    Outcome outcome() const { return m_outcome; }
    bool ended() const { return m_outcome != Outcome::None; }
    // What a page wait waits for: the page's document loaded, or an outcome.
    bool arrived() const { return ended() || m_state == State::DocumentLoaded; }
    // `PendingNavigation`: asked for or begun, and its page has not arrived;
    // one that timed out stays so, and its late page does not count.
    bool pending() const;
    // The engine has it under way: a new one begun now would be merged into it.
    bool inFlight() const { return !ended() && (asked() || m_seen); }
    // The engine reported a navigation of it (its begin or its start).
    bool seen() const { return m_seen; }
    // Why the page the browser shows failed to load, when the engine said so.
    // An action that began nothing leaves the page it acted on as it was.
    std::optional<Failure> failure() const;

    // Until the deadline; zero once it passed, and a day when none is set.
    std::chrono::milliseconds remaining(Clock::time_point now) const;
    // Until the next moment time alone can end it: the deadline, or the end
    // of an action's grace while nothing began.
    std::chrono::milliseconds untilDecision(Clock::time_point now) const;

    // The page the driver acts on kept loading past the wait before an
    // action; the next actions on the same page do not wait again.
    void markPageKeepsLoading() { m_pageKeepsLoading = true; }
    bool pageKeepsLoading() const { return m_pageKeepsLoading; }

private:
    bool asked() const { return m_origin == Origin::Load || m_origin == Origin::Park; }
    bool onBegin(const NavigationEvent &event);
    bool onLoadEnded(const NavigationEvent &event);
    bool onTime(Clock::time_point now);
    void endWith(Outcome outcome);

    Origin m_origin;
    State m_state = State::Requested;
    Outcome m_outcome = Outcome::None;
    std::string m_target;   // the address last begun
    int m_begins = 0;       // navigations of the top window the engine asked for
    bool m_seen = false;
    bool m_ownStart = false; // the engine's start of load for the document last begun
    bool m_armed = false;    // an action ran that may navigate
    Clock::time_point m_actedAt{};
    std::optional<Clock::time_point> m_deadline;
    std::optional<Failure> m_failure;
    std::optional<Failure> m_pageFailure; // the page acted on, until one begins
    bool m_pageKeepsLoading = false;
};
