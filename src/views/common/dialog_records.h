#pragma once

#include "base/record.h"
#include "monitor/project/monitor_project.h"

#include <QHashFunctions>
#include <QString>

#include <optional>
#include <tuple>

namespace quillmar::project {
inline size_t qHash(const WatchedServer& server, size_t seed = 0) noexcept { return HashOf(server, seed); }
} // namespace quillmar::project

// What the password, server, project and secret windows give back, and what
// the project and server windows hand to their caller's check. Texts from a
// box are as typed (never trimmed by a window), empty when the box is.
namespace quillmar::views {

// A SQL login's password as typed and whether to keep it in the secure
// store. Its text form never shows the password.
struct SqlPasswordAnswer {
    QString Password;
    bool Remember = false;

    bool operator==(const SqlPasswordAnswer&) const = default;
    static constexpr QStringView TypeName = u"SqlPasswordAnswer";
    static constexpr auto Fields() {
        return std::tuple{Member(u"Password", &SqlPasswordAnswer::Password, +[](const QString&) { return QStringLiteral("***"); }),
                          Member(u"Remember", &SqlPasswordAnswer::Remember)};
    }
    QString ToString() const { return TextOf(*this); }
};

// The boxes of the server form.
struct ServerFields {
    QString Name;
    QString Server;
    QString Database;
    project::MonitorSignIn SignIn = project::MonitorSignIn::Entra;
    QString User;
    QString ClientId;
    bool TrustServerCertificate = false;
    QString Group;

    bool operator==(const ServerFields&) const = default;
    static constexpr QStringView TypeName = u"ServerFields";
    static constexpr auto Fields() {
        return std::tuple{Member(u"Name", &ServerFields::Name),
                          Member(u"Server", &ServerFields::Server),
                          Member(u"Database", &ServerFields::Database),
                          Member(u"SignIn", &ServerFields::SignIn),
                          Member(u"User", &ServerFields::User),
                          Member(u"ClientId", &ServerFields::ClientId),
                          Member(u"TrustServerCertificate", &ServerFields::TrustServerCertificate),
                          Member(u"Group", &ServerFields::Group)};
    }
    QString ToString() const { return TextOf(*this); }
};

// The check's answer to a server form: the accepted server, or a problem.
struct ServerFieldsCheck {
    std::optional<project::WatchedServer> Server;
    std::optional<QString> Problem;

    bool operator==(const ServerFieldsCheck&) const = default;
    static constexpr QStringView TypeName = u"ServerFieldsCheck";
    static constexpr auto Fields() {
        return std::tuple{Member(u"Server", &ServerFieldsCheck::Server), Member(u"Problem", &ServerFieldsCheck::Problem)};
    }
    QString ToString() const { return TextOf(*this); }
};

// The boxes of the new-project form.
struct ProjectFields {
    QString Project;
    ServerFields Server;
    bool WithStore = false;

    bool operator==(const ProjectFields&) const = default;
    static constexpr QStringView TypeName = u"ProjectFields";
    static constexpr auto Fields() {
        return std::tuple{Member(u"Project", &ProjectFields::Project), Member(u"Server", &ProjectFields::Server),
                          Member(u"WithStore", &ProjectFields::WithStore)};
    }
    QString ToString() const { return TextOf(*this); }
};

// An accepted new project: its name, the file to make, its first server and
// whether a history store is picked next.
struct NewProject {
    QString Name;
    QString Path;
    project::WatchedServer Server;
    bool WithStore = false;

    bool operator==(const NewProject&) const = default;
    static constexpr QStringView TypeName = u"NewProject";
    static constexpr auto Fields() {
        return std::tuple{Member(u"Name", &NewProject::Name), Member(u"Path", &NewProject::Path),
                          Member(u"Server", &NewProject::Server), Member(u"WithStore", &NewProject::WithStore)};
    }
    QString ToString() const { return TextOf(*this); }
};

// The check's answer to a new-project form: the project, or a problem.
struct ProjectFieldsCheck {
    std::optional<NewProject> Project;
    std::optional<QString> Problem;

    bool operator==(const ProjectFieldsCheck&) const = default;
    static constexpr QStringView TypeName = u"ProjectFieldsCheck";
    static constexpr auto Fields() {
        return std::tuple{Member(u"Project", &ProjectFieldsCheck::Project),
                          Member(u"Problem", &ProjectFieldsCheck::Problem)};
    }
    QString ToString() const { return TextOf(*this); }
};

inline size_t qHash(const SqlPasswordAnswer& value, size_t seed = 0) noexcept { return HashOf(value, seed); }
inline size_t qHash(const ServerFields& value, size_t seed = 0) noexcept { return HashOf(value, seed); }
inline size_t qHash(const ServerFieldsCheck& value, size_t seed = 0) noexcept { return HashOf(value, seed); }
inline size_t qHash(const ProjectFields& value, size_t seed = 0) noexcept { return HashOf(value, seed); }
inline size_t qHash(const NewProject& value, size_t seed = 0) noexcept { return HashOf(value, seed); }
inline size_t qHash(const ProjectFieldsCheck& value, size_t seed = 0) noexcept { return HashOf(value, seed); }

} // namespace quillmar::views
