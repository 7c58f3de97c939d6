#include <QCoreApplication>
#include <gtest/gtest.h>

// Replies reach the binding as events, so every test process has an
// application object; tests deliver the queued events themselves.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
