#pragma once

#include <QString>
#include <vector>

class QWidget;

namespace sagasu::forms {

enum class MessageIcon {
  kExclamation,  // refusals and errors
  kQuestion,     // the prompt for a missing keyword
};

struct MessageRecord {
  QString text;
  MessageIcon icon;
  friend bool operator==(const MessageRecord&, const MessageRecord&) = default;
};

using MessageLog = std::vector<MessageRecord>;

/// How much of the program a message box holds still while it is up.
enum class MessageModality {
  kApplication,       // no other window takes input
  kOtherWindowsLive,  // the other windows stay usable (the progress window's stop button)
};

/// Shows `text` in a modal message box with the title "SAGASU", the given icon and one OK
/// button, and returns when the user has confirmed it. While a recorder is set, the message is
/// appended to it instead and nothing is shown. GUI thread only.
void ShowMessage(QWidget* parent, const QString& text, MessageIcon icon,
                 MessageModality modality = MessageModality::kApplication);

/// Makes ShowMessage record into `log` instead of showing (nullptr shows again); returns the
/// recorder that was set before. For tests.
MessageLog* SetMessageRecorderForTesting(MessageLog* log);

}  // namespace sagasu::forms
