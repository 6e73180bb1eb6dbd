#pragma once

#include "assistant/assistant_records.h"
#include "assistant/assistant_service.h"
#include "desktop/command.h"
#include "desktop/keyed_list_model.h"
#include "desktop/view_model_base.h"
#include "views/assistant/assistant_items.h"

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace quillmar::views {

// What the program lets the assistant do: the actions offered to the model
// as tools, and the function that runs one call (with its JSON arguments)
// and gives the text for the model; a failure is thrown.
struct AssistantActions {
    using RunFunction = std::function<QCoro::Task<QString>(assistant::AssistantCall, std::stop_token)>;

    assistant::ActionList Offered;
    RunFunction Run;
};

// The user's answer to an action that changes something: run it, or not,
// with what the user typed instead.
struct AssistantDecision {
    QString Text;
    bool Run = false;

    bool operator==(const AssistantDecision&) const = default;
};

// One card of the conversation: the user's question, an answer of the
// model, or one action the model called. The kind is fixed when it is made.
class AssistantMessageViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the conversation")
    Q_PROPERTY(bool isUser READ IsUser CONSTANT FINAL)
    Q_PROPERTY(bool isAnswer READ IsAnswer CONSTANT FINAL)
    Q_PROPERTY(bool isAction READ IsAction CONSTANT FINAL)
    Q_PROPERTY(QString who READ Who CONSTANT FINAL)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* images READ Images CONSTANT FINAL)
    Q_PROPERTY(bool hasImages READ HasImages CONSTANT FINAL)
    Q_PROPERTY(QString text READ Text NOTIFY textChanged FINAL)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* blocks READ Blocks CONSTANT FINAL)
    Q_PROPERTY(QString result READ ResultText NOTIFY resultChanged FINAL)
    Q_PROPERTY(QString note READ NoteText NOTIFY noteChanged FINAL)
    Q_PROPERTY(bool hasNote READ HasNote NOTIFY noteChanged FINAL)
    Q_PROPERTY(bool isPending READ IsPending NOTIFY isPendingChanged FINAL)
    Q_PROPERTY(QString arguments READ Arguments CONSTANT FINAL)
    Q_PROPERTY(QString script READ ScriptText CONSTANT FINAL)
    Q_PROPERTY(bool canCopyScript READ CanCopyScript CONSTANT FINAL)
    Q_PROPERTY(bool canCopy READ CanCopy NOTIFY canCopyChanged FINAL)
    QUILLMAR_COMMAND(Command, runCommand, RunCommand)
    QUILLMAR_COMMAND(Command, skipCommand, SkipCommand)

public:
    // A question card (`isUser`) or an answer card, with the question's pictures.
    AssistantMessageViewModel(bool isUser, const QString& text, std::vector<AssistantPicture> pictures = {},
                              QObject* parent = nullptr);
    // An action card for the model's call.
    AssistantMessageViewModel(assistant::AssistantCall call, const QString& text, QObject* parent = nullptr);
    ~AssistantMessageViewModel() override;

    bool IsUser() const { return isUser_; }
    const std::optional<assistant::AssistantCall>& Call() const { return call_; }
    bool IsAnswer() const { return !isUser_ && !call_; }
    bool IsAction() const { return call_.has_value(); }
    QString Who() const;
    desktop::KeyedListModelBase* Images() const { return images_; }
    bool HasImages() const { return !pictures_.empty(); }
    const std::vector<AssistantPicture>& Pictures() const { return pictures_; }

    const QString& Text() const { return text_; }
    void SetText(const QString& text);
    void AppendText(const QString& piece);
    desktop::KeyedListModelBase* Blocks() const { return blocks_; }
    AssistantBlockViewModel* BlockAt(int index) const { return blocks_->At(index); }

    const std::optional<QString>& Result() const { return result_; }
    QString ResultText() const { return result_.value_or(QString()); }
    void SetResult(std::optional<QString> result);
    const std::optional<QString>& Note() const { return note_; }
    QString NoteText() const { return note_.value_or(QString()); }
    bool HasNote() const { return note_.has_value(); }
    void SetNote(std::optional<QString> note);
    bool IsPending() const { return isPending_; }

    QString Arguments() const;
    std::optional<QString> Script() const;
    QString ScriptText() const { return Script().value_or(QString()); }
    bool CanCopyScript() const { return Script().has_value(); }
    bool CanCopy() const;

    // Waits, with no time limit, for the user's decision, or until `token`
    // is stopped (OperationCanceledError). `IsPending` is true meanwhile.
    QCoro::Task<AssistantDecision> DecisionAsync(std::stop_token token);
    // Settles the decision once; later calls do nothing. The waiter goes on
    // on a later turn, never inside this call.
    Q_INVOKABLE void decide(bool run, const QString& text);
    void Run() { decide(true, QString()); }
    void Skip() { decide(false, QString()); }

signals:
    void textChanged();
    void resultChanged();
    void noteChanged();
    void isPendingChanged();
    void canCopyChanged();
    void decided();

private:
    void OnTextChanged();
    void SetPending(bool pending);

    bool isUser_;
    std::optional<assistant::AssistantCall> call_;
    std::vector<AssistantPicture> pictures_;
    desktop::KeyedListModel<AssistantImageViewModel, desktop::RowIdentity>* images_;
    QString text_;
    desktop::KeyedListModel<AssistantBlockViewModel, desktop::RowIdentity>* blocks_;
    std::optional<QString> result_;
    std::optional<QString> note_;
    bool isPending_ = false;
    std::optional<AssistantDecision> decision_;
};

// The conversation behind the assistant panel: the cards, the question being
// typed and its pictures, and the loop that sends a question, streams the
// answer into a card, runs the actions the model asks for, feeds their
// results back and asks again until the model answers in words.
class AssistantViewModel : public quillmar::desktop::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* messages READ Messages CONSTANT FINAL)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* attached READ Attached CONSTANT FINAL)
    Q_PROPERTY(QString input READ Input WRITE SetInput NOTIFY inputChanged FINAL)
    Q_PROPERTY(quillmar::views::AssistantMessageViewModel* pending READ Pending NOTIFY pendingChanged FINAL)
    Q_PROPERTY(bool isSetUp READ IsSetUp NOTIFY isSetUpChanged FINAL)
    Q_PROPERTY(QString using READ Using NOTIFY usingChanged FINAL)
    Q_PROPERTY(bool isEmpty READ IsEmpty NOTIFY isEmptyChanged FINAL)
    Q_PROPERTY(bool hasAttached READ HasAttached NOTIFY hasAttachedChanged FINAL)
    QUILLMAR_COMMAND(AsyncCommand, askCommand, AskCommand)
    QUILLMAR_COMMAND(Command, sendCommand, SendCommand)
    QUILLMAR_COMMAND(Command, clearCommand, ClearCommand)

public:
    using ContextFunction = std::function<assistant::AssistantContext()>;
    // Puts a text on the clipboard; false when the clipboard did not take it.
    using CopyAction = std::function<bool(const QString&)>;

    // Actions run in at most this many rounds; the next request asking for
    // actions ends the turn.
    static constexpr int kMaxRounds = 8;

    AssistantViewModel(std::shared_ptr<const assistant::AssistantService> service, ContextFunction context,
                       CopyAction copy = {}, std::optional<AssistantActions> actions = std::nullopt,
                       QObject* parent = nullptr);
    ~AssistantViewModel() override;

    const std::shared_ptr<const assistant::AssistantService>& Service() const { return service_; }
    desktop::KeyedListModelBase* Messages() const { return messages_; }
    int MessageCount() const { return messages_->Count(); }
    AssistantMessageViewModel* MessageAt(int index) const { return messages_->At(index); }
    desktop::KeyedListModelBase* Attached() const { return attached_; }
    int AttachedCount() const { return attached_->Count(); }
    AssistantImageViewModel* AttachedAt(int index) const { return attached_->At(index); }

    const QString& Input() const { return input_; }
    void SetInput(const QString& input);
    AssistantMessageViewModel* Pending() const { return pending_.data(); }
    bool IsSetUp() const { return isSetUp_; }
    const QString& Using() const { return using_; }
    bool IsEmpty() const { return messages_->Count() == 0; }
    bool HasAttached() const { return attached_->Count() > 0; }

    bool HasCopyAction() const { return static_cast<bool>(copy_); }
    // The panel gives one when the conversation was made without.
    void SetCopyAction(CopyAction copy) { copy_ = std::move(copy); }

    bool CanAsk() const;
    bool CanSend() const;
    bool CanClear() const;

    // Reads the saved setup again (after the settings window closed).
    Q_INVOKABLE void refresh();
    // Attaches a picture; a refused one leaves the list as it is and shows
    // the refusal in `error`.
    Q_INVOKABLE bool addImage(const QString& mediaType, const QByteArray& bytes);
    Q_INVOKABLE void removeImage(QObject* picture);
    // Copies a card's text (an action card's result); a refused copy is
    // shown in `error`.
    Q_INVOKABLE void copy(QObject* card);
    Q_INVOKABLE void copyText(const QString& text);

    void Send();
    void Clear();
    // The conversation so far as provider messages, pictures left out.
    assistant::MessageList History() const;

    // The body of AskCommand.
    desktop::OwnedTask<void> AskAsync(std::stop_token token);
    // Runs one action card's call (asking first for an action that changes
    // something); a failure of the action stays on the card.
    desktop::OwnedTask<void> RunAsync(AssistantMessageViewModel* card, std::stop_token token);

    static QString StoppedText();
    static QString PictureQuestion();
    static QString TooManyRoundsText();
    static QString NoSuchActionText(const QString& name);
    static QString CopyRefusedText();

signals:
    void inputChanged();
    void pendingChanged();
    void isSetUpChanged();
    void usingChanged();
    void isEmptyChanged();
    void hasAttachedChanged();

private:
    AssistantMessageViewModel* AddCard(std::unique_ptr<AssistantMessageViewModel> card);
    void RemoveCard(AssistantMessageViewModel* card);
    void SetPending(AssistantMessageViewModel* card);
    void Undo(const std::vector<QPointer<AssistantMessageViewModel>>& cards, const QString& question,
              const std::vector<AssistantPicture>& pictures);
    void AttachedChanged();
    void CopyOut(const QString& text);

    std::shared_ptr<const assistant::AssistantService> service_;
    ContextFunction context_;
    CopyAction copy_;
    std::optional<AssistantActions> actions_;
    desktop::KeyedListModel<AssistantMessageViewModel, desktop::RowIdentity>* messages_;
    desktop::KeyedListModel<AssistantImageViewModel, desktop::RowIdentity>* attached_;
    QString input_;
    QPointer<AssistantMessageViewModel> pending_;
    bool isSetUp_ = false;
    QString using_;
    // The error of the last settings read that failed, while it is shown.
    QString loadError_;
};

} // namespace quillmar::views
