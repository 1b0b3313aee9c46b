#include <gtest/gtest.h>

#include <cstring>

#include "rig.h"

int main(int argc, char **argv) {
    // The same program is also the second host of the cross-process tests.
    if (argc > 1 && strcmp(argv[1], "--hold") == 0) return rig::holderMain(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
