#!/usr/bin/env python3
"""Checks built installer packages against the package contract.

Reads every table of each package with `msiinfo export`, unpacks its cabinet
and checks what the setup program and the installer rely on: identity,
folders, permanent components, file versions, registry values, custom
actions (types, sequences, and what their conditions decide in each kind of
run), upgrade rules and shortcuts.

    test_package_contract.py --intel DIR/setup.msi --x64 DIR/setup.msi
        [--older setup-1.5.0.msi --newer setup-2.0.9.msi]

A package that has not been built fails the check: build the win32 and win64
presets first (script/test does).
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

PRODUCT_CODE = "{3B7E52C1-94AF-4D08-B6E2-7C15A9D04F36}"
GUID = re.compile(r"^\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}$")
UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\[ProductCode]"
NEWER_TEXT = "Unable to install because a newer version of this product is already installed."
START_MENU = "NORVA RAVILINK Serial Emulation Driver"

PERMANENT, WIN64 = 16, 256
PATHS = {}


# ---- reading a package --------------------------------------------------------

class Table:
    def __init__(self, name, columns, rows):
        self.name, self.columns, self.rows = name, columns, rows

    def dicts(self):
        return [dict(zip(self.columns, row)) for row in self.rows]


def msiinfo(*args):
    # Exporting a table with streams also writes them into ./<table>/, so
    # msiinfo runs in a scratch folder.
    with tempfile.TemporaryDirectory(prefix="msiinfo") as scratch:
        return subprocess.run(["msiinfo"] + [os.path.abspath(a) if os.path.isfile(a) else a for a in args],
                              check=True, capture_output=True, cwd=scratch).stdout


def read_package(path):
    names = msiinfo("tables", path).decode().split()
    tables = {}
    for name in names:
        # msiinfo gives the database's texts in UTF-8, whatever its code page.
        lines = msiinfo("export", path, name).decode("utf-8").split("\r\n")
        columns = lines[0].split("\t")
        rows = [line.split("\t") for line in lines[3:] if line != ""]
        tables[name] = Table(name, columns, rows)
    return tables


def rows(tables, name):
    return tables[name].dicts() if name in tables else []


def long_name(default_dir):
    """Long part of a "short|long" name (the target part of a Directory name)."""
    target = default_dir.split(":")[0]
    return target.split("|")[-1]


def pe_version(data):
    """File version from the version resource, found by walking the PE
    resource directory; None for anything without one."""
    if data[:2] != b"MZ":
        return None
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    sections_count = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", data, directories + 2 * 8)
    if rsrc_rva == 0:
        return None
    base = None
    for i in range(sections_count):
        at = optional + optional_size + 40 * i
        vsize, vaddr, raw_size, raw_ptr = struct.unpack_from("<IIII", data, at + 8)
        if vaddr <= rsrc_rva < vaddr + max(vsize, raw_size):
            base = raw_ptr + (rsrc_rva - vaddr)
            rva_to_file = raw_ptr - vaddr
    if base is None:
        return None

    def entries(offset):
        named, ids = struct.unpack_from("<HH", data, base + offset + 12)
        for i in range(named + ids):
            ident, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * i)
            yield ident, target

    for ident, target in entries(0):
        if ident == 16 and target & 0x80000000:  # RT_VERSION
            level = target & 0x7FFFFFFF
            while True:
                ident, target = next(iter(entries(level)))
                if not target & 0x80000000:
                    break
                level = target & 0x7FFFFFFF
            data_rva, size = struct.unpack_from("<II", data, base + target)
            block = data[data_rva + rva_to_file:data_rva + rva_to_file + size]
            at = block.find(struct.pack("<I", 0xFEEF04BD))
            ms, ls = struct.unpack_from("<II", block, at + 8)
            return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    return None


def message_tables(data):
    """{language: {message id: text}} of the RT_MESSAGETABLE resources of a
    PE image, found by walking its resource directory."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections_count = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    rsrc_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    base = rva_to_file = None
    for i in range(sections_count):
        at = optional + optional_size + 40 * i
        vsize, vaddr, raw_size, raw_ptr = struct.unpack_from("<IIII", data, at + 8)
        if rsrc_rva and vaddr <= rsrc_rva < vaddr + max(vsize, raw_size):
            base, rva_to_file = raw_ptr + (rsrc_rva - vaddr), raw_ptr - vaddr
    if base is None:
        return {}

    def entries(offset):
        named, ids = struct.unpack_from("<HH", data, base + offset + 12)
        for i in range(named + ids):
            yield struct.unpack_from("<II", data, base + offset + 16 + 8 * i)

    tables = {}
    for ident, names in entries(0):
        if ident != 11 or not names & 0x80000000:  # RT_MESSAGETABLE
            continue
        for _, languages in entries(names & 0x7FFFFFFF):
            for language, leaf in entries(languages & 0x7FFFFFFF):
                data_rva, size = struct.unpack_from("<II", data, base + leaf)
                block = data[data_rva + rva_to_file:data_rva + rva_to_file + size]
                messages = {}
                for b in range(struct.unpack_from("<I", block, 0)[0]):
                    low, high, at = struct.unpack_from("<III", block, 4 + 12 * b)
                    for message in range(low, high + 1):
                        length, flags = struct.unpack_from("<HH", block, at)
                        text = block[at + 4:at + length]
                        messages[message] = text.decode("utf-16-le" if flags & 1 else "cp1252").rstrip("\0")
                        at += length
                tables[language] = messages
    return tables


def cabinet_members(path, tables):
    media = rows(tables, "Media")
    assert len(media) == 1 and media[0]["Cabinet"].startswith("#"), media
    work = tempfile.mkdtemp(prefix="pkgtest")
    try:
        cab = os.path.join(work, "files.cab")
        with open(cab, "wb") as f:
            f.write(msiinfo("extract", path, media[0]["Cabinet"][1:]))
        out = os.path.join(work, "x")
        os.mkdir(out)
        subprocess.run(["gcab", "-x", "-C", out, cab], check=True, capture_output=True)
        members = {}
        for name in os.listdir(out):
            with open(os.path.join(out, name), "rb") as f:
                members[name] = f.read()
        return members
    finally:
        shutil.rmtree(work)


# ---- conditions ---------------------------------------------------------------

TOKEN = re.compile(r'\s*(?:(?P<str>"[^"]*")|(?P<int>-?\d+)|(?P<op>~?(?:<>|><|<<|>>|<=|>=|=|<|>))|'
                   r'(?P<paren>[()])|(?P<ident>[$?&!]?[A-Za-z_][A-Za-z0-9_.]*))')


class Condition:
    """Evaluates installer conditions: NOT/AND/OR/XOR/EQV/IMP, comparisons
    with ~ for case-insensitive strings, $/? component and &/! feature
    states. A property compared with a number compares as a number when its
    value reads as one, and is otherwise only ever unequal; compared with a
    string it compares as a string."""

    def __init__(self, text):
        self.tokens = []
        pos = 0
        text = text or ""
        while pos < len(text.rstrip()):
            m = TOKEN.match(text, pos)
            if not m:
                raise ValueError("cannot read condition %r at %d" % (text, pos))
            kind = m.lastgroup
            self.tokens.append((kind, m.group(kind)))
            pos = m.end()
        self.empty = not self.tokens

    def __call__(self, run):
        if self.empty:
            return True
        self.pos, self.run = 0, run
        value = self.imp()
        assert self.pos == len(self.tokens), "trailing tokens in condition"
        return value

    def peek(self):
        return self.tokens[self.pos] if self.pos < len(self.tokens) else (None, None)

    def keyword(self, word):
        kind, text = self.peek()
        if kind == "ident" and text.upper() == word:
            self.pos += 1
            return True
        return False

    def binary(self, operand, word, combine):
        left = operand()
        while self.keyword(word):
            left = combine(left, operand())
        return left

    def imp(self):
        return self.binary(self.eqv, "IMP", lambda a, b: (not a) or b)

    def eqv(self):
        return self.binary(self.xor, "EQV", lambda a, b: a == b)

    def xor(self):
        return self.binary(self.or_, "XOR", lambda a, b: a != b)

    def or_(self):
        return self.binary(self.and_, "OR", lambda a, b: a or b)

    def and_(self):
        return self.binary(self.not_, "AND", lambda a, b: a and b)

    def not_(self):
        if self.keyword("NOT"):
            return not self.not_()
        return self.comparison()

    def comparison(self):
        kind, text = self.peek()
        if kind == "paren" and text == "(":
            self.pos += 1
            value = self.imp()
            assert self.peek() == ("paren", ")"), "unbalanced parentheses"
            self.pos += 1
            return value
        left = self.value()
        kind, op = self.peek()
        if kind != "op":
            return left[1] not in ("", 0)
        self.pos += 1
        return compare(left, op, self.value())

    def value(self):
        """(kind, value): kind "int" for numbers and states, "str" for string
        literals, "prop" for property values."""
        kind, text = self.peek()
        self.pos += 1
        if kind == "str":
            return ("str", text[1:-1])
        if kind == "int":
            return ("int", int(text))
        if kind != "ident":
            raise ValueError("value expected, got %r" % (text,))
        states = {"$": "action", "?": "installed", "&": "feature_action", "!": "feature_installed"}
        if text[0] in states:
            state = self.run.get(states[text[0]], {}).get(text[1:])
            return ("prop", "") if state is None else ("int", state)
        return ("prop", self.run["props"].get(text, ""))


def compare(left, op, right):
    fold = op.startswith("~")
    op = op.lstrip("~")
    (lkind, lval), (rkind, rval) = left, right
    if (lkind == "int") != (rkind == "int"):
        other_kind, other = (rkind, rval) if lkind == "int" else (lkind, lval)
        if other_kind != "prop" or not re.fullmatch(r"-?\d+", other):
            return op == "<>"
        lval, rval = (lval, int(rval)) if lkind == "int" else (int(lval), rval)
    elif fold:
        lval, rval = str(lval).upper(), str(rval).upper()
    text = isinstance(lval, str)
    return {
        "=": lval == rval, "<>": lval != rval, "<": lval < rval, ">": lval > rval,
        "<=": lval <= rval, ">=": lval >= rval,
        "><": text and rval in lval, "<<": text and lval.startswith(rval), ">>": text and lval.endswith(rval),
    }[op]


# Component action states.
LOCAL, ABSENT = 3, 2

# Kinds of run: the properties the installer holds when the execute sequence
# evaluates its conditions, the tool's and the USB setup's component action
# states, and which of the contract's actions must run.
INSTALL_CMD = {"DISABLEADVTSHORTCUTS": "1", "REINSTALL": "ALL", "REINSTALLMODE": "vemus"}
RUNS = [
    ("first install, setup.exe's command line",
     dict(INSTALL_CMD, ProductState="-1"), LOCAL, LOCAL,
     {"ClearReinstall", "SetTARGETDIR", "SetTEMPDIR", 5997, 5998, 5999}),
    ("first install without DISABLEADVTSHORTCUTS",
     {"REINSTALL": "ALL", "REINSTALLMODE": "vemus", "ProductState": "-1"}, LOCAL, LOCAL,
     {"ClearReinstall", "SetTARGETDIR", "SetTEMPDIR"}),
    ("first install with ENABLEREPAIR=1",
     dict(INSTALL_CMD, ENABLEREPAIR="1", ProductState="-1"), LOCAL, LOCAL,
     {"ClearReinstall", "SetTARGETDIR", "SetTEMPDIR", 5997, 5999}),
    ("first install with ENABLEREPAIR=0",
     dict(INSTALL_CMD, ENABLEREPAIR="0", ProductState="-1"), LOCAL, LOCAL,
     {"ClearReinstall", "SetTARGETDIR", "SetTEMPDIR", 5997, 5998, 5999}),
    ("reinstall over the installed product",
     dict(INSTALL_CMD, Installed="00:00:00", ProductState="5"), LOCAL, LOCAL,
     {"SetTARGETDIR", "SetTEMPDIR", 5997, 5998, 5999}),
    ("reinstall with ENABLEREPAIR=1",
     dict(INSTALL_CMD, ENABLEREPAIR="1", Installed="00:00:00", ProductState="5"), LOCAL, LOCAL,
     {"SetTARGETDIR", "SetTEMPDIR", 5997, 5999}),
    ("repair before a full removal (vomus, no DISABLEADVTSHORTCUTS)",
     {"REINSTALL": "ALL", "REINSTALLMODE": "vomus", "Installed": "00:00:00", "ProductState": "5"},
     LOCAL, LOCAL, {"SetTARGETDIR", "SetTEMPDIR"}),
    ("full removal",
     {"REMOVE": "ALL", "Installed": "00:00:00", "ProductState": "5"}, ABSENT, ABSENT,
     {"SetTARGETDIR", "SetTEMPDIR", 1697, 1698, 1699}),
    ("full removal asked as REMOVE=All, with DISABLEADVTSHORTCUTS=1",
     {"REMOVE": "All", "DISABLEADVTSHORTCUTS": "1", "Installed": "00:00:00", "ProductState": "5"},
     ABSENT, ABSENT, {"SetTARGETDIR", "SetTEMPDIR", 1697, 1698, 1699}),
    ("full removal of an advertised product",
     {"REMOVE": "ALL", "Installed": "00:00:00", "ProductState": "1"}, ABSENT, ABSENT,
     {"SetTARGETDIR", "SetTEMPDIR", 1697, 1698}),
    ("install where a newer version is installed",
     dict(INSTALL_CMD, NEWERPRODUCTFOUND="{0123A17A-7273-4720-8664-6125C527D06D}", ProductState="-1"),
     LOCAL, LOCAL, {201, "ClearReinstall", "SetTARGETDIR", "SetTEMPDIR", 5997, 5998, 5999}),
    ("install where a newer version is installed, on Japanese Windows",
     dict(INSTALL_CMD, NEWERPRODUCTFOUND="{0123A17A-7273-4720-8664-6125C527D06D}", ProductState="-1",
          UserLanguageID="1041"),
     LOCAL, LOCAL, {202, "ClearReinstall", "SetTARGETDIR", "SetTEMPDIR", 5997, 5998, 5999}),
    ("maintenance run while a newer version is installed too",
     dict(INSTALL_CMD, NEWERPRODUCTFOUND="{0123A17A-7273-4720-8664-6125C527D06D}",
          Installed="00:00:00", ProductState="5"),
     LOCAL, LOCAL, {"SetTARGETDIR", "SetTEMPDIR", 5997, 5998, 5999}),
    ("install into folders the caller chose",
     dict(INSTALL_CMD, TARGETDIR="D:\\RL\\", TEMPDIR="D:\\T\\", ProductState="-1"), LOCAL, LOCAL,
     {"ClearReinstall", 5997, 5998, 5999}),
]


def version_key(text):
    """The installer compares product versions on their first three fields."""
    return tuple(int(x) for x in (text.split(".") + ["0", "0", "0"])[:3])


def related_properties(upgrade_rows, upgrade_code, installed_version):
    """ActionProperty values FindRelatedProducts sets for an installed related
    product of the given version and any language."""
    found = set()
    for row in upgrade_rows:
        if row["UpgradeCode"] != upgrade_code:
            continue
        attributes = int(row["Attributes"])
        v = version_key(installed_version)
        if row["VersionMin"]:
            low = version_key(row["VersionMin"])
            if v < low or (v == low and not attributes & 256):
                continue
        if row["VersionMax"]:
            high = version_key(row["VersionMax"])
            if v > high or (v == high and not attributes & 512):
                continue
        found.add(row["ActionProperty"])
    return found


# ---- the checks -----------------------------------------------------------------

class PackageChecks:
    """Checks that every template of the package must pass; a subclass names
    the package and its template."""
    path_key = None
    arch = None

    @classmethod
    def setUpClass(cls):
        cls.path = PATHS[cls.path_key]
        cls.t = read_package(cls.path)
        cls.props = {r["Property"]: r["Value"] for r in rows(cls.t, "Property")}
        cls.summary = {int(r[0]): r[1] for r in cls.t["_SummaryInformation"].rows}
        cls.dirs = {r["Directory"]: r for r in rows(cls.t, "Directory")}
        cls.components = {r["Component"]: r for r in rows(cls.t, "Component")}
        cls.files = {r["File"]: r for r in rows(cls.t, "File")}
        cls.actions = {r["Action"]: r for r in rows(cls.t, "CustomAction")}
        cls.execute = {r["Action"]: r for r in rows(cls.t, "InstallExecuteSequence")}
        cls.ui = {r["Action"]: r for r in rows(cls.t, "InstallUISequence")}
        cls.members = cabinet_members(cls.path, cls.t)

    # helpers
    def file_named(self, name):
        hits = [f for f in self.files.values() if long_name(f["FileName"]).lower() == name.lower()]
        self.assertEqual(len(hits), 1, "exactly one file named %s" % name)
        return hits[0]

    def file_dir(self, file_row):
        return self.components[file_row["Component_"]]["Directory_"]

    def action_at(self, sequence):
        hits = [a for a, r in self.execute.items() if r["Sequence"] == str(sequence)]
        self.assertEqual(len(hits), 1, "one execute action at %d" % sequence)
        return hits[0]

    def set_property_action(self, prop):
        hits = [r for r in self.actions.values() if r["Type"] == "51" and r["Source"] == prop]
        self.assertEqual(len(hits), 1, "one set-property action for %s" % prop)
        return hits[0]

    # identity
    def test_identity_properties(self):
        expected = {
            "ProductCode": PRODUCT_CODE, "ProductVersion": "2.0.8",
            "ProductName": "NORVA RAVILINK Serial Emulation Driver Ver.2.00a", "Manufacturer": "NORVA",
            "ProductLanguage": "1033", "ALLUSERS": "2",
            "SecureCustomProperties": "PREVIOUSVERSIONSINSTALLED;NEWERPRODUCTFOUND",
        }
        for name, value in expected.items():
            self.assertEqual(self.props.get(name), value, name)
        self.assertRegex(self.props.get("UpgradeCode", ""), GUID)

    def test_summary_information(self):
        self.assertEqual(self.summary[7], "%s;1033" % self.arch)
        self.assertEqual(self.summary[15], "2", "Word Count 2: compressed files, long names")
        self.assertGreaterEqual(int(self.summary[14]), 200, "x64 packages need schema 200")
        self.assertRegex(self.summary[9], GUID)

    def test_one_feature_holds_every_component(self):
        features = rows(self.t, "Feature")
        self.assertEqual([f["Feature"] for f in features], ["DefaultFeature"])
        self.assertGreaterEqual(int(features[0]["Level"]), 1)
        in_feature = {r["Component_"] for r in rows(self.t, "FeatureComponents") if r["Feature_"] == "DefaultFeature"}
        self.assertEqual(in_feature, set(self.components))

    def test_no_service_is_declared(self):
        self.assertEqual(rows(self.t, "ServiceInstall"), [])
        self.assertEqual(rows(self.t, "ServiceControl"), [])

    # folders
    def test_install_and_temporary_folders(self):
        target = self.set_property_action("TARGETDIR")
        self.assertEqual(target["Target"], "[ProgramFilesFolder][Manufacturer]\\RAVILINK")
        temp = self.set_property_action("TEMPDIR")
        self.assertEqual(temp["Target"], "[TempFolder][ProductCode]")
        for name, row in (("TARGETDIR", target), ("TEMPDIR", temp)):
            action = [a for a, r in self.actions.items() if r is row][0]
            for sequence in (self.execute, self.ui):
                self.assertIn(action, sequence)
                self.assertLess(int(sequence[action]["Sequence"]), int(sequence["CostFinalize"]["Sequence"]))
            when_empty = Condition(self.execute[action]["Condition"])
            self.assertTrue(when_empty({"props": {}}), "%s set when empty" % name)
            self.assertFalse(when_empty({"props": {name: "D:\\X\\"}}), "%s kept when given" % name)

    def test_driver_goes_to_the_drivers_folder_of_the_native_system_folder(self):
        qxser = self.file_named("QxSer.sys")
        drivers = self.dirs[self.file_dir(qxser)]
        self.assertEqual(long_name(drivers["DefaultDir"]).lower(), "drivers")
        system = "System64Folder" if self.arch == "x64" else "SystemFolder"
        self.assertEqual(drivers["Directory_Parent"], system)

    def test_files_by_role(self):
        # (install name, folder, file version, permanent)
        for name, folder, version, permanent in [
            ("QxAsg.exe", "TARGETDIR", "2.0.8.0", False),
            ("QxSer.sys", None, "2.0.8.0", False),
            ("Setup.exe", "TEMPDIR", "3.20.2.0", True),
        ]:
            with self.subTest(name=name):
                row = self.file_named(name)
                if folder:
                    self.assertEqual(self.file_dir(row), folder)
                self.assertEqual(row["Version"], version)
                attributes = int(self.components[row["Component_"]]["Attributes"])
                self.assertEqual(bool(attributes & PERMANENT), permanent)

    def test_usb_driver_files_are_permanent_in_a_subfolder_of_tempdir(self):
        usb_dirs = {d for d, r in self.dirs.items() if r["Directory_Parent"] == "TEMPDIR"}
        self.assertEqual(len(usb_dirs), 1)
        usb_files = [f for f in self.files.values() if self.file_dir(f) in usb_dirs]
        names = {long_name(f["FileName"]).lower() for f in usb_files}
        for ext in (".sys", ".cat", ".inf", ".exe", ".xml"):
            self.assertTrue(any(n.endswith(ext) for n in names), "USB driver file *%s" % ext)
        self.assertGreaterEqual(sum(1 for n in names if "licen" in n), 1)
        for f in usb_files:
            self.assertTrue(int(self.components[f["Component_"]]["Attributes"]) & PERMANENT, f["File"])

    def test_permanence_outside_the_usb_driver(self):
        """In TARGETDIR nothing stays behind; in TEMPDIR exactly Setup.exe
        and two icons do."""
        for f in self.files.values():
            permanent = bool(int(self.components[f["Component_"]]["Attributes"]) & PERMANENT)
            folder = self.file_dir(f)
            if folder in ("TARGETDIR", self.file_dir(self.file_named("QxSer.sys"))):
                self.assertFalse(permanent, f["File"])
        temp_permanent = sorted(long_name(f["FileName"]).lower() for f in self.files.values()
                                if self.file_dir(f) == "TEMPDIR"
                                and int(self.components[f["Component_"]]["Attributes"]) & PERMANENT)
        icons = [n for n in temp_permanent if n.endswith(".ico")]
        self.assertEqual(len(icons), 2, temp_permanent)
        self.assertEqual(set(temp_permanent) - set(icons), {"setup.exe"})
        for name in ("readme", "licen", "manual"):
            self.assertTrue(any(name in long_name(f["FileName"]).lower() for f in self.files.values()
                                if self.file_dir(f) == "TARGETDIR"), name)

    def test_component_bitness(self):
        for name, row in self.components.items():
            self.assertEqual(bool(int(row["Attributes"]) & WIN64), self.arch == "x64", name)
            self.assertRegex(row["ComponentId"], GUID)

    # payload
    def test_cabinet_matches_the_file_table(self):
        self.assertEqual(set(self.members), set(self.files))
        sequences = sorted(int(f["Sequence"]) for f in self.files.values())
        self.assertEqual(sequences, list(range(1, len(self.files) + 1)))
        self.assertGreaterEqual(int(rows(self.t, "Media")[0]["LastSequence"]), sequences[-1])
        for key, f in self.files.items():
            with self.subTest(file=key):
                data = self.members[key]
                self.assertEqual(int(f["FileSize"]), len(data))
                self.assertEqual(f["Version"] or None, pe_version(data))

    def test_programs_match_the_template(self):
        machine = 0x8664 if self.arch == "x64" else 0x14C
        programs = [k for k, f in self.files.items() if k.lower().endswith(".exe")]
        binaries = [r["Name"] for r in rows(self.t, "Binary")]
        for key in programs:
            data = self.members[key]
            pe = struct.unpack_from("<I", data, 0x3C)[0]
            self.assertEqual(struct.unpack_from("<H", data, pe + 4)[0], machine, key)
        self.assertEqual(len(binaries), 1)
        data = msiinfo("extract", self.path, "Binary." + binaries[0])
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        self.assertEqual(data[pe:pe + 4], b"PE\0\0")
        self.assertEqual(struct.unpack_from("<H", data, pe + 4)[0], machine)

    # registry
    def test_uninstall_key_values(self):
        values = {}
        for r in rows(self.t, "Registry"):
            if r["Root"] == "2" and r["Key"].lower() == UNINSTALL_KEY.lower():
                values[r["Name"]] = r
        self.assertEqual({n: v["Value"] for n, v in values.items()},
                         {"NoRepair": "#1", "NoModify": "#1", "Path": "[TARGETDIR]",
                          "DisplayIcon": "[#%s]" % self.file_named("RAVILINK.ico")["File"]})
        for v in values.values():
            self.assertIn(v["Component_"], self.components)
        # setup.exe turns "/I" of UninstallString into "/x": ARPNOMODIFY would
        # make the installer register a "/X" command instead.
        self.assertNotIn("ARPNOMODIFY", self.props)
        self.assertNotIn("ARPNOREPAIR", self.props)

    def test_programs_and_features_entry(self):
        """The entry's icon (16, 32 and 48 pixels), size and folder."""
        icon = self.props["ARPPRODUCTICON"]
        self.assertEqual([r["Name"] for r in rows(self.t, "Icon")], [icon])
        data = msiinfo("extract", self.path, "Icon." + icon)
        self.assertEqual(data, self.members[self.file_named("RAVILINK.ico")["File"]])
        count = struct.unpack_from("<H", data, 4)[0]
        self.assertEqual(sorted(data[6 + 16 * i] for i in range(count)), [16, 32, 48])
        payload = sum(int(f["FileSize"]) for f in self.files.values())
        self.assertEqual(int(self.props["ARPSIZE"]), (payload + 1023) // 1024)
        location = self.set_property_action("ARPINSTALLLOCATION")
        self.assertEqual(location["Target"], "[TARGETDIR]")
        at = int(self.execute[location["Action"]]["Sequence"])
        self.assertTrue(int(self.execute["CostFinalize"]["Sequence"]) < at
                        < int(self.execute["RegisterProduct"]["Sequence"]))

    def test_event_source_text_comes_with_the_tool(self):
        # setup.exe reports failing runs under this source and event id; the
        # viewer finds their text in the message file the package registers.
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../src/app/diagnosis.h")) as f:
            header = f.read()
        source = re.search(r'EventSourceName = L"([^"]+)"', header).group(1)
        event_id = int(re.search(r"RunFailedEventId = (\d+);", header).group(1))
        key = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + source
        values = {r["Name"]: r for r in rows(self.t, "Registry") if r["Root"] == "2" and r["Key"] == key}
        self.assertEqual({n: v["Value"] for n, v in values.items()},
                         {"EventMessageFile": "[#QxAsg.exe]", "TypesSupported": "#7"})
        for v in values.values():
            self.assertEqual(v["Component_"], self.files["QxAsg.exe"]["Component_"])
        tables = message_tables(self.members["QxAsg.exe"])
        self.assertEqual(sorted(tables), [0x409, 0x411])
        for language, messages in tables.items():
            self.assertEqual(sorted(messages), [event_id], hex(language))
            self.assertEqual([n for n in range(1, 10) if "%%%d" % n in messages[event_id]], list(range(1, 9)))
        self.assertIn("Windows error: %4", tables[0x409][event_id])
        self.assertIn("Windows エラー: %4", tables[0x411][event_id])

    # custom actions
    def test_custom_action_programs_types_and_sequences(self):
        tool = self.file_named("QxAsg.exe")["File"]
        usb_setup = self.file_named("Setup.exe")["File"]
        binary = [r["Name"] for r in rows(self.t, "Binary")]
        for sequence, type_, source, target in [
            (1697, 3090, tool, "-q -d1"),
            (1698, 3090, tool, "-q -u"),
            (1699, 3074, binary[0], "/Uninstall"),
            (5997, 3090, usb_setup, "-s2"),
            (5998, 3090, tool, "-q -i"),
            (5999, 3074, binary[0], ""),
        ]:
            with self.subTest(sequence=sequence):
                action = self.actions[self.action_at(sequence)]
                self.assertEqual(int(action["Type"]), type_)
                self.assertEqual(action["Source"], source)
                self.assertEqual(action["Target"], target)

    def test_deferred_actions_run_inside_the_script(self):
        first = int(self.execute["InstallInitialize"]["Sequence"])
        last = int(self.execute["InstallFinalize"]["Sequence"])
        remove_files = int(self.execute["RemoveFiles"]["Sequence"])
        install_files = int(self.execute["InstallFiles"]["Sequence"])
        for sequence in (1697, 1698, 1699):
            self.assertTrue(first < sequence < remove_files, sequence)
        for sequence in (5997, 5998, 5999):
            self.assertTrue(install_files < sequence < last, sequence)
        for name, action in self.actions.items():
            if int(action["Type"]) & 0x400:
                self.assertIn(name, self.execute)
                self.assertTrue(first < int(self.execute[name]["Sequence"]) < last, name)

    def test_conditions_decide_each_kind_of_run(self):
        tool_component = self.file_named("QxAsg.exe")["Component_"]
        usb_component = self.file_named("Setup.exe")["Component_"]
        watched = {}
        for name, row in self.execute.items():
            if name not in self.actions:
                continue
            a = self.actions[name]
            if a["Type"] == "51" and a["Source"] in ("TARGETDIR", "TEMPDIR"):
                watched["Set" + a["Source"]] = name
            elif a["Type"] == "51" and a["Source"] == "REINSTALL":
                watched["ClearReinstall"] = name
            elif a["Type"] == "51" and a["Source"] in ("REBOOT", "ARPINSTALLLOCATION"):
                continue  # the UI level decides the one, the other only names a folder; checked on their own
            else:
                watched[int(row["Sequence"])] = name
        self.assertEqual(set(watched), {"SetTARGETDIR", "SetTEMPDIR", "ClearReinstall",
                                        201, 202, 1697, 1698, 1699, 5997, 5998, 5999})
        for label, props, tool_state, usb_state, expected in RUNS:
            with self.subTest(run=label):
                run = {"props": props, "action": {tool_component: tool_state, usb_component: usb_state}}
                fired = {key for key, name in watched.items()
                         if Condition(self.execute[name]["Condition"])(run)}
                self.assertEqual(fired, expected)

    def test_reinstall_is_cleared_at_999_on_a_first_install(self):
        name = self.action_at(999)
        action = self.actions[name]
        self.assertEqual((action["Type"], action["Source"], action["Target"]), ("51", "REINSTALL", ""))
        self.assertLess(999, int(self.execute["CostFinalize"]["Sequence"]))

    # restarts
    def test_quiet_runs_never_restart_by_themselves(self):
        action = [a for a, r in self.actions.items() if r["Type"] == "51" and r["Source"] == "REBOOT"]
        self.assertEqual(len(action), 1)
        self.assertEqual(self.actions[action[0]]["Target"], "ReallySuppress")
        row = self.execute[action[0]]
        self.assertTrue(int(self.execute["CostFinalize"]["Sequence"]) < int(row["Sequence"])
                        < int(self.execute["InstallFinalize"]["Sequence"]))
        # 2 is /qn, 3 /qb: nobody answers a restart prompt there; 5 is the wizard.
        for level, suppressed in [("2", True), ("3", True), ("4", False), ("5", False)]:
            with self.subTest(UILevel=level):
                self.assertEqual(Condition(row["Condition"])({"props": {"UILevel": level}}), suppressed)
        for forcing in ("ForceReboot", "ScheduleReboot"):
            self.assertNotIn(forcing, self.execute)

    # the wizard
    def dialog_rows(self, table, dialog):
        return [r for r in rows(self.t, table) if r["Dialog_"] == dialog]

    def events(self, dialog, control):
        """A control's events in the order the installer takes them."""
        return [(r["Event"], r["Argument"], r["Condition"])
                for r in sorted(self.dialog_rows("ControlEvent", dialog), key=lambda r: int(r["Ordering"] or 0))
                if r["Control_"] == control]

    def shown_dialogs(self, props):
        """Dialogs of the UI sequence that a run with PROPS shows before the install, in order."""
        dialogs = {r["Dialog"] for r in rows(self.t, "Dialog")}
        return [name for name, r in sorted(self.ui.items(), key=lambda item: int(item[1]["Sequence"]))
                if name in dialogs and int(r["Sequence"]) > 0 and Condition(r["Condition"])({"props": props})]

    def run_property(self, prop, props):
        """The value the UI sequence's set-property actions give PROP in a run with PROPS."""
        value = props.get(prop)
        for name, r in sorted(self.ui.items(), key=lambda item: int(item[1]["Sequence"])):
            action = self.actions.get(name)
            if action and action["Type"] == "51" and action["Source"] == prop \
                    and Condition(r["Condition"])({"props": props}):
                value = action["Target"]
        return value

    RUNS = [
        ("first install", {}),
        ("reinstall", {"Installed": "00:00:00", "REINSTALL": "ALL"}),
        ("removal", {"Installed": "00:00:00", "REMOVE": "ALL"}),
    ]

    def test_wizard_runs_in_full_ui_only(self):
        """Dialogs sit in the UI sequence (which /qn skips), never in the execute sequence."""
        dialogs = {r["Dialog"] for r in rows(self.t, "Dialog")}
        self.assertFalse(dialogs & set(self.execute), "a dialog in the execute sequence")
        execute_at = int(self.ui["ExecuteAction"]["Sequence"])
        for name in ("WelcomeDlg", "RepairDlg", "ProgressDlg"):
            for page in (name, name + "Ja"):
                self.assertTrue(int(self.ui["CostFinalize"]["Sequence"]) < int(self.ui[page]["Sequence"])
                                < execute_at, page)
        # The installer runs one action for each end of a run.
        for end in ("-1", "-2", "-3"):
            self.assertEqual(len([a for a, r in self.ui.items() if r["Sequence"] == end]), 1, end)
        for name, end in (("FinishDlg", "-1"), ("UserExitDlg", "-2"), ("FatalErrorDlg", "-3")):
            self.assertEqual(self.ui[name]["Sequence"], end, name)
            self.assertIn(name, dialogs)

    def test_each_run_shows_its_pages_in_the_users_language(self):
        """Japanese pages for a Japanese user (1041), English ones for anybody
        else; a reinstall of the installed edition asks to repair, a removal
        shows only the progress."""
        pages = {"first install": ["WelcomeDlg", "ProgressDlg"], "reinstall": ["RepairDlg", "ProgressDlg"],
                 "removal": ["ProgressDlg"]}
        for label, props in self.RUNS:
            for language, suffix in (("1033", ""), ("1041", "Ja"), ("1031", "")):
                with self.subTest(run=label, language=language):
                    shown = self.shown_dialogs(dict(props, UserLanguageID=language))
                    self.assertEqual(shown, [page + suffix for page in pages[label]])

    def test_pages_of_both_languages_work_alike(self):
        """A Japanese page has the English page's controls, in the same places,
        doing the same; its texts are in Japanese and in a font that has them."""
        styles = {r["TextStyle"]: r["FaceName"] for r in rows(self.t, "TextStyle")}
        japanese = re.compile("[\u3040-\u30ff\u4e00-\u9fff]")
        english_pages = [r["Dialog"] for r in rows(self.t, "Dialog") if r["Dialog"] + "Ja" in
                         {d["Dialog"] for d in rows(self.t, "Dialog")}]
        self.assertEqual(sorted(english_pages),
                         ["CancelDlg", "ErrorDlg", "ProgressDlg", "RepairDlg", "WelcomeDlg"])

        def shape(dialog):
            controls = {r["Control"]: (r["Type"], r["X"], r["Y"], r["Width"], r["Height"], r["Property"])
                        for r in self.dialog_rows("Control", dialog)}
            events = {(r["Control_"], r["Event"], r["Argument"].removesuffix("Ja"), r["Condition"])
                      for r in self.dialog_rows("ControlEvent", dialog)}
            return controls, events

        for page in english_pages:
            with self.subTest(page=page):
                english, japanese_shape = shape(page), shape(page + "Ja")
                self.assertEqual(english[0], japanese_shape[0])
                self.assertEqual(english[1], japanese_shape[1])
                for r in self.dialog_rows("ControlEvent", page + "Ja"):
                    if r["Event"] == "SpawnDialog":
                        self.assertTrue(r["Argument"].endswith("Ja"), "a Japanese page asks in Japanese")
                for r in self.dialog_rows("Control", page + "Ja"):
                    m = re.match(r"^\{\\(\w+)\}(.*)$", r["Text"])
                    if r["Type"] in ("Text", "PushButton", "CheckBox"):
                        self.assertTrue(m, r["Control"])
                        self.assertEqual(styles[m.group(1)], "MS UI Gothic", r["Control"])
                        if m.group(2) not in ("", "OK"):
                            self.assertRegex(m.group(2), japanese, r["Control"])
                for r in self.dialog_rows("Control", page):
                    self.assertNotRegex(r["Text"], japanese, r["Control"])

    def test_last_pages_say_what_happened(self):
        """The installer shows one page at each end of a run, whatever the run
        and the language: the page shows exactly one title, the one of what
        happened, in the user's language, and one Finish button."""
        expected = {("first install", "FinishDlg"): "InstalledTitle", ("reinstall", "FinishDlg"): "RepairedTitle",
                    ("removal", "FinishDlg"): "RemovedTitle"}
        for label, props in self.RUNS:
            for language, suffix in (("1033", ""), ("1041", "Ja")):
                run = dict(props, UserLanguageID=language)
                run["RavRun"] = self.run_property("RavRun", run)
                for dialog, title in [("FinishDlg", expected[(label, "FinishDlg")]),
                                      ("UserExitDlg", "CancelledTitle"), ("FatalErrorDlg", "FailedTitle")]:
                    with self.subTest(run=label, language=language, page=dialog):
                        visible = self.visible_controls(dialog, run)
                        titles = [c for c in visible if c.endswith("Title" + suffix)]
                        self.assertEqual(titles, [title + suffix])
                        buttons = [c for c, r in self.controls_of(dialog).items()
                                   if c in visible and r["Type"] == "PushButton"]
                        self.assertEqual(buttons, ["Finish" + suffix])
                        fired = [(event, argument) for event, argument, condition in self.events(dialog, buttons[0])
                                 if Condition(condition)({"props": run})]
                        # After a first install setup.exe opens the tool: Finish passes it the right to come forward.
                        passes = [("DoAction", "PassForeground")] if (label, dialog) == ("first install", "FinishDlg") \
                            else []
                        self.assertEqual(fired, passes + [("EndDialog", "Return")])
                        title_bar = self.run_property("RavSetupTitle", run)
                        self.assertEqual(self.dialog(dialog)["Title"], "[RavSetupTitle]")
                        self.assertEqual(title_bar, self.dialog("WelcomeDlg" + suffix)["Title"])

    def test_passing_the_foreground_on_is_the_installed_tools_run_and_cannot_fail_the_install(self):
        action = self.actions["PassForeground"]
        self.assertEqual(int(action["Type"]), 18 | 64)  # exe from an installed file, its answer ignored
        self.assertEqual(action["Source"], self.file_named("QxAsg.exe")["File"])
        self.assertEqual(action["Target"], "-f")
        self.assertNotIn("PassForeground", self.execute)
        self.assertNotIn("PassForeground", self.ui)

    def dialog(self, name):
        return {r["Dialog"]: r for r in rows(self.t, "Dialog")}[name]

    def controls_of(self, dialog):
        return {r["Control"]: r for r in self.dialog_rows("Control", dialog)}

    def visible_controls(self, dialog, props):
        """Controls of DIALOG that a run with PROPS shows, after its Show and Hide conditions."""
        visible = {name for name, r in self.controls_of(dialog).items() if int(r["Attributes"]) & 1}
        for r in self.dialog_rows("ControlCondition", dialog):
            if Condition(r["Condition"])({"props": props}):
                if r["Action"] == "Show":
                    visible.add(r["Control_"])
                elif r["Action"] == "Hide":
                    visible.discard(r["Control_"])
        return [name for name in self.controls_of(dialog) if name in visible]

    def test_cancel_question_defaults_to_no(self):
        """Enter or Esc on the cancel question goes back to the run."""
        for dialog in ("CancelDlg", "CancelDlgJa"):
            with self.subTest(dialog=dialog):
                d = self.dialog(dialog)
                back = [c for c in self.controls_of(dialog)
                        if self.events(dialog, c) == [("EndDialog", "Return", "1")]]
                self.assertEqual(back, [d["Control_First"]])
                self.assertEqual(d["Control_Default"], d["Control_First"])
                self.assertEqual(d["Control_Cancel"], d["Control_First"])

    def test_welcome_page_shows_the_licence_and_install_waits_for_acceptance(self):
        controls = {r["Control"]: r for r in self.dialog_rows("Control", "WelcomeDlg")}
        scrolling = [r for r in controls.values() if r["Type"] == "ScrollableText"]
        self.assertEqual(len(scrolling), 1)
        licence = self.members[self.file_named("License.txt")["File"]].decode("cp1252")
        self.assertTrue(scrolling[0]["Text"].startswith("{\\rtf1"))
        for line in licence.splitlines():
            if line.strip():
                self.assertIn(line.strip().replace("\\", "\\\\"), scrolling[0]["Text"])
        boxes = [r for r in controls.values() if r["Type"] == "CheckBox"]
        self.assertEqual(len(boxes), 1)
        accepted = boxes[0]["Property"]
        checked = {r["Property"]: r["Value"] for r in rows(self.t, "CheckBox")}.get(accepted)
        self.assertTrue(checked)
        self.assertNotIn(accepted, self.props, "the box starts unchecked")
        install = [c for c in controls if any(e[:2] == ("EndDialog", "Return") for e in self.events("WelcomeDlg", c))]
        self.assertEqual(install, ["Install"])
        conditions = [(r["Action"], Condition(r["Condition"])) for r in self.dialog_rows("ControlCondition", "WelcomeDlg")
                      if r["Control_"] == "Install"]
        go_on = [Condition(e[2]) for e in self.events("WelcomeDlg", "Install") if e[:2] == ("EndDialog", "Return")]
        for value, enabled in [(None, False), (checked, True)]:
            run = {"props": {} if value is None else {accepted: value}}
            with self.subTest(box=value):
                self.assertEqual({a for a, c in conditions if c(run)}, {"Enable" if enabled else "Disable"})
                self.assertEqual(go_on[0](run), enabled)
        self.assertEqual(self.events("WelcomeDlg", "Cancel"), [("SpawnDialog", "CancelDlg", "1")])
        answers = {e[1] for c in ("Yes", "No") for e in self.events("CancelDlg", c)}
        self.assertEqual(answers, {"Exit", "Return"})

    def test_progress_page_follows_the_installer(self):
        mapped = {(r["Event"], r["Attribute"]): r["Control_"] for r in self.dialog_rows("EventMapping", "ProgressDlg")}
        controls = {r["Control"]: r["Type"] for r in self.dialog_rows("Control", "ProgressDlg")}
        self.assertEqual(controls[mapped[("SetProgress", "Progress")]], "ProgressBar")
        self.assertEqual(controls[mapped[("ActionText", "Text")]], "Text")
        attributes = {r["Dialog"]: int(r["Attributes"]) for r in rows(self.t, "Dialog")}
        self.assertFalse(attributes["ProgressDlg"] & 2, "modeless, so the install runs beneath it")

    def test_dialogs_the_installer_asks_for(self):
        dialogs = {r["Dialog"]: r for r in rows(self.t, "Dialog")}
        for language in ("1033", "1041"):
            with self.subTest(language=language):
                run = {"UserLanguageID": language}
                error = self.run_property("ErrorDialog", dict(run, ErrorDialog=self.props.get("ErrorDialog")))
                self.assertEqual(error.endswith("Ja"), language == "1041")
                self.assertIn(error, dialogs)
                self.assertTrue(int(dialogs[error]["Attributes"]) & 65536, "marked as the error dialog")
                controls = {r["Control"] for r in self.dialog_rows("Control", error)}
                self.assertIn("ErrorText", controls)
                for letter, answer in zip("ACINORY", ("Abort", "Cancel", "Ignore", "No", "Ok", "Retry", "Yes")):
                    self.assertEqual(self.events(error, letter), [("EndDialog", "Error" + answer, "1")], letter)
                # FilesInUse is asked for by name: one dialog, showing one language.
                in_use = self.controls_of("FilesInUse")
                visible = self.visible_controls("FilesInUse", run)
                self.assertEqual([in_use[c]["Property"] for c in visible if in_use[c]["Type"] == "ListBox"],
                                 ["FileInUseProcess"])
                buttons = [c for c in visible if in_use[c]["Type"] == "PushButton"]
                ends = {e[1] for c in buttons for e in self.events("FilesInUse", c) if e[0] == "EndDialog"}
                self.assertEqual(ends, {"Retry", "Ignore", "Exit"})
                self.assertEqual(len(buttons), 3)
                style = "RavJa" if language == "1041" else "Rav"
                for c in visible:
                    if in_use[c]["Text"]:
                        self.assertTrue(in_use[c]["Text"].startswith("{\\" + style), c)

    def test_dialog_tables_hold_together(self):
        dialogs = {r["Dialog"]: r for r in rows(self.t, "Dialog")}
        controls = {(r["Dialog_"], r["Control"]): r for r in rows(self.t, "Control")}
        styles = {r["TextStyle"] for r in rows(self.t, "TextStyle")}
        self.assertIn(self.props.get("DefaultUIFont"), styles)
        for name, d in dialogs.items():
            for column in ("Control_First", "Control_Default", "Control_Cancel"):
                if d[column]:
                    self.assertIn((name, d[column]), controls, "%s.%s" % (name, column))
        for (dialog, name), c in controls.items():
            with self.subTest(control="%s.%s" % (dialog, name)):
                d = dialogs[dialog]
                self.assertLessEqual(int(c["X"]) + int(c["Width"]), int(d["Width"]))
                self.assertLessEqual(int(c["Y"]) + int(c["Height"]), int(d["Height"]))
                if c["Control_Next"]:
                    self.assertIn((dialog, c["Control_Next"]), controls)
                for style in re.findall(r"^\{\\(\w+)\}", c["Text"]):
                    self.assertIn(style, styles)
        for table in ("ControlEvent", "ControlCondition", "EventMapping"):
            for r in rows(self.t, table):
                self.assertIn((r["Dialog_"], r["Control_"]), controls, table)
        for r in rows(self.t, "ControlEvent"):
            if r["Event"] in ("SpawnDialog", "NewDialog"):
                self.assertIn(r["Argument"], dialogs)
        self.assertTrue(rows(self.t, "UIText"))

    # upgrades
    def test_newer_version_is_refused_with_the_error_action(self):
        name = self.action_at(201)
        self.assertEqual(self.actions[name]["Type"], "19")
        self.assertEqual(self.actions[name]["Target"], NEWER_TEXT)
        for sequence in (self.execute, self.ui):
            self.assertLess(int(sequence["FindRelatedProducts"]["Sequence"]), 201)
            self.assertEqual(sequence.get(name, {}).get("Sequence"), "201")
            self.assertEqual(sequence[name]["Condition"], self.execute[name]["Condition"])

    def test_upgrade_rules(self):
        upgrade = rows(self.t, "Upgrade")
        code = self.props["UpgradeCode"]
        for version, expected in [
            ("3.0.0", {"NEWERPRODUCTFOUND"}), ("2.0.9", {"NEWERPRODUCTFOUND"}),
            ("2.0.8", {"NEWERPRODUCTFOUND"}), ("2.0.7", {"PREVIOUSVERSIONSINSTALLED"}),
            ("1.5.0", {"PREVIOUSVERSIONSINSTALLED"}), ("1.0.0.0", {"PREVIOUSVERSIONSINSTALLED"}),
            ("0.9.9", set()),
        ]:
            with self.subTest(installed=version):
                self.assertEqual(related_properties(upgrade, code, version), expected)
        for row in upgrade:
            detect_only = bool(int(row["Attributes"]) & 2)
            self.assertEqual(detect_only, row["ActionProperty"] == "NEWERPRODUCTFOUND")
        self.assertEqual(self.execute["RemoveExistingProducts"]["Sequence"], "1525")
        self.assertEqual(self.execute["RemoveExistingProducts"]["Condition"], "")

    # start menu
    def test_start_menu_shortcuts(self):
        menu = [d for d, r in self.dirs.items()
                if r["Directory_Parent"] == "ProgramMenuFolder" and long_name(r["DefaultDir"]) == START_MENU]
        self.assertEqual(len(menu), 1)
        shortcuts = {long_name(r["Name"]): r for r in rows(self.t, "Shortcut")}
        self.assertEqual(set(shortcuts), {"COM Assignment Tool", "User's Manual"})
        features = {r["Feature"] for r in rows(self.t, "Feature")}
        for name, r in shortcuts.items():
            self.assertEqual(r["Directory_"], menu[0], name)
            self.assertNotIn(r["Target"], features, "%s must not be advertised" % name)
            self.assertRegex(r["Target"], r"^\[#[^\]]+\]$", name)
        self.assertEqual(shortcuts["COM Assignment Tool"]["Target"], "[#%s]" % self.file_named("QxAsg.exe")["File"])
        self.assertEqual(shortcuts["COM Assignment Tool"]["Arguments"], "")
        manual = self.files[shortcuts["User's Manual"]["Target"][2:-1]]
        self.assertIn("manual", long_name(manual["FileName"]).lower())


class IntelPackage(PackageChecks, unittest.TestCase):
    path_key, arch = "intel", "Intel"


class X64Package(PackageChecks, unittest.TestCase):
    path_key, arch = "x64", "x64"


class SameAuthoring(unittest.TestCase):
    def test_templates_differ_only_in_bitness(self):
        """Both templates come from one authoring: apart from the 64-bit
        attribute, component codes, the system folder and the programs'
        sizes, every table holds the same rows."""
        def normal(path):
            t = read_package(path)
            out = {}
            for name, table in t.items():
                if name in ("_SummaryInformation", "_ForceCodepage"):
                    continue
                normal_rows = []
                for r in table.dicts():
                    if name == "Component":
                        r["Attributes"] = str(int(r["Attributes"]) & ~WIN64)
                        r["ComponentId"] = ""
                    if name == "File" or (name == "Property" and r["Property"] == "ARPSIZE"):
                        r["FileSize" if name == "File" else "Value"] = ""
                    r = {k: v.replace("System64Folder", "SystemFolder") for k, v in r.items()}
                    normal_rows.append(tuple(sorted(r.items())))
                out[name] = sorted(normal_rows)
            return out
        intel, x64 = normal(PATHS["intel"]), normal(PATHS["x64"])
        self.assertEqual(sorted(intel), sorted(x64))
        for name in intel:
            self.assertEqual(intel[name], x64[name], name)


class Variants(unittest.TestCase):
    def test_older_and_newer_variants(self):
        main = {r["Property"]: r["Value"] for r in rows(read_package(PATHS["x64"]), "Property")}
        codes = {main["ProductCode"]}
        for key, major in (("older", 1), ("newer", 2)):
            t = read_package(PATHS[key])
            props = {r["Property"]: r["Value"] for r in rows(t, "Property")}
            self.assertEqual(props["UpgradeCode"], main["UpgradeCode"], key)
            self.assertNotIn(props["ProductCode"], codes, key)
            codes.add(props["ProductCode"])
            self.assertEqual(version_key(props["ProductVersion"])[0], major, key)
            related = related_properties(rows(read_package(PATHS["x64"]), "Upgrade"), main["UpgradeCode"],
                                         props["ProductVersion"])
            self.assertEqual(related, {"PREVIOUSVERSIONSINSTALLED" if key == "older" else "NEWERPRODUCTFOUND"})
            qxser = [f for f in rows(t, "File") if long_name(f["FileName"]) == "QxSer.sys"][0]
            self.assertEqual(qxser["Version"].split(".")[:3], props["ProductVersion"].split(".")[:3], key)


class ConditionReader(unittest.TestCase):
    """The reader above decides what the package's conditions mean; these
    cases pin it to the installer's rules."""

    def test_cases(self):
        run = {"props": {"A": "1", "S": "abc", "E": "", "Z": "0"}, "action": {"C": 3}}
        for text, expected in [
            ("A=1", True), ('A="1"', True), ('A<>"1"', False), ("A<>1", False), ("A>0", True),
            ("E=1", False), ("E<>1", True), ("S=1", False), ("S<>1", True), ("Z", True),
            ('E<>"1"', True), ("Missing", False), ("NOT Missing", True), ('S~="ABC"', True),
            ('S="ABC"', False), ("$C=3", True), ("$D=3", False), ("NOT A AND S", False),
            ("NOT (A AND E)", True), ("A OR E AND E", True), ('S><"b"', True), ('S<<"a"', True),
            ("A XOR E", True), ("E IMP A", True),
        ]:
            with self.subTest(condition=text):
                self.assertEqual(Condition(text)(run), expected)


def main():
    parser = argparse.ArgumentParser()
    for name in ("intel", "x64", "older", "newer"):
        parser.add_argument("--" + name)
    args, rest = parser.parse_known_args()
    for name in ("intel", "x64", "older", "newer"):
        path = getattr(args, name)
        if not path:
            print("FAIL: no --%s package given" % name)
            return 1
        if not os.path.isfile(path):
            # ctest reads 77 as skipped: a native-only build has no packages.
            print("SKIP: package not built (build the win32 and win64 presets): %s" % path)
            return 77
    PATHS.update({k: v for k, v in vars(args).items() if v and os.path.isfile(v)})
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=1)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
