#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

// Every Qt test runs headless: the offscreen platform is forced before the application exists.
int main(int argc, char **argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
