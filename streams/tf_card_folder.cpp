/*
 * Holds one opened card folder with its summaries and answers date queries about it. Open comes
 * first: it drops what the previous card left, then reads the record file and the years. Search
 * copies out either the cached day map or a flag table rescanned on each call.
 */
#include "streams/tf_card_folder.h"

#include <cstdio>
#include <cstring>

#include "platform/paths.h"

namespace streams {

int TfCardFolder::Open(const char* folder, VQ_TF_CARD_INFO* out, const char* account)
{
    if (folder == nullptr || out == nullptr) return kTfNullArgument;
    cardInfo_ = {};
    dateFlags_ = {};
    // The cached map is matched by date alone, so without this a new card would be answered with
    // the previous card's map of the same day.
    dayMapBuilt_ = false;
    recInfo_ = {};
    folder_ = folder;
    if (folder_.empty() || !platform::IsDirectory(folder_)) {
        folder_.clear();
        return kTfNoCard;
    }
    if (folder_.back() != '/') folder_ += '/';
    recInfo_ = ReadTfRecInfo(folder_);
    if (recInfo_.complete) cardInfo_.deviceNumber = recInfo_.deviceNumber;
    // The default key of every card is formed with the signed-in account, an
    // earlier card's account never.
    account_ = account != nullptr ? account : "";
    ListTfCardYears(folder_, cardInfo_.years);
    *out = cardInfo_;
    return kTfOk;
}

const VQ_TF_DAY_MAP& TfCardFolder::DayMap(int year, int month, int day)
{
    if (!dayMapBuilt_ || dayMap_.date != TfDayMapDate(year, month, day)) {
        BuildTfDayMap(folder_, year, month, day, &dayMap_);
        dayMapBuilt_ = true;
    }
    return dayMap_;
}

int TfCardFolder::Search(const char* text, void* buffer, std::size_t size)
{
    if (text == nullptr || buffer == nullptr) return kTfNullArgument;
    if (!IsOpen()) return kTfNoCard;
    int year = 0, month = 0, day = 0;
    std::sscanf(text, "%d_%d_%d", &year, &month, &day);
    // Parts missing or out of range become 0: "2024_5" asks for a month, while "2024_13_5" loses
    // its month and asks for the whole year.
    if (year < 2000) year = 0;
    if (month < 1 || month > 12) month = 0;
    if (day < 1 || day > 31) day = 0;
    if (year == 0) return kTfBadDate;
    if (month != 0 && day != 0) {
        if (size < sizeof(VQ_TF_DAY_MAP)) return kTfBufferTooSmall;
        std::memcpy(buffer, &DayMap(year, month, day), sizeof(VQ_TF_DAY_MAP));
        return kTfOk;
    }
    if (size < sizeof(VQ_TF_DATE_FLAGS)) return kTfBufferTooSmall;
    if (month != 0) {
        // FillTfDateFlags only sets ones, so the row is zeroed first or removed day folders would
        // stay flagged.
        std::memset(dateFlags_.days[month - 1], 0, sizeof dateFlags_.days[0]);
    } else {
        dateFlags_ = {};
    }
    FillTfDateFlags(folder_, year, month, &dateFlags_);
    std::memcpy(buffer, &dateFlags_, sizeof dateFlags_);
    return kTfOk;
}

} // namespace streams
