// The dictionary check: one walk over the fields, in message order. Each field
// is placed (header, body or trailer; inside a repeating group or not), then its
// value checked. Required fields are checked where their part ends: the header
// at the first field after it (unless it comes later, out of order), the body
// at the trailer, a group instance at the next instance or the group's end.
// Nothing is allocated unless something is found.
#include "fix/fix44_check.hpp"
#include "fix/fix44_dict.hpp"
#include "fix/fix44_format.hpp"
#include "fix/fix44_scan.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using fix44::FieldDef;
using fix44::GroupDef;
using fix44::MessageDef;
using fix44::RawField;
using fix44::Scope;
using fix44::Section;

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

std::string_view dictFieldName(int tag) {
    const FieldDef* d = fix44::fieldDef(tag);
    return d ? std::string_view(d->name) : std::string_view();
}

std::string_view dictMsgTypeName(std::string_view msgType) {
    const MessageDef* m = fix44::messageDef(msgType);
    return m ? std::string_view(m->name) : std::string_view();
}

std::vector<int> dictRequiredTags(std::string_view msgType) {
    std::vector<int> tags;
    if (const MessageDef* m = fix44::messageDef(msgType)) {
        const Scope& s = fix44::scopes[m->scope];
        for (int r = 0; r < s.requiredCount; ++r) tags.push_back(fix44::requiredTag(s, r));
    }
    return tags;
}

bool isAppMsgType(std::string_view msgType) {
    const MessageDef* m = fix44::messageDef(msgType);
    return m ? m->app : true;
}

namespace {

// "11 (ClOrdID)", or the bare number of a tag FIX 4.4 does not define.
std::string named(int tag) {
    std::string out = std::to_string(tag);
    const std::string_view name = dictFieldName(tag);
    if (!name.empty()) {
        out += " (";
        out += name;
        out += ')';
    }
    return out;
}

// The tags of one scope seen so far (in this instance of a group); only
// defined tags, up to fix44::maxTag, are marked.
struct Seen {
    std::uint64_t words[fix44::tagWordCapacity];
    // The words that may hold a bit: a scope has few members, and clearing
    // them one by one is faster than clearing all (at first, all).
    std::uint32_t dirty = (1u << fix44::tagWordCapacity) - 1;
    void clear() {
        for (std::uint32_t d = dirty; d; d &= d - 1) words[std::countr_zero(d)] = 0;
        dirty = 0;
    }
    bool test(int tag) const {
        const auto t = static_cast<unsigned>(tag);
        return (words[t / 64] >> (t % 64)) & 1u;
    }
    void set(int tag) {
        const auto t = static_cast<unsigned>(tag);
        words[t / 64] |= std::uint64_t{1} << (t % 64);
        dirty |= 1u << (t / 64);
    }
};

// Depth 0 is the header, body or trailer; each deeper level a repeating group.
struct Level {
    const Scope* scope = nullptr;     // nullptr: a body of unknown MsgType, not checked
    const GroupDef* group = nullptr;  // the group, below depth 0
    long declared = -1;               // its NumInGroup value, -1 when unreadable
    int instances = 0;
    Seen seen;
};

constexpr int maxDepth = 8;

// Whether values of the type have a format to check (a STRING has none).
bool hasFormat(fix44::FieldType t) {
    using fix44::FieldType;
    return t != FieldType::String && t != FieldType::MultipleValueString && t != FieldType::Data &&
           t != FieldType::Currency && t != FieldType::Country && t != FieldType::Exchange;
}

// The findings are written by functions of their own, kept out of the
// checking code's way: building their texts needs registers and unwinding
// that a clean message never uses.
#define QUORVANE_COLD [[gnu::cold, gnu::noinline]]

class FieldCheck {
public:
    FieldCheck(std::string_view msg, std::vector<DictFinding>& out, bool all)
        : msg_(msg), out_(out), all_(all) {
        levels_[0].scope = &fix44::scopes[fix44::headerScopeIndex];
        // All words at once: cheaper than word by word while all are dirty.
        std::memset(levels_[0].seen.words, 0, sizeof levels_[0].seen.words);
        levels_[0].seen.dirty = 0;
    }

    void run() {
        RawField read[2];  // the field just read and the one before, in turn
        int count = 0;
        for (std::size_t pos = 0; pos < msg_.size(); ++count) {
            RawField& f = read[count & 1];
            if (!fix44::readField(msg_, pos, read[(count & 1) ^ 1], f)) return;  // garbled here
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
        else if (hasFormat(def->type) && !fix44::hasValidFormat(def->type, v))
            badFormat(f.tag, def->type, v);
        else if (!fix44::isEnumValue(*def, v))
            outOfRange(f.tag, *def, v);
        else
            readable = true;
        if (stopped_) return;
        if (group >= 0) openGroup(group, readable ? count(v) : -1);
        if (f.tag == 35 && readable && section_ == Section::Header && !message_) {
            message_ = fix44::messageDef(v);
            if (!message_) invalidMsgType(v);
        }
    }

    // Places the field in the header, body, trailer or a group; false when
    // that gave a finding. `group` gets the group the field counts, if any.
    bool place(const RawField& f, const FieldDef& def, int& group) {
        while (depth_ > 0) {
            Level& l = levels_[depth_];
            if (!fix44::isMember(*l.scope, f.tag)) {
                closeGroup();  // the field ends the group
                if (stopped_) return false;
                continue;
            }
            if (f.tag == l.group->delimiter) {
                if (l.instances > 0) checkRequired(l, l.group->countTag);
                beginInstance(l);
            } else if (l.instances == 0 || l.seen.test(f.tag)) {
                // An instance that does not begin with the delimiter.
                groupOutOfOrder(*l.group, f.tag);
                beginInstance(l);
                l.seen.set(f.tag);
                return false;
            }
            if (stopped_) return false;
            l.seen.set(f.tag);
            if (def.type == fix44::FieldType::NumInGroup) group = fix44::groupOf(*l.scope, f.tag);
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
        Level& top = levels_[0];
        if (!top.scope) return true;  // unknown MsgType: only the values are checked
        if (!fix44::isMember(*top.scope, f.tag)) return notDefined(f.tag, f.value);
        if (top.seen.test(f.tag)) return repeated(f.tag);
        top.seen.set(f.tag);
        if (def.type == fix44::FieldType::NumInGroup) group = fix44::groupOf(*top.scope, f.tag);
        return true;
    }

    void enterBody() {
        checkRequiredHeader();
        section_ = Section::Body;
        levels_[0].scope = message_ ? &fix44::scopes[message_->scope] : nullptr;
        levels_[0].seen.clear();
    }

    void enterTrailer() {
        checkRequired(levels_[0], 0);
        section_ = Section::Trailer;
        levels_[0].scope = &fix44::scopes[fix44::trailerScopeIndex];
        levels_[0].seen.clear();
    }

    void openGroup(int index, long declared) {
        if (depth_ + 1 >= maxDepth) return;  // deeper than FIX 4.4 nests: not followed
        Level& l = levels_[++depth_];
        l.group = &fix44::groupDefs[index];
        l.scope = &fix44::scopes[l.group->scope];
        l.declared = declared;
        l.instances = 0;
    }

    void beginInstance(Level& l) {
        ++l.instances;
        l.seen.clear();
    }

    void closeGroup() {
        Level& l = levels_[depth_];
        if (l.instances > 0) checkRequired(l, l.group->countTag);
        if (!stopped_ && l.declared >= 0 && l.declared != l.instances) countMismatch(l);
        --depth_;
    }

    // The required members of `l` not seen; `countTag` names the group, 0 for
    // the header, body or trailer.
    void checkRequired(const Level& l, int countTag) {
        if (!l.scope) return;
        const Scope& s = *l.scope;
        for (int r = 0; r < s.requiredCount && !stopped_; ++r) {
            const int tag = fix44::requiredTag(s, r);
            if (!l.seen.test(tag)) missing(tag, countTag);
        }
    }

    // The header's required fields not seen where it ends. One that still
    // comes, after the body's fields, is found out of order where it stands
    // (as an engine finds it), not missing here.
    void checkRequiredHeader() {
        const Scope& s = fix44::scopes[fix44::headerScopeIndex];
        for (int r = 0; r < s.requiredCount && !stopped_; ++r) {
            const int tag = fix44::requiredTag(s, r);
            if (!levels_[0].seen.test(tag) && !comesLater(tag)) missing(tag, 0);
        }
    }

    // Whether `tag` stands in the message at or after the field being placed.
    QUORVANE_COLD bool comesLater(int tag) const {
        RawField read[2];
        int count = 0;
        for (std::size_t pos = at_; pos < msg_.size(); ++count) {
            RawField& f = read[count & 1];
            if (!fix44::readField(msg_, pos, read[(count & 1) ^ 1], f)) return false;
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
        text += named(tag);
        text += tail;
        report(reason, tag, std::move(expected), std::move(found), std::move(text));
    }

    // "... : 54 (Side) = Z" and the like.
    void reportValue(RejectReason reason, int tag, std::string_view value, std::string expected,
                     std::string_view tail = {}) {
        std::string shown = fix44::printable(value);
        std::string t = " = " + shown;
        t += tail;
        reportAt(reason, tag, std::move(expected), std::move(shown), t);
    }

    QUORVANE_COLD void invalidTag(std::string_view tagText) {
        const std::string shown = fix44::printable(tagText);
        report(RejectReason::InvalidTagNumber, 0, "a tag number", shown,
               std::string(rejectReasonText(RejectReason::InvalidTagNumber)) + ": " + shown);
    }

    QUORVANE_COLD void undefinedTag(int tag) {
        const std::string number = std::to_string(tag);
        report(RejectReason::UndefinedTag, tag, "a FIX 4.4 tag", number,
               "Undefined tag: " + number +
                   (tag >= 5000 ? " (user-defined; FIX 4.4 has no such field)" : ""));
    }

    QUORVANE_COLD void emptyValue(int tag) {
        reportAt(RejectReason::TagWithoutValue, tag, "a value", "empty");
    }

    QUORVANE_COLD void badFormat(int tag, fix44::FieldType type, std::string_view v) {
        const std::string_view name = fix44::typeName(type);
        std::string tail = ", expected a";
        if (name[0] == 'A' || name[0] == 'E' || name[0] == 'I' || name[0] == 'O') tail += 'n';
        tail += ' ';
        tail += fix44::formatDescription(type);
        reportValue(RejectReason::IncorrectDataFormat, tag, v, std::string(name), tail);
    }

    QUORVANE_COLD void outOfRange(int tag, const FieldDef& def, std::string_view v) {
        constexpr int shown = 8;
        std::string expected = "one of ";
        for (int i = 0; i < def.valueCount && i < shown; ++i) {
            if (i > 0) expected += ", ";
            expected += fix44::enumValue(def, i);
        }
        if (def.valueCount > shown)
            expected += ", ... (" + std::to_string(def.valueCount) + " values)";
        reportValue(RejectReason::ValueOutOfRange, tag, v, expected);
    }

    QUORVANE_COLD void invalidMsgType(std::string_view v) {
        reportValue(RejectReason::InvalidMsgType, 35, v, "a FIX 4.4 MsgType");
    }

    QUORVANE_COLD void groupOutOfOrder(const GroupDef& g, int tag) {
        reportAt(RejectReason::RepeatingGroupOutOfOrder, tag, named(g.delimiter) + " first",
                 named(tag),
                 " in group " + named(g.countTag) + ", whose instances begin with " +
                     named(g.delimiter));
    }

    QUORVANE_COLD bool notDefined(int tag, std::string_view v) {
        const std::string name = message_->name;
        reportAt(RejectReason::TagNotDefinedForMsgType, tag, "a field of " + name,
                 fix44::printable(v), " in " + name);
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
                 countTag ? " in group " + named(countTag) : std::string());
    }

    QUORVANE_COLD void countMismatch(const Level& l) {
        const std::string found =
            std::to_string(l.instances) + (l.instances == 1 ? " instance" : " instances");
        reportAt(RejectReason::IncorrectNumInGroup, l.group->countTag, std::to_string(l.declared),
                 found, " = " + std::to_string(l.declared) + ", " + found + " found");
    }

    std::string_view msg_;
    std::size_t at_ = 0;  // where the field being placed begins
    std::vector<DictFinding>& out_;
    bool all_;
    bool stopped_ = false;
    Section section_ = Section::Header;
    const MessageDef* message_ = nullptr;
    Level levels_[maxDepth];
    int depth_ = 0;
};

#undef QUORVANE_COLD

}  // namespace

void checkFields(std::string_view msg, std::vector<DictFinding>& out, bool all) {
    FieldCheck check(msg, out, all);
    check.run();
}
