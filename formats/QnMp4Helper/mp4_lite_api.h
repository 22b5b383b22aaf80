// The program's own MP4 variant: a fixed arrangement of boxes, times in
// milliseconds, AAC frames kept with their ADTS headers, and a closing
// "skip" box that tells for every video sample where its side piece (the
// SEI, SPS and PPS units that came with it) lies. One writer and one reader
// per process; frame codes and callbacks are those of mp4_frame_types.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "formats/QnMp4Helper/mp4_frame_types.h"

bool qn_MP4LiteStartWrite(const char* path);
bool qn_MP4LiteWriteFrame(const uint8_t* data, int length, int code, const QnMp4FrameInfo* info);
// True when the movie box was written (at least one key frame was).
bool qn_MP4LiteStopWrite();
// Events 0 (picture changed) and 3 (first key frame without a frame rate).
bool qn_MP4LiteSetWriteEvent(QnMp4EventCallback callback, void* user);

// Starts the video, audio and end-event threads; false when the file cannot
// be opened or is not of the variant (then event 2).
bool qn_MP4LiteStartRead(const char* path, QnMp4FrameCallback frameCallback, void* frameUser,
                         QnMp4EventCallback eventCallback, void* eventUser);
// 0 the file is of the variant, -2 it is not, -1 it cannot be opened.
int qn_MP4LiteTest(const char* path);
void qn_MP4LitePauseRead();
void qn_MP4LiteResumeRead();
void qn_MP4LiteStopRead();

// The writer's single steps, offered on their own.
// The 12-byte "free" box (its body the letters "free") at the file's
// position; true when it was written whole.
bool qn_MP4LiteWriteFreeBox(std::FILE* file);
// An 8-byte "mdat" header of `size` at the file's position.
bool qn_MP4LiteWriteMdatHeader(std::FILE* file, uint32_t size);
// fopen, fread and fwrite: none for a null path, else the byte counts.
std::FILE* qn_MP4LiteOpenFile(const char* path, const char* mode);
std::size_t qn_MP4LiteReadFile(std::FILE* file, void* buffer, std::size_t length);
std::size_t qn_MP4LiteWriteFile(std::FILE* file, const void* data, std::size_t length);
// Moves the buffer's `length` bytes back and puts `piece` in front; the
// buffer must hold both. The new length.
std::size_t qn_MP4LitePrepend(uint8_t* buffer, std::size_t length, const uint8_t* piece, std::size_t pieceLength);
// Greatest common divisor by Euclid's remainders; (a, 0) gives a.
uint64_t qn_MP4LiteGcd(uint64_t a, uint64_t b);
