/*
 * Streams a JSON text through a SAX reader and collects the plain values of its one object into a
 * list of named fields. parseFlatJsonObject empties both outputs and lends them to the reader by
 * reference. There key() checks and stores a name, and the value callback that follows pairs it
 * with its value and appends the field. A callback that returns false ends the parse, with the
 * reason already in the shared error text.
 */
#include "control/flat_json.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace {

using json = nlohmann::json;

// The SAX reader: depth 0 is outside the object, 1 inside it. Anything deeper
// (or a value outside) stops the parse with `error` set.
class FlatReader final : public nlohmann::json_sax<json> {
public:
    FlatReader(std::vector<FlatJsonField>& out, std::string& error) : out_(out), error_(error) {}

    bool null() override { return value(FlatJsonValue{}); }
    bool boolean(bool v) override {
        FlatJsonValue f;
        f.kind = FlatJsonKind::Bool;
        f.boolean = v;
        return value(std::move(f));
    }
    bool number_integer(number_integer_t v) override { return number(std::to_string(v)); }
    bool number_unsigned(number_unsigned_t v) override { return number(std::to_string(v)); }
    // The parser hands over the source text beside the double, and that text is what is kept:
    // 10.10 stays "10.10". Integers too large for 64 bits arrive here as well, with their digits
    // intact.
    bool number_float(number_float_t /*v*/, const string_t& s) override { return number(s); }
    bool string(string_t& v) override {
        FlatJsonValue f;
        f.kind = FlatJsonKind::String;
        f.text = std::move(v);
        return value(std::move(f));
    }
    bool binary(binary_t& /*v*/) override { return fail("body: binary values are not JSON"); }

    bool start_object(std::size_t /*elements*/) override {
        if (depth_ == 0) {
            depth_ = 1;
            return true;
        }
        return fail(shownFieldName(key_) + ": must be a plain value, not an object");
    }
    bool key(string_t& k) override {
        // Tested before the new name is stored, so 32 fields pass and the 33rd name is refused
        // before its value is read.
        if (out_.size() >= maxFlatJsonFields)
            return fail("body: more than " + std::to_string(maxFlatJsonFields) + " fields");
        for (const FlatJsonField& f : out_)
            if (f.name == k) return fail(shownFieldName(k) + ": given twice");
        key_ = std::move(k);
        return true;
    }
    bool end_object() override {
        depth_ = 2;  // the object is over: nothing may follow
        return true;
    }
    bool start_array(std::size_t /*elements*/) override {
        if (depth_ == 0) return fail("body: must be a JSON object, not an array");
        return fail(shownFieldName(key_) + ": must be a plain value, not an array");
    }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string& /*last_token*/,
                     const nlohmann::detail::exception& /*ex*/) override {
        if (error_.empty())
            error_ = "body: not valid JSON (at byte " + std::to_string(position) + ")";
        return false;
    }

private:
    bool number(std::string text) {
        FlatJsonValue f;
        f.kind = FlatJsonKind::Number;
        f.text = std::move(text);
        return value(std::move(f));
    }
    bool value(FlatJsonValue v) {
        // A bare value such as 5 as the whole body comes here at depth 0, with no name to go with
        // it.
        if (depth_ != 1) return fail("body: must be a JSON object");
        out_.push_back(FlatJsonField{std::move(key_), std::move(v)});
        key_.clear();
        return true;
    }
    bool fail(std::string why) {
        error_ = std::move(why);
        return false;
    }

    std::vector<FlatJsonField>& out_;
    std::string& error_;
    std::string key_;
    int depth_ = 0;
};

}  // namespace

std::string shownFieldName(std::string_view name) {
    // If a two-byte character fills bytes 39 and 40, byte 40 is a continuation byte, so the cut
    // moves back to 39 and the character is dropped whole.
    constexpr std::size_t maxShown = 40;
    if (name.size() <= maxShown) return std::string(name);
    // Cut before a UTF-8 continuation byte, so the name stays valid text.
    std::size_t cut = maxShown;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return std::string(name.substr(0, cut)) + "...";
}

// After a failure `out` may still hold the fields read before the error, so use it only when true
// comes back.
bool parseFlatJsonObject(std::string_view body, std::vector<FlatJsonField>& out,
                         std::string& error) {
    out.clear();
    error.clear();
    FlatReader reader(out, error);
    bool ok = false;
    try {
        ok = json::sax_parse(body.begin(), body.end(), &reader);
    } catch (const std::exception&) {  // only out of memory; the reader itself throws nothing
        ok = false;
    }
    // An exception ends the parse without any callback setting a reason, so a general one is given
    // here.
    if (!ok && error.empty()) error = "body: not valid JSON";
    return ok;
}
