#include "app/application.h"

#include <QGuiApplication>

int main(int argc, char** argv) {
    quillmar::app::PrepareApplication();
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    if (!quillmar::app::LoadMainWindow(engine)) return 1;
    return application.exec();
}
