// The reversible byte substitution of the saved user name and password. It
// is obfuscation, not protection: anyone with the program can undo it.
//
// Only the printable bytes 0x21-0x7E move, and only among themselves, so a
// scrambled text is printable where the plain one is and stays valid UTF-8.
// Letters go to letters with their case kept, so two names that differ only
// in case (the settings store compares value names without case) scramble to
// names that again differ only in case. The bytes the settings store treats
// specially in a value name or value ('=', ';', '#', '[', '"') stay as they
// are. The table is fixed: every start of the program reads what an earlier
// one saved.
#pragma once

#include <string>
#include <string_view>

// Writes the scrambled byte of every byte of the zero-ended `input` to the
// same place of `output`, which holds at least strlen(input) + 1 bytes zeroed
// by the caller; the terminating zero is not written.
void scrambleText(const char* input, char* output);
// Undoes scrambleText, with the same contract.
void unscrambleText(const char* input, char* output);

// The same for whole texts; a zero byte is carried through unchanged.
std::string scrambleText(std::string_view input);
std::string unscrambleText(std::string_view input);
