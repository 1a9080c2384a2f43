#!/usr/bin/env python3
# python3 Layering.py <source root>
# No library includes a header of a library above it: one whose link dependencies, followed
# through, reach the including library. The libraries, their folders and their dependencies are
# read from the talvo_library calls of the CMake files; a header belongs to the library whose
# folder holds it most closely.
import os
import re
import subprocess
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
skip = ("tests", "bench", "fuzz", "build", ".git")

libraries = {}  # target -> (folder, deps)
for folder, subfolders, names in os.walk(root):
    rel = os.path.relpath(folder, root)
    if rel.split(os.sep)[0] in skip:
        subfolders[:] = []
        continue
    if "CMakeLists.txt" not in names:
        continue
    with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
        text = f.read()
    for call in re.finditer(r"\btalvo_library\(([^)]*)\)", text):
        words = call.group(1).split()
        target, folder_of, deps, key = words[0], None, [], None
        for word in words[1:]:
            if word in ("DIR", "DEPS", "EXCLUDE", "SYSTEM_LIBS"):
                key = word
            elif key == "DIR":
                folder_of = word
            elif key == "DEPS":
                deps.append(word)
        if folder_of:
            libraries[target] = (folder_of, deps)

if len(libraries) < 10:
    sys.exit(f"only {len(libraries)} libraries found under {root}: the CMake files were not read")

by_folder = {folder: target for target, (folder, _) in libraries.items()}


def owner(path):
    best = None
    for folder in by_folder:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return by_folder.get(best)


below = {}  # target -> every library it links, followed through


def reach(target):
    if target not in below:
        below[target] = set()
        for dep in libraries[target][1]:
            if dep in libraries:
                below[target] |= {dep} | reach(dep)
    return below[target]


listed = subprocess.run(["git", "-C", root, "ls-files", "*.h", "*.cpp"], capture_output=True, text=True)
if listed.returncode == 0:
    files = listed.stdout.split()
else:  # not a checkout: every source file below the library folders
    files = []
    for folder, subfolders, names in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel.split(os.sep)[0] in skip:
            subfolders[:] = []
            continue
        files += [os.path.normpath(os.path.join(rel, n)) for n in names if n.endswith((".h", ".cpp"))]
found = []
include = re.compile(r'\s*#\s*include\s*"([^"]+)"')
for path in files:
    library = owner(path)
    if not library:
        continue
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = include.match(line)
            other = owner(m.group(1)) if m else None
            if other and other != library and library in reach(other):
                found.append(f"{path}:{number}: {library} includes {m.group(1)} of {other}, which links {library}")
if found:
    print("Libraries include headers of libraries above them:")
    print("\n".join(found))
    sys.exit(1)
print(f"{len(libraries)} libraries, {len(files)} files: no include reaches a library above its own")
