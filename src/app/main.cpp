#include "app/application.h"

#include "base/errors.h"

#include <QGuiApplication>

#include <cstdio>

// The arguments go to the toolkit untouched: the program reads none itself.
int main(int argc, char** argv) {
    quillmar::app::PrepareApplication();
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    std::unique_ptr<quillmar::app::Program> program;
    try {
        program = quillmar::app::Program::Start(engine);
    } catch (const quillmar::Error& error) {
        std::fprintf(stderr, "%s\n", error.Message().toLocal8Bit().constData());
        return 1;
    }
    if (!program) return 1;
    return application.exec();
}
