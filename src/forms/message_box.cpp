#include "forms/message_box.h"

#include <QMessageBox>

namespace sagasu::forms {
namespace {

MessageLog* g_recorder = nullptr;

}  // namespace

void ShowMessage(QWidget* parent, const QString& text, MessageIcon icon) {
  if (g_recorder != nullptr) {
    g_recorder->push_back({text, icon});
    return;
  }
  QMessageBox box(icon == MessageIcon::kQuestion ? QMessageBox::Question : QMessageBox::Warning,
                  QStringLiteral("SAGASU"), text, QMessageBox::Ok, parent);
  box.exec();
}

MessageLog* SetMessageRecorderForTesting(MessageLog* log) {
  MessageLog* previous = g_recorder;
  g_recorder = log;
  return previous;
}

}  // namespace sagasu::forms
