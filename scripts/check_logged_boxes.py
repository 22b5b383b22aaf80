#!/usr/bin/env python3
"""Holds that every message box the program shows goes to the daily log.

Fails (exit 1, one line per offence) when a tracked source of the program's
folders shows a QMessageBox itself, through one of its static functions or
exec() on a box of its own, instead of through views/logged_box.h, which logs
the box's words and the person's answer.

usage: check_logged_boxes.py [SOURCE_DIR]
"""
import pathlib
import re
import subprocess
import sys

PROGRAM_FOLDERS = ("app", "views", "player", "ddshow", "qmlResFix")
SOURCE_SUFFIXES = {".cpp", ".h"}
STATIC_BOX = re.compile(r"\bQMessageBox::(critical|warning|information|question|about|aboutQt)\s*\(")
BOX_VARIABLE = re.compile(r"\bQMessageBox\s*\*?\s*(\w+)\s*[({=]")


def offences(root, relative):
    path = pathlib.Path(relative)
    if path.parts[0] not in PROGRAM_FOLDERS or path.suffix not in SOURCE_SUFFIXES:
        return
    if path.as_posix() == "views/logged_box.cpp":
        return
    text = (root / path).read_text(encoding="utf-8", errors="replace")
    for number, line in enumerate(text.splitlines(), 1):
        if STATIC_BOX.search(line):
            yield f"{relative}:{number}: a box shown without the daily log: {line.strip()}"
    for name in sorted(set(BOX_VARIABLE.findall(text))):
        shown = re.search(rf"\b{name}\s*(\.|->)\s*exec\s*\(", text)
        if shown:
            number = text.count("\n", 0, shown.start()) + 1
            yield f"{relative}:{number}: the box '{name}' is shown without the daily log (ExecLoggedBox logs it)"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    files = subprocess.run(["git", "-C", str(root), "ls-files"], capture_output=True, text=True, check=True)
    found = [offence for relative in files.stdout.splitlines() for offence in offences(root, relative)]
    for offence in found:
        print(offence)
    print(f"{len(found)} box(es) shown without the daily log")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
