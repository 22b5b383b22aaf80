#!/usr/bin/env python3
"""Holds the layer order: code includes only from its own folder and from
folders of lower layers.

The order is the README's layer table (section "Layers", bottom to top); each
row names its folders in backticks. A folder's subfolders belong to it. Files
outside every listed folder (tests, tools, benchmarks) may include anything
and are not checked. Fails (exit 1, one line per offence) on an include that
runs up the order or sideways to another folder of the same layer, on one
that resolves into the tests, tools or benchmarks (which production code never
includes), and on a bare include whose header several folders hold, so that
the file cannot say which one it means.

Both forms of include are read. A bracketed one names a header of the tree
when its first component is one of the tree's top-level folders
(<platform/files.h>, <tests/support/temp_folder.h>), or when it has a folder
and is the end of a path the tree holds (<support/temp_folder.h> through a
test's include path); it is then checked as a quoted one. Any other
bracketed include (<vector>, <QtCore/QString>, <sys/socket.h>) is the
system's or an outside library's.

usage: check_layers.py [SOURCE_DIR]
"""
import os
import pathlib
import re
import sys

from check_seam import source_files

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
SOURCE_SUFFIXES = {".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp"}
TABLE_ROW = re.compile(r"^\|\s*(\d+)\s*\|(.*?)\|")
FOLDER = re.compile(r"`([^`]+)/`")
# Code that is built beside the program but never into it.
NOT_PRODUCTION = ("tests", "tools", "bench")


def read_layers(readme):
    """{folder: layer number} from the README's "Layers" section."""
    layers = {}
    in_section = False
    for line in readme.read_text(encoding="utf-8").splitlines():
        if line.startswith("## "):
            in_section = line.strip() == "## Layers"
            continue
        row = TABLE_ROW.match(line) if in_section else None
        if row:
            for folder in FOLDER.findall(row.group(2)):
                layers[folder] = int(row.group(1))
    return layers


class Outside:
    """A header in the tests, tools or benchmarks."""

    def __init__(self, path):
        self.path = pathlib.PurePosixPath(path)


class Tree:
    def __init__(self, root, layers):
        self.root = root
        self.layers = layers
        # Longest folder first, so that a subfolder listed on its own wins.
        self.folders = sorted(layers, key=len, reverse=True)
        self.files = [pathlib.PurePosixPath(p) for p in source_files(root)]
        self.top_folders = {p.parts[0] for p in self.files if len(p.parts) > 1}
        self.by_name = {}
        self.outside_by_name = {}
        for path in self.files:
            if self.folder_of(path) is not None:
                self.by_name.setdefault(path.name, set()).add(path)
            elif self.outside_folder_of(path) is not None:
                self.outside_by_name.setdefault(path.name, set()).add(path)

    def folder_of(self, path):
        text = str(path)
        for folder in self.folders:
            if text.startswith(folder + "/"):
                return folder
        return None

    @staticmethod
    def outside_folder_of(path):
        """"tests", "tools" or "bench" for a path in one of them, else None."""
        parts = pathlib.PurePosixPath(path).parts
        return parts[0] if parts and parts[0] in NOT_PRODUCTION else None

    def of_the_tree(self, name):
        """Whether the bracketed include <name> names a header of the tree: a
        bare name (<vector>, <time.h>) is taken as the system's."""
        parts = pathlib.PurePosixPath(name).parts
        if len(parts) < 2:
            return False
        if parts[0] in self.top_folders:
            return True
        holders = self.by_name.get(parts[-1], set()) | self.outside_by_name.get(parts[-1], set())
        return any(str(p).endswith("/" + name) for p in holders)

    def resolve(self, including, name, bracketed=False):
        """The folder of the header `name` as `including` sees it, or a list
        of candidates when it cannot be told, or an Outside for a header in
        the tests, tools or benchmarks, or None for a header elsewhere (the
        system's, the build's). A bracketed include is never looked for
        beside the including file, as the compiler does not."""
        direct = pathlib.PurePosixPath(name)
        owner = self.folder_of(direct)
        if owner is not None and (self.root / direct).exists():
            return owner
        if self.outside_folder_of(direct) is not None and (self.root / direct).exists():
            return Outside(direct)
        beside = pathlib.PurePosixPath(os.path.normpath(str(including.parent / name)))
        if not bracketed and (self.root / beside).exists():
            return self.folder_of(beside) or (Outside(beside) if self.outside_folder_of(beside) else None)
        matches = [p for p in self.by_name.get(direct.name, ()) if str(p).endswith("/" + name)]
        folders = sorted({self.folder_of(p) for p in matches})
        if not folders:
            # Reachable only through an include path that a test or tool target adds.
            outside = sorted(p for p in self.outside_by_name.get(direct.name, ()) if str(p).endswith("/" + name))
            return Outside(outside[0]) if outside else None
        if len(folders) == 1:
            return folders[0]
        own = self.folder_of(including)
        return own if own in folders else folders

    def offences(self):
        for path in sorted(self.files):
            own = self.folder_of(path)
            if own is None or path.suffix not in SOURCE_SUFFIXES:
                continue
            try:
                text = (self.root / path).read_text(encoding="utf-8", errors="replace")
            except FileNotFoundError:
                continue
            for number, line in enumerate(text.splitlines(), 1):
                include = INCLUDE.match(line.split("//", 1)[0])
                if not include:
                    continue
                quoted, bracketed = include.groups()
                if bracketed is not None and not self.of_the_tree(bracketed):
                    continue
                name = quoted if quoted is not None else bracketed
                target = self.resolve(path, name, bracketed is not None)
                where = "%s:%d: includes %s" % (path, number, '"%s"' % name if quoted is not None else "<%s>" % name)
                if isinstance(target, list):
                    yield "%s, which %s all hold; name its folder" % (where, ", ".join(f + "/" for f in target))
                elif isinstance(target, Outside):
                    yield "%s, which resolves to %s: production code never includes %s/" % (
                        where, target.path, self.outside_folder_of(target.path))
                elif target is None or target == own:
                    continue
                elif self.layers[target] > self.layers[own]:
                    yield "%s from %s/ (layer %d), above %s/ (layer %d)" % (
                        where, target, self.layers[target], own, self.layers[own])
                elif self.layers[target] == self.layers[own]:
                    yield "%s from %s/, beside %s/ in layer %d" % (where, target, own, self.layers[own])


def main(argv):
    root = pathlib.Path(argv[1] if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    layers = read_layers(root / "README.md")
    if not layers:
        print("layer order: README.md has no \"Layers\" table")
        return 1
    tree = Tree(root, layers)
    found = list(tree.offences())
    for line in found:
        print(line)
    print("layer order: %d folder(s) in %d layer(s), %d offence(s)" % (len(layers), len(set(layers.values())), len(found)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
