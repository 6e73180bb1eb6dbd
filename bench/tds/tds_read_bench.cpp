// Reads a 1,000,000-row result (int, bigint, nvarchar(50), datetime2,
// decimal(18,4), bit) from the simulator on loopback, over TLS, with this
// client and with FreeTDS db-lib, and prints rows per second of each and the
// ratio. Each reader touches every value, as a caller would.
//
//   tds_read_bench [rows]
#include "sqlsim/simulator.h"
#include "tds/connection.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryFile>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#ifdef QUILLMAR_HAVE_SYBDB
#include <sybdb.h>
#endif

using namespace quillmar;
using namespace quillmar::tds;
using Clock = std::chrono::steady_clock;

namespace {

const char* kUser = "bench";
const char* kPassword = "Bench!pw1";

QByteArray Script(long rows) {
    return QStringLiteral(R"json({
  "version": "16.0.4135",
  "logins": [ { "user": "bench", "password": "Bench!pw1" } ],
  "statements": [ { "match": { "equals": "SELECT bench" }, "responses": [ {
    "columns": [ { "name": "id", "type": "int" }, { "name": "big", "type": "bigint" },
                 { "name": "name", "type": "nvarchar(50)" }, { "name": "at", "type": "datetime2(7)" },
                 { "name": "amount", "type": "decimal(18,4)" }, { "name": "flag", "type": "bit" } ],
    "rows": [ [ 123456, "9007199254740993", "server-0042.example.test", "2026-12-01T06:00:00.1234567", "12345.6789", true ],
              [ -7, "-42", "a", "1999-01-31T23:59:59.0000001", "-0.0001", false ] ],
    "repeat": %1 } ] } ] })json")
        .arg(rows / 2)
        .toUtf8();
}

struct Tally {
    long rows = 0;
    int64_t sum = 0;
    double amount = 0;
    bool operator==(const Tally&) const = default;
};

QCoro::Task<Tally> ReadOurs(QString server) {
    ConnectionSettings settings;
    settings.dataSource = server;
    settings.trustServerCertificate = true;
    settings.applicationName = QStringLiteral("tds_read_bench");
    auto connection = co_await Connection::OpenAsync(
        settings, LoginCredential{QString::fromLatin1(kUser), SecretText(QString::fromLatin1(kPassword))});
    Reader reader = co_await connection->ExecuteReaderAsync(Command{QStringLiteral("SELECT bench"), std::chrono::seconds(0)});
    Tally t;
    for (;;) {
        const bool more = co_await reader.ReadAsync();
        if (!more) break;
        ++t.rows;
        t.sum += reader.Int32(0) + reader.Int64(1) + std::get<QString>(reader.Value(2)).size() +
                 reader.DateTimeTicks(3) % 1000 + (reader.Bool(5) ? 1 : 0);
        t.amount += reader.Double(4);
    }
    co_return t;
}

template <typename T>
T Run(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    auto drive = [&](QCoro::Task<T> t) -> QCoro::Task<void> {
        try {
            result = co_await std::move(t);
        } catch (...) {
            error = std::current_exception();
        }
        loop.quit();
    };
    auto driver = drive(std::move(task));
    if (!result && !error) loop.exec();
    if (error) std::rethrow_exception(error);
    return *result;
}

#ifdef QUILLMAR_HAVE_SYBDB
int OnError(DBPROCESS*, int, int, int, char* text, char*) {
    std::fprintf(stderr, "FreeTDS: %s\n", text);
    return INT_CANCEL;
}
int OnMessage(DBPROCESS*, DBINT number, int, int severity, char* text, char*, char*, int) {
    if (severity > 10) std::fprintf(stderr, "FreeTDS message %d: %s\n", int(number), text);
    return 0;
}

// A plain db-lib reader: raw column data through dbdata, no conversions.
bool ReadFreeTds(quint16 port, Tally& t) {
    LOGINREC* login = dblogin();
    DBSETLUSER(login, kUser);
    DBSETLPWD(login, kPassword);
    DBSETLAPP(login, "tds_read_bench");
    DBSETLVERSION(login, DBVERSION_74);
    DBSETLENCRYPT(login, 1);
    QByteArray server = QStringLiteral("127.0.0.1:%1").arg(port).toLatin1();
    DBPROCESS* db = dbopen(login, server.constData());
    dbloginfree(login);
    if (!db) return false;
    bool ok = dbcmd(db, "SELECT bench") == SUCCEED && dbsqlexec(db) == SUCCEED && dbresults(db) == SUCCEED;
    while (ok && dbnextrow(db) != NO_MORE_ROWS) {
        ++t.rows;
        DBINT id;
        DBBIGINT big;
        std::memcpy(&id, dbdata(db, 1), sizeof id);
        std::memcpy(&big, dbdata(db, 2), sizeof big);
        const DBDATETIMEALL* at = reinterpret_cast<const DBDATETIMEALL*>(dbdata(db, 4));
        DBFLT8 amount = 0;
        dbconvert(db, SYBDECIMAL, dbdata(db, 5), dbdatlen(db, 5), SYBFLT8, reinterpret_cast<BYTE*>(&amount), sizeof amount);
        t.sum += id + big + dbdatlen(db, 3) + int64_t(at->time % 1000) + (*dbdata(db, 6) ? 1 : 0);
        t.amount += amount;
    }
    dbclose(db);
    return ok;
}
#endif

double Rate(long rows, Clock::duration d) { return rows / std::chrono::duration<double>(d).count(); }

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    long rows = argc > 1 ? std::atol(argv[1]) : 1'000'000;

    sqlsim::Simulator sim;
    sim.LoadScriptJson(Script(rows));
    quint16 port = sim.Start();

#ifdef QUILLMAR_HAVE_SYBDB
    QTemporaryFile config;
    config.open();
    config.write("[global]\n\ttds version = 7.4\n\tencryption = require\n");
    config.flush();
    qputenv("FREETDSCONF", config.fileName().toLocal8Bit());
    dbinit();
    dberrhandle(OnError);
    dbmsghandle(OnMessage);
#endif
    // Rounds alternate between the readers and the best of each counts, so a
    // busy moment of the machine or the simulator's warm-up favours neither.
    double ours = 0, theirs = 0;
    for (int round = 0; round < 3; ++round) {
        auto start = Clock::now();
        Tally t = Run(ReadOurs(sim.ServerName()));
        double rate = Rate(t.rows, Clock::now() - start);
        std::printf("quillmar tds: %ld rows, %.0f rows/s\n", t.rows, rate);
        ours = std::max(ours, rate);
#ifdef QUILLMAR_HAVE_SYBDB
        Tally f;
        start = Clock::now();
        if (!ReadFreeTds(port, f)) {
            std::printf("FreeTDS db-lib: the read failed\n");
            continue;
        }
        rate = Rate(f.rows, Clock::now() - start);
        std::printf("FreeTDS db-lib: %ld rows, %.0f rows/s\n", f.rows, rate);
        theirs = std::max(theirs, rate);
        if (f.rows != t.rows || f.sum != t.sum) std::printf("the two readers disagree on the values\n");
#endif
    }
#ifdef QUILLMAR_HAVE_SYBDB
    dbexit();
#endif
    std::printf("best: quillmar tds %.0f rows/s, FreeTDS db-lib %.0f rows/s\n", ours, theirs);
    if (theirs > 0) std::printf("ratio quillmar / FreeTDS: %.2f\n", ours / theirs);
    sim.Stop();
    return 0;
}
