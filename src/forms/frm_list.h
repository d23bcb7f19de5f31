#pragma once

#include <QMainWindow>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "core/member_files.h"
#include "core/search_runner.h"
#include "engine/result_line.h"

class QAction;
class QListView;
class QMenu;

namespace sagasu::forms {

class ResultListModel;
class SSPanel;

/// The results window: the result lines of the last search run in List1 (inside the container
/// panel pnlContena), a single-selection list over a model that keeps the entries as they came
/// (bytes) and decodes only the rows on screen, so a run with a million hits fills it quickly
/// and keeps it small; and the menus "ﾌｧｲﾙ(&F)" with "閉じる(&C)" and "ｺﾏﾝﾄﾞ(&C)" with the two
/// commands that open the selected result's document and "ﾃｷｽﾄ表示(&T)", which shows it in a
/// document text window (frmText, kept above this one, so it takes input while this one is
/// modal); an entry's context menu has these three and "ﾊﾟｽをｺﾋﾟｰ" and "ﾌｫﾙﾀﾞを開く". The
/// text windows are not this window's own: they stay open until they are closed or the program
/// ends, however this one is hidden or closed. The search run loads it hidden, empties
/// and fills its list and shows it modally (ShowModally) when the list has an entry.
/// "閉じる(&C)" hides it, keeping list, size and position; closing it through the title bar
/// unloads it (the object deletes itself). Every control carries its name as objectName.
/// GUI thread.
class frmList : public QMainWindow {
  Q_OBJECT

 public:
  /// Each row of List1's model gives the entry's kind (an int of engine::EntryKind) in this role
  /// and the document's path (file-system bytes, a QByteArray) in kPathRole.
  static constexpr int kKindRole = Qt::UserRole;
  static constexpr int kPathRole = Qt::UserRole + 1;
  /// A hit line's line number (an int; 0 for the other kinds).
  static constexpr int kLineRole = Qt::UserRole + 2;

  /// Loads the window hidden, in its design state: client area 8205 x 4155 twips at 300, 810
  /// from the top left of the screen's available area, an empty list; smaller and further left
  /// or up where that would not fit the available area.
  explicit frmList(QWidget* parent = nullptr);

  QListView* List1() const { return List1_; }
  SSPanel* pnlContena() const { return pnlContena_; }

  /// Removes every entry; nothing is selected afterwards.
  void Clear();
  /// Appends the entries, in order, one row each; nothing is selected afterwards.
  void Append(const core::ResultBatch& entries);
  void Append(const std::vector<engine::ResultLine>& entries);
  /// Number of entries.
  int EntryCount() const;
  /// Memory the list holds for its entries: at most each entry's own bytes (engine::EntryBytes)
  /// and 16 more, besides each document's path once and the unused end of the last block of
  /// entries.
  std::size_t EntryBytesHeld() const;

  /// The text one row shows for an entry: header "<<<" + path (in the file system's encoding)
  /// + ">>>", hit line number + ":" + text, the lock line, or the title, the texts decoded from
  /// CP932. A row is one line: the text ends at a NUL byte (as the list box of the format's own
  /// platform showed it), and every other control character (CR and LF included) is shown as
  /// its visible symbol (U+2400 block), so an entry with CR LF stays one row.
  static QString RowText(const engine::ResultLine& entry);

  /// The document of the selected entry when the selection is a header line; nullopt when
  /// nothing is selected or the selected entry is of another kind.
  std::optional<std::string> SelectedDocument() const;

  /// Resize: the panel follows the window (see the definition); nothing when minimised.
  void Form_Resize();
  /// Hides the window; it stays loaded with its list, size and position.
  void MenuClose_Click();
  /// Opens the selected header line's document with the desktop's opener. An archive member
  /// (ARCHIVE{MEMBER}) is opened as a private copy (core::ProgramMemberFiles); a copy that cannot
  /// be made gives the message of a failed start.
  void MenuCommandTaro_Click();
  /// Starts <program directory>/jwv.exe with the selected header line's document; a member as
  /// the 一太郎forWin command gives it, a copy that cannot be made reported with its number.
  void MenuCommandJwview_Click();
  /// Opens the document text window: for a header line at the document's first hit line, for a
  /// hit line at that line of the document of the nearest header line above it; the keyword of
  /// the last search is highlighted. Any other entry, or none, gives the selection message.
  void MenuCommandText_Click();
  /// Copies the selected entry's document path (as text) to the clipboard; a member's path as the
  /// list shows it (ARCHIVE{MEMBER}).
  void MenuCopyPath_Click();
  /// Opens the folder that holds the selected entry's document with the desktop's opener; for an
  /// archive member the folder of the archive on disk.
  void MenuOpenFolder_Click();

  /// The context menu of an entry: the three commands, "ﾊﾟｽをｺﾋﾟｰ" and "ﾌｫﾙﾀﾞを開く".
  QMenu* ContextMenu() const { return zMenuContext; }
  /// A right click at `pos` (List1's viewport coordinates): selects the entry there and shows
  /// the context menu beside it; nothing when there is no entry. The Menu key shows it for the
  /// current entry.
  void ShowContextMenu(const QPoint& pos);

 signals:
  /// The window was hidden by the program (not minimised).
  void hidden();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  /// Follows the client area's size changes (they come after the window's own resize event).
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  /// Fits the window on the screen again once it is shown (and has its frame).
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  /// The selection check of both commands: the document, or nullopt after the message.
  std::optional<std::string> CheckSelection();
  /// The selected entry's document path, whatever its kind; nullopt when nothing is selected.
  std::optional<std::string> SelectedPath() const;
  /// The file another program opens for `document`: the document itself, or for an archive
  /// member a private copy, or the failure to make it.
  static core::MemberFiles::Copy FileToOpen(const std::string& document);
  void PopUpContextMenu(const QModelIndex& index, const QPoint& pos);

  SSPanel* pnlContena_ = nullptr;
  QListView* List1_ = nullptr;
  ResultListModel* model_ = nullptr;
  QMenu* zMenu1 = nullptr;
  QMenu* zMenu2 = nullptr;
  QAction* MenuClose = nullptr;
  QAction* MenuCommandTaro = nullptr;
  QAction* MenuCommandJwview = nullptr;
  QAction* MenuCommandText = nullptr;
  QMenu* zMenuContext = nullptr;
  QAction* MenuCopyPath = nullptr;
  QAction* MenuOpenFolder = nullptr;
};

/// Shows `window` modally and returns when it has been hidden or closed (it may be gone then),
/// or when the program is ending. The text windows that are open, those of earlier runs too,
/// take input meanwhile (frmText::KeepOpenWindowsAbove). GUI thread.
void ShowModally(frmList* window);

}  // namespace sagasu::forms
