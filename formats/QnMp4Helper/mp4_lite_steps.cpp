// The own variant writer's single steps, offered on their own: the head's
// boxes, plain file calls and two small helpers.
#include <cstring>

#include "formats/QnMp4Helper/annexb.h"
#include "formats/QnMp4Helper/mp4_box_builder.h"
#include "formats/QnMp4Helper/mp4_lite_api.h"

// A box size counts its own 8-byte header, hence 12 for 4 bytes of body. Behind the writer's
// 28-byte "ftyp" this brings the file to 40, kLiteMediaDataOffset.
bool qn_MP4LiteWriteFreeBox(std::FILE* file)
{
    uint8_t box[12];
    qn_mp4::PutBigEndian32(box, sizeof box);
    qn_mp4::PutBigEndian32(box + 4, qn_mp4::FourCC("free"));
    qn_mp4::PutBigEndian32(box + 8, qn_mp4::FourCC("free"));
    return qn_MP4LiteWriteFile(file, box, sizeof box) == sizeof box;
}

// The size must include these 8 bytes as well as the data behind them.
bool qn_MP4LiteWriteMdatHeader(std::FILE* file, uint32_t size)
{
    uint8_t header[8];
    qn_mp4::PutBigEndian32(header, size);
    qn_mp4::PutBigEndian32(header + 4, qn_mp4::FourCC("mdat"));
    return qn_MP4LiteWriteFile(file, header, sizeof header) == sizeof header;
}

std::FILE* qn_MP4LiteOpenFile(const char* path, const char* mode)
{
    if (path == nullptr || mode == nullptr) return nullptr;
    return std::fopen(path, mode);
}

std::size_t qn_MP4LiteReadFile(std::FILE* file, void* buffer, std::size_t length)
{
    if (file == nullptr || buffer == nullptr) return 0;
    // Counting in items of one byte makes the result a byte count; it falls short at the end of
    // the file as well as on an error.
    return std::fread(buffer, 1, length, file);
}

std::size_t qn_MP4LiteWriteFile(std::FILE* file, const void* data, std::size_t length)
{
    if (file == nullptr || data == nullptr) return 0;
    return std::fwrite(data, 1, length, file);
}

std::size_t qn_MP4LitePrepend(uint8_t* buffer, std::size_t length, const uint8_t* piece, std::size_t pieceLength)
{
    if (buffer == nullptr || (piece == nullptr && pieceLength != 0)) return length;
    // The ranges can overlap, hence memmove, and the old bytes must move before the piece is laid
    // over them.
    std::memmove(buffer + pieceLength, buffer, length);
    std::memcpy(buffer, piece, pieceLength);
    return length + pieceLength;
}

uint64_t qn_MP4LiteGcd(uint64_t a, uint64_t b)
{
    // For (48, 18) the pairs run (18, 12), (12, 6), (6, 0), giving 6. When a is the smaller, the
    // first round merely swaps the two.
    while (b != 0) {
        const uint64_t rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}
