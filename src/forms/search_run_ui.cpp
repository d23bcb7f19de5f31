#include "forms/search_run_ui.h"

#include <QByteArray>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <malloc.h>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/failure_reason.h"
#include "core/search_runner.h"
#include "core/shared_state.h"
#include "engine/cp932.h"
#include "engine/error_number.h"
#include "engine/file_pattern.h"
#include "forms/frm_list.h"
#include "forms/frm_sagasu.h"
#include "forms/frm_work.h"
#include "forms/message_box.h"
#include "forms/ss_controls.h"

namespace sagasu::forms {

const QString kKeywordNotCp932Message =
    QStringLiteral("キーワードに使用できない文字が含まれています");
const QString kSilenceLaterErrorsText = QStringLiteral("以降のｴﾗｰを表示しない");

namespace {

// The pattern of Ver.6 documents, searched along with "*.JAW" when the option is on.
constexpr std::string_view kJbwPattern = "*.JBW";

// The local event loop's return value when the run ended; anything else (0 from
// QCoreApplication::exit, -1 from a loop started while the program ends) means the program is
// ending.
constexpr int kRunEnded = 1;

QPointer<frmList>& LoadedResultsWindow() {
  static QPointer<frmList> window;
  return window;
}

SearchRunHooks& Hooks() {
  static SearchRunHooks hooks;
  return hooks;
}

QString FileSystemText(const std::string& bytes) {
  return QFile::decodeName(QByteArray::fromStdString(bytes));
}

// The message for a failure of `path`: the number's line, the path and why, as far as known
// (`reason` from the run, else the system asked again).
QString FailureText(const std::string& path, engine::ErrorNumber error, std::string_view reason,
                    core::FailedAs what) {
  return ErrorMessageText(error, path, core::FailureReason(path, error, reason, what));
}

// What the run writes into the progress window, phase by phase (the table of the progress
// window). The window may be gone (its owner closed): every write checks.
class WorkDisplay {
 public:
  WorkDisplay(QPointer<frmWork> work, bool search_title)
      : work_(std::move(work)), search_title_(search_title) {}

  frmWork* window() const { return work_; }

  void Loaded() {
    if (!work_) return;
    work_->setWindowTitle(QStringLiteral("ﾃﾞｨﾚｸﾄﾘ内を検索中！"));
    Applied();
  }

  void Progress(const engine::Progress& p) {
    if (!work_) return;
    if (p.phase == engine::Phase::kDirectories) {
      work_->pnlInfo(0)->SetCaption(FileSystemText(p.directory));
      work_->pnlInfo(1)->SetCaption(FileSystemText(p.last_found));
      work_->pnlInfo(2)->SetCaption(Count(p.found));
    } else {
      work_->pnlInfo(0)->SetFillPercent(p.overall_percent);
      if (!search_title_ && p.document_percent >= 0) {
        work_->pnlInfo(1)->SetFillPercent(p.document_percent);
      }
      work_->pnlInfo(2)->SetCaption(Count(p.found));
      work_->pnlInfo(3)->SetCaption(Count(p.document));
      // The hit-line count starts empty and stays so in a title search.
      if (!search_title_) work_->pnlInfo(4)->SetCaption(Count(p.hit_lines));
      if (!p.file_name.empty()) {
        work_->pnlInfo(5)->SetCaption(FileSystemText(p.file_name));
        work_->pnlInfo(6)->SetCaption(
            p.file_size >= 0 ? QString::number(p.file_size) + QStringLiteral("byte") : QString());
      }
    }
    Applied();
  }

  // Step 5: the document phase begins.
  void DocumentsBegin() {
    if (!work_) return;
    work_->setWindowTitle(QStringLiteral("ﾌｧｲﾙ内を検索中！"));
    work_->label1()->setText(QStringLiteral("全体"));
    work_->pnlInfo(0)->SetFillStyle(SSPanel::FillStyle::kLeftToRight);
    if (!search_title_) work_->pnlInfo(1)->SetFillStyle(SSPanel::FillStyle::kLeftToRight);
    work_->pnlInfo(5)->show();
    work_->pnlInfo(6)->show();
    Applied();
  }

  // Step 9: the document phase ends (also after a stop).
  void DocumentsEnd() {
    if (!work_) return;
    work_->pnlInfo(0)->SetFillStyle(SSPanel::FillStyle::kNone);
    work_->pnlInfo(1)->SetFillStyle(SSPanel::FillStyle::kNone);
    work_->label1()->setText(QStringLiteral("ﾃﾞｨﾚｸﾄﾘ"));
    work_->pnlInfo(5)->hide();
    work_->pnlInfo(6)->hide();
    Applied();
  }

  void Unload() { delete work_.data(); }

 private:
  static QString Count(std::uint64_t n) { return n == 0 ? QString() : QString::number(n); }

  void Applied() {
    if (Hooks().work_updated && work_) Hooks().work_updated(*work_);
  }

  QPointer<frmWork> work_;
  bool search_title_;
};

// Step 6: the results list is emptied; the results window is loaded, hidden, if it is not.
frmList* EmptyResults(QWidget* owner) {
  QPointer<frmList>& window = LoadedResultsWindow();
  if (!window) window = new frmList(owner);
  window->Clear();
  return window;
}

}  // namespace

frmList* ResultsWindow() { return LoadedResultsWindow(); }

void SetSearchRunHooksForTesting(SearchRunHooks hooks) { Hooks() = std::move(hooks); }

void RunSearchFromWindow(frmsagasu& owner_window) {
  static bool running = false;
  if (running) return;  // one run at a time: the shared state holds one

  const QPointer<frmsagasu> owner(&owner_window);
  const std::optional<std::string> keyword = engine::Utf8ToCp932(core::gKeyWord);
  if (!keyword || keyword->empty()) {
    ShowMessage(owner, kKeywordNotCp932Message, MessageIcon::kExclamation);
    return;
  }
  running = true;
  owner->setStartCommandsEnabled(false);

  // The run takes the start directory, the pattern and the options as they are now.
  engine::SearchRequest request;
  request.starts = {owner->startDirectoryBytes().toStdString()};
  request.file_pattern =
      QFile::encodeName(QString::fromStdString(owner->filePattern())).toStdString();
  // Ver.6 documents come along with the "*.JAW" of a search without a name; a document named in
  // the file-name box is searched for by its name alone.
  if (core::gSearchJbw && !owner->fileNameGiven()) {
    request.file_pattern = engine::JoinPatterns({request.file_pattern, std::string(kJbwPattern)});
  }
  request.search_archives = core::gSearchArchives;
  request.keyword = *keyword;
  request.search_sub_dir = core::gSearchSubDir;
  request.stop_first_file = core::gStopFirstFile;
  request.one_line = core::gOneLine;
  request.search_title = core::gSearchTitle;
  request.jobs = 0;  // one per core; the entries still come in one-thread order
  if (Hooks().adjust_request) Hooks().adjust_request(request);
  const std::string start = request.starts.front();

  // 1. A fresh stop request and document list.
  core::gStopSearch = false;
  core::gFileList.assign(1, std::string());

  // 2. A freshly loaded (centred) progress window, shown non-modal.
  WorkDisplay display(new frmWork(owner), request.search_title);
  display.window()->show();
  display.Loaded();

  bool documents_begun = false;
  int ended = 0;
  {
    // Document errors of this run that were reported, and whether the user silenced the rest.
    int errors_reported = 0;
    bool errors_silenced = false;
    core::SearchRunner runner(core::gStopSearch);
    QPointer<frmList> list;
    QObject::connect(&runner, &core::SearchRunner::phaseStarted, [&](engine::Phase phase) {
      if (phase != engine::Phase::kDocuments) return;
      documents_begun = true;
      display.DocumentsBegin();               // 5.
      if (owner) list = EmptyResults(owner);  // 6.
    });
    QObject::connect(&runner, &core::SearchRunner::progressChanged,
                     [&](const engine::Progress& p) { display.Progress(p); });
    QObject::connect(&runner, &core::SearchRunner::documentsFound,
                     [](const std::vector<std::string>& paths) {
                       core::gFileList.insert(core::gFileList.end(), paths.begin(), paths.end());
                     });
    QObject::connect(&runner, &core::SearchRunner::resultsReady,
                     [&](const core::ResultBatch& entries) {
                       if (list) list->Append(entries);
                     });
    QObject::connect(
        &runner, &core::SearchRunner::documentFailed,
        [&](const engine::DocumentRef& doc, engine::ErrorNumber error) {
          ++errors_reported;
          if (errors_silenced) {
            runner.ContinueAfterError();
            return;
          }
          // The worker waits until the message has been confirmed, then takes the next
          // document. The progress window stays usable meanwhile, so that
          // "検索中止！" can end a run that meets one broken document after another.
          QWidget* parent =
              display.window() != nullptr ? static_cast<QWidget*>(display.window()) : owner.data();
          const QString text = FailureText(doc.path, error, doc.reason, core::FailedAs::kDocument);
          // From the second error on, the rest of the run's errors can be silenced.
          if (errors_reported == 1) {
            ShowMessage(parent, text, MessageIcon::kExclamation,
                        MessageModality::kOtherWindowsLive);
          } else {
            errors_silenced = ShowMessageWithCheckBox(parent, text, MessageIcon::kExclamation,
                                                      kSilenceLaterErrorsText,
                                                      MessageModality::kOtherWindowsLive);
          }
          if (Hooks().document_error_confirmed) Hooks().document_error_confirmed();
          runner.ContinueAfterError();
        });
    QObject::connect(&runner, &core::SearchRunner::directoryFailed,
                     [&](const std::string& path, engine::ErrorNumber error) {
                       // Unreadable directories below the start are skipped without a word (a
                       // walk from "/" meets many); a start that cannot be read is reported.
                       if (path != start) return;
                       QWidget* parent = display.window() != nullptr
                                             ? static_cast<QWidget*>(display.window())
                                             : owner.data();
                       ShowMessage(parent, FailureText(path, error, {}, core::FailedAs::kDirectory),
                                   MessageIcon::kExclamation);
                     });
    QEventLoop loop;
    QObject::connect(&runner, &core::SearchRunner::finished, &loop,
                     [&loop] { loop.exit(kRunEnded); });
    // 3. - 8. on the worker, while this handler lets the windows run.
    runner.Start(std::move(request));
    ended = loop.exec();
    // Leaving the block stops a worker that is still running and joins it.
  }
  // What the run held in flight (read buffers, entries waiting for their turn, batches on their
  // way to the list; tens of megabytes with many threads and many hits) is free now, most of it
  // in the heaps of threads that have ended. The allocator would keep it resident for as long
  // as the program runs: it goes back to the system before the results are shown.
  malloc_trim(0);

  const bool program_ending = ended != kRunEnded || owner == nullptr;
  // 9. A stop before the walk (step 3) skips the rest: the window is unloaded, and the results
  // of an earlier run are neither emptied nor shown.
  if (documents_begun) display.DocumentsEnd();
  display.Unload();
  running = false;
  if (program_ending) return;
  owner->setStartCommandsEnabled(true);
  if (!documents_begun) return;

  // 10. The results window, modally, when the list has an entry.
  frmList* list = ResultsWindow();
  if (list != nullptr && list->EntryCount() > 0) ShowModally(list);
}

}  // namespace sagasu::forms
