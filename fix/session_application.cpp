// Application messages: orders and their requests handed to the venue, the
// venue's replies sent and kept, and the BusinessMessageReject of a type the
// venue does not take.
#include "fix/session_machine.hpp"

#include "fix/message.hpp"
#include "fix/session_inbound.hpp"
#include "fix/session_text.hpp"
#include "fix/utc_time.hpp"

using namespace session_detail;

namespace {

// A reply made while nobody was connected: numbered and kept, never on the
// wire; the client's ResendRequest brings it.
void keepReply(SessionStore& store, const VenueReply& r) {
    char at[21];
    formatSendingTime(r.at, at);
    if (store.kept.size() >= maxKeptMessages) store.kept.pop_front();
    store.kept.push_back(
        {store.nums.nextOut++, std::string(1, r.msgType), std::string(at, sizeof at), r.body});
}

}  // namespace

void SessionMachine::onApplication(const SessionInbound& in, const SessionClock& now,
                                   SessionOutput& out) {
    if (!store_->venue) {  // a store made without a venue takes no orders
        rejectUnsupported(in, now, out);
        return;
    }
    OrderRequest req = in.order;
    req.msgType = in.msgType[0];
    venueOut_.clear();
    store_->venue->onRequest(req, now, venueOut_);
    passVenueOutput(now, out, false);
}

void SessionMachine::passVenueOutput(const SessionClock& now, SessionOutput& out, bool keepOnly) {
    for (const VenueReply& r : venueOut_.replies) {
        if (keepOnly)
            keepReply(*store_, r);
        else
            sendApp(std::string_view(&r.msgType, 1), r.body, now, out);
    }
    for (OrderEvent& e : venueOut_.events)
        out.events.push_back({SessionEventKind::OrderChange, {}, std::move(e)});
    for (std::string& id : venueOut_.changed) out.changedOrders.push_back(std::move(id));
    venueOut_.clear();
}

void SessionMachine::catchUpVenue(bool reset, const SessionClock& now, SessionOutput& out) {
    if (!store_->venue) return;
    venueOut_.clear();
    store_->venue->onTimer(now, venueOut_);
    // After a reset the client expects nothing from before its Logon: what
    // fell due is sent afresh after the Logon reply (sendApp, so the caller
    // runs this after it); otherwise it is kept, numbered before the Logon
    // reply, for the client to ask for.
    passVenueOutput(now, out, !reset);
}

void SessionMachine::rejectUnsupported(const SessionInbound& in, const SessionClock& now,
                                       SessionOutput& out) {
    const std::string_view t = in.msgType;
    body_.clear();
    appendField(body_, "45", in.seqNum);
    appendField(body_, "372", t);
    appendField(body_, "380", uint64_t{3});
    std::string text = "Unsupported message type: ";
    text += t;
    const std::string_view name = dictMsgTypeName(t, FixVersion::Fix44);
    if (!name.empty()) {
        text += " (";
        text += name;
        text += ')';
    }
    appendField(body_, "58", text);
    sendApp("j", body_, now, out);
    out.events.push_back({SessionEventKind::BusinessRejectSent, std::move(text), {}});
}

void SessionMachine::onConnectionLost() {
    if (state_ != State::LoggedOn) return;
    endSession();
}

ActionResult SessionMachine::onVenueAction(const VenueAction& action, const SessionClock& now,
                                           SessionOutput& out) {
    if (state_ != State::LoggedOn || !store_->venue) {
        ActionResult r;
        r.verdict = ActionVerdict::NotAllowed;
        r.why = "session is not logged on";
        return r;
    }
    venueOut_.clear();
    ActionResult r = store_->venue->onAction(action, now, venueOut_);
    passVenueOutput(now, out, false);
    return r;
}

void keepVenueOutput(SessionStore& store, VenueOutput& venueOut, SessionOutput& out) {
    for (const VenueReply& r : venueOut.replies) keepReply(store, r);
    if (!venueOut.replies.empty()) out.saveNumbers = true;
    for (OrderEvent& e : venueOut.events)
        out.events.push_back({SessionEventKind::OrderChange, {}, std::move(e)});
    for (std::string& id : venueOut.changed) out.changedOrders.push_back(std::move(id));
    venueOut.clear();
}
