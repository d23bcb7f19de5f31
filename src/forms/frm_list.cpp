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
#include <iterator>
#include <memory>
#include <string_view>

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

QString FromCp932(std::string_view bytes) {
  return QString::fromStdString(engine::Cp932ToUtf8(bytes));
}

QString RowTextOf(engine::EntryKind kind, std::string_view path, int line, std::string_view text) {
  switch (kind) {
    case engine::EntryKind::kHeader:
      return OneRow(
          QStringLiteral("<<<") +
          QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size()))) +
          QStringLiteral(">>>"));
    case engine::EntryKind::kHit:
      return OneRow(QString::number(line) + QLatin1Char(':') + FromCp932(text));
    case engine::EntryKind::kLocked:
      return OneRow(FromCp932(engine::kLockLineCp932));
    case engine::EntryKind::kTitle:
      return OneRow(FromCp932(text));
  }
  return {};
}

}  // namespace

// The entries of the list as they came from the search: the records of the batches
// (core::ResultBatch), copied as they are into large blocks that never move. A row's text is made
// only when the view asks for it (the rows on screen). Records tell their own size, so a block
// notes where only every kStepRows-th of its records begins, and a row is found from the note
// before it. A record carries its document's path only where the path begins (a header, the first
// entry of a batch); the other rows find it through path_rows_.
class ResultListModel final : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_);
  }

  // The base class checks a row through virtual calls; the view asks for every row's index when
  // it lays out the list.
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override {
    if (parent.isValid() || column != 0 || row < 0 || static_cast<std::size_t>(row) >= rows_) {
      return {};
    }
    return createIndex(row, column);
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const char* record = RecordOf(row);
    switch (role) {
      case Qt::DisplayRole: {
        // Only a header shows its path.
        const core::EntryRecord entry = core::ResultBatch::ReadRecord(record);
        const bool header = entry.kind == engine::EntryKind::kHeader;
        return RowTextOf(entry.kind, !header || entry.has_path ? entry.path : PathOf(row),
                         entry.line, entry.text);
      }
      case frmList::kKindRole:
        return static_cast<int>(core::ResultBatch::KindOf(record));
      case frmList::kPathRole: {
        const std::string_view path = PathOf(row);
        return QByteArray(path.data(), static_cast<qsizetype>(path.size()));
      }
      case frmList::kLineRole:
        return core::ResultBatch::ReadRecord(record).line;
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
    blocks_ = std::vector<Block>();
    path_rows_ = std::vector<std::uint32_t>();
    rows_ = 0;
    endResetModel();
  }

  void Append(const core::ResultBatch& entries) {
    if (entries.empty()) return;
    const std::size_t n = entries.size();
    const std::string_view records = entries.records();
    const auto end_of = [&](std::size_t k) {
      return k < n ? entries.record_begin(k) : records.size();
    };
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(n) - 1);
    std::size_t i = 0;
    while (i < n) {
      // The records from i on that fit the last block go in one copy; the first that does not
      // begins a new block.
      const std::size_t begin = entries.record_begin(i);
      const std::size_t room = blocks_.empty() ? 0 : blocks_.back().capacity - blocks_.back().used;
      std::size_t fit = i;
      for (std::size_t high = n; fit < high;) {
        const std::size_t mid = fit + (high - fit + 1) / 2;
        if (end_of(mid) - begin <= room) {
          fit = mid;
        } else {
          high = mid - 1;
        }
      }
      if (fit == i) {
        NewBlock(end_of(i + 1) - begin);
        continue;
      }
      Block& block = blocks_.back();
      std::memcpy(block.bytes.get() + block.used, records.data() + begin, end_of(fit) - begin);
      for (std::size_t k = i; k < fit; ++k) {
        const std::size_t at = entries.record_begin(k);
        if (core::ResultBatch::HasPath(records.data() + at)) {
          path_rows_.push_back(static_cast<std::uint32_t>(rows_));
        }
        if ((rows_ - block.first_row) % kStepRows == 0) {
          block.steps.push_back(static_cast<std::uint32_t>(block.used + (at - begin)));
        }
        ++rows_;
      }
      block.used += end_of(fit) - begin;
      i = fit;
    }
    endInsertRows();
  }

  /// Bytes held for the entries: the blocks (with their unused ends and their notes) and the
  /// rows that begin a path.
  std::size_t HeldBytes() const {
    std::size_t bytes = blocks_.capacity() * sizeof(Block);
    for (const Block& block : blocks_) {
      bytes += block.capacity + block.steps.capacity() * sizeof(std::uint32_t);
    }
    bytes += path_rows_.capacity() * sizeof(std::uint32_t);
    return bytes;
  }

 private:
  // Records are kept one after the other in blocks that never move, so the list never holds two
  // copies while it grows; a record larger than a block gets a block of its own size.
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
  static constexpr std::size_t kMaxUnused = std::size_t{4} << 10;
  // A block notes where every kStepRows-th of its records begins.
  static constexpr std::size_t kStepRows = 16;

  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    std::size_t used = 0;
    std::size_t first_row = 0;         // the row of the block's first record
    std::vector<std::uint32_t> steps;  // where records first_row + k * kStepRows begin
  };

  // A block for the next records, the first of `size` bytes. A block left with much room unused
  // (a large record came) is cut down to what it holds, so it wastes no more than a few KiB.
  void NewBlock(std::size_t size) {
    if (!blocks_.empty()) {
      Block& last = blocks_.back();
      if (last.capacity - last.used > kMaxUnused) {
        auto bytes = std::make_unique_for_overwrite<char[]>(last.used);
        std::memcpy(bytes.get(), last.bytes.get(), last.used);
        last.bytes = std::move(bytes);
        last.capacity = last.used;
      }
      last.steps.shrink_to_fit();
    }
    Block block;
    block.capacity = std::max(size, kBlockBytes);
    block.bytes = std::make_unique_for_overwrite<char[]>(block.capacity);
    block.first_row = rows_;
    block.steps.reserve(block.capacity / 32 / kStepRows + 1);
    blocks_.push_back(std::move(block));
  }

  const char* RecordOf(std::size_t row) const {
    const Block& block =
        *std::prev(std::upper_bound(blocks_.begin(), blocks_.end(), row,
                                    [](std::size_t r, const Block& b) { return r < b.first_row; }));
    const std::size_t from_first = row - block.first_row;
    const char* record = block.bytes.get() + block.steps[from_first / kStepRows];
    for (std::size_t k = from_first % kStepRows; k > 0; --k) {
      record += core::ResultBatch::ReadRecord(record).size;
    }
    return record;
  }

  // The path of the entry in `row`: that of the last record at or before it that carries one.
  std::string_view PathOf(std::size_t row) const {
    const auto after = std::upper_bound(path_rows_.begin(), path_rows_.end(), row);
    if (after == path_rows_.begin()) return {};
    return core::ResultBatch::ReadRecord(RecordOf(*std::prev(after))).path;
  }

  std::vector<Block> blocks_;
  std::vector<std::uint32_t> path_rows_;  // rows whose record carries a path, ascending
  std::size_t rows_ = 0;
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
  return RowTextOf(entry.kind, entry.path, entry.line, entry.text);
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
