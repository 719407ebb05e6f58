/*
 * Turns a parsed control request into a status, a JSON body and, for actions, a line of text about
 * the outcome. Reads and actions that need session state go through copyOut, which runs a job on
 * the session's thread and brings back a copy, so the JSON is built here without touching the
 * session. Messages and an order's history come from the kept control events instead. answerRead
 * and performAction pick the handler by route, and a job that did not run becomes a 404 or a 503.
 */
#include "control/handlers.hpp"

#include "control/snapshot.hpp"
#include "control/views.hpp"
#include "server/control_events.hpp"
#include "server/control_hub.hpp"
#include "server/scenario_file.hpp"
#include "server/session_registry.hpp"

#include <algorithm>
#include <memory>

#include "control_embedded.hpp"

namespace {

ControlReply json(int status, const Json& j) { return {status, jsonText(j), "application/json"}; }

ControlReply error(int status, std::string_view message, std::string_view state = {}) {
    return {status, errorBody(message, state), "application/json"};
}

std::string unknownSession(std::string_view id) {
    return "session '" + std::string(id) + "' is unknown";
}

std::string busy(std::string_view id) {
    // The division is a whole-number one: 2000 ms shows as 2 s, and a limit of 1500 ms would show
    // as 1 s.
    return "session '" + std::string(id) + "' is busy: no answer within " +
           std::to_string(sessionJobTimeoutMs / 1000) + " s";
}

// Runs `copy` (which fills a T from the session) on the session's thread; the
// result is shared, so a job that outlives its wait still has it to write.
template <class T, class F>
JobRun copyOut(std::string_view id, F copy, T& out) {
    // The job captures this pointer and `copy` by value. `copy` must in turn capture by value,
    // since references to the request or to the caller's locals could dangle once the wait has
    // timed out.
    auto result = std::make_shared<T>();
    const JobRun run = runOnSession(
        id,
        [result, copy](SessionAccess& a) {
            // A copy cut short by an exception still counts as Ran, so the caller gets the result
            // as far as it was filled.
            try {
                copy(a, *result);
            } catch (const std::exception&) {  // out of memory: the session goes on
            }
        },
        sessionJobTimeoutMs);
    // After a timeout the job may be writing to the result at this moment, so it is moved out only
    // when the job has finished; otherwise `out` stays as the caller made it.
    if (run == JobRun::Ran) out = std::move(*result);
    return run;
}

// Call it only with an outcome other than Ran: whatever is not UnknownSession is reported as busy.
ControlReply failedRun(JobRun run, std::string_view id) {
    return run == JobRun::UnknownSession ? error(404, unknownSession(id)) : error(503, busy(id));
}

// Lets a handler that runs no job on the session still tell an unknown id from a session with
// nothing to show.
bool sessionKnown(std::string_view id) {
    const std::vector<std::string> ids = controlSessions();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Takes the events from number 0 on, so the result reaches as far back as events are still held.
// The count of lost ones is dropped, because callers here show what there is.
std::vector<ControlEventRef> keptEvents() {
    uint64_t lost = 0;
    return controlEventsAfter(0, maxControlEvents, 0, lost);
}

// The MsgType of a message as it stands ("" when it has none).
std::string_view msgTypeOf(std::string_view fix) {
    // The leading SOH ties the match to the start of a field, so a tag such as 135= is not taken
    // for 35=. The literal is in two pieces because "\x0135" would be read as one long hex escape.
    std::size_t at = fix.find(
        "\x01"
        "35=");
    if (at == std::string_view::npos) return {};
    // Steps over SOH, '3', '5' and '='. For a message with SOH 35=D SOH the value runs from here
    // to the next SOH, giving "D"; with no closing SOH the length is huge and substr stops at the
    // end of the text.
    at += 4;
    return fix.substr(at, fix.find('\x01', at) - at);
}

ControlReply sessions() {
    Json list = Json::array();
    for (const std::string& id : controlSessions()) {
        SessionSnapshot s;
        // One job per session, one after another, so the snapshots are not taken at the same
        // instant.
        const JobRun run = copyOut(
            id, [](SessionAccess& a, SessionSnapshot& out) { out = snapshotOf(a); }, s);
        // The session went away between the listing and its job, so it is left out. A busy one
        // fails the whole answer instead, since a list without it would look complete.
        if (run == JobRun::UnknownSession) continue;
        if (run == JobRun::TimedOut) return error(503, busy(id));
        list.push_back(sessionJson(s));
    }
    return json(200, Json{{"sessions", std::move(list)}});
}

ControlReply session(const ControlRequest& r) {
    SessionSnapshot s;
    const JobRun run = copyOut(
        r.session, [](SessionAccess& a, SessionSnapshot& out) { out = snapshotOf(a); }, s);
    if (run != JobRun::Ran) return failedRun(run, r.session);
    return json(200, sessionJson(s));
}

ControlReply orders(const ControlRequest& r) {
    std::vector<OrderView> views;
    const bool liveOnly = !r.allOrders;
    const JobRun run = copyOut(
        r.session,
        [liveOnly](SessionAccess& a, std::vector<OrderView>& out) {
            // A session without a venue leaves the list empty, which is answered with 200 and no
            // orders.
            if (a.store.venue) out = a.store.venue->views(liveOnly);
        },
        views);
    if (run != JobRun::Ran) return failedRun(run, r.session);
    Json list = Json::array();
    for (const OrderView& o : views) list.push_back(orderJson(o));
    return json(200, Json{{"orders", std::move(list)}});
}

struct FoundOrder {
    bool found = false;
    OrderView view;
};

ControlReply order(const ControlRequest& r) {
    FoundOrder f;
    // Copied so that the job owns its name: it may run after this function has returned and the
    // request is gone.
    const std::string name = r.order;
    const JobRun run = copyOut(
        r.session,
        [name](SessionAccess& a, FoundOrder& out) {
            // The null test comes first, so a session without a venue reads as one that does not
            // have the order.
            out.found = a.store.venue && a.store.venue->view(name, out.view);
        },
        f);
    if (run != JobRun::Ran) return failedRun(run, r.session);
    if (!f.found) return error(404, "session '" + r.session + "' has no order '" + r.order + "'");
    Json j = orderJson(f.view);
    Json history = Json::array();
    // The history is matched against the copied view after the job is over, so it can already
    // include an event newer than the state shown beside it.
    for (const ControlEventRef& e : keptEvents())
        if (e->session == r.session && eventIsAbout(*e, f.view)) history.push_back(eventJson(*e));
    j["history"] = std::move(history);
    return json(200, j);
}

ControlReply messages(const ControlRequest& r) {
    // Without this check an unknown session would get an empty list with status 200, as if it had
    // been silent.
    if (!sessionKnown(r.session)) return error(404, unknownSession(r.session));
    const std::vector<ControlEventRef> kept = keptEvents();
    // These point into events held through `kept`, which therefore has to live until the JSON is
    // built.
    std::vector<const ControlEvent*> picked;
    // Walks from the newest event back so that the limit keeps the latest matches. With matches 5,
    // 7 and 9 and a limit of 2 it picks 9 and 7, and the second reverse walk lists them as 7, 9.
    for (auto it = kept.rbegin(); it != kept.rend() && picked.size() < r.limit; ++it) {
        const ControlEvent& e = **it;
        if (e.kind != ControlEventKind::MessageIn && e.kind != ControlEventKind::MessageOut)
            continue;
        if (e.session != r.session) continue;
        // The direction is 'i' or 'o', the first letter of the query's in or out; any other value
        // lets both kinds through.
        if (r.direction == 'i' && e.kind != ControlEventKind::MessageIn) continue;
        if (r.direction == 'o' && e.kind != ControlEventKind::MessageOut) continue;
        if (!r.msgType.empty() && msgTypeOf(e.fix) != r.msgType) continue;
        picked.push_back(&e);
    }
    Json list = Json::array();
    for (auto it = picked.rbegin(); it != picked.rend(); ++it) list.push_back(messageJson(**it));
    return json(200, Json{{"messages", std::move(list)}});
}

ControlReply embedded(const unsigned char* bytes, std::size_t size, const char* type) {
    // The size is passed on, so the bytes need no terminator and may contain zeros.
    return {200, std::string(reinterpret_cast<const char*>(bytes), size), type};
}

// --- actions -------------------------------------------------------------------

// An action's outcome: the reply, and what it did (or why not) in words.
void done(ActionOutcome& o, const Json& j, const std::string& what) {
    o.reply = json(200, j);
    o.line = what;
}

void refused(ActionOutcome& o, int status, const std::string& why, std::string_view state = {}) {
    // The same reason goes to the client and into the line; `state` goes into the JSON body alone.
    o.reply = error(status, why, state);
    o.line = "refused (" + std::to_string(status) + "): " + why;
}

// A timeout does not prove that nothing happened, so its text says so: a client that simply
// repeats a fill could have it done twice.
void refusedRun(ActionOutcome& o, JobRun run, std::string_view id) {
    if (run == JobRun::UnknownSession)
        refused(o, 404, unknownSession(id));
    else
        refused(o, 503, busy(id) + "; the action may still be carried out");
}

// What the job brings back: the venue's verdict, and the order as it stands after the action when
// it can be found.
struct OrderActionResult {
    ActionResult result;
    bool found = false;
    OrderView view;
};

ActionOutcome orderAction(const ControlRequest& r) {
    OrderActionResult res;
    const VenueAction action = r.venue;
    const JobRun run = copyOut(
        r.session,
        [action](SessionAccess& a, OrderActionResult& out) {
            // With no venue there are no orders, so this ends as the same 404 as an unknown order
            // name.
            if (!a.store.venue) {
                out.result.verdict = ActionVerdict::Unknown;
                return;
            }
            // With a client logged on, the action goes through its session machine, which is given
            // the session's output directly.
            if (a.machine) {
                out.result = a.machine->onVenueAction(action, a.now, a.out);
            } else {
                // Nobody logged on: the reports are numbered and kept for the
                // client's ResendRequest after its next Logon.
                VenueOutput venueOut;
                out.result = a.store.venue->onAction(action, a.now, venueOut);
                keepVenueOutput(a.store, venueOut, a.out);
            }
            // Read after the action and in the same job, so the reply shows the order with the
            // action applied and no other job in between.
            out.found = a.store.venue->view(action.order, out.view);
        },
        res);
    ActionOutcome o;
    if (run != JobRun::Ran) {
        refusedRun(o, run, r.session);
        return o;
    }
    // Done gives 200, Unknown 404, NotAllowed 409 with the order's present state, and BadValue
    // 400.
    switch (res.result.verdict) {
        case ActionVerdict::Done: {
            Json j = Json::object();
            j["ok"] = true;
            j["what"] = res.result.why;
            if (res.found) j["order"] = orderJson(res.view);
            done(o, j, res.result.why);
            break;
        }
        case ActionVerdict::Unknown:
            refused(o, 404, "session '" + r.session + "' has no order '" + r.order + "'");
            break;
        case ActionVerdict::NotAllowed:
            refused(o, 409, res.result.why, ordStateName(res.result.state));
            break;
        case ActionVerdict::BadValue: refused(o, 400, res.result.why); break;
    }
    return o;
}

struct SessionActionOutcome {
    bool loggedOn = false;
    SessionActionResult result;
};

ActionOutcome sessionAction(const ControlRequest& r) {
    SessionActionOutcome res;
    const SessionAction command = r.command;
    const JobRun run = copyOut(
        r.session,
        [command](SessionAccess& a, SessionActionOutcome& out) {
            // Session commands need a machine. Without one the result keeps its defaults, so
            // loggedOn has to be tested before `result` is looked at.
            out.loggedOn = a.machine != nullptr;
            if (a.machine) out.result = a.machine->onAction(command, a.now, a.out);
        },
        res);
    ActionOutcome o;
    if (run != JobRun::Ran) {
        refusedRun(o, run, r.session);
    } else if (!res.loggedOn) {
        refused(o, 409, "session " + r.session + " is not logged on", "not-logged-on");
    } else if (res.result.ok) {
        done(o, Json{{"ok", true}, {"what", res.result.why}}, res.result.why);
    } else if (res.result.conflict) {
        // The other 409 of this function: the state word tells the client whether it failed for
        // want of a logon or because of one.
        refused(o, 409, res.result.why, "logged-on");
    } else {
        refused(o, 400, res.result.why);
    }
    return o;
}

ActionOutcome refuseLogon(const ControlRequest& r) {
    const bool refuse = r.refuse;
    const std::string text = r.text;
    bool set = false;
    const JobRun run = copyOut(
        r.session,
        [refuse, text](SessionAccess& a, bool& out) {
            // Written to the store, not to a machine, so it can be set while nobody is logged on,
            // which is when it matters.
            a.store.refuseNextLogon = refuse;
            // Taking the refusal back also clears its text, so an old reason cannot turn up in a
            // later refusal.
            a.store.refuseLogonText = refuse ? text : std::string();
            out = true;
        },
        set);
    ActionOutcome o;
    if (run != JobRun::Ran) {
        refusedRun(o, run, r.session);
        return o;
    }
    std::string what = refuse ? "the next Logon is refused" : "the next Logon is taken";
    if (refuse && !text.empty()) what += ": '" + text + "'";
    done(o, Json{{"ok", true}, {"what", what}}, what);
    return o;
}

}  // namespace

std::string errorBody(std::string_view message, std::string_view state) {
    Json j = Json::object();
    j["error"] = message;
    if (!state.empty()) j["state"] = state;
    return jsonText(j);
}

ControlReply answerRead(const ControlRequest& r) {
    switch (r.route) {
        case Route::Page: return embedded(controlPage, controlPageSize, "text/html; charset=utf-8");
        case Route::OpenApi:
            return embedded(controlOpenApi, controlOpenApiSize, "application/json");
        case Route::Sessions: return sessions();
        case Route::Session: return session(r);
        case Route::Orders: return orders(r);
        case Route::Order: return order(r);
        case Route::Messages: return messages(r);
        case Route::Scenarios: return json(200, scenariosJson(scenarioTable()));
        // Listed by name instead of under a default, so that a compiler can warn when a new route
        // is left out of this switch. These four are not reads and fall to the 404 below.
        case Route::Events:
        case Route::OrderAction:
        case Route::SessionAction:
        case Route::RefuseLogon: break;
    }
    return error(404, "no such read");
}

ActionOutcome performAction(const ControlRequest& r, std::string_view peer) {
    ActionOutcome o;
    // The line names the session unless the action is on an order, in which case the order's name
    // replaces it.
    std::string target = r.session;
    switch (r.route) {
        case Route::OrderAction:
            o = orderAction(r);
            target = r.order;
            break;
        case Route::SessionAction: o = sessionAction(r); break;
        case Route::RefuseLogon: o = refuseLogon(r); break;
        default: refused(o, 404, "no such action"); break;
    }
    // Put in front after the handler has returned, so refusals name the asker just as successes
    // do.
    o.line = r.action + " " + target + " by " + std::string(peer) + ": " + o.line;
    return o;
}
