"""The client's saved sign-in, written as the client writes it, so that a
prepared data folder signs in by itself on the next start.

The client keeps the user name and password scrambled by a fixed byte
substitution: the printable bytes 0x21-0x7E move among themselves (letters
to letters of the same case), every other byte and '=', ';', '#', '[', '"'
stay. The table below is written out on purpose, apart from the client's
code, so that the tests can use it as an independent check.

- "User/user" of the data folder: [USER] NAME = scrambled name, REM = 1;
- "registry.ini" of the data folder (the client's per-user registry store):
  section "Software\\OstrelS\\Client_Ostrel", value named by the scrambled
  name, holding the scrambled password quoted, with '%', '"' and control
  bytes as %XX.
"""

import os

import profile_file

PLAIN = ('abcdefghijklmnopqrstuvwxyz' + 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'
         + '!$%&\'()*+,-./0123456789:<>?@\\]^_`{|}~')
SCRAMBLED = ('sqzvaibkocfulxhrtgynmwjdep' + 'SQZVAIBKOCFULXHRTGYNMWJDEP'
             + '2.`4\\~}930<(%])@|*:!>6+1$/5_?7&\'8,^{-')

_SCRAMBLE = {ord(p): ord(s) for p, s in zip(PLAIN, SCRAMBLED)}
_UNSCRAMBLE = {ord(s): ord(p) for p, s in zip(PLAIN, SCRAMBLED)}

REGISTRY_SECTION = "Software\\OstrelS\\Client_Ostrel"


def scramble(data: bytes) -> bytes:
    return bytes(_SCRAMBLE.get(b, b) for b in data)


def unscramble(data: bytes) -> bytes:
    return bytes(_UNSCRAMBLE.get(b, b) for b in data)


def _registry_value(data: bytes) -> bytes:
    out = bytearray(b'"')
    for b in data:
        if b < 0x20 or b in (0x25, 0x22, 0x7F):
            out += b"%%%02X" % b
        else:
            out.append(b)
    return bytes(out + b'"')


def write_saved_user(data_folder, account, password):
    """Makes `data_folder` (APPDATA/OstrelS) sign `account` in at start. Only
    the values of the saved sign-in change; whatever else the files hold
    stays (ValueError for an account the files cannot hold)."""
    name = scramble(account.encode("utf-8")).decode("utf-8")
    try:
        # The password is stored under the name: one the file cannot hold as
        # a key is refused before anything is written.
        profile_file.check_key(name)
    except ValueError:
        raise ValueError("the account %r cannot be remembered; --sign-in-by-hand starts without it" % account) from None
    os.makedirs(os.path.join(data_folder, "User"), exist_ok=True)
    profile_file.set_values(os.path.join(data_folder, "User", "user"), "USER", {"NAME": name, "REM": "1"})
    profile_file.set_values(os.path.join(data_folder, "registry.ini"), REGISTRY_SECTION,
                            {name: _registry_value(scramble(password.encode("utf-8"))).decode("utf-8")},
                            new_file_mode=0o600)
