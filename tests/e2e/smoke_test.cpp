/*
 * Checks that the engine binary starts and exits with code 0 after "quit".
 */
#include <gtest/gtest.h>

#include "support/process.h"

TEST(EngineProcess, StartsAndEnds) {
    ChildProcess engine({TAMSK_BINARY});
    ASSERT_TRUE(engine.running());
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(5000), 0);
}
