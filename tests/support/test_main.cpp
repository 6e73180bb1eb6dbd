#include <QGuiApplication>
#include <gtest/gtest.h>

#include "qml_warnings.h"

// Every test program runs on a real Qt event loop, offscreen unless told
// otherwise; a QML warning fails the test that printed it.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    quillmar::test::InstallQmlWarningCheck();
    return RUN_ALL_TESTS();
}
