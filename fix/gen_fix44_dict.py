#!/usr/bin/env python3
"""Writes fix44_dict_table.inc, the FIX 4.4 data dictionary as C++ tables, from
a FIX 4.4 data dictionary in the QuickFIX XML layout.

    python3 fix/gen_fix44_dict.py FIX44.xml > fix/fix44_dict_table.inc

The tables, read by fix/fix44_dict.cpp:
- fieldDefs: one entry per tag from 0 to the highest defined, indexed by tag:
  name (nullptr where undefined), type, section (body, header, trailer), the
  length field of a DATA field, and its enumerated values (a run of
  enumValues, sorted by their bytes; where every value is one byte, also a
  bitset in charSets). enumMeanings holds each value's description, at the
  same index.
- scopes: the fields a message body, the header, the trailer or one instance
  of a repeating group may hold, components expanded in place. Each scope is a
  run of members sorted by tag (a member that counts a group points to it) and
  a run of indexes (among its members) of its required members in dictionary
  order. A field of a
  component is required where the field and every component around it, up to
  the message or group, are required.
- groupDefs: NumInGroup tag, delimiter (the first field of each instance) and
  the scope of one instance. Identical groups (a component's group used by
  many messages) are written once.
- scopeBits: the members of each scope as a bitset over the tags.
- messageDefs: MsgType, name, whether an application message, body scope;
  sorted by MsgType bytes. messageKeys: the MsgType's bytes as a number
  (first byte lowest), sorted, with the message's index.
"""
import sys
import xml.etree.ElementTree as ET

TYPES = {
    "STRING": "String", "CHAR": "Char", "INT": "Int", "LENGTH": "Length",
    "SEQNUM": "SeqNum", "NUMINGROUP": "NumInGroup", "DAYOFMONTH": "DayOfMonth",
    "FLOAT": "Float", "QTY": "Qty", "PRICE": "Price", "PRICEOFFSET": "PriceOffset",
    "AMT": "Amt", "PERCENTAGE": "Percentage", "BOOLEAN": "Boolean",
    "UTCTIMESTAMP": "UtcTimestamp", "UTCTIMEONLY": "UtcTimeOnly",
    "UTCDATEONLY": "UtcDateOnly", "LOCALMKTDATE": "LocalMktDate",
    "MONTHYEAR": "MonthYear", "MULTIPLEVALUESTRING": "MultipleValueString",
    "DATA": "Data", "CURRENCY": "Currency", "COUNTRY": "Country",
    "EXCHANGE": "Exchange",
}


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


class Dictionary:
    def __init__(self, root):
        self.tags = {}
        for f in root.find("fields"):
            self.tags[f.get("name")] = int(f.get("number"))
        self.components = {c.get("name"): c for c in root.find("components")}
        self.scopes = []       # (members sorted by tag, required member indexes)
        self.groups = []       # (count tag, delimiter, scope index)
        self.group_keys = {}   # expanded group structure -> index in groups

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
        seen = set()
        for tag, _, _ in members:
            if tag in seen:
                sys.exit("tag %d twice in one scope" % tag)
            seen.add(tag)
        ordered = sorted(members)
        index = {m[0]: i for i, m in enumerate(ordered)}
        required = [index[tag] for tag, req, _ in members if req]
        self.scopes.append((ordered, required))
        return len(self.scopes) - 1

    def group(self, node):
        members = self.members(node, True)
        key = (self.tags[node.get("name")], tuple(members))
        if key not in self.group_keys:
            scope = self.scope(members)
            self.groups.append((key[0], members[0][0], scope))
            self.group_keys[key] = len(self.groups) - 1
        return self.group_keys[key]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: gen_fix44_dict.py FIX44.xml")
    root = ET.parse(sys.argv[1]).getroot()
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

    section = {tag: "Header" for tag, _, _ in header}
    section.update({tag: "Trailer" for tag, _, _ in trailer})
    for m in messages:
        for tag, _, _ in d.scopes[m[3]][0]:
            if tag in section:
                sys.exit("tag %d both in the header or trailer and in a body" % tag)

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
        if ftype == "DATA":
            before = [n for n in length_of.get(f.get("name"), ())
                      if root.find("fields/field[@name='%s']" % n).get("type") == "LENGTH"]
            if len(before) != 1:
                sys.exit("DATA field %d has no single length field: %s" % (tag, before))
            length_tag = d.tags[before[0]]
        listed = sorted(((v.get("enum"), v.get("description") or "") for v in f.findall("value")),
                        key=lambda v: v[0].encode())
        if tag == 35:
            listed = []  # MsgType is checked against the messages instead
        enums = [v[0] for v in listed]
        char_set = 0
        if enums and all(len(e.encode()) == 1 for e in enums):
            char_sets.append(sum(1 << ord(e) for e in enums))
            char_set = len(char_sets)
        fields[tag] = (f.get("name"), TYPES[ftype], section.get(tag, "Body"), length_tag,
                       len(values), len(enums), char_set)
        values.extend(listed)

    out = sys.stdout
    out.write("// Generated by gen_fix44_dict.py from the FIX 4.4 data dictionary of the\n")
    out.write("// QuickFIX project (licence in QUICKFIX-LICENSE beside this file). Do not edit.\n")
    out.write("// clang-format off\n")
    out.write("constexpr int maxTag = %d;\n" % max(fields))
    out.write("constexpr int headerScopeIndex = %d;\n" % header_scope)
    out.write("constexpr int trailerScopeIndex = %d;\n\n" % trailer_scope)

    out.write("constexpr std::string_view enumValues[] = {\n")
    for v, _ in values:
        out.write("    %s,\n" % c_string(v))
    out.write("};\n\n")

    out.write("constexpr std::string_view enumMeanings[] = {\n")
    for _, meaning in values:
        out.write("    %s,\n" % c_string(meaning))
    out.write("};\n\n")

    out.write("constexpr CharSet charSets[] = {\n    {},\n")
    for bits in char_sets:
        out.write("    {{%s}},\n" % ", ".join("0x%xu" % ((bits >> (64 * i)) & (2**64 - 1))
                                             for i in range(4)))
    out.write("};\n\n")

    out.write("constexpr FieldDef fieldDefs[maxTag + 1] = {\n")
    for tag in range(max(fields) + 1):
        if tag in fields:
            name, ftype, sec, length_tag, first, count, char_set = fields[tag]
            out.write("    {%s, FieldType::%s, Section::%s, %d, %d, %d, %d},  // %d\n"
                      % (c_string(name), ftype, sec, length_tag, first, count, char_set, tag))
        else:
            out.write("    {},  // %d\n" % tag)
    out.write("};\n\n")

    out.write("constexpr Member members[] = {\n")
    firsts = []
    n = 0
    for scope, _ in d.scopes:
        firsts.append(n)
        out.write("    // scope %d\n" % (len(firsts) - 1))
        for tag, req, group in scope:
            out.write("    {%d, %s, %d},\n" % (tag, "true" if req else "false", group))
        n += len(scope)
    out.write("};\n\n")

    out.write("constexpr std::uint16_t requiredMembers[] = {\n")
    req_firsts = []
    n = 0
    for _, required in d.scopes:
        req_firsts.append(n)
        if required:
            out.write("    %s,\n" % ", ".join(str(i) for i in required))
        n += len(required)
    out.write("};\n\n")

    # Each scope's members as a bitset over the tags.
    words = (max(fields) + 64) // 64
    out.write("constexpr int tagWords = %d;\n\n" % words)
    out.write("constexpr ScopeBits scopeBits[] = {\n")
    for scope, _ in d.scopes:
        bits = [0] * words
        for tag, _, _ in scope:
            bits[tag // 64] |= 1 << (tag % 64)
        out.write("    {{%s}},\n" % ", ".join("0x%xu" % w for w in bits))
    out.write("};\n\n")

    out.write("constexpr Scope scopes[] = {\n")
    for i, (scope, required) in enumerate(d.scopes):
        out.write("    {%d, %d, %d, %d},\n" % (firsts[i], len(scope), req_firsts[i], len(required)))
    out.write("};\n\n")

    out.write("constexpr GroupDef groupDefs[] = {\n")
    for count_tag, delim, scope in d.groups:
        out.write("    {%d, %d, %d},\n" % (count_tag, delim, scope))
    out.write("};\n\n")

    out.write("constexpr MessageDef messageDefs[] = {\n")
    for msg_type, name, app, scope in messages:
        out.write("    {%s, %s, %s, %d},\n"
                  % (c_string(msg_type), c_string(name), "true" if app else "false", scope))
    out.write("};\n\n")
    # MsgType keys: its one or two bytes as a number, the messages sorted by it.
    keyed = sorted((sum(b << (8 * i) for i, b in enumerate(m[0].encode())), i)
                   for i, m in enumerate(messages))
    out.write("constexpr MessageKey messageKeys[] = {\n")
    for key, i in keyed:
        out.write("    {0x%x, %d},  // %s\n" % (key, i, messages[i][0]))
    out.write("};\n")
    out.write("// clang-format on\n")


if __name__ == "__main__":
    main()
