// Test main for windows: the programs' application object on the offscreen
// platform, with error boxes recorded instead of shown.
#include "testkit/TestEnvironment.h"
#include "vcl/forms/Application.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testkit::prepareTestEnvironment();
    testing::InitGoogleTest(&argc, argv);
    TApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
