#!/usr/bin/env python3
"""Writes the hand-made seed inputs of every fuzz target into corpus/<target>/."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SOH = b"\x01"


def fix(*fields):
    return b"".join(f.encode() + SOH if isinstance(f, str) else f + SOH for f in fields)


LOGON = fix("8=FIX.4.4", "9=70", "35=A", "49=QUARN_CLIENT", "56=Q-EXCHANGE",
            "52=20240102-03:04:05.678", "98=0", "108=30", "10=123")
HEARTBEAT = fix("8=FIX.4.4", "9=60", "35=0", "49=QUARN_CLIENT", "56=Q-EXCHANGE",
                "52=20240102-03:04:05.678", "10=045")
ORDER = fix("8=FIX.4.4", "9=120", "35=D", "49=QUARN_CLIENT", "56=Q-EXCHANGE",
            "52=20240102-03:04:05.678", "11=ORD-1", "55=BTC/USD", "54=1", "38=5",
            "40=2", "44=60000", "10=200")


def framed(begin, fields):
    """A whole message of `fields` ('|' for SOH) with BodyLength and CheckSum right."""
    body = fields.replace("|", "\x01").encode("latin-1")
    head = ("8=%s\x019=%d\x01" % (begin, len(body))).encode()
    whole = head + body
    return whole + ("10=%03d\x01" % (sum(whole) % 256)).encode()


def near_bound(k, fill):
    """The framer's run escape: a run within 64 bytes of the gathering bound."""
    return b"\xff" + bytes([k]) + fill


def run(n, fill):
    """The framer's run escape: (n - 0x80) * 97 + 1 bytes."""
    return b"\xff" + bytes([n]) + fill


SEEDS = {
    "framer": {
        "logon": b"\0\0\0\1" + LOGON,
        "three_in_one": b"\0\0\0\7" + LOGON + HEARTBEAT + ORDER,
        "split_tail": b"\1\2\3\4" + LOGON + ORDER[:37],
        "checksum_field_split": b"\0\0\0\x15" + HEARTBEAT[:-6] + b"1" + b"0=045\x01",
        "empty_checksum": b"\0\0\0\3" + b"10=\x01" + b"10\x01" + b"110=1\x01" + b"x10=2\x01",
        "long_value": b"\0\0\1\0" + b"8=FIX.4.4\x0158=" + run(0xc0, b"v") + b"\x0110=000\x01",
        "bound_exact": b"\x80\0\0\x21" + b"58=" + near_bound(32, b"a") + b"\x0110=1\x01" + HEARTBEAT,
        "bound_over": b"\x80\0\0\x09" + b"58=" + near_bound(33, b"a") + b"\x0110=1\x01" + HEARTBEAT,
        "no_soh_flood": b"\x80\0\0\x0b" + near_bound(63, b"Z"),
        "soh_flood": b"\0\0\0\x0d" + run(0xff, b"\x01") + b"10=\x01",
        "garbage_then_valid": b"\x55\x66\x77\x88" + bytes(range(2, 200)) + b"\xff\xff" + LOGON,
    },
    "tag_value": {
        "sender": b"49\xfe\xfe" + LOGON,
        "type": b"35\xfe\xfe" + ORDER,
        "absent": b"11\xfe\xfe" + HEARTBEAT,
        "suffix_tag": b"35\xfe\xfe135=X\x0135=D\x01",
        "twice": b"49\xfe\xfe49=A\x0149=B\x01",
        "no_soh": b"55\xfe\xfe55=tail",
        "empty_value": b"11\xfe\xfe11=\x0111=x\x01",
        "empty_tag": b"\xfe\xfe=v\x01",
    },
    "build_msg": {
        "logon": struct.pack("<qI", 1704164645, 678000000) + b"A\xfe\xfeQ-EXCHANGE\xfe\xfeQUARN_CLIENT\xfe\xfe98=0|108=30|",
        "heartbeat": struct.pack("<qI", 0, 0) + b"0\xfe\xfeEXCH\xfe\xfeCLI\xfe\xfe",
        "order": struct.pack("<qI", 1704164645, 999999999) + b"8\xfe\xfeS\xfe\xfeC\xfe\xfe37=Q-ID-1|11=a|b|17=F-5|150=2|39=2|55=\xe2\x82\xbf|54=1|",
        "far_past": struct.pack("<qI", -(2**62), 5) + b"0\xfe\xfeS\xfe\xfeC\xfe\xfe",
        "far_future": struct.pack("<qI", 2**62, 5) + b"0\xfe\xfeS\xfe\xfeC\xfe\xfe",
        "year_2038": struct.pack("<qI", 2**31, 1) + b"A\xfe\xfe|\xfe\xfe\x01\xfe\xfe|||",
    },
    "task_file": {
        "template": b"\0x" + "# 监听地址 | ServerID | 允许的ClientID\n0.0.0.0:9876 | Q-EXCHANGE | QUARN_CLIENT\n".encode(),
        "crlf": b"\0x" + b"# c\r\n\r\n  127.0.0.1:1 | S | C \r\n",
        "bom": b"\0x" + b"\xef\xbb\xbf# a | b | c\n1:1|2|3\n",
        "unicode_space": b"\0x" + " \u3000x:1\u00a0|\u2003S\u205f|\u0085C\u2029| more\n".encode(),
        "two_pieces": b"\0x" + b"a|b\n   # x|y|z\nx:1 | S | C | D\n",
        "no_final_lf": b"\0x" + b"\n\nh:2|s|c",
        "long_line_first": b"\x21x" + b"@\nh:1|s|c\n",
        "long_line_exact": b"\x21 " + b"h:1|s|c@\n",
        "long_last_line": b"\x1fx" + b"# c\nh:1|s|c@",
        "long_comment_then_settings": b"\x3f#" + b"@\nh:1|s|c\n",
        "empty_pieces": b"\0x" + b"||\n",
    },
    "escape": {
        "fix": LOGON,
        "controls": bytes(range(0, 0x20)) + b"\x7f",
        "forged_line": b"58=ok\n[2024-01-01 00:00:00.000] [1.2.3.4:5] -> SEND: 8=FIX|\x01",
        "terminal": b"\x1b[2J\x1b]0;owned\x07\r\x08",
        "utf8": "价格 € ₿ \u2028 end".encode(),
        "high_bytes": bytes(range(0x7e, 0x100)),
        "bars_and_backslashes": b"|\\x01|\x01\\",
    },
    "scenario_text": {
        "venue": b"\0x" + b"instrument AAPL reference=190.5 band=150..250\nmax-qty 1000\n"
                 b"end-of-day 21:30\norder-types market 2\ntimes-in-force day ioc 6\n"
                 b"lot-decimals 2\nbuiltin-scenarios off\n",
        "rules": b"\0x" + b"# c\r\nrule a symbol=QV-X* account=A side=buy qty=1..100 price=..5 "
                 b"type=limit tif=gtc : pending-new, 200ms ack, fill 25% at 10, 1s fill rest\n"
                 b"rule b:ack,refuse-cancel 0 \"no, # never\",pending-replace 2s\n",
        "every_step": b"\0x" + b"rule s : silent, cancel \"x\", reject 99 \"y\", expire, done-for-day, "
                      b"refuse-replace 6, pending-cancel, fill 3\n",
        "bad_step": b"\0x" + b"rule a : ack\nrule b : fil 3\nrule c : ack\n",
        "unclosed_quote": b"\0x" + b"rule a : cancel \"open, ack\n",
        "duplicate_name": b"\0x" + b"rule a : ack\nrule a : ack\n",
        "long_line_exact": b"\x05c" + b"rule a : ack #@\nrule b : ack\n",
        "long_line_over": b"\x07c" + b"rule a : ack #@\nrule b : ack\n",
    },
    # a MarketDataRequest's or SecurityListRequest's body fields.
    "market_data": {
        "subscribe": fix("262=R1", "263=1", "264=1", "265=1", "267=2", "269=0", "269=1",
                         "146=1", "55=XBT"),
        "engine_order": fix("146=2", "55=XBT", "55=ETH", "262=R1", "263=0", "264=0",
                            "267=1", "269=2"),
        "unsubscribe": fix("262=R1", "263=2", "264=0"),
        "bad_depth": fix("262=R1", "263=1", "264=-1", "267=1", "269=0", "146=1", "55=X"),
        "bad_type": fix("262=R1", "263=1", "264=0", "267=1", "269=B", "146=1", "55=X"),
        "security_list": fix("320=S1", "559=0", "55=XBT"),
        "security_list_all": fix("320=S1", "559=4"),
    },
    # the version (0 FIX 4.2, 1 FIX 4.3, 2 FIX 4.4, 3 FIX 5.0 SP2), then the message.
    "dict_check": {
        "fix42_heartbeat": b"\0" + framed("FIX.4.2", "35=0|49=C|56=S|34=1|52=20240102-03:04:05.678|"),
        "fix42_report": b"\0" + framed("FIX.4.2", "35=8|49=C|56=S|34=2|52=20240102-03:04:05.678|"
                                        "37=Q|17=E|20=0|150=1|39=1|55=X|54=1|151=3|14=2|6=10|"),
        "fix43_order": b"\1" + framed("FIX.4.3", "35=D|49=C|56=S|34=2|52=20240102-03:04:05.678|"
                                       "11=O|21=1|55=X|54=1|60=20240102-03:04:05|38=1|40=1|"),
        "fix44_order": b"\2" + framed("FIX.4.4", "35=D|49=C|56=S|34=2|52=20240102-03:04:05.678|"
                                       "11=O|453=1|448=P|447=D|452=1|55=X|54=1|"
                                       "60=20240102-03:04:05|38=1|40=1|"),
        "fixt_logon": b"\3" + framed("FIXT.1.1", "35=A|49=C|56=S|34=1|52=20240102-03:04:05.678|"
                                      "98=0|108=30|1137=9|"),
        "fixt_high_tags": b"\3" + framed("FIXT.1.1", "35=0|49=C|56=S|34=1|"
                                          "52=20240102-03:04:05.678|41000=1|50002=x|"),
        "fixt_data": b"\3" + framed("FIXT.1.1", "35=0|49=C|56=S|34=1|52=20240102-03:04:05.678|"
                                     "212=3|213=a\x01b|"),
    },
    # method, path, query and body, separated by \xfe\xfe.
    "control_request": {
        "fill": b"POST\xfe\xfe/api/sessions/QUARN_CLIENT/orders/Q-O-3/fill\xfe\xfe\xfe\xfe"
                b'{"qty": 30, "price": "10.25"}',
        "restate": b"POST\xfe\xfe/api/sessions/C/orders/C%2F1/restate\xfe\xfe\xfe\xfe"
                   b'{"qty":1e3,"price":0.00000001,"reason":99,"text":"a\\u00e9b"}',
        "sequence_reset": b"POST\xfe\xfe/api/sessions/C/sequence-reset\xfe\xfe\xfe\xfe"
                          b'{"newSeqNo":18446744073709551616,"gapFill":false}',
        "nested": b"POST\xfe\xfe/api/sessions/C/logout\xfe\xfe\xfe\xfe"
                  b'{"text":{"a":[1,2]},"text":null}',
        "messages": b"GET\xfe\xfe/api/sessions/C/messages\xfe\xfelimit=1000&type=D&direction=in\xfe\xfe",
        "events": b"GET\xfe\xfe/api/events\xfe\xfesince=0&session=A+B%20C&type=order,action\xfe\xfe",
        "orders": b"HEAD\xfe\xfe/api/sessions/%E2%82%BF/orders\xfe\xfeall=1&all=0\xfe\xfe",
        "method": b"PUT\xfe\xfe/api/sessions/C/drop\xfe\xfe\xfe\xfe{}",
        "refuse_logon": b"POST\xfe\xfe/api/sessions/C/refuse-logon\xfe\xfe\xfe\xfe"
                        b'{"text":"not now","refuse":true}',
    },
}

for target, seeds in SEEDS.items():
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)
