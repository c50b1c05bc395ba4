#!/usr/bin/env python3
"""Links from a Wine prefix to the host outside it.

wineboot links the user's Desktop, Documents, Downloads, Music, Pictures,
Videos and Templates to the host's home folder. A test that deletes through a
link (the very fault the attack scenarios look for) would then reach the host,
so test prefixes get plain folders instead.

  host_links.py PREFIX     replace every such link in PREFIX with a plain folder
"""

import os
import sys
from pathlib import Path

# The drive letters (z: is the host's root) and serial ports are how Wine
# reaches the host on purpose; the harness itself needs z:.
KEPT = ("dosdevices",)


def host_links(prefix):
    """Symlinks inside PREFIX (outside dosdevices) whose target lies outside it."""
    prefix = Path(prefix)
    root = Path(os.path.realpath(prefix))
    found = []
    for dirpath, dirnames, filenames in os.walk(prefix):
        here = Path(dirpath)
        if here == prefix:
            dirnames[:] = [d for d in dirnames if d not in KEPT]
        for name in dirnames + filenames:
            path = here / name
            if path.is_symlink():
                target = Path(os.path.realpath(path))
                if target != root and root not in target.parents:
                    found.append(path)
    return sorted(found)


def replace_host_links(prefix):
    """Turns each host link into an empty folder (or an empty file, where it named a file)."""
    replaced = host_links(prefix)
    for path in replaced:
        was_file = path.is_file()
        path.unlink()
        if was_file:
            path.write_bytes(b"")
        else:
            path.mkdir()
    return replaced


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    for link in replace_host_links(sys.argv[1]):
        print(f"replaced the link {link} with a plain folder")
    left = host_links(sys.argv[1])
    if left:
        print(f"links out of the prefix remain: {left}", file=sys.stderr)
        sys.exit(1)
