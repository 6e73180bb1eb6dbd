#include "views/assistant/assistant_items.h"

namespace quillmar::views {

AssistantBlockViewModel::AssistantBlockViewModel(const AssistantBlock& block, QObject* parent)
    : QObject(parent), isCode_(block.IsCode), language_(block.Language), text_(block.Text) {}

void AssistantBlockViewModel::Update(const AssistantBlock& block) {
    isCode_ = block.IsCode;
    emit isCodeChanged();
    if (language_ != block.Language) {
        language_ = block.Language;
        emit languageChanged();
    }
    if (text_ != block.Text) {
        text_ = block.Text;
        emit textChanged();
    }
}

AssistantImageViewModel::AssistantImageViewModel(AssistantPicture picture, QObject* parent)
    : QObject(parent), picture_(std::move(picture)) {}

QString AssistantImageViewModel::SizeText() const {
    return views::SizeText(picture_.Bytes.size());
}

} // namespace quillmar::views

#include "moc_assistant_items.cpp"
