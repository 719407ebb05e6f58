// The session machine on a fake clock, for the tests of its parts: a store
// with a venue, inbound messages composed with the client-side library, and
// every message the machine sends checked as a peer would check it (framing,
// the dictionary of its version, the header order, the CompIDs).
#pragma once

#include "clientfix/compose.hpp"
#include "clientfix/fields.hpp"
#include "fix/dict_check.hpp"
#include "fix/session_machine.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace machine_test {

// 2026-01-02 03:04:05.678 UTC, and the same as SendingTime.
inline constexpr time_t fixedSecs = 1767323045;
inline constexpr const char* fixedTime = "20260102-03:04:05.678";
inline constexpr int64_t startMono = 1000000;

struct Sent {
    std::string msg;
    std::string type() const { return std::string(cfix::fieldValue(msg, "35")); }
    std::string operator[](const char* tag) const {
        return std::string(cfix::fieldValue(msg, tag));
    }
};

class MachineTest : public ::testing::Test {
protected:
    MachineTest() {
        clock_.wall = {fixedSecs, 678000000}, clock_.monoMs = startMono;
        store_.venue = std::make_unique<VenueOrders>(table_, store_.nums.nextId);
    }

    // An inbound message: `fields` with '|' for SOH, from 35 on.
    static std::string inbound(std::string_view fields, uint64_t seq,
                               std::string_view sender = "CLI", std::string_view target = "SRV",
                               std::string_view sendingTime = fixedTime) {
        cfix::Header h;
        h.sender = sender;
        h.target = target;
        h.seqNum = static_cast<unsigned>(seq);
        h.sendingTime = sendingTime;
        return cfix::compose(cfix::barsToSoh(fields), h);
    }

    std::vector<Sent> feed(std::string_view msg, bool offerStore = true) {
        out_.clear();
        SessionStore* offer = (offerStore && !machine_.loggedOn()) ? &store_ : nullptr;
        machine_.onMessage(msg, clock_, offer, out_);
        return collect();
    }

    std::vector<Sent> advance(int64_t ms) {
        clock_.monoMs += ms;
        clock_.wall.tv_sec += ms / 1000;
        out_.clear();
        machine_.onTimer(clock_, out_);
        return collect();
    }

    // The messages of the last step, each checked as a peer would check it.
    std::vector<Sent> collect() {
        std::vector<Sent> sent;
        std::size_t start = 0;
        for (std::size_t end : out_.ends) {
            const std::string msg = out_.wire.substr(start, end - start);
            start = end;
            EXPECT_EQ(cfix::fieldValue(msg, "8"), replyBegin_) << msg;
            if (const auto v = versionOfBeginString(replyBegin_)) {
                EXPECT_EQ(checkFraming(msg, nullptr, *v), Garble::None) << msg;
                std::vector<DictFinding> findings;
                checkFields(msg, findings, true, *v);
                for (const DictFinding& f : findings) ADD_FAILURE() << f.text << " in " << msg;
            } else {
                EXPECT_EQ(checkFramingAnyVersion(msg), Garble::None) << msg;
            }
            const auto fields = cfix::parseFields(msg);
            std::string head;
            for (std::size_t i = 0; i < fields.size() && i < 7; ++i)
                head += std::string(fields[i].tag) + ",";
            EXPECT_EQ(head, "8,9,35,49,56,34,52,") << msg;
            EXPECT_EQ(cfix::fieldValue(msg, "49"), replyFrom_);
            EXPECT_EQ(cfix::fieldValue(msg, "56"), replyTo_);
            sent.push_back({msg});
        }
        EXPECT_EQ(start, out_.wire.size());
        return sent;
    }

    // Logged on with ResetSeqNumFlag: both directions at 2 afterwards.
    void logOn(int heartBtInt = 30) {
        const auto sent =
            feed(inbound("35=A|98=0|108=" + std::to_string(heartBtInt) + "|141=Y", 1));
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0].type(), "A");
        ASSERT_TRUE(machine_.loggedOn());
    }

    bool hasEvent(SessionEventKind k) const {
        for (const auto& e : out_.events)
            if (e.kind == k) return true;
        return false;
    }

    Config cfg_{"", "SRV", "CLI"};
    // What every message sent must carry in 8, 49 and 56.
    std::string replyBegin_ = "FIX.4.4", replyFrom_ = "SRV", replyTo_ = "CLI";
    ScenarioTable table_;  // no rules: every order is filled 300 ms after its acknowledgement
    SessionStore store_;
    SessionMachine machine_{cfg_};
    SessionClock clock_;
    SessionOutput out_;
};

}  // namespace machine_test
