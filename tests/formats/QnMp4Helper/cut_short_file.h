// A reader's callbacks that cut the file being read short as the first
// video frame comes: every sample that lies past the cut then fails to
// read, as on a disk that lost the file's end while it played.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "formats/QnMp4Helper/mp4_frame_types.h"

namespace mp4_test {

struct CutShortFile {
    std::string path;
    uint64_t cutAt = 0; // the file's length after the cut
    std::atomic<int> video{0}, audio{0}, ended{0};

    static int OnFrame(uint8_t*, int, int code, QnMp4ReadTime*, void* user)
    {
        auto* self = static_cast<CutShortFile*>(user);
        if (code == QN_MP4_STREAM_FRAME_TYPE_AAC) {
            ++self->audio;
        } else if (self->video++ == 0) {
            std::filesystem::resize_file(self->path, self->cutAt);
        }
        return 1;
    }
    static void OnEvent(int code, int, void* user)
    {
        if (code == MP4_EVENT_READ_END) ++static_cast<CutShortFile*>(user)->ended;
    }
};

} // namespace mp4_test
