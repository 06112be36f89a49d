#include "driver/logic/Navigation.h"

#include <algorithm>

using namespace std::chrono;

namespace {

// The blank page the driver parks on, and any other page of the browser's own.
bool isBlank(const std::string &address)
{
    return address.rfind("about:", 0) == 0;
}

} // namespace

NavigationEvent NavigationEvent::begin(std::string address, bool redirect)
{
    NavigationEvent event;
    event.kind = Kind::Begin;
    event.address = std::move(address);
    event.redirect = redirect;
    return event;
}

NavigationEvent NavigationEvent::loadStarted()
{
    NavigationEvent event;
    event.kind = Kind::LoadStarted;
    return event;
}

NavigationEvent NavigationEvent::documentLoaded(std::string address)
{
    NavigationEvent event;
    event.kind = Kind::DocumentLoaded;
    event.address = std::move(address);
    return event;
}

NavigationEvent NavigationEvent::loadEnded(End end, bool engineLoading, int httpStatus,
                                           std::string reason)
{
    NavigationEvent event;
    event.kind = Kind::LoadEnded;
    event.end = end;
    event.engineLoading = engineLoading;
    event.httpStatus = httpStatus;
    event.reason = std::move(reason);
    return event;
}

NavigationEvent NavigationEvent::download(std::string address, bool engineLoading)
{
    NavigationEvent event;
    event.kind = Kind::Download;
    event.address = std::move(address);
    event.engineLoading = engineLoading;
    return event;
}

NavigationEvent NavigationEvent::acted(Clock::time_point at)
{
    NavigationEvent event;
    event.kind = Kind::Acted;
    event.at = at;
    return event;
}

NavigationEvent NavigationEvent::scriptThrew()
{
    NavigationEvent event;
    event.kind = Kind::ScriptThrew;
    return event;
}

NavigationEvent NavigationEvent::time(Clock::time_point at)
{
    NavigationEvent event;
    event.kind = Kind::Time;
    event.at = at;
    return event;
}

NavigationEvent NavigationEvent::stop()
{
    NavigationEvent event;
    event.kind = Kind::Stop;
    return event;
}

NavigationEvent NavigationEvent::leave()
{
    NavigationEvent event;
    event.kind = Kind::Leave;
    return event;
}

Navigation::Navigation(Origin origin, std::string address, const Navigation *replaced)
    : m_origin(origin), m_target(std::move(address))
{
    // Until an action begins a navigation, the browser shows the page it
    // acted on: that page's failure, and that it keeps loading, still hold.
    if (m_origin == Origin::Action && replaced) {
        m_pageFailure = replaced->failure();
        if (replaced->origin() == Origin::Action && !replaced->seen())
            m_pageKeepsLoading = replaced->pageKeepsLoading();
    }
}

void Navigation::setLimit(Clock::time_point now, milliseconds limit)
{
    if (!m_deadline)
        m_deadline = now + limit;
}

bool Navigation::pending() const
{
    if (ended())
        return m_outcome == Outcome::TimedOut;
    return (asked() || m_seen) && m_state != State::DocumentLoaded;
}

std::optional<Navigation::Failure> Navigation::failure() const
{
    if (m_outcome == Outcome::Failed)
        return m_failure;
    if (m_origin == Origin::Action && !m_seen)
        return m_pageFailure;
    return std::nullopt;
}

milliseconds Navigation::remaining(Clock::time_point now) const
{
    if (!m_deadline)
        return hours(24);
    // Rounded up: a wait that ends a moment early would only look again.
    return std::max(ceil<milliseconds>(*m_deadline - now), milliseconds(0));
}

milliseconds Navigation::untilDecision(Clock::time_point now) const
{
    milliseconds until = remaining(now);
    if (!ended() && m_origin == Origin::Action && !m_seen) {
        const milliseconds graceLeft =
            m_armed ? std::max(ceil<milliseconds>(m_actedAt + ActionGrace - now), milliseconds(0))
                    : milliseconds(0);
        until = std::min(until, graceLeft);
    }
    return until;
}

void Navigation::endWith(Outcome outcome)
{
    m_outcome = outcome;
    m_state = State::Ended;
}

bool Navigation::feed(const NavigationEvent &event)
{
    if (ended())
        return false;
    using Kind = NavigationEvent::Kind;
    switch (event.kind) {
    case Kind::Begin:
        return onBegin(event);
    case Kind::LoadStarted:
        m_seen = true;
        m_ownStart = true;
        if (m_state == State::Loading)
            return false;
        // A start after a load event is a later document's: its load event
        // is still to come.
        m_state = State::Loading;
        return true;
    case Kind::DocumentLoaded:
        // A document of a load before this navigation, or the blank page
        // parked on finishing late.
        if (!(asked() || m_seen) || m_state == State::DocumentLoaded
            || isBlank(event.address) != isBlank(m_target))
            return false;
        m_state = State::DocumentLoaded;
        return true;
    case Kind::LoadEnded:
        return onLoadEnded(event);
    case Kind::Download:
        // The engine may still count the navigation as loading when it hands
        // it over; a file for another address while it loads is some earlier
        // download the server answered late.
        if (!(asked() || m_seen) || m_state == State::DocumentLoaded)
            return false;
        if (event.address != m_target && event.engineLoading)
            return false;
        endWith(Outcome::Download);
        return true;
    case Kind::Acted:
        if (m_origin != Origin::Action || m_seen)
            return false;
        // Each action of a row on the same page gives the grace afresh.
        m_armed = true;
        m_actedAt = event.at;
        return true;
    case Kind::ScriptThrew:
        if (m_origin != Origin::Action || m_seen)
            return false;
        endWith(Outcome::NothingStarted);
        return true;
    case Kind::Time:
        return onTime(event.at);
    case Kind::Stop:
        endWith(Outcome::Stopped);
        return true;
    case Kind::Leave:
        if (m_state == State::DocumentLoaded)
            endWith(Outcome::Finished);
        else
            endWith(asked() || m_seen ? Outcome::Stopped : Outcome::NothingStarted);
        return true;
    }
    return false;
}

bool Navigation::onBegin(const NavigationEvent &event)
{
    // A document begun after this navigation's own start is merged into the
    // load under way, and the engine reports no start of its own for it; a
    // redirect only moves the document being fetched.
    if (!event.redirect && m_begins > 0 && m_ownStart)
        m_ownStart = false;
    ++m_begins;
    m_seen = true;
    m_target = event.address;
    m_state = State::Loading;
    return true;
}

bool Navigation::onLoadEnded(const NavigationEvent &event)
{
    // The end of a load that a later one cut short.
    if (event.engineLoading)
        return false;
    // The blank page is loaded without waiting, at times while the engine
    // still loads the page before it; the engine may then report nothing of
    // it but the end of both. Once nothing loads, the browser is parked.
    if (m_origin == Origin::Park) {
        endWith(Outcome::Finished);
        return true;
    }
    // The end of a load before this navigation was reported at all.
    if (!m_seen)
        return false;
    if (!m_ownStart) {
        // The end is an earlier document's, with its status. A document
        // loaded since arrived; of one still to load, the word is to come.
        if (m_state != State::DocumentLoaded)
            return false;
        endWith(Outcome::Finished);
        return true;
    }
    switch (event.end) {
    case NavigationEvent::End::Succeeded:
        endWith(Outcome::Finished);
        break;
    case NavigationEvent::End::Failed:
        m_failure = Failure{event.httpStatus, event.reason};
        endWith(Outcome::Failed);
        break;
    case NavigationEvent::End::Stopped:
        // Stopped after its load event, only what the page loaded later was cut.
        endWith(m_state == State::DocumentLoaded ? Outcome::Finished : Outcome::Stopped);
        break;
    }
    return true;
}

bool Navigation::onTime(Clock::time_point now)
{
    const bool nothingBegun = m_origin == Origin::Action && !m_seen;
    if (nothingBegun && (!m_armed || now >= m_actedAt + ActionGrace)) {
        endWith(Outcome::NothingStarted);
        return true;
    }
    if (m_deadline && now >= *m_deadline && m_state != State::DocumentLoaded) {
        endWith(nothingBegun ? Outcome::NothingStarted : Outcome::TimedOut);
        return true;
    }
    return false;
}
