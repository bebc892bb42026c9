#!/usr/bin/env bash
# Refuses an #include that points the wrong way: between the top-level folders, and between
# the parts of the device library (devices/dci/<part>). An include is placed by the header
# it names, looked up in every include/ (and testsupport/include/) folder of the tree;
# headers of the system and of outside libraries are not ours and pass. Tests (test/
# folders) compose what they check and are not held to the order.
# Usage: scripts/check-layers.sh [source root]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
exec python3 - "$root" <<'EOF'
import os
import re
import sys

# Which top-level folders a folder may include. The first prefix that matches a file's
# path decides; a folder not listed may include anything.
TOP_DEPS = [
    # The agent's records, and the interfaces of the device hub and the call-control
    # module that speak in them.
    ("agent/records", ["agent/records", "agent/util", "platform"]),
    ("agent/devicehub", ["agent/devicehub", "agent/records", "agent/util", "platform"]),
    ("agent/callcontrol", ["agent/callcontrol", "agent/records", "agent/util", "platform"]),
    ("platform", ["platform"]),
    ("devices/dci", ["devices/dci", "platform"]),
    # The SDK's call-control core reaches the devices through the device library alone, and
    # knows nothing of the host that installs it nor of the UI adapter it pushes state to.
    ("sdk/core", ["sdk/core", "sdk/common", "platform", "devices/dci"]),
    ("sdk", ["sdk", "platform", "driver", "addon"]),
]

# The device library's parts and the parts each may include besides itself (and what
# those include in turn).
DCI_DEPS = {
    "common": [],
    "io": ["common"],
    "update": ["common"],
    "device": ["io", "update"],
    "enumeration": ["device"],
    "agent": ["common"],
    "camera": ["enumeration"],
    "conexant": ["enumeration"],
    "quelb": ["enumeration"],
    "ykush": ["enumeration"],
    "qtil": ["enumeration"],
    "rtx": ["enumeration"],
    "trennic": ["qtil", "rtx"],
    "registry": ["agent", "camera", "conexant", "quelb", "ykush", "qtil", "rtx", "trennic"],
}

SKIP_DIRS = {"build", ".git", "test", "node_modules"}
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')

root = sys.argv[1]


def closure(part, seen=None):
    seen = set() if seen is None else seen
    for dep in DCI_DEPS[part]:
        if dep not in seen:
            seen.add(dep)
            closure(dep, seen)
    return seen


def owner_of(rel):
    # The library folder that holds a file: the path before its include/, src/ or
    # testsupport/ folder.
    parts = rel.split("/")
    for i, p in enumerate(parts):
        if p in ("include", "src", "testsupport"):
            return "/".join(parts[:i])
    return os.path.dirname(rel)


sources = []
headers = {}
for dirpath, dirnames, filenames in os.walk(root):
    dirnames[:] = sorted(d for d in dirnames if d not in SKIP_DIRS)
    rel_dir = os.path.relpath(dirpath, root)
    for name in filenames:
        if not name.endswith(SOURCE_EXT):
            continue
        rel = os.path.normpath(os.path.join(rel_dir, name))
        sources.append(rel)
        marker = "/include/"
        if marker in "/" + rel:
            head, _, inner = ("/" + rel).rpartition(marker)
            headers.setdefault(inner, owner_of(rel))

allowed_dci = {part: closure(part) | {part} for part in DCI_DEPS}


def top_rule(rel):
    for prefix, allowed in TOP_DEPS:
        if rel == prefix or rel.startswith(prefix + "/"):
            return allowed
    return None


def under(path, folder):
    return path == folder or path.startswith(folder + "/")


def dci_part(folder):
    parts = folder.split("/")
    if len(parts) >= 3 and parts[0] == "devices" and parts[1] == "dci":
        return parts[2]
    return None


faults = []
for rel in sources:
    here = owner_of(rel)
    rule = top_rule(here)
    part = dci_part(here)
    if rule is None and part is None:
        continue
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = headers.get(m.group(1))
            if target is None:
                continue
            if rule is not None and not any(under(target, a) for a in rule):
                faults.append(f"{rel}:{number}: {here} may not include {m.group(1)} ({target})")
                continue
            there = dci_part(target)
            if part is not None and there is not None:
                if part not in DCI_DEPS:
                    faults.append(f"{rel}:{number}: devices/dci/{part} is not in the table of parts")
                elif there not in allowed_dci[part]:
                    faults.append(f"{rel}:{number}: devices/dci/{part} may not include {m.group(1)} ({there})")

for fault in faults:
    print(fault)
if faults:
    print(f"{len(faults)} include(s) point the wrong way", file=sys.stderr)
    sys.exit(1)
EOF
