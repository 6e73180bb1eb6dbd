#pragma once

#include "base/errors.h"
#include "core/secrets.h"

#include <map>
#include <mutex>
#include <optional>

namespace quillmar::test {

// A secret store in memory that counts its calls, with a switch that makes it
// act as an unreachable keyring (writes fail, reads find nothing) and one that
// makes it a locked one (reads fail).
class MemorySecretStore : public ISecretStore {
public:
    std::optional<QString> Get(const QString& key) override {
        std::lock_guard guard(lock);
        ++gets;
        if (locked) throw IoError(QStringLiteral("The keyring is locked."));
        const auto found = secrets.find(key);
        return found == secrets.end() || unavailable ? std::nullopt : std::optional<QString>(found->second);
    }
    void Set(const QString& key, const QString& value) override {
        std::lock_guard guard(lock);
        ++sets;
        if (unavailable)
            throw SecureStoreUnavailableException(std::make_exception_ptr(IoError(QStringLiteral("no keyring"))));
        secrets[key] = value;
    }
    bool Remove(const QString& key) override {
        std::lock_guard guard(lock);
        ++removes;
        return !unavailable && secrets.erase(key) > 0;
    }
    int Calls() {
        std::lock_guard guard(lock);
        return gets + sets + removes;
    }

    std::mutex lock;
    std::map<QString, QString> secrets;
    int gets = 0, sets = 0, removes = 0;
    bool unavailable = false;
    bool locked = false;
};

} // namespace quillmar::test
