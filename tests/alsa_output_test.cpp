// The game's ALSA output: which devices it takes, and how it reads their room.
#include "alsa_output.h"

#include <gtest/gtest.h>

#include <climits>

TEST(AlsaOutput, TakesOnlyABufferThatHoldsTheQuietQueueAndAPiece)
{
    // The quiet queue is two periods (1024 frames), a piece 256.
    const struct {
        unsigned long frames;
        bool fits;
    } cases[] = {
        {0, false},
        // One period.
        {512, false},
        // The queue stops at 768 with 232 free, and the device never starts.
        {1000, false},
        // The quiet queue and no piece more.
        {1024, false},
        {1279, false},
        {1280, true},
        // What the output asks for.
        {ALSA_OUTPUT_PERIOD_FRAMES * ALSA_OUTPUT_PERIODS, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(alsa_output_buffer_fits(c.frames), c.fits) << c.frames << " frames";
}

TEST(AlsaOutput, QueuedIsNeverMoreThanTheBufferNorWraps)
{
    const struct {
        unsigned long buffer, room, queued;
    } cases[] = {
        {16384, 0, 16384},
        {16384, 15360, 1024},
        {16384, 16384, 0},
        // More room than the buffer has: nothing queued, not almost 2^64.
        {16384, 16385, 0},
        {16384, ULONG_MAX, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(alsa_output_queued(c.buffer, c.room), c.queued) << c.buffer << " frames, room " << c.room;
}
