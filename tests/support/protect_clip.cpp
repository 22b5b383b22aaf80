// Protects an H.264 clip as a camera with a custom video key does, for the
// demo service's protected stream (tools/demo/demo_service.py --custom-key).
//
//   protect_clip fields KEY          the private SEI's security fields, one line
//   protect_clip encrypt KEY IN OUT  IN (4-byte start codes, the SEI of
//                                    "fields" before every key frame)
//                                    encrypted into OUT
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/protected_clip.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: protect_clip fields KEY | protect_clip encrypt KEY IN OUT\n");
    return 2;
}

bool ReadAll(const char* path, std::vector<uint8_t>* bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteAll(const char* path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

} // namespace

int main(int argc, char** argv)
{
    try {
        if (argc == 3 && std::strcmp(argv[1], "fields") == 0) {
            const testing_support::StreamEncryptor camera(argv[2], 2);
            std::printf("%s\n", testing_support::ProtectedSeiFields(camera).c_str());
            return 0;
        }
        if (argc == 5 && std::strcmp(argv[1], "encrypt") == 0) {
            const testing_support::StreamEncryptor camera(argv[2], 2);
            std::vector<uint8_t> clip;
            if (!ReadAll(argv[3], &clip)) {
                std::fprintf(stderr, "protect_clip: cannot read %s\n", argv[3]);
                return 1;
            }
            if (testing_support::Slices(clip).empty()) {
                std::fprintf(stderr, "protect_clip: %s holds no slice with a 4-byte start code\n", argv[3]);
                return 1;
            }
            testing_support::ProtectSlices(clip, camera);
            if (!WriteAll(argv[4], clip)) {
                std::fprintf(stderr, "protect_clip: cannot write %s\n", argv[4]);
                return 1;
            }
            return 0;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "protect_clip: %s\n", error.what());
        return 1;
    }
    return Usage();
}
