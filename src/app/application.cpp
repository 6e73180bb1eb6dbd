#include "app/application.h"

#include "core/http_client.h"
#include "core/paths.h"
#include "core/profile_photo.h"
#include "core/secrets.h"
#include "core/signin/signin_service.h"
#include "desktop/account_view_model.h"
#include "desktop/crash_handler.h"
#include "desktop/desktop_settings.h"
#include "desktop/desktop_windows.h"
#include "desktop/dialog_service.h"
#include "desktop/qml_modules.h"
#include "desktop/theme.h"
#include "monitor/alerts/alert_secrets.h"
#include "sql/sql_passwords.h"
#include "sql/sql_service_impl.h"
#include "views/common/monitor_services.h"
#include "views/common/monitor_windows.h"
#include "views/common/project_store.h"
#include "views/main/main_view_model.h"
#include "views/server/plan_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QStringList>
#include <QTimer>

#include <chrono>

namespace quillmar::app {

void PrepareApplication() {
    QCoreApplication::setOrganizationName(QStringLiteral("Quillmar"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmar"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLMAR_VERSION));
    QQuickStyle::setStyle(QStringLiteral("Universal"));
}

std::unique_ptr<Program> Program::Start(QQmlApplicationEngine& engine) {
    std::unique_ptr<Program> program(new Program());
    const QDir home(QuillmarPaths::AppDataFolder());
    desktop::DialogHost& host = desktop::DesktopWindows::Of(engine).Host();
    // Problems the window shows once it is open; the program starts anyway.
    QStringList problems;

    // A settings file that cannot be read leaves the defaults in force: the
    // program must still open, and the window says why.
    std::optional<QString> settingsProblem;
    program->settings_.reset(
        desktop::SettingsStore::OpenOrDefaults(home.filePath(QStringLiteral("desktop.json")), settingsProblem));
    if (settingsProblem) problems.append(*settingsProblem);
    desktop::SettingsStore& settings = *program->settings_;
    desktop::Theme& theme = desktop::Theme::Instance();
    desktop::ThemeSwitcher::Follow(theme, settings);
    desktop::SystemColorScheme::Follow(theme);
    // From here on a failure anywhere ends in a crash report; the last
    // crash's window waits for the main window to open.
    desktop::CrashHandler::Attach(kProgramTitle, host);
    desktop::DiagnosticsSwitch::Follow(settings);

    // Signing in opens the browser only when the user asks for it in the
    // account menu, never on its own.
    auto signIn = std::make_shared<SignInService>(home.filePath(QStringLiteral("account.json")), false);
    // The photo is a nicety with its own, shorter time-out, so a slow Graph
    // never holds anything else up.
    auto photoHttp = std::make_shared<HttpClient>(std::chrono::seconds(20));
    auto photos = std::make_shared<ProfilePhotoService>(photoHttp);
    program->account_ = std::make_unique<desktop::AccountViewModel>(signIn, settings, photos);

    auto projects = std::make_shared<views::ProjectStore>(home.filePath(views::ProjectStore::kFileName.toString()));
    if (projects->LoadError()) problems.append(*projects->LoadError());

    // Every SQL service of the program shares the one set of remembered
    // SQL-login passwords.
    const std::shared_ptr<SqlPasswords> passwords = SqlPasswords::Shared();
    views::MonitorServices::MakeSqlFunction makeSql =
        [passwords](std::shared_ptr<TokenCredential> credential) -> std::shared_ptr<sql::ISqlService> {
        return std::make_shared<sql::SqlService>(std::move(credential), passwords);
    };
    // Both own their windows by the last visible window of the program, else
    // by the main window.
    auto dialogs = std::make_shared<desktop::DialogService>(host);
    auto windows = std::make_shared<views::MonitorWindows>(host);
    windows->SetPlanOpener([&host](QObject* plan, QQuickWindow* owner) { views::OpenPlanWindow(host, plan, owner); });
    auto alertSecrets = std::make_shared<alerts::AlertSecrets>(std::make_shared<OsSecretStore>());

    program->services_ = std::make_unique<views::MonitorServices>(program->account_.get(), &settings, projects,
                                                                  std::move(makeSql), dialogs, windows, passwords,
                                                                  alertSecrets);
    program->viewModel_ = std::make_unique<views::MainViewModel>(*program->services_);
    views::MainViewModel* viewModel = program->viewModel_.get();
    if (!problems.isEmpty()) viewModel->SetError(problems.join(u'\n'));

    // Inter where it is installed, the desktop's own family otherwise.
    QFont font = QGuiApplication::font();
    if (font.families().value(0) != QLatin1String("Inter")) {
        font.setFamilies({QStringLiteral("Inter"), font.family()});
        QGuiApplication::setFont(font);
    }
    desktop::PrepareEngine(engine);
    // What QML makes asynchronously (the overview's cards) is made a slice
    // at a time between the window's frames.
    program->incubation_ = std::make_unique<desktop::SlicedIncubation>();
    engine.setIncubationController(program->incubation_.get());
    QQmlComponent component(&engine, desktop::ModuleFileUrl(QStringLiteral("Quillmar.Views.Main"), QStringLiteral("MainWindow")));
    QObject* made = component.isReady()
                        ? component.createWithInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(viewModel)}})
                        : nullptr;
    auto* window = qobject_cast<QQuickWindow*>(made);
    if (window == nullptr) {
        delete made;
        qWarning().noquote() << "The main window could not be made:" << component.errorString();
        return nullptr;
    }
    program->window_ = window;
    QGuiApplication::setWindowIcon(desktop::DesktopWindows::ProgramIcon());
    window->setIcon(desktop::DesktopWindows::ProgramIcon());
    host.SetMainWindow(window);
    window->show();

    // The first work waits for the event loop, so a slow project file or
    // sign-in never keeps the window from showing; its failures are the
    // view model's to show.
    QTimer::singleShot(0, viewModel, [viewModel] { viewModel->StartAsync(); });
    return program;
}

Program::~Program() {
    // The window's bindings read the view model: it goes first.
    delete window_.data();
    viewModel_.reset();
    services_.reset();
    account_.reset();
    settings_.reset();
}

} // namespace quillmar::app
