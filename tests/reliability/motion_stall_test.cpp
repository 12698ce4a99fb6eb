// A motion card that stops taking bytes for a while, the stall beginning at
// any byte of a frame, and then takes them again: the handshake waits it out
// and sleeps, and the card receives every frame whole and good, in order.
#include <cstdint>

#include <gtest/gtest.h>

#include "motion_fixture.h"

namespace {

using kivo::sim::Controller;
using kivo::sim::MotionCard6546;

struct Stall {
    uint64_t afterRequests;  // of the command sequence, the stall begins before this request
    uint64_t lastsUs;
};

// Starts at the first byte, inside a header, on a check byte, across the two
// copies of a frame, between frames; short and long.
const Stall kStalls[] = {{0, 3000},   {5, 20000},   {37, 7000},   {40, 150000}, {41, 1000},
                         {84, 50000}, {126, 2500},  {250, 90000}, {333, 12000}, {600, 400000}};

class MotionStall : public kivo::test::ModelCardTest,
                    public ::testing::WithParamInterface<Stall> {};

TEST_P(MotionStall, loses_and_corrupts_no_frame) {
    const Stall stall = GetParam();
    clearTrace();
    sim.at(sim.nowUs() + stall.afterRequests * sim.requestCost() + 1,
           [us = stall.lastsUs](Controller &c) {
               static_cast<MotionCard6546 *>(c.module())->stallFor(us);
           });
    i6546_SET_VAR(0, 20, 2, 20, 300);
    i6546_LSP_PULSE_MOVE(0, 1, 700);
    i6546_HSP_PULSE_MOVE(0, 2, -1234);
    i6546_LSP_PULSE_MOVE(0, 1, -200);
    i6546_SET_DEFDIR(0, 0, 0);
    i6546_HSP_PULSE_MOVE(0, 2, 34);
    i6546_WAIT_X(0);
    i6546_WAIT_Y(0);

    const size_t sent = kivo::test::commandFrames(sim.trace()).size();
    EXPECT_EQ(sent, 6u);
    const kivo::sim::MotionFrameStats &stats = model->frameStats();
    EXPECT_EQ(stats.good, sent);
    kivo::test::expectNoFrameDropped(*model);
    // A stall that begins between the handshake's second ready read and its
    // write finds that one byte already on its way; the card still takes it.
    EXPECT_LE(stats.unpacedBytes, 1u);
    // Every move arrived: the axes end where the pulse counts take them.
    EXPECT_EQ(x(), 500);
    EXPECT_EQ(y(), -1200);
    EXPECT_EQ(model->variables().highSpeed, 300u);
}

INSTANTIATE_TEST_SUITE_P(AtAnyByte, MotionStall, ::testing::ValuesIn(kStalls),
                         [](const auto &info) {
                             return "after_" + std::to_string(info.param.afterRequests) +
                                    "_requests_for_" + std::to_string(info.param.lastsUs) + "_us";
                         });

class StalledCard : public kivo::test::ModelCardTest {};

TEST_F(StalledCard, makes_the_bytes_of_the_frame_wait_with_the_5_ms_sleep) {
    clearTrace();
    const uint64_t start = sim.nowUs();
    model->stallFor(30000);
    i6546_STOP_X(0);
    size_t sleeps = 0;
    for (const kivo::sim::Event &e : sim.trace().events())
        if (e.kind == kivo::sim::EventKind::Sleep && e.value == 5) ++sleeps;
    // The first byte waited out the stall; each of the frame's 28 bytes then
    // went out after a sleep.
    EXPECT_EQ(sleeps, 28u);
    EXPECT_GE(sim.nowUs() - start, 30000u);
    EXPECT_EQ(model->frameStats().good, 1u);
}

}  // namespace
