/*
 * Sets up the engine tables, then checks the four-ply leaf count.
 */
#include <gtest/gtest.h>

#include "board/board.h"
#include "support/engine_tables.h"

TEST(PerftSmoke, StartPositionDepth4) {
    init_engine_tables();
    EXPECT_EQ(perft(WHITE, 4), 197281u);
}
