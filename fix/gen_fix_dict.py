#!/usr/bin/env python3
"""Writes the data dictionaries of the FIX versions served as C++ tables, one
source file per version, from the dictionaries in the QuickFIX XML layout.

    python3 fix/gen_fix_dict.py DICTIONARIES_DIR OUTPUT_DIR

DICTIONARIES_DIR holds FIX42.xml, FIX43.xml, FIX44.xml, FIX50SP2.xml and
FIXT11.xml. FIX 5.0 SP2 runs over FIXT 1.1: its header, trailer and session
messages (0 1 2 3 4 5 A n) are FIXT11.xml's, its application messages and
fields FIX50SP2.xml's (whose own header and trailer are empty). Written:
OUTPUT_DIR/dict_table_fix42.cpp, ..._fix43.cpp, ..._fix44.cpp, ..._fix50sp2.cpp,
each defining one fixdict::Dictionary (fix/dict.hpp) of constant tables:

- fieldDefs: one entry per tag from 0 to denseMax, indexed by tag: name
  (nullptr where undefined), type, section (body, header, trailer), the length
  field of a DATA field, and its enumerated values (a run of enumValues,
  sorted by their bytes; where every value is one byte, also a bitset in
  charSets). enumMeanings holds each value's description, at the same index.
  denseMax is the highest tag below the first gap of more than 1000 tags, so
  that FIX 5.0 SP2's tags of 40000 and up do not make the table sparse; those
  are highFields, sorted by tag, found by a search.
- scopes: the fields a message body, the header, the trailer or one instance
  of a repeating group may hold, components expanded in place. Each scope is a
  run of members sorted by tag (a member that counts a group points to it), a
  run of indexes (among its members) of its required members in dictionary
  order, and its members up to denseMax as a bitset over the words between its
  lowest and highest such tag (scopeWords). A field of a component is required
  where the field and every component around it, up to the message or group,
  are required.
- groupDefs: NumInGroup tag, delimiter (the first field of each instance) and
  the scope of one instance. Identical groups (a component's group used by
  many messages) are written once.
- messageDefs: MsgType, name, whether an application message, body scope;
  sorted by MsgType bytes. messageKeys: the MsgType's bytes as a number
  (first byte lowest), sorted, with the message's index; oneByteTypes: the
  index plus one of each one-byte MsgType, by byte.
"""
import copy
import os
import sys
import xml.etree.ElementTree as ET

TYPES = {
    "STRING": "String", "CHAR": "Char", "INT": "Int", "LENGTH": "Length",
    "SEQNUM": "SeqNum", "NUMINGROUP": "NumInGroup", "DAYOFMONTH": "DayOfMonth",
    "FLOAT": "Float", "QTY": "Qty", "PRICE": "Price", "PRICEOFFSET": "PriceOffset",
    "AMT": "Amt", "PERCENTAGE": "Percentage", "BOOLEAN": "Boolean",
    "UTCTIMESTAMP": "UtcTimestamp", "UTCTIMEONLY": "UtcTimeOnly",
    "UTCDATEONLY": "UtcDateOnly", "UTCDATE": "UtcDate", "LOCALMKTDATE": "LocalMktDate",
    "MONTHYEAR": "MonthYear", "MULTIPLEVALUESTRING": "MultipleValueString",
    "MULTIPLESTRINGVALUE": "MultipleStringValue", "MULTIPLECHARVALUE": "MultipleCharValue",
    "DATA": "Data", "XMLDATA": "XmlData", "CURRENCY": "Currency", "COUNTRY": "Country",
    "EXCHANGE": "Exchange", "LANGUAGE": "Language", "LOCALMKTTIME": "LocalMktTime",
    "TZTIMEONLY": "TzTimeOnly", "TZTIMESTAMP": "TzTimestamp", "TAGNUM": "TagNum",
    "XID": "Xid", "XIDREF": "XidRef",
}
DATA_TYPES = ("DATA", "XMLDATA")

# (file suffix, C++ name, XML files: the session layer's first where there are two)
VERSIONS = [
    ("fix42", "Fix42", ["FIX42.xml"]),
    ("fix43", "Fix43", ["FIX43.xml"]),
    ("fix44", "Fix44", ["FIX44.xml"]),
    ("fix50sp2", "Fix50Sp2", ["FIXT11.xml", "FIX50SP2.xml"]),
]

# Tags further apart than this start the searched part of the field table.
DENSE_GAP = 1000


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def merged_root(paths):
    """One dictionary of the files: the first's header and trailer, every
    file's messages and components, the fields of all (a later file's
    definition of a tag taking the place of an earlier one's)."""
    roots = [ET.parse(p).getroot() for p in paths]
    if len(roots) == 1:
        return roots[0]
    out = ET.Element("fix")
    for part in ("header", "trailer"):
        out.append(copy.deepcopy(roots[0].find(part)))
    messages = ET.SubElement(out, "messages")
    components = ET.SubElement(out, "components")
    fields = ET.SubElement(out, "fields")
    comp_seen = {}
    field_at = {}
    for r in roots:
        for m in r.find("messages"):
            messages.append(m)
        for c in r.find("components"):
            if c.get("name") not in comp_seen:
                comp_seen[c.get("name")] = c
                components.append(c)
        for f in r.find("fields"):
            number = int(f.get("number"))
            if number in field_at:
                prev = field_at[number]
                if prev.get("name") != f.get("name"):
                    sys.exit("tag %d is %s and %s" % (number, prev.get("name"), f.get("name")))
                # A session layer's DATA against the application's XMLDATA: the same field.
                fields.remove(prev)
            field_at[number] = f
            fields.append(f)
    return out


class Dictionary:
    def __init__(self, root):
        self.tags = {}
        for f in root.find("fields"):
            self.tags[f.get("name")] = int(f.get("number"))
        self.components = {c.get("name"): c for c in root.find("components")}
        self.scopes = []       # (members sorted by tag, required member indexes)
        self.groups = []       # (count tag, delimiter, scope index)
        self.group_keys = {}   # expanded group structure -> index in groups
        self.depth = 0
        self.max_depth = 0

    def members(self, node, required_here):
        """Flattens the children of a message, group or component into
        (tag, required, group index or -1), components expanded."""
        out = []
        for child in node:
            required = required_here and child.get("required") == "Y"
            if child.tag == "field":
                out.append((self.tags[child.get("name")], required, -1))
            elif child.tag == "group":
                out.append((self.tags[child.get("name")], required, self.group(child)))
            elif child.tag == "component":
                out.extend(self.members(self.components[child.get("name")], required))
            else:
                sys.exit("unexpected element <%s>" % child.tag)
        return out

    def scope(self, members):
        # A field twice in one scope (FIX 5.0 SP2 has a group whose component
        # holds a field of the group again) is one member, where it first
        # stands, required if either is; QuickFIX takes such a dictionary alike.
        first = {}
        for tag, req, group in members:
            if tag in first:
                if first[tag][2] != group:
                    sys.exit("tag %d twice in one scope, as different groups" % tag)
                first[tag] = (tag, first[tag][1] or req, group)
            else:
                first[tag] = (tag, req, group)
        members = [first.pop(tag) for tag, _, _ in members if tag in first]
        ordered = sorted(members)
        index = {m[0]: i for i, m in enumerate(ordered)}
        required = [index[tag] for tag, req, _ in members if req]
        self.scopes.append((ordered, required))
        return len(self.scopes) - 1

    def group(self, node):
        self.depth += 1
        self.max_depth = max(self.max_depth, self.depth)
        members = self.members(node, True)
        self.depth -= 1
        key = (self.tags[node.get("name")], tuple(members))
        if key not in self.group_keys:
            scope = self.scope(members)
            self.groups.append((key[0], members[0][0], scope))
            self.group_keys[key] = len(self.groups) - 1
        return self.group_keys[key]


def dense_max(tags):
    ordered = sorted(tags)
    for prev, cur in zip(ordered, ordered[1:]):
        if cur - prev > DENSE_GAP:
            return prev
    return ordered[-1]


def write_version(root, suffix, cpp_name, sources, out):
    d = Dictionary(root)

    header = d.members(root.find("header"), True)
    trailer = d.members(root.find("trailer"), True)
    header_scope = d.scope(header)
    trailer_scope = d.scope(trailer)
    messages = []
    for m in root.find("messages"):
        body = d.members(m, True)
        messages.append((m.get("msgtype"), m.get("name"), m.get("msgcat") == "app",
                         d.scope(body)))
    messages.sort(key=lambda m: m[0].encode())
    for a, b in zip(messages, messages[1:]):
        if a[0] == b[0]:
            sys.exit("MsgType %s twice" % a[0])
    if len(messages) >= 255:
        sys.exit("more messages than the one-byte MsgType table holds")
    if any(len(m[0].encode()) > 2 for m in messages):
        sys.exit("a MsgType of more than two bytes")
    if d.max_depth >= 8:
        sys.exit("groups nest %d deep; the check follows 7" % d.max_depth)
    if len(d.groups) >= 32767:
        sys.exit("too many groups for a member's index")

    section = {tag: "Header" for tag, _, _ in header}
    section.update({tag: "Trailer" for tag, _, _ in trailer})
    for m in messages:
        for tag, _, _ in d.scopes[m[3]][0]:
            if tag in section:
                sys.exit("tag %d both in the header or trailer and in a body" % tag)

    field_nodes = {f.get("name"): f for f in root.find("fields")}
    # A DATA field's length is the LENGTH field just before it wherever it is used.
    length_of = {}
    for node in root.iter():
        children = [c for c in node if c.tag == "field"]
        for prev, cur in zip(children, children[1:]):
            length_of.setdefault(cur.get("name"), set()).add(prev.get("name"))

    fields = {}
    values = []
    char_sets = []  # the values of fields whose values are all one byte, as bitsets
    for f in root.find("fields"):
        tag = int(f.get("number"))
        ftype = f.get("type")
        if ftype not in TYPES:
            sys.exit("unknown type %s of field %d" % (ftype, tag))
        length_tag = 0
        if ftype in DATA_TYPES:
            before = [n for n in length_of.get(f.get("name"), ())
                      if field_nodes[n].get("type") == "LENGTH"]
            if len(before) > 1:
                sys.exit("DATA field %d has several length fields: %s" % (tag, before))
            # One no message uses has no length field: it is never read as data.
            length_tag = d.tags[before[0]] if before else 0
        listed = sorted(((v.get("enum"), v.get("description") or "") for v in f.findall("value")),
                        key=lambda v: v[0].encode())
        if tag == 35:
            listed = []  # MsgType is checked against the messages instead
        enums = [v[0] for v in listed]
        if len(set(enums)) != len(enums):
            sys.exit("field %d lists a value twice" % tag)
        char_set = 0
        if enums and all(len(e.encode()) == 1 for e in enums):
            char_sets.append(sum(1 << ord(e) for e in enums))
            char_set = len(char_sets)
        fields[tag] = (f.get("name"), TYPES[ftype], section.get(tag, "Body"), length_tag,
                       len(values), len(enums), char_set)
        values.extend(listed)
    if len(char_sets) >= 65535 or max(f[5] for f in fields.values()) >= 65535:
        sys.exit("more values than a field's counts hold")
    dense = dense_max(fields)
    high = sorted(t for t in fields if t > dense)

    def field_def(tag):
        name, ftype, sec, length_tag, first, count, char_set = fields[tag]
        return "{%s, FieldType::%s, Section::%s, %d, %d, %d, %d}" % (
            c_string(name), ftype, sec, length_tag, first, count, char_set)

    w = out.write
    w("// Generated by fix/gen_fix_dict.py from %s, the data dictionaries of the\n"
      % " and ".join(sources))
    w("// QuickFIX project (licence in dictionaries/QUICKFIX-LICENSE). Do not edit.\n")
    w("// NOLINTBEGIN\n")
    w("// clang-format off\n")
    w('#include "fix/dict.hpp"\n\n')
    w("namespace fixdict {\nnamespace {\n\n")

    w("constexpr std::string_view enumValues[] = {\n")
    for v, _ in values:
        w("    %s,\n" % c_string(v))
    w('    "",\n};\n\n')
    w("constexpr std::string_view enumMeanings[] = {\n")
    for _, meaning in values:
        w("    %s,\n" % c_string(meaning))
    w('    "",\n};\n\n')

    w("constexpr CharSet charSets[] = {\n    {},\n")
    for bits in char_sets:
        w("    {{%s}},\n" % ", ".join("0x%xu" % ((bits >> (64 * i)) & (2**64 - 1))
                                     for i in range(4)))
    w("};\n\n")

    w("constexpr FieldDef fieldDefs[] = {\n")
    for tag in range(dense + 1):
        if tag in fields:
            w("    %s,  // %d\n" % (field_def(tag), tag))
        else:
            w("    {},  // %d\n" % tag)
    w("};\n\n")
    w("constexpr HighField highFields[] = {\n")
    for tag in high:
        w("    {%d, %s},\n" % (tag, field_def(tag)))
    w("    {0, {}},\n};\n\n")

    w("constexpr Member members[] = {\n")
    firsts = []
    n = 0
    for scope, _ in d.scopes:
        firsts.append(n)
        w("    // scope %d\n" % (len(firsts) - 1))
        for tag, req, group in scope:
            w("    {%d, %s, %d},\n" % (tag, "true" if req else "false", group))
        n += len(scope)
    w("};\n\n")

    w("constexpr std::uint16_t requiredMembers[] = {\n")
    req_firsts = []
    n = 0
    for _, required in d.scopes:
        req_firsts.append(n)
        if required:
            w("    %s,\n" % ", ".join(str(i) for i in required))
        n += len(required)
    w("    0,\n};\n\n")

    # Each scope's members up to denseMax as a bitset over the words from its
    # lowest such tag's to its highest's.
    w("constexpr std::uint64_t scopeWords[] = {\n")
    spans = []
    n = 0
    for scope, _ in d.scopes:
        low = [tag for tag, _, _ in scope if tag <= dense]
        high_from = len(low)
        if not low:
            spans.append((0, 0, n, high_from))
            continue
        first_word = low[0] // 64
        words = [0] * (low[-1] // 64 - first_word + 1)
        for tag in low:
            words[tag // 64 - first_word] |= 1 << (tag % 64)
        spans.append((first_word, len(words), n, high_from))
        w("    %s,\n" % ", ".join("0x%xu" % x for x in words))
        n += len(words)
    w("    0,\n};\n\n")

    w("constexpr Scope scopes[] = {\n")
    for i, (scope, required) in enumerate(d.scopes):
        first_word, word_count, words_at, high_from = spans[i]
        w("    {%d, %d, %d, %d, %d, %d, %d, %d},\n"
          % (firsts[i], len(scope), req_firsts[i], len(required), words_at, first_word,
             word_count, high_from))
    w("};\n\n")

    w("constexpr GroupDef groupDefs[] = {\n")
    for count_tag, delim, scope in d.groups:
        w("    {%d, %d, %d},\n" % (count_tag, delim, scope))
    w("    {0, 0, 0},\n};\n\n")

    w("constexpr MessageDef messageDefs[] = {\n")
    for msg_type, name, app, scope in messages:
        w("    {%s, %s, %s, %d},\n"
          % (c_string(msg_type), c_string(name), "true" if app else "false", scope))
    w("};\n\n")
    # MsgType keys: its one or two bytes as a number, the messages sorted by it.
    keyed = sorted((sum(b << (8 * i) for i, b in enumerate(m[0].encode())), i)
                   for i, m in enumerate(messages))
    w("constexpr MessageKey messageKeys[] = {\n")
    for key, i in keyed:
        w("    {0x%x, %d},  // %s\n" % (key, i, messages[i][0]))
    w("};\n\n")
    one_byte = [0] * 256
    for key, i in keyed:
        if key < 256:
            one_byte[key] = i + 1
    w("constexpr std::uint8_t oneByteTypes[256] = {\n")
    for row in range(0, 256, 32):
        w("    %s,\n" % ", ".join(str(x) for x in one_byte[row:row + 32]))
    w("};\n\n")

    slot_words = (dense + 1 + len(high) + 63) // 64
    w("}  // namespace\n\n")
    w("extern const Dictionary dictionary%s;\n" % cpp_name)
    w("const Dictionary dictionary%s = {\n" % cpp_name)
    w("    fieldDefs, %d, highFields, %d,\n" % (dense, len(high)))
    w("    enumValues, enumMeanings, charSets,\n")
    w("    members, requiredMembers, scopeWords, scopes, groupDefs,\n")
    w("    messageDefs, %d, messageKeys, oneByteTypes,\n" % len(messages))
    w("    %d, %d, %d,\n" % (header_scope, trailer_scope, slot_words))
    w("};\n\n")
    w("static_assert(%d <= slotWordCapacity, \"more fields than a seen-set holds\");\n"
      % slot_words)
    w("\n}  // namespace fixdict\n")
    w("// clang-format on\n")
    w("// NOLINTEND\n")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: gen_fix_dict.py DICTIONARIES_DIR OUTPUT_DIR")
    src, dst = sys.argv[1], sys.argv[2]
    os.makedirs(dst, exist_ok=True)
    for suffix, cpp_name, files in VERSIONS:
        root = merged_root([os.path.join(src, f) for f in files])
        path = os.path.join(dst, "dict_table_%s.cpp" % suffix)
        tmp = path + ".tmp"
        with open(tmp, "w") as out:
            write_version(root, suffix, cpp_name, files, out)
        os.replace(tmp, path)


if __name__ == "__main__":
    main()
