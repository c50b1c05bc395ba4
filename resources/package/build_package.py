#!/usr/bin/env python3
"""Builds the RAVILINK installer package from authoring.py.

Writes one IDT file per table, the summary information, the Binary table's
data files and the cabinet into a work folder, then assembles the database
with msibuild. Needs msibuild (msitools) and gcab.

    build_package.py --arch x64 --payload DIR --out setup.msi
        [--file QxAsg.exe=PATH ...] [--binary RegSet=PATH]
        [--product-version 2.0.9 --product-code {...} --product-name TEXT]

Each payload file is taken from --file KEY=PATH when given, else from DIR
under its File key; the Binary table's data likewise from --binary or DIR.
"""
import argparse
import datetime
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import authoring  # noqa: E402

# Table layouts: (column, IDT type, primary key). Upper-case type letters
# allow null; l/L are localizable strings; v is a binary stream.
LAYOUTS = {
    "Property": [("Property", "s72", True), ("Value", "l0", False)],
    "Directory": [("Directory", "s72", True), ("Directory_Parent", "S72", False), ("DefaultDir", "l255", False)],
    "Feature": [("Feature", "s38", True), ("Feature_Parent", "S38", False), ("Title", "L64", False),
                ("Description", "L255", False), ("Display", "I2", False), ("Level", "i2", False),
                ("Directory_", "S72", False), ("Attributes", "i2", False)],
    "Component": [("Component", "s72", True), ("ComponentId", "S38", False), ("Directory_", "s72", False),
                  ("Attributes", "i2", False), ("Condition", "S255", False), ("KeyPath", "S72", False)],
    "FeatureComponents": [("Feature_", "s38", True), ("Component_", "s72", True)],
    "File": [("File", "s72", True), ("Component_", "s72", False), ("FileName", "l255", False),
             ("FileSize", "i4", False), ("Version", "S72", False), ("Language", "S20", False),
             ("Attributes", "I2", False), ("Sequence", "i2", False)],
    "Media": [("DiskId", "i2", True), ("LastSequence", "i2", False), ("DiskPrompt", "L64", False),
              ("Cabinet", "S255", False), ("VolumeLabel", "S32", False), ("Source", "S72", False)],
    "Registry": [("Registry", "s72", True), ("Root", "i2", False), ("Key", "l255", False),
                 ("Name", "L255", False), ("Value", "L0", False), ("Component_", "s72", False)],
    "Shortcut": [("Shortcut", "s72", True), ("Directory_", "s72", False), ("Name", "l128", False),
                 ("Component_", "s72", False), ("Target", "s72", False), ("Arguments", "S255", False),
                 ("Description", "L255", False), ("Hotkey", "I2", False), ("Icon_", "S72", False),
                 ("IconIndex", "I2", False), ("ShowCmd", "I2", False), ("WkDir", "S72", False)],
    "RemoveFile": [("FileKey", "s72", True), ("Component_", "s72", False), ("FileName", "L255", False),
                   ("DirProperty", "s72", False), ("InstallMode", "i2", False)],
    "CustomAction": [("Action", "s72", True), ("Type", "i2", False), ("Source", "S72", False),
                     ("Target", "S255", False)],
    "Binary": [("Name", "s72", True), ("Data", "v0", False)],
    "Icon": [("Name", "s72", True), ("Data", "v0", False)],
    "Upgrade": [("UpgradeCode", "s38", True), ("VersionMin", "S20", True), ("VersionMax", "S20", True),
                ("Language", "S255", True), ("Attributes", "i4", True), ("Remove", "S255", False),
                ("ActionProperty", "s72", False)],
}
LAYOUTS.update({
    "Dialog": [("Dialog", "s72", True), ("HCentering", "i2", False), ("VCentering", "i2", False),
               ("Width", "i2", False), ("Height", "i2", False), ("Attributes", "I4", False),
               ("Title", "L128", False), ("Control_First", "s50", False), ("Control_Default", "S50", False),
               ("Control_Cancel", "S50", False)],
    "Control": [("Dialog_", "s72", True), ("Control", "s50", True), ("Type", "s20", False),
                ("X", "i2", False), ("Y", "i2", False), ("Width", "i2", False), ("Height", "i2", False),
                ("Attributes", "I4", False), ("Property", "S72", False), ("Text", "L0", False),
                ("Control_Next", "S50", False), ("Help", "L50", False)],
    "ControlEvent": [("Dialog_", "s72", True), ("Control_", "s50", True), ("Event", "s50", True),
                     ("Argument", "s255", True), ("Condition", "S255", True), ("Ordering", "I2", False)],
    "ControlCondition": [("Dialog_", "s72", True), ("Control_", "s50", True), ("Action", "s50", True),
                         ("Condition", "s255", True)],
    "EventMapping": [("Dialog_", "s72", True), ("Control_", "s50", True), ("Event", "s50", True),
                     ("Attribute", "s50", False)],
    "CheckBox": [("Property", "s72", True), ("Value", "S64", False)],
    "ListBox": [("Property", "s72", True), ("Order", "i2", True), ("Value", "s64", False),
                ("Text", "L64", False)],
    "TextStyle": [("TextStyle", "s72", True), ("FaceName", "s32", False), ("Size", "i2", False),
                  ("Color", "I4", False), ("StyleBits", "I2", False)],
    "UIText": [("Key", "s72", True), ("Text", "L255", False)],
    "ActionText": [("Action", "s72", True), ("Description", "L0", False), ("Template", "L0", False)],
})
SEQUENCE_LAYOUT = [("Action", "s72", True), ("Condition", "S255", False), ("Sequence", "I2", False)]
for _table in ("InstallExecuteSequence", "InstallUISequence", "AdminUISequence",
               "AdminExecuteSequence", "AdvtExecuteSequence"):
    LAYOUTS[_table] = SEQUENCE_LAYOUT

CABINET = "cab1.cab"
# The cabinet's member times and the summary dates are written as local time:
# the tools run in UTC so a build does not depend on the builder's time zone.
UTC_ENV = dict(os.environ, TZ="UTC")
VERSION_INFO_KEY = "VS_VERSION_INFO".encode("utf-16-le")
FIXED_FILE_INFO_SIGNATURE = struct.pack("<I", 0xFEEF04BD)


def pe_file_version(path):
    """File version "a.b.c.d" from a PE image's version resource, or None."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"MZ":
        return None
    at = data.find(VERSION_INFO_KEY)
    if at < 0:
        return None
    at = data.find(FIXED_FILE_INFO_SIGNATURE, at)
    if at < 0:
        return None
    ms, ls = struct.unpack_from("<II", data, at + 8)
    return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


_SHORT_OK = re.compile(r"^[A-Za-z0-9_\-!#$%&()@^{}~]{1,8}(\.[A-Za-z0-9_\-!#$%&()@^{}~]{1,3})?$")


def short_long(name, taken):
    """"SHORT|long" for a name that is not a valid 8.3 name, else the name."""
    if _SHORT_OK.match(name) and name.upper() not in taken:
        taken.add(name.upper())
        return name
    stem, dot, ext = name.rpartition(".")
    if not dot:
        stem, ext = name, ""
    clean = lambda text: re.sub(r"[^A-Za-z0-9]", "", text).upper()  # noqa: E731
    stem, ext = clean(stem)[:6] or "FILE", clean(ext)[:3]
    for n in range(1, 10):
        short = "%s~%d%s" % (stem, n, "." + ext if ext else "")
        if short not in taken:
            taken.add(short)
            return "%s|%s" % (short, name)
    raise ValueError("no short name left for " + name)


def add_short_names(tables):
    """The installer expects 8.3 names beside long ones; they are derived here
    so the authoring only carries the names users see."""
    taken = {}
    dirs = []
    for row in tables["Directory"]:
        directory, parent, default = row
        if default not in (".", "SourceDir"):
            default = short_long(default, taken.setdefault(parent, set()))
        dirs.append((directory, parent, default))
    tables["Directory"] = dirs
    component_dir = {row[0]: row[2] for row in tables["Component"]}
    files = []
    for row in tables["File"]:
        names = taken.setdefault(component_dir[row[1]], set())
        files.append((row[0], row[1], short_long(row[2], names)) + tuple(row[3:]))
    tables["File"] = files
    shortcuts = []
    for row in tables["Shortcut"]:
        names = taken.setdefault(row[1], set())
        shortcuts.append((row[0], row[1], short_long(row[2], names)) + tuple(row[3:]))
    tables["Shortcut"] = shortcuts


def idt_cell(value):
    if value is None:
        return ""
    text = str(value)
    if any(c in text for c in "\t\r\n"):
        raise ValueError("IDT cell with a tab or line break: %r" % text)
    return text


def write_idt(folder, name, layout, rows):
    columns = [c for c, _, _ in layout]
    keys = [c for c, _, key in layout if key]
    lines = ["\t".join(columns), "\t".join(t for _, t, _ in layout), "\t".join([name] + keys)]
    for row in rows:
        if len(row) != len(layout):
            raise ValueError("%s row %r has %d cells, the table %d" % (name, row, len(row), len(layout)))
        for (column, kind, _), value in zip(layout, row):
            if value is None and kind[0].islower() and kind[0] != "v":
                raise ValueError("%s.%s must not be null (row %r)" % (name, column, row))
        lines.append("\t".join(idt_cell(v) for v in row))
    path = os.path.join(folder, name + ".idt")
    # msibuild reads IDT text as UTF-8 and stores it in the database's code
    # page; a text that code page cannot hold is refused here, not garbled.
    for line in lines:
        line.encode("cp%d" % authoring.wizard.CODEPAGE)
    with open(path, "w", encoding="utf-8", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")
    return path


def write_codepage(folder, codepage):
    path = os.path.join(folder, "_ForceCodepage.idt")
    with open(path, "w", encoding="ascii", newline="\r\n") as f:
        f.write("\n\n%d\t_ForceCodepage\n" % codepage)
    return path


def summary_rows(arch, product_name, package_code, when):
    stamp = when.strftime("%Y/%m/%d %H:%M:%S")
    return [
        (1, 1252),
        (2, "Installation Database"),
        (3, product_name),
        (4, authoring.MANUFACTURER),
        (5, "Installer"),
        (6, "This installer database contains the logic and data required to install %s." % product_name),
        (7, "%s;1033" % arch),
        (9, package_code),
        (12, stamp),
        (13, stamp),
        (14, 200),
        (15, 2),  # compressed files in a cabinet, long names
        (18, "RAVILINK package build"),
        (19, 2),
    ]


def build_date():
    """SOURCE_DATE_EPOCH when given, else a fixed date: never the clock."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    return (datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc) if epoch
            else datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc))


def build(args):
    work = os.path.abspath(args.work or (args.out + ".work"))
    if os.path.isdir(work):
        shutil.rmtree(work)
    stage = os.path.join(work, "cab")
    os.makedirs(stage)
    os.makedirs(os.path.join(work, "Binary"))
    os.makedirs(os.path.join(work, "Icon"))

    overrides = dict(item.split("=", 1) for item in args.file)
    unknown = set(overrides) - {key for key, *_ in authoring.FILES}
    if unknown:
        raise SystemExit("unknown File key(s): " + ", ".join(sorted(unknown)))

    when = build_date()
    payload = {}
    digest = hashlib.sha256()
    members = []
    for key, *_ in authoring.FILES:
        source = overrides.get(key, os.path.join(args.payload, key))
        staged = os.path.join(stage, key)
        shutil.copyfile(source, staged)
        # The cabinet records each member's time: the build date, not the copy's.
        os.utime(staged, (when.timestamp(), when.timestamp()))
        payload[key] = (os.path.getsize(staged), pe_file_version(staged))
        members.append(key)
    binaries = dict(item.split("=", 1) for item in args.binary)
    for name, source_name in authoring.BINARY:
        staged = os.path.join(work, "Binary", name + ".ibd")
        shutil.copyfile(binaries.get(name, os.path.join(args.payload, source_name)), staged)

    icon_name, icon_file = authoring.PRODUCT_ICON
    shutil.copyfile(os.path.join(stage, icon_file), os.path.join(work, "Icon", icon_name + ".ibd"))

    with open(os.path.join(stage, "License.txt"), encoding="cp1252") as f:
        licence = f.read()
    tables = authoring.tables(args.arch, payload, licence, args.product_version, args.product_code,
                              args.product_name)
    tables["Binary"] = [(name, data + ".ibd") for name, data in tables["Binary"]]
    tables["Icon"] = [(name, data + ".ibd") for name, data in tables["Icon"]]
    add_short_names(tables)

    idt_files = [write_codepage(work, authoring.wizard.CODEPAGE)]
    for name in sorted(tables):
        path = write_idt(work, name, LAYOUTS[name], tables[name])
        idt_files.append(path)

    cabinet = os.path.join(work, CABINET)
    subprocess.run([args.gcab, "-c", "-z", "-n", cabinet] + members, cwd=stage, check=True, env=UTC_ENV)

    streams = sorted(os.path.join(work, table, f) for table in ("Binary", "Icon")
                     for f in os.listdir(os.path.join(work, table)))
    for path in sorted(idt_files) + [cabinet] + streams:
        with open(path, "rb") as f:
            digest.update(os.path.basename(path).encode() + b"\0" + f.read())
    # The package code changes exactly when the package's content does.
    package_code = "{%s}" % str(uuid.uuid5(uuid.UUID(authoring.UPGRADE_CODE), digest.hexdigest())).upper()
    summary = write_idt(work, "_SummaryInformation", [("PropertyId", "i2", True), ("Value", "l255", False)],
                        summary_rows(args.arch, args.product_name, package_code, when))

    out = os.path.abspath(args.out)
    partial = out + ".partial"
    if os.path.exists(partial):
        os.remove(partial)
    command = [args.msibuild, partial]
    for path in idt_files + [summary]:
        command += ["-i", os.path.basename(path)]
    command += ["-a", CABINET, CABINET]
    subprocess.run(command, cwd=work, check=True, env=UTC_ENV)
    os.replace(partial, out)
    if not args.keep_work:
        shutil.rmtree(work)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--arch", choices=("Intel", "x64"), required=True)
    parser.add_argument("--payload", required=True, help="folder with the payload files under their File keys")
    parser.add_argument("--out", required=True)
    parser.add_argument("--product-version", default=authoring.PRODUCT_VERSION)
    parser.add_argument("--product-code", default=authoring.PRODUCT_CODE)
    parser.add_argument("--product-name", default=authoring.PRODUCT_NAME)
    parser.add_argument("--file", action="append", default=[], metavar="KEY=PATH",
                        help="take the payload file KEY from PATH")
    parser.add_argument("--binary", action="append", default=[], metavar="NAME=PATH",
                        help="take the Binary table's entry NAME from PATH")
    parser.add_argument("--work", help="work folder (default: OUT.work)")
    parser.add_argument("--msibuild", default="msibuild")
    parser.add_argument("--gcab", default="gcab")
    parser.add_argument("--keep-work", action="store_true", help="keep the IDT files and the cabinet")
    build(parser.parse_args(argv))


if __name__ == "__main__":
    main()
