#!/usr/bin/env python3
"""Keeps the program's translation sources (app/translations/*.ts) whole.

Every text a person reads goes through Qt's translator; the sources must
translate each of them. lupdate reads the program's code and documents
(app/, views/, qmlResFix/) and tells which texts a source lacks (it adds
them unfinished) and which it holds for texts that are gone (vanished).

  translations.py [--lupdate PROGRAM] [SOURCE_DIR]
                                         check: fails (exit 1) and names every
                                         missing, unfinished, empty or stale
                                         entry of each source
  translations.py --update [SOURCE_DIR]  brings the sources up to date in
                                         place (new texts come in unfinished,
                                         gone ones leave), for a translator
"""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

SCANNED = ["app", "views", "qmlResFix"]
EXTENSIONS = "cpp,h,qml,js"


def lupdate(program, root, ts_file, drop_gone):
    command = [program, "-silent", "-locations", "none", "-extensions", EXTENSIONS]
    if drop_gone:
        command.append("-no-obsolete")
    command += [str(root / folder) for folder in SCANNED] + ["-ts", str(ts_file)]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("lupdate failed on %s:\n%s%s" % (ts_file, result.stdout, result.stderr))


def problems(ts_file):
    """(context, source, what) for every entry that does not translate its text."""
    found = []
    for context in ElementTree.parse(ts_file).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            source = message.findtext("source")
            translation = message.find("translation")
            kind = translation.get("type") if translation is not None else "missing"
            if kind in ("vanished", "obsolete"):
                found.append((name, source, "stale: the text is gone from the program"))
            elif kind == "unfinished":
                found.append((name, source, "unfinished (or new)"))
            elif translation is None or not (translation.text or "").strip():
                found.append((name, source, "empty"))
    return found


def main(argv):
    update = "--update" in argv
    rest = [a for a in argv if a != "--update"]
    program = "lupdate"
    if "--lupdate" in rest:
        at = rest.index("--lupdate")
        program = rest[at + 1]
        del rest[at:at + 2]
    root = pathlib.Path(rest[0] if rest else pathlib.Path(__file__).resolve().parent.parent)
    if shutil.which(program) is None:
        sys.exit("lupdate is not installed (qttools5-dev-tools)")
    sources = sorted((root / "app" / "translations").glob("*.ts"))
    if not sources:
        sys.exit("no translation sources in %s" % (root / "app" / "translations"))
    if update:
        for ts_file in sources:
            lupdate(program, root, ts_file, drop_gone=True)
        return 0
    failed = False
    with tempfile.TemporaryDirectory() as scratch:
        for ts_file in sources:
            copy = pathlib.Path(scratch) / ts_file.name
            shutil.copyfile(ts_file, copy)
            lupdate(program, root, copy, drop_gone=False)
            for context, source, what in problems(copy):
                failed = True
                print("%s: [%s] %r: %s" % (ts_file.relative_to(root), context, source, what))
    if failed:
        print("Translate them, after `python3 scripts/translations.py --update` where texts came or went.")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
