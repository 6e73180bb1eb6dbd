#pragma once

#include "assistant/assistant_records.h"
#include "views/assistant/assistant_blocks.h"

#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QObject>
#include <QString>

namespace quillmar::views {

// One displayed block of a card. The conversation brings it up to date with
// Update while an answer streams in, so a view keeps its delegates.
class AssistantBlockViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the conversation")
    Q_PROPERTY(bool isCode READ IsCode NOTIFY isCodeChanged FINAL)
    Q_PROPERTY(QString language READ Language NOTIFY languageChanged FINAL)
    Q_PROPERTY(QString text READ Text NOTIFY textChanged FINAL)

public:
    explicit AssistantBlockViewModel(const AssistantBlock& block, QObject* parent = nullptr);

    bool IsCode() const { return isCode_; }
    const QString& Language() const { return language_; }
    const QString& Text() const { return text_; }
    // `IsCode` is announced every time; the language and text when they change.
    void Update(const AssistantBlock& block);

signals:
    void isCodeChanged();
    void languageChanged();
    void textChanged();

private:
    bool isCode_;
    QString language_;
    QString text_;
};

// A picture attached to a question: as sent to the provider (media type and
// base64) and its raw bytes for display.
struct AssistantPicture {
    assistant::AssistantImage Image;
    QByteArray Bytes;
};

class AssistantImageViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the conversation")
    Q_PROPERTY(QByteArray bytes READ Bytes CONSTANT FINAL)
    Q_PROPERTY(QString sizeText READ SizeText CONSTANT FINAL)

public:
    explicit AssistantImageViewModel(AssistantPicture picture, QObject* parent = nullptr);

    const AssistantPicture& Picture() const { return picture_; }
    const assistant::AssistantImage& Image() const { return picture_.Image; }
    const QByteArray& Bytes() const { return picture_.Bytes; }
    QString SizeText() const;

private:
    AssistantPicture picture_;
};

} // namespace quillmar::views
