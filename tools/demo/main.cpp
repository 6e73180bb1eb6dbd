// quillmar-demo: starts the demo estate and writes the per-user folder of a
// throw-away home that lists its project, then serves until it is stopped
// (or its parent goes). scripts/run --demo starts it beside the program.

#include "demo_estate.h"
#include "demo_store.h"

#include "base/errors.h"
#include "core/paths.h"
#include "core/secrets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

#include <signal.h>
#include <sys/prctl.h>

namespace {

bool IsWithin(const QString& path, const QString& folder) {
    const QString a = QFileInfo(path).absoluteFilePath();
    const QString b = QFileInfo(folder).canonicalFilePath();
    return !b.isEmpty() && (a.startsWith(b + u'/'));
}

} // namespace

int main(int argc, char** argv) {
    // The estate lives as long as whoever started it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    QCoreApplication application(argc, argv);
    using quillmar::demo::DemoEstate;

    // The demo writes a project list and saves passwords in the keyring of
    // the session it runs in: never in a user's own home.
    const QString appData = quillmar::QuillmarPaths::AppDataFolder();
    if (!IsWithin(QDir::homePath(), QDir::tempPath()) || !IsWithin(appData, QDir::homePath())) {
        std::fprintf(stderr,
                     "quillmar-demo writes a project list and saves passwords, so it runs only in a throw-away home "
                     "under %s (scripts/run --demo makes one); HOME is %s.\n",
                     qPrintable(QDir::tempPath()), qPrintable(QDir::homePath()));
        return 2;
    }
    try {
        DemoEstate estate(quillmar::DateTime::UtcNow(), quillmar::demo::EstateStoreScript);
        estate.Start();
        quillmar::QuillmarPaths::MakeOwnFolder(appData);
        quillmar::OsSecretStore secrets;
        const QString project = estate.WriteHome(appData, secrets);
        std::printf("project %s\n", qPrintable(project));
        for (const auto& server : estate.Servers())
            std::printf("server %s at %s\n", qPrintable(server.Name), qPrintable(server.Server));
        if (estate.Store()) std::printf("store at %s\n", qPrintable(estate.Store()->Server));
        std::printf("demo estate ready\n");
        std::fflush(stdout);
        return application.exec();
    } catch (const quillmar::Error& error) {
        std::fprintf(stderr, "quillmar-demo: %s\n", qPrintable(error.Message()));
        return 1;
    }
}
