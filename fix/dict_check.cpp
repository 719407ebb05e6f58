// The dictionary check: one walk over the fields, in message order. Each field
// is placed (header, body or trailer; inside a repeating group or not), then its
// value checked. Required fields are checked where their part ends: the header
// at the first field after it (unless it comes later, out of order), the body
// at the trailer, a group instance at the next instance or the group's end.
// Nothing is allocated unless something is found.
#include "fix/dict_check.hpp"
#include "fix/dict.hpp"
#include "fix/dict_format.hpp"
#include "fix/dict_scan.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using fixdict::Dictionary;
using fixdict::FieldDef;
using fixdict::GroupDef;
using fixdict::MessageDef;
using fixdict::RawField;
using fixdict::Scope;
using fixdict::Section;

std::string_view rejectReasonName(RejectReason r) {
    switch (r) {
        case RejectReason::InvalidTagNumber: return "invalid-tag-number";
        case RejectReason::RequiredTagMissing: return "required-tag-missing";
        case RejectReason::TagNotDefinedForMsgType: return "tag-not-defined-for-msgtype";
        case RejectReason::UndefinedTag: return "undefined-tag";
        case RejectReason::TagWithoutValue: return "tag-without-value";
        case RejectReason::ValueOutOfRange: return "value-out-of-range";
        case RejectReason::IncorrectDataFormat: return "incorrect-data-format";
        case RejectReason::DecryptionProblem: return "decryption-problem";
        case RejectReason::SignatureProblem: return "signature-problem";
        case RejectReason::CompIdProblem: return "compid-problem";
        case RejectReason::SendingTimeAccuracy: return "sendingtime-accuracy";
        case RejectReason::InvalidMsgType: return "invalid-msgtype";
        case RejectReason::XmlValidationError: return "xml-validation-error";
        case RejectReason::TagAppearsMoreThanOnce: return "tag-repeated";
        case RejectReason::TagOutOfOrder: return "tag-out-of-order";
        case RejectReason::RepeatingGroupOutOfOrder: return "group-out-of-order";
        case RejectReason::IncorrectNumInGroup: return "incorrect-numingroup";
        case RejectReason::NonDataValueHasDelimiter: return "delimiter-in-value";
        case RejectReason::Other: return "other";
    }
    return "other";
}

std::string_view rejectReasonText(RejectReason r) {
    switch (r) {
        case RejectReason::InvalidTagNumber: return "Invalid tag number";
        case RejectReason::RequiredTagMissing: return "Required tag missing";
        case RejectReason::TagNotDefinedForMsgType: return "Tag not defined for this message type";
        case RejectReason::UndefinedTag: return "Undefined tag";
        case RejectReason::TagWithoutValue: return "Tag specified without a value";
        case RejectReason::ValueOutOfRange: return "Value is incorrect (out of range) for this tag";
        case RejectReason::IncorrectDataFormat: return "Incorrect data format for value";
        case RejectReason::DecryptionProblem: return "Decryption problem";
        case RejectReason::SignatureProblem: return "Signature problem";
        case RejectReason::CompIdProblem: return "CompID problem";
        case RejectReason::SendingTimeAccuracy: return "SendingTime accuracy problem";
        case RejectReason::InvalidMsgType: return "Invalid MsgType";
        case RejectReason::XmlValidationError: return "XML validation error";
        case RejectReason::TagAppearsMoreThanOnce: return "Tag appears more than once";
        case RejectReason::TagOutOfOrder: return "Tag specified out of required order";
        case RejectReason::RepeatingGroupOutOfOrder: return "Repeating group fields out of order";
        case RejectReason::IncorrectNumInGroup:
            return "Incorrect NumInGroup count for repeating group";
        case RejectReason::NonDataValueHasDelimiter:
            return "Non-data value includes field delimiter (SOH)";
        case RejectReason::Other: return "Other";
    }
    return "Other";
}

std::string_view dictFieldName(int tag, FixVersion v) {
    const FieldDef* d = fixdict::fieldDef(fixdict::dictionaryOf(v), tag);
    return d ? std::string_view(d->name) : std::string_view();
}

std::string_view dictMsgTypeName(std::string_view msgType, FixVersion v) {
    const MessageDef* m = fixdict::messageDef(fixdict::dictionaryOf(v), msgType);
    return m ? std::string_view(m->name) : std::string_view();
}

std::vector<int> dictRequiredTags(std::string_view msgType, FixVersion v) {
    std::vector<int> tags;
    const Dictionary& d = fixdict::dictionaryOf(v);
    if (const MessageDef* m = fixdict::messageDef(d, msgType)) {
        const Scope& s = d.scopes[m->scope];
        for (int r = 0; r < s.requiredCount; ++r) tags.push_back(fixdict::requiredTag(d, s, r));
    }
    return tags;
}

bool isAppMsgType(std::string_view msgType) {
    // FIX 5.0 SP2's dictionary holds every MsgType of the older versions but
    // for a few FIX 4.2 retired; the session messages are the same in all.
    for (const FixVersion v : {FixVersion::Fix50Sp2, FixVersion::Fix44})
        if (const MessageDef* m = fixdict::messageDef(fixdict::dictionaryOf(v), msgType))
            return m->app;
    return true;
}

namespace {

// "11 (ClOrdID)", or the bare number of a tag the version does not define.
std::string named(const Dictionary& d, int tag) {
    std::string out = std::to_string(tag);
    const FieldDef* def = fixdict::fieldDef(d, tag);
    const std::string_view name = def ? std::string_view(def->name) : std::string_view();
    if (!name.empty()) {
        out += " (";
        out += name;
        out += ')';
    }
    return out;
}

// The fields of one scope seen so far (in this instance of a group), by
// their slot (fixdict::fieldDef): only defined fields are marked. `Words`
// words hold every slot of the dictionary checked against: sized to it, so
// that the check of a FIX 4.x message keeps the small stack frame it always
// had (a thread's stack pages stay resident for as long as it lives).
template <int Words>
struct Seen {
    // The words that may hold a bit, 32 to a bit: a scope has few members,
    // and clearing them one by one is faster than clearing all (at first, all).
    static constexpr int dirtyWords = (Words + 31) / 32;
    std::uint32_t dirty[dirtyWords];
    std::uint64_t words[Words];
    void clearAll(int slotWords) {
        std::memset(words, 0, sizeof(std::uint64_t) * static_cast<std::size_t>(slotWords));
        for (std::uint32_t& d : dirty) d = 0;
    }
    void clear() {
        for (int i = 0; i < dirtyWords; ++i) {
            for (std::uint32_t d = dirty[i]; d; d &= d - 1) words[i * 32 + std::countr_zero(d)] = 0;
            dirty[i] = 0;
        }
    }
    bool test(int slot) const {
        const auto t = static_cast<unsigned>(slot);
        return (words[t / 64] >> (t % 64)) & 1u;
    }
    void set(int slot) {
        const auto t = static_cast<unsigned>(slot);
        words[t / 64] |= std::uint64_t{1} << (t % 64);
        dirty[t / 2048] |= 1u << (t / 64 % 32);
    }
};

// Depth 0 is the header, body or trailer; each deeper level a repeating group.
template <int Words>
struct Level {
    const Scope* scope = nullptr;     // nullptr: a body of unknown MsgType, not checked
    const GroupDef* group = nullptr;  // the group, below depth 0
    long declared = -1;               // its NumInGroup value, -1 when unreadable
    int instances = 0;
    bool ready = false;  // `seen` cleared once: from then on, its dirty words only
    Seen<Words> seen;
};

constexpr int maxDepth = 8;

// The findings are written by functions of their own, kept out of the
// checking code's way: building their texts needs registers and unwinding
// that a clean message never uses.
#define QUORVANE_COLD [[gnu::cold, gnu::noinline]]

template <int Words>
class FieldCheck {
public:
    FieldCheck(std::string_view msg, std::vector<DictFinding>& out, bool all, FixVersion v)
        : d_(fixdict::dictionaryOf(v)), version_(v), msg_(msg), out_(out), all_(all) {
        levels_[0].scope = &d_.scopes[d_.headerScope];
        // All words at once: cheaper than word by word while all are dirty.
        levels_[0].seen.clearAll(d_.slotWords);
        levels_[0].ready = true;
    }

    void run() {
        RawField read[2];  // the field just read and the one before, in turn
        int count = 0;
        for (std::size_t pos = 0; pos < msg_.size(); ++count) {
            RawField& f = read[count & 1];
            if (!fixdict::readField(d_, msg_, pos, read[(count & 1) ^ 1], f))
                return;  // garbled here
            at_ = pos;
            checkField(f);
            if (stopped_) return;
            pos = f.end;
        }
        while (depth_ > 0 && !stopped_) closeGroup();
        at_ = msg_.size();
        if (section_ == Section::Header && !stopped_) enterBody();
        if (section_ == Section::Body && !stopped_) enterTrailer();
        if (!stopped_) checkRequired(levels_[0], 0);
    }

private:
    // Whether a field of `type` may count a group: FIX 4.2 types its counts
    // (NoRelatedSym, NoMDEntries) INT, so the message's own structure says
    // which INT field counts one, as QuickFIX reads them.
    static bool countsGroups(fixdict::FieldType type) {
        return type == fixdict::FieldType::NumInGroup || type == fixdict::FieldType::Int;
    }

    void checkField(const RawField& f) {
        if (f.tag < 0) return invalidTag(f.tagText);
        const FieldDef* def = f.def;
        if (!def) return undefinedTag(f.tag);
        int group = -1;
        if (!place(f, *def, group)) return;
        const std::string_view v = f.value;
        bool readable = false;
        if (v.empty())
            emptyValue(f.tag);
        else if (fixdict::hasOwnFormat(def->type) && !fixdict::hasValidFormat(def->type, v))
            badFormat(f.tag, def->type, v);
        else if (!fixdict::isEnumValue(d_, *def, v))
            outOfRange(f.tag, *def, v);
        else
            readable = true;
        if (stopped_) return;
        if (group >= 0) openGroup(group, readable ? count(v) : -1);
        if (f.tag == 35 && readable && section_ == Section::Header && !message_) {
            message_ = fixdict::messageDef(d_, v);
            if (!message_) invalidMsgType(v);
        }
    }

    // Places the field in the header, body, trailer or a group; false when
    // that gave a finding. `group` gets the group the field counts, if any.
    bool place(const RawField& f, const FieldDef& def, int& group) {
        while (depth_ > 0) {
            Level<Words>& l = levels_[depth_];
            if (!fixdict::isMember(d_, *l.scope, f.tag)) {
                closeGroup();  // the field ends the group
                if (stopped_) return false;
                continue;
            }
            if (f.tag == l.group->delimiter) {
                if (l.instances > 0) checkRequired(l, l.group->countTag);
                beginInstance(l);
            } else if (l.instances == 0 || l.seen.test(f.slot)) {
                // An instance that does not begin with the delimiter.
                groupOutOfOrder(*l.group, f.tag);
                beginInstance(l);
                l.seen.set(f.slot);
                return false;
            }
            if (stopped_) return false;
            l.seen.set(f.slot);
            if (countsGroups(def.type)) group = fixdict::groupOf(d_, *l.scope, f.tag);
            return true;
        }
        switch (def.section) {
            case Section::Header:
                if (section_ != Section::Header) return outOfOrder(f.tag, "in the header");
                break;
            case Section::Body:
                if (section_ == Section::Trailer) return outOfOrder(f.tag, "before the trailer");
                if (section_ == Section::Header) enterBody();
                break;
            case Section::Trailer:
                if (section_ == Section::Header) enterBody();
                if (section_ == Section::Body && !stopped_) enterTrailer();
                break;
        }
        if (stopped_) return false;
        Level<Words>& top = levels_[0];
        if (!top.scope) return true;  // unknown MsgType: only the values are checked
        if (!fixdict::isMember(d_, *top.scope, f.tag)) return notDefined(f.tag, f.value);
        if (top.seen.test(f.slot)) return repeated(f.tag);
        top.seen.set(f.slot);
        if (countsGroups(def.type)) group = fixdict::groupOf(d_, *top.scope, f.tag);
        return true;
    }

    void enterBody() {
        checkRequiredHeader();
        section_ = Section::Body;
        levels_[0].scope = message_ ? &d_.scopes[message_->scope] : nullptr;
        levels_[0].seen.clear();
    }

    void enterTrailer() {
        checkRequired(levels_[0], 0);
        section_ = Section::Trailer;
        levels_[0].scope = &d_.scopes[d_.trailerScope];
        levels_[0].seen.clear();
    }

    void openGroup(int index, long declared) {
        if (depth_ + 1 >= maxDepth) return;  // deeper than any version nests: not followed
        Level<Words>& l = levels_[++depth_];
        l.group = &d_.groupDefs[index];
        l.scope = &d_.scopes[l.group->scope];
        l.declared = declared;
        l.instances = 0;
        if (!l.ready) {
            l.seen.clearAll(d_.slotWords);
            l.ready = true;
        }
    }

    void beginInstance(Level<Words>& l) {
        ++l.instances;
        l.seen.clear();
    }

    void closeGroup() {
        Level<Words>& l = levels_[depth_];
        if (l.instances > 0) checkRequired(l, l.group->countTag);
        if (!stopped_ && l.declared >= 0 && l.declared != l.instances) countMismatch(l);
        --depth_;
    }

    // The required members of `l` not seen; `countTag` names the group, 0 for
    // the header, body or trailer.
    void checkRequired(const Level<Words>& l, int countTag) {
        if (!l.scope) return;
        const Scope& s = *l.scope;
        for (int r = 0; r < s.requiredCount && !stopped_; ++r) {
            const int tag = fixdict::requiredTag(d_, s, r);
            if (!l.seen.test(slotOf(tag))) missing(tag, countTag);
        }
    }

    // The header's required fields not seen where it ends. One that still
    // comes, after the body's fields, is found out of order where it stands
    // (as an engine finds it), not missing here.
    void checkRequiredHeader() {
        const Scope& s = d_.scopes[d_.headerScope];
        for (int r = 0; r < s.requiredCount && !stopped_; ++r) {
            const int tag = fixdict::requiredTag(d_, s, r);
            if (!levels_[0].seen.test(slotOf(tag)) && !comesLater(tag)) missing(tag, 0);
        }
    }

    // The seen-set slot of a member's tag: itself up to denseMax.
    int slotOf(int tag) const {
        if (tag <= d_.denseMax) return tag;
        int slot = 0;
        fixdict::highFieldDef(d_, tag, slot);
        return slot;
    }

    // Whether `tag` stands in the message at or after the field being placed.
    QUORVANE_COLD bool comesLater(int tag) const {
        RawField read[2];
        int count = 0;
        for (std::size_t pos = at_; pos < msg_.size(); ++count) {
            RawField& f = read[count & 1];
            if (!fixdict::readField(d_, msg_, pos, read[(count & 1) ^ 1], f)) return false;
            if (f.tag == tag) return true;
            pos = f.end;
        }
        return false;
    }

    static long count(std::string_view digits) {
        if (digits.size() > 9) return -1;
        long n = 0;
        for (const char c : digits) n = n * 10 + (c - '0');
        return n;
    }

    void report(RejectReason reason, int tag, std::string expected, std::string found,
                std::string text) {
        out_.push_back({reason, tag, std::move(expected), std::move(found), std::move(text)});
        if (!all_) stopped_ = true;
    }

    // "Required tag missing: 11 (ClOrdID)" and the like.
    void reportAt(RejectReason reason, int tag, std::string expected, std::string found,
                  std::string_view tail = {}) {
        std::string text(rejectReasonText(reason));
        text += ": ";
        text += named(d_, tag);
        text += tail;
        report(reason, tag, std::move(expected), std::move(found), std::move(text));
    }

    // "... : 54 (Side) = Z" and the like.
    void reportValue(RejectReason reason, int tag, std::string_view value, std::string expected,
                     std::string_view tail = {}) {
        std::string shown = fixdict::printable(value);
        std::string t = " = " + shown;
        t += tail;
        reportAt(reason, tag, std::move(expected), std::move(shown), t);
    }

    QUORVANE_COLD void invalidTag(std::string_view tagText) {
        const std::string shown = fixdict::printable(tagText);
        report(RejectReason::InvalidTagNumber, 0, "a tag number", shown,
               std::string(rejectReasonText(RejectReason::InvalidTagNumber)) + ": " + shown);
    }

    QUORVANE_COLD void undefinedTag(int tag) {
        const std::string number = std::to_string(tag);
        const std::string version(fixdict::dictionaryName(version_));
        report(RejectReason::UndefinedTag, tag, "a " + version + " tag", number,
               "Undefined tag: " + number +
                   (tag >= 5000 ? " (user-defined; " + version + " has no such field)"
                                : std::string()));
    }

    QUORVANE_COLD void emptyValue(int tag) {
        reportAt(RejectReason::TagWithoutValue, tag, "a value", "empty");
    }

    QUORVANE_COLD void badFormat(int tag, fixdict::FieldType type, std::string_view v) {
        const std::string_view name = fixdict::typeName(type);
        std::string tail = ", expected a";
        if (name[0] == 'A' || name[0] == 'E' || name[0] == 'I' || name[0] == 'O') tail += 'n';
        tail += ' ';
        tail += fixdict::formatDescription(type);
        reportValue(RejectReason::IncorrectDataFormat, tag, v, std::string(name), tail);
    }

    QUORVANE_COLD void outOfRange(int tag, const FieldDef& def, std::string_view v) {
        constexpr int shown = 8;
        std::string expected = "one of ";
        for (int i = 0; i < def.valueCount && i < shown; ++i) {
            if (i > 0) expected += ", ";
            expected += fixdict::enumValue(d_, def, i);
        }
        if (def.valueCount > shown)
            expected += ", ... (" + std::to_string(def.valueCount) + " values)";
        reportValue(RejectReason::ValueOutOfRange, tag, v, expected);
    }

    QUORVANE_COLD void invalidMsgType(std::string_view v) {
        reportValue(RejectReason::InvalidMsgType, 35, v,
                    "a " + std::string(fixdict::dictionaryName(version_)) + " MsgType");
    }

    QUORVANE_COLD void groupOutOfOrder(const GroupDef& g, int tag) {
        reportAt(RejectReason::RepeatingGroupOutOfOrder, tag, named(d_, g.delimiter) + " first",
                 named(d_, tag),
                 " in group " + named(d_, g.countTag) + ", whose instances begin with " +
                     named(d_, g.delimiter));
    }

    QUORVANE_COLD bool notDefined(int tag, std::string_view v) {
        const std::string name = message_->name;
        reportAt(RejectReason::TagNotDefinedForMsgType, tag, "a field of " + name,
                 fixdict::printable(v), " in " + name);
        return false;
    }

    QUORVANE_COLD bool repeated(int tag) {
        reportAt(RejectReason::TagAppearsMoreThanOnce, tag, "once", "repeated");
        return false;
    }

    QUORVANE_COLD bool outOfOrder(int tag, const char* expected) {
        const char* found = section_ == Section::Trailer ? "after the trailer" : "after the body";
        reportAt(RejectReason::TagOutOfOrder, tag, expected, found, std::string(" ") + found);
        return false;
    }

    QUORVANE_COLD void missing(int tag, int countTag) {
        reportAt(RejectReason::RequiredTagMissing, tag, "present", "missing",
                 countTag ? " in group " + named(d_, countTag) : std::string());
    }

    QUORVANE_COLD void countMismatch(const Level<Words>& l) {
        const std::string found =
            std::to_string(l.instances) + (l.instances == 1 ? " instance" : " instances");
        reportAt(RejectReason::IncorrectNumInGroup, l.group->countTag, std::to_string(l.declared),
                 found, " = " + std::to_string(l.declared) + ", " + found + " found");
    }

    const Dictionary& d_;
    FixVersion version_;
    std::string_view msg_;
    std::size_t at_ = 0;  // where the field being placed begins
    std::vector<DictFinding>& out_;
    bool all_;
    bool stopped_ = false;
    Section section_ = Section::Header;
    const MessageDef* message_ = nullptr;
    Level<Words> levels_[maxDepth];
    int depth_ = 0;
};

// Enough words for the slots of FIX 4.2, 4.3 and 4.4; FIX 5.0 SP2 has more.
constexpr int fix4SlotWords = 16;

#undef QUORVANE_COLD

}  // namespace

namespace {

// One check in a frame of its own size: never inlined into the other's.
template <int Words>
[[gnu::noinline]] void runCheck(std::string_view msg, std::vector<DictFinding>& out, bool all,
                                FixVersion v) {
    FieldCheck<Words> check(msg, out, all, v);
    check.run();
}

}  // namespace

void checkFields(std::string_view msg, std::vector<DictFinding>& out, bool all, FixVersion v) {
    if (fixdict::dictionaryOf(v).slotWords <= fix4SlotWords)
        runCheck<fix4SlotWords>(msg, out, all, v);
    else
        runCheck<fixdict::slotWordCapacity>(msg, out, all, v);
}
