// Per-year records of a record folder, as the controller hands them to the file bar.
#pragma once

#include <cstdint>
#include <cstring>

#include "file_year_record.h"

namespace file_bar_test {

struct YearBuilder {
    FileYearRecord record{};

    explicit YearBuilder(int year, int language = 1, const char* folder = "/data/rcd")
    {
        record.year = year;
        record.language = language;
        std::strncpy(record.folder, folder, sizeof record.folder);
    }
    // A recorded day, which also marks its month.
    YearBuilder& day(int month, int day)
    {
        record.days[month - 1][day - 1] = 1;
        record.months[month - 1] = 1;
        return *this;
    }
    // Raw bytes, for the cases where only bit 0 may count.
    YearBuilder& dayByte(int month, int day, uint8_t value)
    {
        record.days[month - 1][day - 1] = value;
        return *this;
    }
    YearBuilder& monthByte(int month, uint8_t value)
    {
        record.months[month - 1] = value;
        return *this;
    }
    operator FileYearRecord() const { return record; }
};

} // namespace file_bar_test
