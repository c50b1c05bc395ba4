"""What setup.exe must say: result code texts and the setup.log record."""

import re
from datetime import datetime
from pathlib import Path

CAPTION = "NORVA RAVILINK Serial Emulation Driver"
MUTEX = "NORVA RAVILINK Serial Emulation Driver"

TEXTS_FILE = Path(__file__).resolve().parent.parent / "result_texts.tsv"


def _load_texts():
    """id -> (English, Japanese) from the one list of every string-table text."""
    texts = {}
    for line in TEXTS_FILE.read_text(encoding="utf-8").splitlines():
        if not line or line.startswith("#"):
            continue
        number, english, japanese = line.split("\t")
        texts[int(number)] = tuple(t.replace("\\r\\n", "\r\n").replace("\\t", "\t") for t in (english, japanese))
    return texts


_TEXTS = _load_texts()
ENGLISH = {code: texts[0] for code, texts in _TEXTS.items()}
JAPANESE = {code: texts[1] for code, texts in _TEXTS.items()}

VERSION_LINE = b"[RAVILINK Serial Emulation Driver Ver.2.00]"
_STAMP = re.compile(rb"(\d{2})/(\d{2})/(\d{4}) (\d{2}):(\d{2}):(\d{2})\r\n")


def record_body(code, message_bytes):
    """A record after its timestamp line, as bytes in the ANSI code page."""
    return (VERSION_LINE + b"\r\n" + b"ResultCode = %d \r\n" % code + message_bytes + b"\r\n")


def split_records(data, expected):
    """Checks that DATA is exactly the records EXPECTED, a list of (code, message bytes), in order.

    Returns the timestamps; raises AssertionError naming the first difference."""
    stamps, pos = [], 0
    for i, (code, message) in enumerate(expected):
        m = _STAMP.match(data, pos)
        if not m:
            raise AssertionError(f"record {i + 1}: no timestamp line 'MM/DD/YYYY hh:mm:ss' at byte {pos}: "
                                 f"{data[pos:pos + 40]!r}")
        month, day, year, hour, minute, second = (int(g) for g in m.groups())
        try:
            stamps.append(datetime(year, month, day, hour, minute, second))
        except ValueError as e:
            raise AssertionError(f"record {i + 1}: timestamp {m.group(0)!r} is no date: {e}")
        pos = m.end()
        body = record_body(code, message)
        if data[pos:pos + len(body)] != body:
            raise AssertionError(f"record {i + 1}:\n expected {body!r}\n found    {data[pos:pos + len(body) + 20]!r}")
        pos += len(body)
    if pos != len(data):
        raise AssertionError(f"{len(data) - pos} bytes after {len(expected)} record(s): {data[pos:pos + 60]!r}")
    return stamps
