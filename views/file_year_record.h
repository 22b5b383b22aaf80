// One year of a record folder as the controller hands it to the file bar:
// which months and days hold recordings, the folder and the calendar language.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kFolderFieldBytes = 260;

struct FileYearRecord {
    int32_t year;
    uint8_t months[12];     // January first; bit 0 set: the month holds recordings
    uint8_t days[12][31];   // month by month, day by day, as the months
    char folder[kFolderFieldBytes]; // local 8-bit text, NUL-terminated when shorter than the field
    int32_t language;       // 0 Chinese-style calendar texts, otherwise English-style
};

static_assert(sizeof(FileYearRecord) == 652);
static_assert(offsetof(FileYearRecord, months) == 4);
static_assert(offsetof(FileYearRecord, days) == 16);
static_assert(offsetof(FileYearRecord, folder) == 388);
static_assert(offsetof(FileYearRecord, language) == 648);
