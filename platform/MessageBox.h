#pragma once

#include <QString>
#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

namespace platform {

enum class MessageIcon { None, Information, Warning, Error };
enum class MessageButtons { Ok, OkCancel };
enum class MessageAnswer { Ok, Cancel };

struct MessageRequest {
    QString text;
    QString caption;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
    bool cancelIsDefault = false;
};

// Shows a modal message box; the caption defaults to the program's name.
MessageAnswer ShowMessage(QWidget* parent, const QString& text, const QString& caption = {},
                          MessageIcon icon = MessageIcon::None,
                          MessageButtons buttons = MessageButtons::Ok,
                          bool cancelIsDefault = false);

// The box ShowMessage shows, wide enough that a window manager shows its caption whole.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const MessageRequest& request);

// Tests replace the box: the handler sees every request and gives the answer.
using MessageHandler = std::function<MessageAnswer(const MessageRequest&)>;
void SetMessageHandler(MessageHandler handler);  // an empty handler restores the real box

}  // namespace platform
