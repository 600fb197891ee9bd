// The station's tones as a Linux virtual console plays them on the PC speaker: the KDMKTONE
// argument each tone asks for, and the bell where there is no console speaker.
#include "console/speaker.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/harness/fake_platform.h"
#include "ui/tones.h"

namespace station {
namespace {

using namespace testing;

// The fake platform with the terminal platform's speaker behind its tones; the console, when
// there is one, answers every request with `console_answer`.
struct ConsolePlatform : FakePlatform {
    explicit ConsolePlatform(bool console, int console_answer = 0)
        : FakePlatform("/tmp"),
          answer(console_answer),
          speaker(console_if(console), [this] { ++bells; }) {}

    std::optional<Speaker::ToneRequest> console_if(bool console) {
        if (!console) return std::nullopt;
        return [this](unsigned long argument) {
            requests.push_back(argument);
            return answer;
        };
    }
    void sound_tone(int frequency, double seconds) override { speaker.play(frequency, seconds); }

    std::vector<unsigned long> requests;
    int bells = 0;
    int answer;
    Speaker speaker;
};

// One tick of the PC's clock, 1/18.2 s, is 55 ms; the period is the timer's 1193180 Hz divided
// by the pitch.
constexpr unsigned long tick_of(unsigned long period) {
    return (55UL << 16) | period;
}

TEST(SpeakerTest, EachToneAsksTheConsoleForItsPitchAndLength) {
    ConsolePlatform platform(true);
    alarm_tone(platform);
    reject_tone(platform);
    // The alarm's fourth tone, above hearing, is a tick of silence: nothing is asked for it.
    EXPECT_EQ(platform.requests, (std::vector<unsigned long>{tick_of(2386), tick_of(2169),
                                                             tick_of(2386), tick_of(10847)}));
    EXPECT_EQ(platform.bells, 0);
}

TEST(SpeakerTest, TheBellRingsWhereThereIsNoConsoleSpeakerOrItRefuses) {
    for (const bool console : {false, true}) {
        ConsolePlatform platform(console, -1);
        alarm_tone(platform);
        EXPECT_EQ(platform.bells, 3) << "console " << console;
        EXPECT_EQ(platform.requests.size(), console ? 3u : 0u);
    }
}

TEST(SpeakerTest, LengthAndPeriodStayInTheirSixteenBits) {
    struct Case {
        int frequency;
        double seconds;
        unsigned long argument;
    } cases[] = {
        {440, 0.25, (250UL << 16) | 2711},
        {19999, 0.0001, (1UL << 16) | 59},       // at least a millisecond
        {10, 100.0, (0xFFFFUL << 16) | 0xFFFF},  // at most 65535 of each
    };
    for (const Case& c : cases)
        EXPECT_EQ(tone_request_argument(c.frequency, c.seconds), c.argument) << c.frequency;
}

}  // namespace
}  // namespace station
