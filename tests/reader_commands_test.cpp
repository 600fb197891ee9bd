#include "sim/reader_commands.h"

#include <gtest/gtest.h>

#include "sim/sim_options.h"
#include "tests/harness/cards.h"

namespace station {
namespace {

class ReaderCommandsTest : public ::testing::Test {
  protected:
    ReaderCommandsTest() {
        ReaderOptions options;
        options.automatic_slot = false;
        reader_.emplace(testing::test_deck(), options);
    }
    std::string run(std::string_view line) { return run_reader_command(*reader_, line, 1).reply; }
    std::optional<CardReader> reader_;
};

TEST_F(ReaderCommandsTest, SlotCommandsCountCardsFromOne) {
    EXPECT_NE(run("choose 4").find("* 4"), std::string::npos);
    EXPECT_EQ(reader_->chosen_card(), std::optional<std::size_t>(3));
    EXPECT_EQ(run("insert 2"), "");
    EXPECT_EQ(reader_->card_in_slot(), std::optional<std::size_t>(1));
    EXPECT_NE(run("list").find("* 2 [in] type=CLIENT"), std::string::npos);
    run("remove");
    EXPECT_FALSE(reader_->card_in_slot());
    for (const char* bad : {"choose 0", "choose 6", "choose x", "insert 9"})
        EXPECT_NE(run(bad).find("no card"), std::string::npos) << bad;
}

TEST_F(ReaderCommandsTest, SwitchesPowerFaultsAndSlotMode) {
    run("off");
    EXPECT_FALSE(reader_->is_on());
    run("on");
    EXPECT_TRUE(reader_->is_on());
    run("fault short-image on");
    EXPECT_TRUE(reader_->has_fault(ReaderFault::short_image));
    EXPECT_NE(run("status").find("faults: short-image"), std::string::npos);
    run("fault short-image off");
    EXPECT_FALSE(reader_->has_fault(ReaderFault::short_image));
    run("auto on");
    EXPECT_TRUE(reader_->options().automatic_slot);
    run("pacing on");
    EXPECT_TRUE(reader_->options().wire_pacing);
    EXPECT_NE(run("fault loud on").find("no fault named loud"), std::string::npos);
    EXPECT_NE(run("fault noise maybe").find("on or off"), std::string::npos);
}

TEST_F(ReaderCommandsTest, NoiseAndBurstSendBytes) {
    run("noise 3");
    EXPECT_EQ(reader_->take_output(2).size(), 3u);
    run("burst 100");
    EXPECT_EQ(reader_->take_output(2).size(), 100u);
    EXPECT_NE(run("noise many").find("count"), std::string::npos);
    // A slip of the keyboard is refused, not a simulator brought down by exhausted memory.
    for (const char* huge : {"noise 1000001", "burst 99999999999999", "burst 18446744073709551616"})
        EXPECT_NE(run(huge).find("count up to 1000000"), std::string::npos) << huge;
    EXPECT_FALSE(reader_->next_output_at());
}

TEST_F(ReaderCommandsTest, HelpQuitAndNonsense) {
    EXPECT_EQ(run("help"), reader_command_help);
    EXPECT_TRUE(run_reader_command(*reader_, "quit", 1).quit);
    EXPECT_EQ(run("   "), "");
    EXPECT_NE(run("dance").find("not understood"), std::string::npos);
    EXPECT_NE(run("list cards").find("not understood"), std::string::npos);
}

TEST(SimOptions, DefaultsAndValues) {
    const SimOptions defaults = parse_sim_options({});
    EXPECT_TRUE(defaults.reader.wire_pacing);
    EXPECT_TRUE(defaults.reader.automatic_slot);
    EXPECT_EQ(defaults.reader.identification, "I1");
    EXPECT_FALSE(defaults.until_eof);

    const SimOptions options =
        parse_sim_options({"--code",      "beef",      "--id=V2",     "--power-up",      "HELLO",
                           "--manual",    "--card",    "3",           "--fault",         "noise",
                           "--fault",     "slow-echo", "--no-pacing", "--card-in-delay", "0",
                           "--until-eof", "--deck",    "cards.txt",   "--control=ctl",   "--link",
                           "pty"});
    EXPECT_EQ(options.reader.card_code, 0xBEEF);
    EXPECT_EQ(options.reader.identification, "V2");
    EXPECT_EQ(options.reader.power_up_bytes, "HELLO");
    EXPECT_FALSE(options.reader.automatic_slot);
    EXPECT_EQ(options.card, std::optional<std::size_t>(3));
    EXPECT_EQ(options.faults, (std::vector{ReaderFault::noise, ReaderFault::slow_echo}));
    EXPECT_FALSE(options.reader.wire_pacing);
    EXPECT_EQ(options.reader.card_in_delay, 0);
    EXPECT_TRUE(options.until_eof);
    EXPECT_EQ(options.deck, "cards.txt");
    EXPECT_EQ(options.control, "ctl");
    EXPECT_EQ(options.link, "pty");
    EXPECT_THROW(parse_sim_options({"--until-eof=1"}), UsageError);
}

}  // namespace
}  // namespace station
