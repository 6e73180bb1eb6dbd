#pragma once

// What the server threads share with the Simulator: the script, the response
// counters, and the records tests read back. Guarded by one mutex.

#include "script.h"
#include "simulator.h"

#include <QDateTime>
#include <QMutex>

#include <functional>

namespace quillmar::sqlsim {

// The system's clock in 100 ns since 0001-01-01 UTC.
inline qint64 SystemTicks() {
    constexpr qint64 kUnixEpochTicks = 621355968000000000LL;
    return kUnixEpochTicks + QDateTime::currentMSecsSinceEpoch() * 10000;
}

struct SharedState {
    mutable QMutex mutex;
    std::shared_ptr<const Script> script = std::make_shared<Script>();
    std::vector<size_t> nextResponse;
    QStringList statements;
    std::vector<RecordedRequest> requests;
    std::vector<RecordedLogin> logins;
    int attentions = 0;
    int openConnections = 0;
    QString keytab;  // integrated sign-in's service keys; empty: refused
    // The moment of an answer (100 ns since 0001-01-01 UTC); none: the
    // system's clock.
    std::function<qint64()> now;

    std::shared_ptr<const Script> CurrentScript() const {
        QMutexLocker lock(&mutex);
        return script;
    }

    void SetScript(std::shared_ptr<const Script> s) {
        QMutexLocker lock(&mutex);
        script = std::move(s);
        nextResponse.assign(script->statements.size(), 0);
    }

    struct Answer {
        std::shared_ptr<const Script> script;
        const Response* response = nullptr;  // none: no statement matched
        qint64 nowTicks = 0;
    };

    // Records a request. A batch or an RPC also gets its response: each
    // statement's responses in order, the last one repeating, or all of them
    // over again when the statement cycles.
    Answer Record(const RecordedRequest& request) {
        QMutexLocker lock(&mutex);
        requests.push_back(request);
        Answer answer{script, nullptr, now ? now() : SystemTicks()};
        if (request.kind != RequestKind::Batch && request.kind != RequestKind::Rpc) return answer;
        statements << request.text;
        const int index = script->Find(request.text, request.parameters);
        if (index >= 0) {
            const ScriptStatement& statement = script->statements[size_t(index)];
            const auto& responses = statement.responses;
            size_t& next = nextResponse[size_t(index)];
            answer.response = &responses[std::min(next, responses.size() - 1)];
            if (statement.cycle) {
                next = (next + 1) % responses.size();
            } else if (next < responses.size()) {
                ++next;
            }
        }
        return answer;
    }
};

} // namespace quillmar::sqlsim
