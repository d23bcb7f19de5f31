#include "forms/frm_list.h"

#include <QAbstractListModel>
#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QHideEvent>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QShowEvent>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>

#include "core/launch.h"
#include "core/member_files.h"
#include "core/shared_state.h"
#include "engine/archive.h"
#include "engine/cp932.h"
#include "forms/centre_window.h"
#include "forms/frm_text.h"
#include "forms/menu_items.h"
#include "forms/message_box.h"
#include "forms/program_icon.h"
#include "forms/ss_controls.h"
#include "forms/twips.h"
#include "forms/visible_text.h"

namespace sagasu::forms {
namespace {

// The resize rule works with the window's outer size. On the platform the layout was drawn
// for, the frame took 120 twips of the width and frame, caption and menu bar 600 twips of the
// height, so outer - 120 by outer - 600 was exactly the client area below the menu bar. Here
// the outer size is taken as that client area plus the same allowances: the panel fills the
// client area whatever this platform's frame looks like, and the guards of the rule (never a
// size of zero or below) stay as they were.
constexpr int kFrameWidthTwips = 120;
constexpr int kFrameHeightTwips = 600;

// One row per entry: the text ends at a NUL, other control characters become their visible
// symbols (U+2400 + code, U+2421 for DEL).
QString OneRow(QString text) {
  const qsizetype nul = text.indexOf(QChar(u'\0'));
  if (nul >= 0) text.truncate(nul);
  ShowControlCharacters(text);
  return text;
}

QString FromCp932(const std::string& bytes) {
  return QString::fromStdString(engine::Cp932ToUtf8(bytes));
}

}  // namespace

// The entries of the list as they came from the search, bytes and all; a row's text is made
// only when the view asks for it (the rows on screen). A document's path is kept once for the
// run of entries that share it.
class ResultListModel final : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto i = static_cast<std::size_t>(index.row());
    const Row& row = rows_[i];
    switch (role) {
      case Qt::DisplayRole:
        return frmList::RowText(Entry(i));
      case frmList::kKindRole:
        return static_cast<int>(row.kind);
      case frmList::kPathRole:
        return QByteArray::fromStdString(paths_[row.path]);
      case frmList::kLineRole:
        return static_cast<engine::EntryKind>(row.kind) == engine::EntryKind::kHit ? row.line : 0;
      default:
        return {};
    }
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  }

  void Clear() {
    beginResetModel();
    rows_ = {};
    paths_ = {};
    chunks_ = std::vector<Chunk>();
    endResetModel();
  }

  void Append(const core::ResultBatch& entries) {
    if (entries.empty()) return;
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(entries.size()) - 1);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::string_view path = entries.path(i);
      if (paths_.empty() || paths_.back() != path) paths_.emplace_back(path);
      const std::string_view text = entries.text(i);
      Chunk& chunk = ChunkFor(text.size());
      rows_.push_back({static_cast<std::uint32_t>(chunks_.size() - 1), chunk.used,
                       static_cast<std::uint32_t>(paths_.size() - 1),
                       static_cast<std::int16_t>(entries.line(i)),
                       static_cast<std::uint8_t>(entries.kind(i))});
      if (!text.empty()) std::memcpy(chunk.bytes.get() + chunk.used, text.data(), text.size());
      chunk.used += static_cast<std::uint32_t>(text.size());
    }
    endInsertRows();
  }

  /// Bytes held for the entries: rows, texts (with the unused ends of their chunks) and paths.
  std::size_t HeldBytes() const {
    std::size_t bytes = rows_.size() * sizeof(Row);
    for (const Chunk& chunk : chunks_) bytes += chunk.capacity;
    for (const std::string& path : paths_) bytes += path.capacity();
    return bytes;
  }

 private:
  // The texts are kept one after the other in chunks that never move, so the list never holds
  // two copies while it grows; a text larger than a chunk gets a chunk of its own size.
  static constexpr std::uint32_t kChunkBytes = 1u << 20;
  static constexpr std::uint32_t kMaxUnused = 4u << 10;
  struct Chunk {
    std::unique_ptr<char[]> bytes;
    std::uint32_t capacity = 0;
    std::uint32_t used = 0;
  };

  // One entry in 16 bytes. Its text runs from `offset` in its chunk to the next entry's offset
  // in the same chunk, or to the chunk's end of use.
  struct Row {
    std::uint32_t chunk;
    std::uint32_t offset;
    std::uint32_t path;  // index into paths_
    std::int16_t line;   // hit lines: 1..32767
    std::uint8_t kind;   // engine::EntryKind
  };
  static_assert(sizeof(Row) <= 16);

  // The chunk the next text of `size` bytes goes to. A chunk left with much room unused (a
  // large text came) is cut down to what it holds, so it wastes no more than a few KiB.
  Chunk& ChunkFor(std::size_t size) {
    if (chunks_.empty() || chunks_.back().capacity - chunks_.back().used < size) {
      if (!chunks_.empty() && chunks_.back().capacity - chunks_.back().used > kMaxUnused) {
        Chunk& last = chunks_.back();
        auto bytes = std::make_unique_for_overwrite<char[]>(last.used);
        std::memcpy(bytes.get(), last.bytes.get(), last.used);
        last.bytes = std::move(bytes);
        last.capacity = last.used;
      }
      Chunk chunk;
      chunk.capacity = static_cast<std::uint32_t>(std::max<std::size_t>(size, kChunkBytes));
      chunk.bytes = std::make_unique_for_overwrite<char[]>(chunk.capacity);
      chunks_.push_back(std::move(chunk));
    }
    return chunks_.back();
  }

  engine::ResultLine Entry(std::size_t i) const {
    const Row& row = rows_[i];
    const Chunk& chunk = chunks_[row.chunk];
    const std::uint32_t end =
        i + 1 < rows_.size() && rows_[i + 1].chunk == row.chunk ? rows_[i + 1].offset : chunk.used;
    return {static_cast<engine::EntryKind>(row.kind), paths_[row.path], row.line,
            std::string(chunk.bytes.get() + row.offset, end - row.offset)};
  }

  std::deque<Row> rows_;  // grows in small blocks, never copied as a whole
  std::vector<std::string> paths_;
  std::vector<Chunk> chunks_;
};

// The list box of the results. A list view that gets the focus while it has no current entry
// makes its first entry current (without selecting it); with nothing selected the first Down
// would then select the second entry and Home would do nothing. Here, as long as nothing is
// selected, no entry is current either, so the first key moves from the top.
class ResultListView final : public QListView {
 public:
  using QListView::QListView;

  void ForgetCurrent() {
    if (currentIndex().isValid()) {
      selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
  }

 protected:
  void focusInEvent(QFocusEvent* event) override {
    QListView::focusInEvent(event);
    if (!selectionModel()->hasSelection()) ForgetCurrent();
  }

  // Without a current entry every key goes to the first entry; End goes to the last.
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
    const int rows = model()->rowCount(rootIndex());
    if (!currentIndex().isValid() && action == MoveEnd && rows > 0) {
      return model()->index(rows - 1, modelColumn(), rootIndex());
    }
    return QListView::moveCursor(action, modifiers);
  }
};

frmList::frmList(QWidget* parent) : QMainWindow(parent, Qt::Window) {
  setObjectName(QStringLiteral("frmList"));
  setWindowTitle(QStringLiteral("Sagasu"));
  setFont(LayoutFont(QApplication::font()));  // as the search window: the layout is in twips
  setWindowIcon(ProgramIcon());
  // Closing through the title bar unloads the window; the next run loads a fresh one.
  setAttribute(Qt::WA_DeleteOnClose);

  QWidget* client = MakeGreyClientArea(this);

  pnlContena_ = new SSPanel(client);
  pnlContena_->setObjectName(QStringLiteral("pnlContena"));
  pnlContena_->setGeometry(TwipsRect(0, 0, 8055, 4050));
  model_ = new ResultListModel(this);
  List1_ = new ResultListView;
  List1_->setObjectName(QStringLiteral("List1"));
  List1_->setModel(model_);
  List1_->setSelectionMode(QAbstractItemView::SingleSelection);
  List1_->setUniformItemSizes(true);
  List1_->setWordWrap(false);
  List1_->setTextElideMode(Qt::ElideRight);
  List1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  List1_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  List1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  pnlContena_->SetChild(List1_);
  client->installEventFilter(this);

  zMenu1 = menuBar()->addMenu(QStringLiteral("ﾌｧｲﾙ(&F)"));
  zMenu1->setObjectName(QStringLiteral("zMenu1"));
  MenuClose = zMenu1->addAction(QStringLiteral("閉じる(&C)"));
  MenuClose->setObjectName(QStringLiteral("MenuClose"));
  zMenu2 = menuBar()->addMenu(QStringLiteral("ｺﾏﾝﾄﾞ(&C)"));
  zMenu2->setObjectName(QStringLiteral("zMenu2"));
  MenuCommandTaro = zMenu2->addAction(QStringLiteral("一太郎forWin"));
  MenuCommandTaro->setObjectName(QStringLiteral("MenuCommandTaro"));
  MenuCommandJwview = zMenu2->addAction(QStringLiteral("JWView"));
  MenuCommandJwview->setObjectName(QStringLiteral("MenuCommandJwview"));
  MenuCommandText =
      AddMenuItem(zMenu2, QStringLiteral("MenuCommandText"), QStringLiteral("ﾃｷｽﾄ表示(&T)"));
  UseClassicPalette(this);
  connect(MenuClose, &QAction::triggered, this, &frmList::MenuClose_Click);
  connect(MenuCommandTaro, &QAction::triggered, this, &frmList::MenuCommandTaro_Click);
  connect(MenuCommandJwview, &QAction::triggered, this, &frmList::MenuCommandJwview_Click);
  connect(MenuCommandText, &QAction::triggered, this, &frmList::MenuCommandText_Click);

  zMenuContext = new QMenu(this);
  zMenuContext->setObjectName(QStringLiteral("zMenuContext"));
  zMenuContext->setPalette(ClassicPalette());  // a pop-up is a window: it inherits no palette
  zMenuContext->addAction(MenuCommandTaro);
  zMenuContext->addAction(MenuCommandJwview);
  zMenuContext->addAction(MenuCommandText);
  zMenuContext->addSeparator();
  MenuCopyPath =
      AddMenuItem(zMenuContext, QStringLiteral("MenuCopyPath"), QStringLiteral("ﾊﾟｽをｺﾋﾟｰ"));
  MenuOpenFolder =
      AddMenuItem(zMenuContext, QStringLiteral("MenuOpenFolder"), QStringLiteral("ﾌｫﾙﾀﾞを開く"));
  connect(MenuCopyPath, &QAction::triggered, this, &frmList::MenuCopyPath_Click);
  connect(MenuOpenFolder, &QAction::triggered, this, &frmList::MenuOpenFolder_Click);
  List1_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(List1_, &QWidget::customContextMenuRequested, this, &frmList::ShowContextMenu);
  List1_->installEventFilter(this);

  // The client area below the menu bar begins 300 twips from the left and 810 from the top of
  // the screen and is 8205 x 4155 twips.
  const QRect screen_area = AvailableArea(this);
  setGeometry(screen_area.left() + TwipsToPixels(300), screen_area.top() + TwipsToPixels(810),
              TwipsToPixels(8205), TwipsToPixels(4155) + menuBar()->sizeHint().height());
  FitOnScreen(this);
  List1_->setFocus(Qt::OtherFocusReason);
}

void frmList::Clear() {
  model_->Clear();
  List1_->clearSelection();
  static_cast<ResultListView*>(List1_)->ForgetCurrent();
}

void frmList::Append(const core::ResultBatch& entries) {
  model_->Append(entries);
  if (List1_->selectionModel()->hasSelection()) List1_->clearSelection();
  static_cast<ResultListView*>(List1_)->ForgetCurrent();
}

void frmList::Append(const std::vector<engine::ResultLine>& entries) {
  core::ResultBatch batch;
  for (const engine::ResultLine& entry : entries) batch.Add(entry);
  Append(batch);
}

int frmList::EntryCount() const { return model_->rowCount(); }

std::size_t frmList::EntryBytesHeld() const { return model_->HeldBytes(); }

QString frmList::RowText(const engine::ResultLine& entry) {
  switch (entry.kind) {
    case engine::EntryKind::kHeader:
      return OneRow(QStringLiteral("<<<") +
                    QFile::decodeName(QByteArray::fromStdString(entry.path)) +
                    QStringLiteral(">>>"));
    case engine::EntryKind::kHit:
      return OneRow(QString::number(entry.line) + QLatin1Char(':') + FromCp932(entry.text));
    case engine::EntryKind::kLocked:
      return OneRow(FromCp932(std::string(engine::kLockLineCp932)));
    case engine::EntryKind::kTitle:
      return OneRow(FromCp932(entry.text));
  }
  return {};
}

std::optional<std::string> frmList::SelectedDocument() const {
  const QModelIndexList selected = List1_->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return std::nullopt;
  const QModelIndex& index = selected.front();
  if (index.data(kKindRole).toInt() != static_cast<int>(engine::EntryKind::kHeader)) {
    return std::nullopt;
  }
  return index.data(kPathRole).toByteArray().toStdString();
}

void frmList::Form_Resize() {
  if (isMinimized()) return;
  const QWidget* client = centralWidget();
  const int frame_width = TwipsToPixels(kFrameWidthTwips);
  const int frame_height = TwipsToPixels(kFrameHeightTwips);
  const int outer_width = client->width() + frame_width;
  const int outer_height = client->height() + frame_height;
  QSize size = pnlContena_->size();
  if (outer_width > frame_width) size.setWidth(outer_width - frame_width);
  if (outer_height > frame_height) size.setHeight(outer_height - frame_height);
  pnlContena_->setGeometry(0, 0, size.width(), size.height());
}

void frmList::MenuClose_Click() { hide(); }

std::optional<std::string> frmList::CheckSelection() {
  std::optional<std::string> document = SelectedDocument();
  if (!document) {
    ShowMessage(this, QStringLiteral("ファイル名を選択してから実行してください"),
                MessageIcon::kExclamation);
  }
  return document;
}

void frmList::MenuCommandTaro_Click() {
  const std::optional<std::string> document = CheckSelection();
  if (!document) return;
  // The opener is waited for without holding up the windows; a failure is reported whenever it
  // comes, also after this window has been closed (then over the search window).
  QWidget* owner = parentWidget() != nullptr ? parentWidget() : this;
  const QPointer<frmList> self(this);
  auto failed = [self, owner] {
    ShowMessage(self != nullptr ? static_cast<QWidget*>(self) : owner,
                QStringLiteral("起動に失敗失敗しました"), MessageIcon::kExclamation);
  };
  const core::MemberFiles::Copy file = FileToOpen(*document);
  if (file.error != engine::ErrorNumber::kNone) {
    failed();
    return;
  }
  core::ShellOpen(file.path, owner, failed);
}

void frmList::MenuCommandJwview_Click() {
  const std::optional<std::string> document = CheckSelection();
  if (!document) return;
  const core::MemberFiles::Copy file = FileToOpen(*document);
  const engine::ErrorNumber error =
      file.error != engine::ErrorNumber::kNone ? file.error : core::StartViewer(file.path);
  if (error != engine::ErrorNumber::kNone) {
    // The viewer's failure is always reported with its number, out of memory (7) included.
    ShowMessage(this, QStringLiteral("予期しないエラー # %1").arg(static_cast<int>(error)),
                MessageIcon::kExclamation);
  }
}

core::MemberFiles::Copy frmList::FileToOpen(const std::string& document) {
  // A program outside this one needs a file of its own: a member gets a private copy.
  if (const std::optional<engine::MemberName> member = engine::ParseMemberPath(document)) {
    return core::ProgramMemberFiles().Extract(*member);
  }
  core::MemberFiles::Copy file;
  file.path = document;
  return file;
}

void frmList::MenuCommandText_Click() {
  const QModelIndexList selected = List1_->selectionModel()->selectedIndexes();
  std::optional<std::string> document;
  int line = 0;
  if (!selected.isEmpty()) {
    const QModelIndex& index = selected.front();
    const auto kind = static_cast<engine::EntryKind>(index.data(kKindRole).toInt());
    if (kind == engine::EntryKind::kHeader) {
      document = index.data(kPathRole).toByteArray().toStdString();
      const QModelIndex next = index.siblingAtRow(index.row() + 1);
      if (next.isValid() &&
          next.data(kKindRole).toInt() == static_cast<int>(engine::EntryKind::kHit)) {
        line = next.data(kLineRole).toInt();
      }
    } else if (kind == engine::EntryKind::kHit) {
      for (int row = index.row() - 1; row >= 0; --row) {
        const QModelIndex above = index.siblingAtRow(row);
        if (above.data(kKindRole).toInt() == static_cast<int>(engine::EntryKind::kHeader)) {
          document = above.data(kPathRole).toByteArray().toStdString();
          break;
        }
      }
      line = index.data(kLineRole).toInt();
    }
  }
  if (!document) {
    ShowMessage(this, QStringLiteral("ファイル名を選択してから実行してください"),
                MessageIcon::kExclamation);
    return;
  }
  // The window belongs to this one, so that it takes input while this one is modal.
  const std::string keyword = engine::Utf8ToCp932(core::gKeyWord).value_or(std::string());
  frmText::Open(*document, line, keyword, this);
}

std::optional<std::string> frmList::SelectedPath() const {
  const QModelIndexList selected = List1_->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return std::nullopt;
  return selected.front().data(kPathRole).toByteArray().toStdString();
}

void frmList::MenuCopyPath_Click() {
  const std::optional<std::string> path = SelectedPath();
  if (!path) return;
  QApplication::clipboard()->setText(QFile::decodeName(QByteArray::fromStdString(*path)));
}

void frmList::MenuOpenFolder_Click() {
  std::optional<std::string> path = SelectedPath();
  if (!path) return;
  // A member's folder is the one that holds its archive on disk.
  if (std::optional<engine::MemberName> member = engine::ParseMemberPath(*path)) {
    path = std::move(member->file);
  }
  // The opener is waited for: one that starts and then fails (no file manager) is reported too,
  // also after this window has gone (then under its owner).
  const QPointer<frmList> self(this);
  QWidget* owner = parentWidget() != nullptr ? parentWidget() : this;
  core::OpenFolder(*path, owner, [self, owner] {
    ShowMessage(self != nullptr ? static_cast<QWidget*>(self) : owner,
                QStringLiteral("起動に失敗失敗しました"), MessageIcon::kExclamation);
  });
}

void frmList::ShowContextMenu(const QPoint& pos) {
  const QModelIndex index = List1_->indexAt(pos);
  if (index.isValid()) PopUpContextMenu(index, pos);
}

void frmList::PopUpContextMenu(const QModelIndex& index, const QPoint& pos) {
  List1_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  zMenuContext->popup(List1_->viewport()->mapToGlobal(pos));
}

void frmList::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  Form_Resize();
}

bool frmList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == centralWidget() && event->type() == QEvent::Resize) Form_Resize();
  // The Menu key (or Shift+F10) opens the context menu of the current entry, beside it.
  if (watched == List1_ && event->type() == QEvent::ContextMenu &&
      static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
    const QModelIndex current = List1_->currentIndex();
    if (current.isValid()) PopUpContextMenu(current, List1_->visualRect(current).center());
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void frmList::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) Form_Resize();
}

void frmList::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Shown, the window may have got its frame: it must still fit the screen.
  if (!event->spontaneous()) FitOnScreen(this);
}

void frmList::hideEvent(QHideEvent* event) {
  QMainWindow::hideEvent(event);
  // A spontaneous hide comes from the window system (minimising): the window stays shown.
  if (!event->spontaneous()) emit hidden();
}

void ShowModally(frmList* window) {
  if (window == nullptr) return;
  const QPointer<frmList> guard(window);
  window->setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  QObject::connect(window, &frmList::hidden, &loop, &QEventLoop::quit);
  QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
  window->show();
  frmText::KeepOpenWindowsAbove(window);
  window->raise();
  window->activateWindow();
  window->List1()->setFocus(Qt::ActiveWindowFocusReason);
  // Returns at once (-1) when the program is ending.
  if (window->isVisible()) loop.exec();
  if (guard == nullptr) return;
  if (guard->isVisible()) guard->hide();
  guard->setWindowModality(Qt::NonModal);
}

}  // namespace sagasu::forms
