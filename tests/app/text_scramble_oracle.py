"""Unscrambles a saved text with its own copy of the client's substitution.

Usage: text_scramble_oracle.py SCRAMBLED_FILE PLAIN_FILE
Exit 0 when unscrambling the first file's bytes gives the second's, 1 if not.
The table is written out here on purpose, not read from the client.
"""
import sys

PLAIN = ('abcdefghijklmnopqrstuvwxyz' + 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'
         + '!$%&\'()*+,-./0123456789:<>?@\\]^_`{|}~')
SCRAMBLED = ('sqzvaibkocfulxhrtgynmwjdep' + 'SQZVAIBKOCFULXHRTGYNMWJDEP'
             + '2.`4\\~}930<(%])@|*:!>6+1$/5_?7&\'8,^{-')


def main():
    unscramble = {ord(s): ord(p) for s, p in zip(SCRAMBLED, PLAIN)}
    with open(sys.argv[1], 'rb') as f:
        scrambled = f.read()
    with open(sys.argv[2], 'rb') as f:
        plain = f.read()
    restored = bytes(unscramble.get(b, b) for b in scrambled)
    if restored != plain:
        print('differs at', [i for i, (a, b) in enumerate(zip(restored, plain)) if a != b][:10], len(restored), len(plain))
        return 1
    print('ok', len(plain))
    return 0


sys.exit(main())
