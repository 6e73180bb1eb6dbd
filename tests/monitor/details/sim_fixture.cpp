#include "sim_fixture.h"

#include <QJsonDocument>

namespace quillmar::test {

QJsonObject ErrorResponse(int number, const QString& message) {
    return checks::test::ErrorResponse(number, message, 14);
}

std::unique_ptr<sqlsim::Simulator> StartSimulator(const QJsonObject& script) {
    auto simulator = std::make_unique<sqlsim::Simulator>();
    simulator->LoadScriptJson(QJsonDocument(script).toJson(QJsonDocument::Compact));
    simulator->Start();
    return simulator;
}

} // namespace quillmar::test
