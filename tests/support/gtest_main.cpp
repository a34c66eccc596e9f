#include "app/CorvaneApplication.h"
#include <gtest/gtest.h>

// Every test program runs headless with a real QApplication, so widgets,
// timers and sockets behave as in the programs.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    corvane::CorvaneApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
