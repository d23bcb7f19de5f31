#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace sagasu::forms {

class SSCommand;
class SSPanel;

/// The progress window: a small fixed dialog without system menu or close box that a search run
/// loads (centred), writes into and unloads again. It shows the directory or document being
/// worked on, the counters, two progress bars and the stop button "検索中止！". The window does
/// almost nothing itself: it centres itself when loaded and sets the stop request when the
/// button is clicked; every text and bar is written by the search run. Every control carries its
/// name as objectName ("pnlInfo(3)" for a member of the pnlInfo group). GUI thread.
class frmWork : public QWidget {
  Q_OBJECT

 public:
  /// Loads the window in its design state (empty captions, Label1 "ﾃﾞｨﾚｸﾄﾘ", pnlInfo(5) and
  /// pnlInfo(6) hidden, no fill) and centres it (Form_Load); the caller shows it.
  explicit frmWork(QWidget* parent = nullptr);

  /// Load: centres the whole window on the screen.
  void Form_Load();
  /// Sets the shared stop request gStopSearch, nothing else: the run ends at its next step.
  void cmdStop_Click();

  /// The panels of the pnlInfo group, index 0 to 6.
  SSPanel* pnlInfo(int index) const;
  QLabel* label1() const { return Label1; }
  SSCommand* cmdStop() const { return cmdStop_; }

  /// What the window shows, one line per control the run writes: the caption, Label1 and each
  /// pnlInfo panel with its caption, its fill when on, and "hidden" when hidden. For tests and
  /// for checking a run by eye.
  QString StateText() const;

 protected:
  /// The first showing centres the window once more, now that the frame is known.
  void showEvent(QShowEvent* event) override;
  /// Only the run unloads the window: a close request from the window system is refused.
  void closeEvent(QCloseEvent* event) override;
  /// The window has no system menu: Escape does nothing.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  SSPanel* pnlInfo_[7] = {};
  SSPanel* Panel3D1 = nullptr;
  SSCommand* cmdStop_ = nullptr;
  bool shown_ = false;
};

}  // namespace sagasu::forms
