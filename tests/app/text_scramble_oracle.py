"""Unscrambles a saved text with its own copy of the client's substitution.

Usage: text_scramble_oracle.py SCRAMBLED_FILE PLAIN_FILE
Exit 0 when unscrambling the first file's bytes gives the second's, 1 if not.
The table is tools/demo/saved_user.py's, written apart from the client's code.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "demo"))
from saved_user import unscramble  # noqa: E402


def main():
    with open(sys.argv[1], 'rb') as f:
        scrambled = f.read()
    with open(sys.argv[2], 'rb') as f:
        plain = f.read()
    restored = unscramble(scrambled)
    if restored != plain:
        print('differs at', [i for i, (a, b) in enumerate(zip(restored, plain)) if a != b][:10], len(restored), len(plain))
        return 1
    print('ok', len(plain))
    return 0


sys.exit(main())
