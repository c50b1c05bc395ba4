"""What setup.exe must say: result code texts and the setup.log record."""

import re
from datetime import datetime

CAPTION = "NORVA RAVILINK Serial Emulation Driver"
MUTEX = "NORVA RAVILINK Serial Emulation Driver"

ENGLISH = {
    101: "This installer is already running.",
    102: "This installer does not support the OS that is now running.",
    103: "This installer does not support the 64bit OS that is now running.",
    104: "This installer must be executed with administrator rights.",
    105: "A COM port of RAVILINK is used.\r\nPlease exit all applications that are using the COM port of "
         "RAVILINK and run this installer.",
    106: "You specified The same COM port for PX and for VK.",
    107: "You specified The COM port for only VK.\r\nPlease specify the COM port for PX and VK together.",
    108: "Newer RAVILINK Driver is already installed. \r\nTo install this RAVILINK Driver, you must uninstall "
         "newer RAVILINK Driver.",
}

JAPANESE = {
    101: "本インストーラは既に起動しています。",
    102: "本インストーラは、現在動作中のOSをサポートしていません。",
    103: "本インストーラは現在動作中の64Bit OSをサポートしていません。",
    104: "本インストーラは、管理者権限で動作させる必要があります。",
    105: "RAVILINKのCOMポートが使用されています。\r\nRAVILINKのCOMポートを使用しているアプリケーションをすべて"
         "終了してから、本インストーラを起動してください。",
    106: "PX用COMポートと、VK用COMポートに同じ値が指定されています。",
    107: "VK用COMポートのみが指定されています。\r\nPX用COMポートとVK用COMポートを同時に指定してください。",
    108: "すでに新しいRAVILINKドライバがインストールされています。\r\nこのRAVILINKドライバをインストールするには、"
         "新しいRAVILINKドライバのアンインストールを先に行ってください。",
}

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
