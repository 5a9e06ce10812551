#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QtGlobal>

// Test binaries of real widgets run inside a QApplication on the offscreen platform.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleMock(&argc, argv);
    QApplication App(argc, argv);
    return RUN_ALL_TESTS();
}
