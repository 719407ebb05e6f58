// The dictionary check: one walk over the fields, in message order. Each field
// is placed (header, body or trailer; inside a repeating group or not), then its
// value checked. Required fields are checked where their part ends: the header
// at the first field after it, the body at the trailer, a group instance at the
// next instance or the group's end. Nothing is allocated unless something is
// found.
#include "fix/fix44_check.hpp"
#include "fix/fix44_dict.hpp"
#include "fix/fix44_format.hpp"
#include "fix/fix44_scan.hpp"

#include <cstddef>
#include <cstdint>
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

// The members of one scope seen so far (in this instance of a group).
struct Seen {
    std::uint64_t words[fix44::scopeCapacity / 64];
    void clear(const Scope* s) {
        const int n = s ? (s->memberCount + 63) / 64 : 0;
        for (int i = 0; i < n; ++i) words[i] = 0;
    }
    bool test(int i) const { return (words[i / 64] >> (i % 64)) & 1u; }
    void set(int i) { words[i / 64] |= std::uint64_t{1} << (i % 64); }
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

class FieldCheck {
public:
    FieldCheck(std::string_view msg, std::vector<DictFinding>& out, bool all)
        : msg_(msg), out_(out), all_(all) {
        levels_[0].scope = &fix44::scopes[fix44::headerScopeIndex];
        levels_[0].seen.clear(levels_[0].scope);
    }

    void run() {
        RawField prev;
        RawField f;
        for (std::size_t pos = 0; pos < msg_.size(); pos = f.end) {
            if (!fix44::readField(msg_, pos, prev, f)) return;  // garbled beyond here
            checkField(f);
            if (stopped_) return;
            prev = f;
        }
        while (depth_ > 0 && !stopped_) closeGroup();
        if (section_ == Section::Header && !stopped_) enterBody();
        if (section_ == Section::Body && !stopped_) enterTrailer();
        if (!stopped_) checkRequired(levels_[0], 0);
    }

private:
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

    void reportValue(RejectReason reason, int tag, std::string_view value, std::string expected,
                     std::string_view tail = {}) {
        std::string shown = fix44::printable(value);
        std::string t = " = " + shown;
        t += tail;
        reportAt(reason, tag, std::move(expected), std::move(shown), t);
    }

    void checkField(const RawField& f) {
        if (f.tag < 0) {
            const std::string shown = fix44::printable(f.tagText);
            report(RejectReason::InvalidTagNumber, 0, "a tag number", shown,
                   std::string(rejectReasonText(RejectReason::InvalidTagNumber)) + ": " + shown);
            return;
        }
        const FieldDef* def = fix44::fieldDef(f.tag);
        if (!def) {
            report(RejectReason::UndefinedTag, f.tag, "a FIX 4.4 tag", std::string(f.tagText),
                   "Undefined tag: " + std::string(f.tagText) +
                       (f.tag >= 5000 ? " (user-defined; FIX 4.4 has no such field)" : ""));
            return;
        }
        int group = -1;
        if (!place(f, *def, group)) return;
        const std::string_view v = f.value;
        bool readable = false;
        if (v.empty()) {
            reportAt(RejectReason::TagWithoutValue, f.tag, "a value", "empty");
        } else if (!fix44::hasValidFormat(def->type, v)) {
            std::string tail = ", expected a";
            const char first = fix44::typeName(def->type)[0];
            if (first == 'A' || first == 'E' || first == 'I' || first == 'O') tail += 'n';
            tail += ' ';
            tail += fix44::formatDescription(def->type);
            reportValue(RejectReason::IncorrectDataFormat, f.tag, v,
                        std::string(fix44::typeName(def->type)), tail);
        } else if (!fix44::isEnumValue(*def, v)) {
            reportValue(RejectReason::ValueOutOfRange, f.tag, v, enumList(*def));
        } else {
            readable = true;
        }
        if (stopped_) return;
        if (group >= 0) openGroup(group, readable ? count(v) : -1);
        if (f.tag == 35 && readable && section_ == Section::Header && !message_) {
            message_ = fix44::messageDef(v);
            if (!message_) reportValue(RejectReason::InvalidMsgType, 35, v, "a FIX 4.4 MsgType");
        }
    }

    // Places the field in the header, body, trailer or a group; false when
    // that gave a finding. `group` gets the group the field counts, if any.
    bool place(const RawField& f, const FieldDef& def, int& group) {
        while (depth_ > 0) {
            Level& l = levels_[depth_];
            const int i = fix44::findMember(*l.scope, f.tag);
            if (i < 0) {
                closeGroup();  // the field ends the group
                if (stopped_) return false;
                continue;
            }
            if (f.tag == l.group->delimiter) {
                if (l.instances > 0) checkRequired(l, l.group->countTag);
                beginInstance(l);
            } else if (l.instances == 0 || l.seen.test(i)) {
                // An instance that does not begin with the delimiter.
                const int delim = l.group->delimiter;
                std::string tail = " in group " + named(l.group->countTag) +
                                   ", whose instances begin with " + named(delim);
                reportAt(RejectReason::RepeatingGroupOutOfOrder, f.tag, named(delim) + " first",
                         named(f.tag), tail);
                beginInstance(l);
                l.seen.set(i);
                return false;
            }
            if (stopped_) return false;
            l.seen.set(i);
            group = fix44::member(*l.scope, i).group;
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
        const int i = fix44::findMember(*top.scope, f.tag);
        if (i < 0) {
            reportAt(RejectReason::TagNotDefinedForMsgType, f.tag,
                     "a field of " + std::string(message_->name), fix44::printable(f.value),
                     " in " + std::string(message_->name));
            return false;
        }
        if (top.seen.test(i)) {
            reportAt(RejectReason::TagAppearsMoreThanOnce, f.tag, "once", "repeated");
            return false;
        }
        top.seen.set(i);
        group = fix44::member(*top.scope, i).group;
        return true;
    }

    bool outOfOrder(int tag, const char* expected) {
        const char* found = section_ == Section::Trailer ? "after the trailer" : "after the body";
        reportAt(RejectReason::TagOutOfOrder, tag, expected, found, std::string(" ") + found);
        return false;
    }

    void enterBody() {
        checkRequired(levels_[0], 0);
        section_ = Section::Body;
        levels_[0].scope = message_ ? &fix44::scopes[message_->scope] : nullptr;
        levels_[0].seen.clear(levels_[0].scope);
    }

    void enterTrailer() {
        checkRequired(levels_[0], 0);
        section_ = Section::Trailer;
        levels_[0].scope = &fix44::scopes[fix44::trailerScopeIndex];
        levels_[0].seen.clear(levels_[0].scope);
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
        l.seen.clear(l.scope);
    }

    void closeGroup() {
        Level& l = levels_[depth_];
        if (l.instances > 0) checkRequired(l, l.group->countTag);
        if (!stopped_ && l.declared >= 0 && l.declared != l.instances) {
            std::string found =
                std::to_string(l.instances) + (l.instances == 1 ? " instance" : " instances");
            reportAt(RejectReason::IncorrectNumInGroup, l.group->countTag,
                     std::to_string(l.declared), found,
                     " = " + std::to_string(l.declared) + ", " + found + " found");
        }
        --depth_;
    }

    // The required members of `l` not seen; `countTag` names the group, 0 for
    // the header, body or trailer.
    void checkRequired(const Level& l, int countTag) {
        if (!l.scope) return;
        const Scope& s = *l.scope;
        for (int r = 0; r < s.requiredCount && !stopped_; ++r) {
            const int i = fix44::requiredMember(s, r);
            if (l.seen.test(i)) continue;
            reportAt(RejectReason::RequiredTagMissing, fix44::member(s, i).tag, "present",
                     "missing", countTag ? " in group " + named(countTag) : std::string());
        }
    }

    static long count(std::string_view digits) {
        if (digits.size() > 9) return -1;
        long n = 0;
        for (const char c : digits) n = n * 10 + (c - '0');
        return n;
    }

    static std::string enumList(const FieldDef& def) {
        constexpr int shown = 8;
        std::string out = "one of ";
        for (int i = 0; i < def.valueCount && i < shown; ++i) {
            if (i > 0) out += ", ";
            out += fix44::enumValue(def, i);
        }
        if (def.valueCount > shown) out += ", ... (" + std::to_string(def.valueCount) + " values)";
        return out;
    }

    std::string_view msg_;
    std::vector<DictFinding>& out_;
    bool all_;
    bool stopped_ = false;
    Section section_ = Section::Header;
    const MessageDef* message_ = nullptr;
    Level levels_[maxDepth];
    int depth_ = 0;
};

}  // namespace

void checkFields(std::string_view msg, std::vector<DictFinding>& out, bool all) {
    FieldCheck check(msg, out, all);
    check.run();
}
