"""Values set in the client's settings files (Config.ini, User/user,
registry.ini) as the client's own ini rules set them, so that a data folder
the user kept keeps everything the service does not own.

The rules: section and key names compare without regard to (ASCII) case and
are trimmed; the first matching section and the first matching key in it
count; lines starting with ";" or "#" are comments; a key line without "="
is a key with an empty value; lines end at a line feed. A value is set on
its line in place (the line's indentation and the key's spelling kept), a
missing key goes after the section's last line that is not blank, a missing
section is appended; new lines end as the file's first line does. Every
other line stays byte for byte. A file that starts with a UTF-16LE
byte-order mark stays UTF-16LE, one with a UTF-8 mark keeps it. The file is
replaced atomically and keeps its mode; a new one gets `new_file_mode`.
"""

import os
import stat
import tempfile

UTF8_BOM = b"\xef\xbb\xbf"
UTF16LE_BOM = b"\xff\xfe"
BLANKS = " \t\r\n\f\v"
_LOWER = str.maketrans("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz")


def _same_name(a, b):
    return a.translate(_LOWER) == b.translate(_LOWER)


def _section_name(line):
    """The name of a section header line, or None for any other line."""
    text = line.strip(BLANKS)
    if not text.startswith("["):
        return None
    close = text.find("]")
    return text[1:close if close >= 0 else len(text)].strip(BLANKS)


def _key_name(line):
    """The key of a key line, or None for a blank, comment or header line."""
    text = line.strip(BLANKS)
    if not text or text[0] in ";#" or _section_name(text) is not None:
        return None
    return text.partition("=")[0].strip(BLANKS)


def check_key(key):
    """ValueError for a key name that could be written but not read back."""
    if not key or key[0] in "[;#" or any(c in key for c in "=\r\n"):
        raise ValueError("%r cannot name a key of a settings file" % key)


def _check(section, key, value):
    """Refuses what would change the file's structure or could not be read back."""
    if not section or "]" in section or any(c in section for c in "\r\n"):
        raise ValueError("%r cannot name a section of a settings file" % section)
    check_key(key)
    if any(c in value for c in "\r\n"):
        raise ValueError("the value of %s holds a line break" % key)


class _Lines:
    """A file's lines as [text, ending]: the ending is "\\n", "\\r\\n", or
    for a last line without a line feed "" or "\\r"."""

    def __init__(self, data):
        if data.startswith(UTF16LE_BOM):
            self.head, self.codec, self.errors = UTF16LE_BOM, "utf-16-le", "surrogatepass"
        else:
            self.head = UTF8_BOM if data.startswith(UTF8_BOM) else b""
            # Bytes that are no UTF-8 come back as they were.
            self.codec, self.errors = "utf-8", "surrogateescape"
        text = data[len(self.head):].decode(self.codec, self.errors)
        self.lines = []
        start = 0
        while start < len(text):
            end = text.find("\n", start)
            if end < 0:
                piece, ending, start = text[start:], "", len(text)
            else:
                piece, ending, start = text[start:end], "\n", end + 1
            if piece.endswith("\r"):
                piece, ending = piece[:-1], "\r" + ending
            self.lines.append([piece, ending])
        self.new_ending = "\r\n" if self.lines and self.lines[0][1].startswith("\r") else "\n"

    def set(self, section, key, value):
        header, end, found = None, len(self.lines), None
        for i, (text, _ending) in enumerate(self.lines):
            name = _section_name(text)
            if header is None:
                if name is not None and _same_name(name, section):
                    header = i
                continue
            if name is not None:
                end = i
                break
            line_key = _key_name(text)
            if found is None and line_key is not None and _same_name(line_key, key):
                found = i
        if found is not None:
            text = self.lines[found][0]
            indent = len(text) - len(text.lstrip(" \t"))
            self.lines[found][0] = text[:indent] + _key_name(text) + "=" + value
            return
        if self.lines and not self.lines[-1][1].endswith("\n"):
            self.lines[-1][1] = self.new_ending
        entry = [key + "=" + value, self.new_ending]
        if header is None:
            self.lines += [["[" + section + "]", self.new_ending], entry]
            return
        at = end
        while at > header + 1 and not self.lines[at - 1][0].strip(BLANKS):
            at -= 1
        self.lines.insert(at, entry)

    def bytes(self):
        return self.head + "".join(text + ending for text, ending in self.lines).encode(self.codec, self.errors)


def _replace(path, data, mode):
    folder = os.path.dirname(os.path.abspath(path))
    descriptor, temporary = tempfile.mkstemp(dir=folder, prefix=os.path.basename(path) + ".tmp.")
    try:
        with os.fdopen(descriptor, "wb") as f:
            os.fchmod(f.fileno(), mode)
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def set_values(path, section, values, new_file_mode=0o644):
    """Sets each key of `values` (name: text, in their order) in `section`
    of the file at `path`, which is made when missing. ValueError for a name
    or value that would change the file's structure or a file that cannot be
    decoded, OSError when it cannot be read or written; the file stays as it
    was then."""
    section = section.strip(BLANKS)
    values = {key.strip(BLANKS): value for key, value in values.items()}
    for key, value in values.items():
        _check(section, key, value)
    try:
        with open(path, "rb") as f:
            mode = stat.S_IMODE(os.fstat(f.fileno()).st_mode)
            data = f.read()
    except FileNotFoundError:
        data, mode = b"", new_file_mode
    lines = _Lines(data)
    for key, value in values.items():
        lines.set(section, key, value)
    _replace(path, lines.bytes(), mode)
