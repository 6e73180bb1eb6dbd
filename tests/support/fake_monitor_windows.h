#pragma once

// For tests of the views: only programs that link the views' common library
// include this.
#include "base/errors.h"
#include "views/common/monitor_windows.h"

#include <deque>
#include <optional>
#include <vector>

namespace quillmar::views::test {

// The monitor's windows as a test scripts them: the password prompt, the
// server form (its fields put through the caller's check), the secret box,
// the project picker and the plan's save picker answer from their lists
// (none when a list is empty, as a cancelled window gives), every question,
// file opened, copy and service window shown is recorded, plan view models
// handed to it are kept (owned by the test), and the project form gives none
// at once.
class FakeMonitorWindows : public IMonitorWindows {
public:
    struct Prompt {
        QString name, server, user;
        std::optional<QString> reason;
    };

    QCoro::Task<std::optional<SqlPasswordAnswer>> AskPasswordAsync(QString name, QString server, QString user,
                                                                   std::optional<QString> reason,
                                                                   std::stop_token) override {
        prompts.push_back({name, server, user, reason});
        co_return Next(passwords);
    }
    QCoro::Task<std::optional<project::WatchedServer>> AskServerAsync(QString heading, bool, ServerCheck check,
                                                                      std::stop_token) override {
        serverHeadings.push_back(heading);
        std::optional<project::WatchedServer> answer;
        if (!servers.empty()) {
            const ServerFieldsCheck checked = check(servers.front());
            servers.pop_front();
            if (checked.Problem) serverProblems.push_back(*checked.Problem);
            answer = checked.Server;
        }
        co_return answer;
    }
    QCoro::Task<std::optional<NewProject>> AskProjectAsync(ProjectCheck, std::stop_token) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> AskSecretAsync(QString heading, QString prompt, std::stop_token) override {
        secretQuestions.push_back(heading + u'|' + prompt);
        co_return Next(secrets);
    }
    QCoro::Task<std::optional<QString>> PickProjectAsync(std::stop_token) override { co_return Next(picks); }
    QCoro::Task<void> OpenFileAsync(QString path, std::stop_token) override {
        opened.push_back(path);
        co_return;
    }
    QCoro::Task<void> ShowPlanAsync(QObject* plan) override {
        plans.push_back(plan);
        co_return;
    }
    QCoro::Task<std::optional<QString>> PickSavePlanAsync(QString suggested, std::stop_token) override {
        suggestions.push_back(suggested);
        if (saveChoiceFails) throw IoError(*saveChoiceFails);
        co_return Next(savePaths);
    }
    QCoro::Task<bool> CopyAsync(QString text) override {
        copied.push_back(text);
        co_return clipboardTakes;
    }
    QCoro::Task<void> ShowServiceAsync(desktop::ServiceViewModel* service, std::stop_token) override {
        shownServices.push_back(service);
        co_return;
    }

    std::deque<std::optional<SqlPasswordAnswer>> passwords;
    std::vector<Prompt> prompts;
    std::deque<std::optional<QString>> savePaths;
    // The save picker's choice names no file here: it raises this.
    std::optional<QString> saveChoiceFails;
    std::vector<QString> suggestions;
    std::vector<QObject*> plans;
    std::vector<QString> copied;
    // Whether the clipboard takes what is copied.
    bool clipboardTakes = true;
    // The server form's answers; a problem of the check ends in serverProblems
    // and the form gives none.
    std::deque<ServerFields> servers;
    std::vector<QString> serverHeadings;
    std::vector<QString> serverProblems;
    std::deque<std::optional<QString>> secrets;
    // Heading and prompt, joined by "|".
    std::vector<QString> secretQuestions;
    std::deque<std::optional<QString>> picks;
    std::vector<QString> opened;
    std::vector<desktop::ServiceViewModel*> shownServices;

private:
    template <typename T>
    static std::optional<T> Next(std::deque<std::optional<T>>& answers) {
        std::optional<T> answer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        return answer;
    }
};

} // namespace quillmar::views::test
