#!/usr/bin/env python3
"""Fails when the source tree stops being its layers.

The folders of src/ stand in dependency order (the order below, which
ARCHITECTURE.md states); a file may include headers of its own folder and of
folders before it, never of one after it, so no cycle can form between
folders. Every folder that holds sources builds one target of its own, and
ARCHITECTURE.md's tree names exactly the folders that exist.

usage: check_layers.py ROOT
"""
import os
import re
import sys

ORDER = [
    "engine/dsp",
    "engine/platform/base",
    "engine/platform/assets",
    "engine/platform/decode",
    "engine/platform/render",
    "engine/platform/export",
    "engine/platform/output",
    "engine/platform/player",
    "engine/core",
    "engine/video",
    "engine/audio",
    "cli",
    "gui/kit",
    "gui/widgets",
    "gui/frame",
    "gui/tools/video",
    "gui/tools/audio",
    "gui/help/guide",
    "gui/help",
    "gui/app",
]
# Siblings that must not see each other although one comes first.
APART = [("cli", "gui/")]
SOURCE = (".h", ".cpp", ".ui")


def main(root):
    src = os.path.join(root, "src")
    problems = []
    header_folder = {}
    folders = set()
    for dirpath, _, files in os.walk(src):
        rel = os.path.relpath(dirpath, src)
        sources = [f for f in files if f.endswith(SOURCE)]
        if not sources:
            continue
        folders.add(rel)
        if rel not in ORDER:
            problems.append(f"src/{rel}: a folder of sources outside the layer order")
        cmake = os.path.join(dirpath, "CMakeLists.txt")
        if not os.path.exists(cmake) or not re.search(
            r"\badd_library\s*\(|brindle_platform_library\s*\(", open(cmake).read()
        ):
            problems.append(f"src/{rel}: no target of its own")
        for f in sources:
            if not f.endswith((".h", ".ui")):
                continue
            if f in header_folder:
                problems.append(f"{f}: in src/{header_folder[f]} and src/{rel}")
            header_folder[f] = rel

    rank = {f: i for i, f in enumerate(ORDER)}
    include = re.compile(r'\s*#\s*include\s+"([^"]+)"')
    for dirpath, _, files in os.walk(src):
        rel = os.path.relpath(dirpath, src)
        for f in files:
            if not f.endswith((".h", ".cpp")):
                continue
            for n, line in enumerate(open(os.path.join(dirpath, f), errors="replace"), 1):
                m = include.match(line)
                if not m:
                    continue
                name = os.path.basename(m.group(1))
                if name.startswith("ui_") and name.endswith(".h"):
                    name = name[3:-2] + ".ui"
                target = header_folder.get(name)
                if target is None or target == rel or rel not in rank or target not in rank:
                    continue
                where = f"src/{rel}/{f}:{n}"
                if rank[target] > rank[rel]:
                    problems.append(f"{where}: includes {name} of src/{target}, a later layer")
                for a, b in APART:
                    if (rel == a and target.startswith(b)) or (target == a and rel.startswith(b)):
                        problems.append(f"{where}: includes {name} of src/{target}, a sibling")

    # The tree in ARCHITECTURE.md: indented names ending in "/" under src/.
    arch = open(os.path.join(root, "ARCHITECTURE.md")).read()
    tree = arch.split("```")[1]
    named, stack = set(), []
    for line in tree.splitlines():
        m = re.match(r"^(\s*)(src/|[a-z][a-z/]*/)\s", line)
        if not m:
            continue
        depth = len(m.group(1)) // 2
        name = m.group(2).rstrip("/")
        if depth == 0:
            stack = [name] if name.startswith("src") else []
            if stack:
                named.add(name)
            continue
        if not stack:
            continue
        stack = stack[:depth] + [name]
        named.add("/".join(stack))
    named = {n[len("src/"):] for n in named if n.startswith("src/")}
    named = {"/".join(n.split("/")[:i]) for n in named for i in range(1, n.count("/") + 2)}
    existing = set()
    for f in folders:
        parts = f.split("/")
        for i in range(1, len(parts) + 1):
            existing.add("/".join(parts[:i]))
    for n in sorted(existing - named):
        problems.append(f"ARCHITECTURE.md: src/{n} is not in its tree")
    for n in sorted(named - existing):
        problems.append(f"ARCHITECTURE.md: names src/{n}, which does not exist")

    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        return 1
    print(f"layers: {len(folders)} folders in order, no include runs upward")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
