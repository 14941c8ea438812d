// SPDX-License-Identifier: GPL-3.0-or-later
// output.cpp: the default routines of engine_output, which the shell replaces with its own,
// and the process clock.
#include "output.h"

#include <cstdio>
#include <ctime>

static void print_line(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}
static void no_current_move(Position&, int, int, int) {}
static void no_line(Position&, int, const uint16_t*, const uint16_t*) {}
static void no_final_line(Position&, int, const uint16_t*) {}
static void nothing() {}
static void no_poll(Position&, int) {}

EngineOutput engine_output = {print_line, no_current_move, no_line, no_final_line, nothing, no_poll, nothing};

uint32_t tick_count() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}
