// JournalHeader: the 44-byte header at the start of a take journal, the one WAV form the
// journal writes (RIFF, a 16-byte PCM fmt chunk of 16-bit samples, then data).
#pragma once

#include "engine/take/WavHeader.h"

#include <cstdint>
#include <optional>

struct JournalHeader
{
    static constexpr std::int64_t kBytes = kWavHeaderBytes;
    // The rate the recorder records at: a journal at any other is not one of its takes.
    static constexpr int kSampleRate = 44100;

    int channels = 0;
    int sampleRate = 0;
    // Whole frames that both the header counts and the file holds.
    std::int64_t frames = 0;

    // Writes the header of a journal of `channels` at `sampleRate` that holds `dataBytes` of
    // samples at the start of `fd`. False when it did not all reach the file.
    static bool Write(int fd, int channels, int sampleRate, std::int64_t dataBytes);
    // The header at the start of `fd` when it is one of ours: one or two channels at
    // kSampleRate, with the frame size and byte rate that go with them; nothing for any other
    // file. The lengths may lag the data after a crash, so only the data length is looked at,
    // and only as far as the file reaches.
    static std::optional<JournalHeader> Read(int fd);
    // Whether `fd` ends within its header, and what there is of it begins as ours: a journal
    // whose recorder ended between making the file and writing the header.
    static bool IsStub(int fd);
};
