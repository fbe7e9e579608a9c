// Test entry of the tests without windows: a Qt Core application only (no
// Gui, no widgets, no dialog windows behind the seam).
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
