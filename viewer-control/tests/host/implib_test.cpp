// Calls the DLL through its import library: checks that the __stdcall
// declarations of the header meet the plain export names.
#include <gtest/gtest.h>

#include "lumerend.h"

TEST(ImportLibrary, CallsResolveThroughThePlainNames) {
    SetDebug(0);
    for (int id = -1; id <= 16; ++id) {
        if (id >= 0 && id < 16) continue;
        EXPECT_EQ(GetCurrentSlide(id), -1) << id;
        ClosePPT(id);
        EXPECT_EQ(GotoSlide(id, 3), 0);
    }
}

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
