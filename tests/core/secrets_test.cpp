#include "core/secrets.h"

#include "child_test.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace quillmar;

namespace {

// An in-memory storage whose read-modify-write window is wide open, with
// failures to inject and counters to see what the store did.
struct Shared {
    std::mutex lock;
    QByteArray bytes;
    int reads = 0, writes = 0, clears = 0;
    bool failReads = false;
};

class FakeStorage : public SecretStorage {
public:
    FakeStorage(std::shared_ptr<Shared> shared, QString identity) : shared_(std::move(shared)), identity_(std::move(identity)) {}
    QString Identity() const override { return identity_; }
    QByteArray Read() override {
        std::lock_guard g(shared_->lock);
        ++shared_->reads;
        if (shared_->failReads) throw IoError(QStringLiteral("cannot read"));
        return shared_->bytes;
    }
    void Write(const QByteArray& bytes) override {
        std::this_thread::yield();
        std::lock_guard g(shared_->lock);
        ++shared_->writes;
        shared_->bytes = bytes;
    }
    void Clear() override {
        std::lock_guard g(shared_->lock);
        ++shared_->clears;
        shared_->bytes.clear();
    }

private:
    std::shared_ptr<Shared> shared_;
    QString identity_;
};

QString UniqueIdentity() {
    static std::atomic<int> n = 0;
    return QStringLiteral("fake|%1").arg(++n);
}

OsSecretStore StoreOver(const std::shared_ptr<Shared>& shared, const QString& identity) {
    return OsSecretStore([shared, identity] { return std::make_unique<FakeStorage>(shared, identity); });
}

template <typename F>
std::exception_ptr InnerOf(F&& f) {
    try {
        f();
    } catch (const SecureStoreUnavailableException& e) {
        EXPECT_EQ(e.Message(), SecureStoreUnavailableException::Text());
        return e.Inner();
    }
    ADD_FAILURE() << "no SecureStoreUnavailableException";
    return nullptr;
}

template <typename E>
bool Is(const std::exception_ptr& p) {
    try {
        std::rethrow_exception(p);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

TEST(OsSecretStore, KeepsSecretsInOneDocument) {
    auto shared = std::make_shared<Shared>();
    auto store = StoreOver(shared, UniqueIdentity());

    EXPECT_EQ(store.Get(QStringLiteral("a")), std::nullopt);
    EXPECT_EQ(shared->writes + shared->clears, 0) << "reading makes no item";

    store.Set(QStringLiteral("a"), QStringLiteral("1"));
    store.Set(QStringLiteral("b"), QStringLiteral("ü \"2\""));
    store.Set(QStringLiteral("a"), QStringLiteral("3"));
    EXPECT_EQ(store.Get(QStringLiteral("a")), QStringLiteral("3"));
    EXPECT_EQ(store.Get(QStringLiteral("A")), std::nullopt) << "keys are case-sensitive";
    EXPECT_EQ(store.Get(QStringLiteral("b")), QStringLiteral("ü \"2\""));
    EXPECT_EQ(shared->bytes, QByteArray(R"({"a":"3","b":"ü \"2\""})"));

    const int writes = shared->writes;
    EXPECT_FALSE(store.Remove(QStringLiteral("missing")));
    EXPECT_EQ(shared->writes, writes) << "nothing written for a key that was not there";

    EXPECT_TRUE(store.Remove(QStringLiteral("a")));
    EXPECT_TRUE(store.Remove(QStringLiteral("b")));
    EXPECT_EQ(shared->clears, 1) << "the last key clears the storage";
    EXPECT_TRUE(shared->bytes.isEmpty());
    EXPECT_EQ(store.Get(QStringLiteral("b")), std::nullopt);
}

TEST(OsSecretStore, ReadsEveryTimeSoOtherWritersAreSeen) {
    auto shared = std::make_shared<Shared>();
    auto store = StoreOver(shared, UniqueIdentity());
    shared->bytes = "null";
    EXPECT_EQ(store.Get(QStringLiteral("a")), std::nullopt);
    EXPECT_TRUE(store.ReadAll().empty());
    shared->bytes = R"({"a":"from elsewhere"})";
    EXPECT_EQ(store.Get(QStringLiteral("a")), QStringLiteral("from elsewhere"));
}

TEST(OsSecretStore, NeverOverwritesADocumentItCannotRead) {
    for (const QByteArray& bad : {QByteArray("{not json"), QByteArray(R"({"a":1})"), QByteArray("[]"),
                                  QByteArray("{} {}"), QByteArray("\xff\xfe")}) {
        SCOPED_TRACE(bad.toStdString());
        auto shared = std::make_shared<Shared>();
        shared->bytes = bad;
        auto store = StoreOver(shared, UniqueIdentity());
        EXPECT_EQ(store.Get(QStringLiteral("a")), std::nullopt);
        EXPECT_FALSE(store.Remove(QStringLiteral("a")));
        auto inner = InnerOf([&] { store.Set(QStringLiteral("a"), QStringLiteral("x")); });
        EXPECT_TRUE(Is<JsonError>(inner));
        EXPECT_EQ(shared->bytes, bad);
        EXPECT_THROW(store.ReadAll(), JsonError);
    }
}

TEST(OsSecretStore, StorageFailuresAreHiddenOnReadsAndWrappedOnWrites) {
    auto shared = std::make_shared<Shared>();
    shared->bytes = R"({"a":"1"})";
    shared->failReads = true;
    auto store = StoreOver(shared, UniqueIdentity());
    EXPECT_EQ(store.Get(QStringLiteral("a")), std::nullopt);
    EXPECT_FALSE(store.Remove(QStringLiteral("a")));
    EXPECT_TRUE(Is<IoError>(InnerOf([&] { store.Set(QStringLiteral("a"), QStringLiteral("x")); })));
    EXPECT_TRUE(Is<ArgumentMissingError>(InnerOf([&] { store.Set(QString(), QStringLiteral("x")); })));
    EXPECT_TRUE(Is<ArgumentMissingError>(InnerOf([&] { store.Set(QStringLiteral("a"), QString()); })));
}

TEST(OsSecretStore, AStorageThatCannotBeMadeIsTriedOnceAndRemembered) {
    int attempts = 0;
    OsSecretStore store([&]() -> std::unique_ptr<SecretStorage> {
        ++attempts;
        throw IoError(QStringLiteral("no keyring"));
    });
    EXPECT_EQ(store.Get(QStringLiteral("a")), std::nullopt);
    EXPECT_FALSE(store.Remove(QStringLiteral("a")));
    EXPECT_TRUE(Is<IoError>(InnerOf([&] { store.Set(QStringLiteral("a"), QStringLiteral("x")); })));
    EXPECT_TRUE(Is<IoError>(InnerOf([&] { store.Set(QStringLiteral("a"), QStringLiteral("x")); })));
    EXPECT_EQ(attempts, 1);
}

// Several store objects over one storage (the passwords' store, the start-up's
// and the services bundle's) must not lose each other's writes.
TEST(OsSecretStore, StoresOverOneStorageKeepEveryConcurrentWrite) {
    auto shared = std::make_shared<Shared>();
    const QString identity = UniqueIdentity();
    std::vector<std::unique_ptr<OsSecretStore>> stores;
    for (int i = 0; i < 4; ++i)
        stores.push_back(std::make_unique<OsSecretStore>(
            [shared, identity] { return std::make_unique<FakeStorage>(shared, identity); }));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) stores[t]->Set(QStringLiteral("k%1-%2").arg(t).arg(i), QStringLiteral("v"));
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(stores[0]->ReadAll().size(), 200u);
}

// ---- The real keyring -------------------------------------------------------
// scripts/test runs the tests in a private D-Bus session with an unlocked
// gnome-keyring; without a session bus these tests cannot run.

bool HaveSessionBus() { return qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"); }

QString TestKind() {
    static std::atomic<int> n = 0;
    return QStringLiteral("Saved secrets test %1-%2").arg(QCoreApplication::applicationPid()).arg(++n);
}

QString SecretTool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), arguments);
    if (!tool.waitForFinished(20000)) {
        tool.kill();
        tool.waitForFinished();
    }
    return QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
}

TEST(OsSecretStoreKeyring, RoundTripsAndConcurrentStoresKeepEachOthersWrites) {
    if (!HaveSessionBus()) GTEST_SKIP() << "no session bus: run through scripts/test";
    const QString kind = TestKind();
    auto maker = [kind] { return std::make_unique<KeyringStorage>(kind); };
    OsSecretStore first(maker), second(maker);

    std::thread a([&] { for (int i = 0; i < 10; ++i) first.Set(QStringLiteral("first-%1").arg(i), QStringLiteral("1")); });
    std::thread b([&] { for (int i = 0; i < 10; ++i) second.Set(QStringLiteral("second-%1").arg(i), QStringLiteral("2")); });
    a.join();
    b.join();
    EXPECT_EQ(first.ReadAll().size(), 20u);
    EXPECT_EQ(second.Get(QStringLiteral("first-9")), QStringLiteral("1"));

    // The last removal leaves no item behind.
    for (const auto& [key, value] : first.ReadAll()) EXPECT_TRUE(second.Remove(key));
    EXPECT_EQ(SecretTool({QStringLiteral("search"), QStringLiteral("Kind"), kind}).trimmed(), QString());
}

TEST(OsSecretStoreKeyring, WritesTheItemOthersFindByItsAttributes) {
    if (!HaveSessionBus()) GTEST_SKIP() << "no session bus: run through scripts/test";
    // This touches the real item, so whatever was there is put back.
    KeyringStorage storage;
    const QByteArray before = storage.Read();
    OsSecretStore store;
    store.Set(QStringLiteral("test-key"), QStringLiteral("test-value"));
    // Other tests may hold items of their own kinds at the same time.
    const QString found =
        SecretTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("Product"), QStringLiteral("Quillmar")});
    if (before.isEmpty()) storage.Clear();
    else storage.Write(before);

    EXPECT_TRUE(found.contains(QStringLiteral("label = Quillmar saved secrets"))) << found.toStdString();
    EXPECT_TRUE(found.contains(QStringLiteral("attribute.Kind = Saved secrets"))) << found.toStdString();
    EXPECT_TRUE(found.contains(QStringLiteral("\"test-key\":\"test-value\""))) << found.toStdString();
}

// Run in a child process whose session bus address points nowhere: libsecret
// keeps its connection for the life of a process.
TEST(OsSecretStoreKeyring, ChildWithoutSecretService) {
    if (!test::IsChild()) GTEST_SKIP() << "runs as a child of the test below";
    OsSecretStore store;
    EXPECT_EQ(store.Get(QStringLiteral("a")), std::nullopt);
    EXPECT_FALSE(store.Remove(QStringLiteral("a")));
    EXPECT_TRUE(Is<IoError>(InnerOf([&] { store.Set(QStringLiteral("a"), QStringLiteral("x")); })));
}

TEST(OsSecretStoreKeyring, AnUnreachableSecretServiceFailsAtOnce) {
    // A D-Bus call that waited for its time-out would take 25 s.
    test::RunChildTest(QStringLiteral("OsSecretStoreKeyring.ChildWithoutSecretService"),
                       {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/quillmar-bus")}},
                       20000);
}

} // namespace
