#include "app/application.h"

#include "base/errors.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv) {
    quillmar::app::PrepareApplication();
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    try {
        if (!quillmar::app::LoadMainWindow(engine)) return 1;
    } catch (const quillmar::Error& error) {
        std::fprintf(stderr, "%s\n", error.Message().toLocal8Bit().constData());
        return 1;
    }
    return application.exec();
}
