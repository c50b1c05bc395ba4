"""The registry of a scenario's prefix, through Wine's reg.exe, and the saved
hives the wineserver writes when it ends."""

import re
import time

from wine_process import HarnessError, WineTimeout
from workarounds import fired

REG_TIMEOUT = 60

# How often a `reg` run that failed (not one that answered "not there") is made.
REG_ATTEMPTS = 3
# What Wine 8's reg.exe prints to stdout, with exit status 1, for a key or value
# that is not there (in English: the harness runs it under LC_ALL=C.UTF-8).
# Status 1 alone is no answer: Wine also ends with 1 when it cannot start a program.
REG_ABSENT = ("reg: Unable to find the specified registry key", "reg: Unable to find the specified registry value")


class Registry:
    """The registry of a prefix (mixed into WinePrefix)."""

    def reg(self, args, answered=lambda out: True):
        """Runs `reg ARGS` and returns its stdout, or None when reg said the key or
        value is not there. Any other end (a Wine failure, a timeout, another status,
        or output ANSWERED does not accept) is no answer about the registry: the
        run is made again, REG_ATTEMPTS times at most, then the harness gives up."""
        for attempt in range(REG_ATTEMPTS):
            if attempt:
                fired("reg retries")
                time.sleep(attempt)
            try:
                status, stdout, stderr = self.wine(["reg", *args], env={"LC_ALL": "C.UTF-8"},
                                                   timeout=REG_TIMEOUT, check=False)
            except WineTimeout as e:
                problem = str(e)
                continue
            if status == 0 and answered(stdout):
                return stdout
            if status == 1 and stdout.strip() in REG_ABSENT:
                return None
            problem = f"status {status}, stdout {stdout.strip()!r}, stderr {stderr.strip()!r}"
        raise HarnessError(f"reg {' '.join(args)} failed {REG_ATTEMPTS} times; the last: {problem}")

    def reg_add(self, key, name=None, data=None, kind="REG_SZ"):
        args = ["add", key]
        args += ["/v", name] if name is not None else ["/ve"]
        if data is not None:
            args += ["/t", kind, "/d", str(data)]
        if self.reg(args + ["/f"]) is None:
            raise HarnessError(f"reg add {key} answered that the key is not there")

    def reg_delete(self, key, name=None):
        """Deletes a value or a whole key; one that is not there is fine."""
        self.reg(["delete", key] + (["/v", name] if name is not None else []) + ["/f"])

    def reg_query(self, key, name=None):
        """(type, data) of a value as `reg query` prints it, or None when absent."""
        want = name if name is not None else "(Default)"

        def line_of(stdout):
            for line in stdout.splitlines():
                m = re.match(r"^ {4}(.*?) {4}(REG_\w+)(?: {4}(.*))?$", line)
                if m and m.group(1).lower() == want.lower():
                    return m
            return None

        stdout = self.reg(["query", key] + (["/v", name] if name is not None else ["/ve"]),
                          answered=lambda out: line_of(out) is not None)
        if stdout is None:
            return None
        m = line_of(stdout)
        return m.group(2), m.group(3) or ""

    def reg_key(self, key, recursive=False):
        """What `reg query KEY` (with /s: and every key below) prints, or None when
        the key is not there. A key without values or subkeys prints an empty line."""
        return self.reg(["query", key] + (["/s"] if recursive else []))

    def reg_key_exists(self, key):
        return self.reg_key(key) is not None

    def set_windows_version(self, version):
        """The Windows version programs see (Wine names: nt40, win2k, winxp, winxp64, vista, win7, ...)."""
        self.reg_add(r"HKCU\Software\Wine", "Version", version)

    def registry_file(self, hive="system"):
        """The saved hive ("system", "user") as text; stops the wineserver first so it is complete."""
        self.stop_server()
        return (self.path / f"{hive}.reg").read_text(encoding="utf-8", errors="replace")


def reg_file_values(text, key):
    """Values of KEY in a saved hive text (key relative to the hive, as in the file):
    {name or "@": raw value text}, or None when the key is absent."""
    header = "[" + key.replace("\\", "\\\\") + "]"
    values, inside = None, False
    for line in text.splitlines():
        if line.startswith("["):
            inside = line.split("]")[0].lower() + "]" == header.lower()
            if inside:
                values = {}
            continue
        if inside and "=" in line:
            m = re.match(r'^(@|"((?:[^"\\]|\\.)*)")=(.*)$', line)
            if m:
                values["@" if m.group(1) == "@" else m.group(2).replace("\\\\", "\\")] = m.group(3)
    return values

