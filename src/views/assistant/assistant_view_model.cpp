#include "views/assistant/assistant_view_model.h"

#include "assistant/assistant_images.h"
#include "base/async.h"
#include "base/errors.h"
#include "desktop/error_text.h"

namespace quillmar::views {

using assistant::AssistantCall;
using assistant::AssistantException;
using assistant::AssistantImage;
using assistant::AssistantMessage;
using assistant::AssistantReply;
using assistant::AssistantRequest;
using assistant::AssistantRole;

namespace {

QCoro::Task<void> Done() {
    co_return;
}

std::unique_ptr<desktop::KeyedListModel<AssistantImageViewModel, desktop::RowIdentity>> PicturesModel(
    const std::vector<AssistantPicture>& pictures) {
    auto model = std::make_unique<desktop::KeyedListModel<AssistantImageViewModel, desktop::RowIdentity>>();
    std::vector<std::unique_ptr<AssistantImageViewModel>> rows;
    for (const AssistantPicture& picture : pictures) rows.push_back(std::make_unique<AssistantImageViewModel>(picture));
    model->Insert(0, std::move(rows));
    return model;
}

AssistantMessage CallMessage(const AssistantMessageViewModel& card) {
    const AssistantCall& call = *card.Call();
    AssistantMessage message;
    message.Role = AssistantRole::Call;
    message.Text = card.Text();
    message.CallId = call.Id;
    message.Action = call.Name;
    message.Arguments = call.Arguments;
    return message;
}

AssistantMessage ResultMessage(const AssistantMessageViewModel& card) {
    AssistantMessage message;
    message.Role = AssistantRole::Result;
    message.Text = card.Result().value_or(QString());
    message.CallId = card.Call()->Id;
    return message;
}

AssistantMessage TextMessage(AssistantRole role, const QString& text) {
    AssistantMessage message;
    message.Role = role;
    message.Text = text;
    return message;
}

} // namespace

// ---- one card ----

AssistantMessageViewModel::AssistantMessageViewModel(bool isUser, const QString& text,
                                                     std::vector<AssistantPicture> pictures, QObject* parent)
    : QObject(parent),
      isUser_(isUser),
      pictures_(std::move(pictures)),
      images_(PicturesModel(pictures_).release()),
      blocks_(new desktop::KeyedListModel<AssistantBlockViewModel, desktop::RowIdentity>(this)) {
    images_->setParent(this);
    runCommand_ = new desktop::Command([this] { Run(); }, {}, this);
    skipCommand_ = new desktop::Command([this] { Skip(); }, {}, this);
    SetText(text);
}

AssistantMessageViewModel::AssistantMessageViewModel(AssistantCall call, const QString& text, QObject* parent)
    : AssistantMessageViewModel(false, QString(), {}, parent) {
    call_ = std::move(call);
    SetText(text);
}

AssistantMessageViewModel::~AssistantMessageViewModel() = default;

QString AssistantMessageViewModel::Who() const {
    if (call_) return QStringLiteral("Action: ") + call_->Name;
    return isUser_ ? QStringLiteral("You") : QStringLiteral("Assistant");
}

void AssistantMessageViewModel::SetText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    emit textChanged();
    OnTextChanged();
}

void AssistantMessageViewModel::AppendText(const QString& piece) {
    if (piece.isEmpty()) return;
    SetText(text_ + piece);
}

// Brings the blocks up to date in place: the block at each index keeps its
// object, so a streaming answer does not rebuild what is shown.
void AssistantMessageViewModel::OnTextChanged() {
    emit canCopyChanged();
    const QList<AssistantBlock> blocks = AssistantBlocks::Split(text_);
    std::vector<std::unique_ptr<AssistantBlockViewModel>> added;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (i < blocks_->Count())
            blocks_->At(static_cast<int>(i))->Update(blocks[i]);
        else
            added.push_back(std::make_unique<AssistantBlockViewModel>(blocks[i]));
    }
    if (!added.empty()) blocks_->Insert(blocks_->Count(), std::move(added));
    if (blocks_->Count() > blocks.size())
        blocks_->Remove(static_cast<int>(blocks.size()), blocks_->Count() - static_cast<int>(blocks.size()));
}

void AssistantMessageViewModel::SetResult(std::optional<QString> result) {
    if (result_ == result) return;
    result_ = std::move(result);
    emit resultChanged();
    emit canCopyChanged();
}

void AssistantMessageViewModel::SetNote(std::optional<QString> note) {
    if (note_ == note) return;
    note_ = std::move(note);
    emit noteChanged();
}

void AssistantMessageViewModel::SetPending(bool pending) {
    if (isPending_ == pending) return;
    isPending_ = pending;
    emit isPendingChanged();
}

QString AssistantMessageViewModel::Arguments() const {
    return call_ ? AssistantBlocks::ArgumentLines(call_->Arguments) : QString();
}

std::optional<QString> AssistantMessageViewModel::Script() const {
    return call_ ? AssistantBlocks::ScriptOf(call_->Arguments) : std::nullopt;
}

bool AssistantMessageViewModel::CanCopy() const {
    if (call_) return result_ && !result_->isEmpty();
    return !isUser_ && !text_.isEmpty();
}

QCoro::Task<AssistantDecision> AssistantMessageViewModel::DecisionAsync(std::stop_token token) {
    SetPending(true);
    QPointer<AssistantMessageViewModel> self(this);
    std::exception_ptr failure;
    if (!decision_) {
        try {
            co_await async::WaitSignal(this, &AssistantMessageViewModel::decided, token);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (self) SetPending(false);
    if (failure) std::rethrow_exception(failure);
    if (!self) throw OperationCanceledError();
    co_return *decision_;
}

void AssistantMessageViewModel::decide(bool run, const QString& text) {
    if (decision_) return;
    decision_ = AssistantDecision{text.trimmed(), run};
    emit decided();
}

// ---- the conversation ----

AssistantViewModel::AssistantViewModel(std::shared_ptr<const assistant::AssistantService> service,
                                       ContextFunction context, CopyAction copy, std::optional<AssistantActions> actions,
                                       QObject* parent)
    : desktop::ViewModelBase(parent),
      service_(std::move(service)),
      context_(std::move(context)),
      copy_(std::move(copy)),
      actions_(std::move(actions)),
      messages_(new desktop::KeyedListModel<AssistantMessageViewModel, desktop::RowIdentity>(this)),
      attached_(new desktop::KeyedListModel<AssistantImageViewModel, desktop::RowIdentity>(this)) {
    if (!service_) throw ArgumentMissingError(QStringLiteral("service"));
    askCommand_ = MakeAsyncCommand([this](std::stop_token token) { return AskAsync(std::move(token)); },
                                   desktop::CommandOptions().Busy().If([this] { return CanAsk(); }));
    sendCommand_ = MakeCommand([this] { Send(); }, desktop::CommandOptions().If([this] { return CanSend(); }));
    clearCommand_ = MakeCommand([this] { Clear(); }, desktop::CommandOptions().If([this] { return CanClear(); }));
    for (auto* command : {sendCommand_, clearCommand_}) command->DependsOn(this, &AssistantViewModel::isEmptyChanged);
    for (auto* command : {sendCommand_}) command->DependsOn(this, &AssistantViewModel::pendingChanged);
    sendCommand_->DependsOn(askCommand_, &desktop::AsyncCommand::canExecuteChanged);
    askCommand_->DependsOn(this, &AssistantViewModel::inputChanged);
    sendCommand_->DependsOn(this, &AssistantViewModel::inputChanged);
    refresh();
}

AssistantViewModel::~AssistantViewModel() {
    EndWork();
}

QString AssistantViewModel::StoppedText() {
    return QStringLiteral("Stopped.");
}

QString AssistantViewModel::PictureQuestion() {
    return QStringLiteral("What does this show?");
}

QString AssistantViewModel::TooManyRoundsText() {
    return QStringLiteral("The assistant asked for %1 rounds of actions without answering. Ask again, more narrowly.")
        .arg(kMaxRounds);
}

QString AssistantViewModel::NoSuchActionText(const QString& name) {
    return QStringLiteral("There is no action called ") + name + u'.';
}

QString AssistantViewModel::CopyRefusedText() {
    return QStringLiteral("The text could not be copied: the clipboard did not take it.");
}

void AssistantViewModel::SetInput(const QString& input) {
    SetField(input_, input, &AssistantViewModel::inputChanged);
}

void AssistantViewModel::SetPending(AssistantMessageViewModel* card) {
    if (pending_ == card) return;
    pending_ = card;
    emit pendingChanged();
}

bool AssistantViewModel::CanAsk() const {
    return !IsBusy() && (!input_.trimmed().isEmpty() || HasAttached());
}

bool AssistantViewModel::CanSend() const {
    if (pending_) return !input_.trimmed().isEmpty();
    return CanAsk();
}

bool AssistantViewModel::CanClear() const {
    return !IsBusy() && messages_->Count() > 0;
}

void AssistantViewModel::refresh() {
    bool setUp = false;
    QString using_text;
    try {
        const auto settings = service_->Store().Load();
        if (settings) {
            setUp = service_->Secrets().Has(settings->Provider);
            using_text = settings->ProviderName() + QStringLiteral(", ") + settings->Model;
        }
        // Read again (the settings window saved it): the error that said it
        // could not be read no longer holds.
        if (!loadError_.isEmpty() && Error() == loadError_) SetError(QString());
        loadError_.clear();
    } catch (const std::exception& e) {
        // The file is there but cannot be read: say so rather than offer a
        // setup that would overwrite it.
        loadError_ = desktop::ErrorText::Short(e);
        SetError(loadError_);
    }
    SetField(isSetUp_, setUp, &AssistantViewModel::isSetUpChanged);
    SetField(using_, using_text, &AssistantViewModel::usingChanged);
}

bool AssistantViewModel::addImage(const QString& mediaType, const QByteArray& bytes) {
    AssistantPicture picture{AssistantImage{mediaType, QString::fromLatin1(bytes.toBase64())}, bytes};
    std::vector<AssistantImage> images;
    for (int i = 0; i < attached_->Count(); ++i) images.push_back(attached_->At(i)->Image());
    images.push_back(picture.Image);
    try {
        assistant::AssistantImages::Check(assistant::ImageList(std::move(images)));
    } catch (const AssistantException& e) {
        SetError(e.Message());
        return false;
    }
    attached_->Append(std::make_unique<AssistantImageViewModel>(std::move(picture)));
    SetError(QString());
    AttachedChanged();
    return true;
}

void AssistantViewModel::removeImage(QObject* picture) {
    const int row = attached_->RowOf(picture);
    if (row < 0) return;
    attached_->Remove(row);
    AttachedChanged();
}

void AssistantViewModel::AttachedChanged() {
    emit hasAttachedChanged();
    askCommand_->Reevaluate();
    sendCommand_->Reevaluate();
}

void AssistantViewModel::CopyOut(const QString& text) {
    if (text.isEmpty() || !copy_) return;
    if (!copy_(text)) SetError(CopyRefusedText());
}

void AssistantViewModel::copy(QObject* object) {
    const auto* card = qobject_cast<const AssistantMessageViewModel*>(object);
    if (card == nullptr) return;
    CopyOut(card->IsAction() ? card->Result().value_or(QString()) : card->Text());
}

void AssistantViewModel::copyText(const QString& text) {
    CopyOut(text);
}

void AssistantViewModel::Send() {
    if (pending_) {
        const QString text = input_.trimmed();
        SetInput(QString());
        pending_->decide(false, text);
        return;
    }
    if (askCommand_->CanExecute()) askCommand_->execute();
}

void AssistantViewModel::Clear() {
    messages_->Clear();
    SetError(QString());
    emit isEmptyChanged();
}

assistant::MessageList AssistantViewModel::History() const {
    std::vector<AssistantMessage> history;
    for (int i = 0; i < messages_->Count(); ++i) {
        const AssistantMessageViewModel& card = *messages_->At(i);
        if (card.IsAction()) {
            history.push_back(CallMessage(card));
            history.push_back(ResultMessage(card));
        } else if (!card.Text().isEmpty()) {
            history.push_back(TextMessage(card.IsUser() ? AssistantRole::User : AssistantRole::Assistant, card.Text()));
        }
    }
    return assistant::MessageList(std::move(history));
}

AssistantMessageViewModel* AssistantViewModel::AddCard(std::unique_ptr<AssistantMessageViewModel> card) {
    AssistantMessageViewModel* added = card.get();
    messages_->Append(std::move(card));
    return added;
}

void AssistantViewModel::RemoveCard(AssistantMessageViewModel* card) {
    const int row = messages_->RowOf(card);
    if (row >= 0) messages_->Remove(row);
}

void AssistantViewModel::Undo(const std::vector<QPointer<AssistantMessageViewModel>>& cards, const QString& question,
                              const std::vector<AssistantPicture>& pictures) {
    for (const auto& card : cards)
        if (card) RemoveCard(card.data());
    SetPending(nullptr);
    emit isEmptyChanged();
    SetInput(question);
    for (const AssistantPicture& picture : pictures) attached_->Append(std::make_unique<AssistantImageViewModel>(picture));
    AttachedChanged();
}

desktop::OwnedTask<void> AssistantViewModel::AskAsync(std::stop_token token) {
    std::vector<AssistantPicture> pictures;
    for (int i = 0; i < attached_->Count(); ++i) pictures.push_back(attached_->At(i)->Picture());
    QString question = input_.trimmed();
    if (question.isEmpty() && !pictures.empty()) question = PictureQuestion();
    std::vector<AssistantMessage> history = History().Items();

    auto* questionCard = AddCard(std::make_unique<AssistantMessageViewModel>(true, question, pictures));
    attached_->Clear();
    AttachedChanged();
    QPointer<AssistantMessageViewModel> answer = AddCard(std::make_unique<AssistantMessageViewModel>(false, QString()));
    emit isEmptyChanged();

    SetInput(QString());
    SetError(QString());
    std::vector<QPointer<AssistantMessageViewModel>> turn{questionCard, answer};

    std::exception_ptr failure;
    try {
        int round = 0;
        QString task = question;
        for (;;) {
            AssistantRequest request;
            request.Context = context_ ? context_() : assistant::AssistantContext();
            request.History = assistant::MessageList(history);
            request.Task = task;
            if (actions_) request.Actions = actions_->Offered;
            if (round == 0) {
                std::vector<AssistantImage> images;
                for (const AssistantPicture& picture : pictures) images.push_back(picture.Image);
                request.Images = assistant::ImageList(std::move(images));
            }
            const assistant::TextCallback onText = [answer](QString piece) {
                if (answer) answer->AppendText(piece);
                return Done();
            };
            const AssistantReply reply = co_await service_->AskAsync(std::move(request), onText, token);

            // The cards belong to the list: a turn whose cards went (the
            // conversation was cleared under it) has nothing left to show.
            if (!answer) throw OperationCanceledError();
            if (!reply.NeedsActions()) {
                answer->SetText(reply.Text);
                if (reply.Refused)
                    answer->SetNote(reply.Model + QStringLiteral(" would not answer this."));
                else if (reply.WasCut())
                    answer->SetNote(QStringLiteral("Cut short at the model's limit. Ask for the rest."));
                else
                    answer->SetNote(std::nullopt);
                break;
            }

            if (round + 1 >= kMaxRounds) throw AssistantException(TooManyRoundsText());
            if (round == 0) history.push_back(TextMessage(AssistantRole::User, question));
            // The answer card leaves while the actions run and comes back,
            // empty, below them for the next reply.
            RemoveCard(answer.data());
            const auto& calls = *reply.Calls;
            for (const AssistantCall& call : calls) {
                const QString text = round == 0 && call == calls.front() ? reply.Text : QString();
                QPointer<AssistantMessageViewModel> card = AddCard(std::make_unique<AssistantMessageViewModel>(call, text));
                turn.emplace_back(card);
                co_await RunAsync(card.data(), token);
                if (!card) throw OperationCanceledError();
                history.push_back(CallMessage(*card));
                history.push_back(ResultMessage(*card));
            }
            answer = AddCard(std::make_unique<AssistantMessageViewModel>(false, QString()));
            turn.emplace_back(answer);
            ++round;
            task = QString();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;

    Undo(turn, question, pictures);
    try {
        std::rethrow_exception(failure);
    } catch (const OperationCanceledError&) {
        SetError(StoppedText());
    } catch (const AssistantException& e) {
        SetError(e.Message());
    } catch (...) {
        SetError(desktop::ErrorText::Short(std::current_exception()));
    }
}

desktop::OwnedTask<void> AssistantViewModel::RunAsync(AssistantMessageViewModel* card, std::stop_token token) {
    QPointer<AssistantMessageViewModel> held(card);
    const AssistantCall call = *card->Call();
    const assistant::AssistantAction* action = nullptr;
    if (actions_)
        for (const auto& offered : actions_->Offered)
            if (offered.Name == call.Name) {
                action = &offered;
                break;
            }
    if (action == nullptr || !actions_->Run) {
        card->SetResult(NoSuchActionText(call.Name));
        co_return;
    }

    if (action->Changes) {
        SetPending(card);
        std::exception_ptr stopped;
        AssistantDecision decision;
        try {
            decision = co_await card->DecisionAsync(token);
        } catch (...) {
            stopped = std::current_exception();
        }
        SetPending(nullptr);
        if (stopped) std::rethrow_exception(stopped);
        if (!decision.Run) {
            const bool said = !decision.Text.isEmpty();
            card->SetResult(said ? QStringLiteral("The user did not run this and said: ") + decision.Text
                                 : QStringLiteral("The user said no, so this did not run."));
            card->SetNote(said ? QStringLiteral("Skipped. You said: ") + decision.Text : QStringLiteral("Skipped."));
            co_return;
        }
    }

    QString result;
    std::exception_ptr failure;
    try {
        result = co_await actions_->Run(call, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!held) throw OperationCanceledError();
    if (!failure) {
        card->SetResult(result);
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const OperationCanceledError&) {
        throw;
    } catch (const AssistantException& e) {
        card->SetResult(QStringLiteral("The action failed: ") + e.Message());
    } catch (...) {
        card->SetResult(QStringLiteral("The action failed: ") + desktop::ErrorText::Short(std::current_exception()));
    }
    card->SetNote(QStringLiteral("Failed."));
}

} // namespace quillmar::views

#include "moc_assistant_view_model.cpp"
