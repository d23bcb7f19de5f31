// Times the search from the window: drives the real search window, progress window and results
// window (normally on the offscreen platform) over an archive of .JAW documents.
//
//   sagasu-bench-gui --start DIR --keyword WORD [--jobs N] [--runs N] [--stop-runs N]
//                    [--stop-after-ms N] [--own-bytes on|off]
//
// A search run is timed from the click on "検索(&S)" to the moment the results window is shown
// (the run has ended: progress window unloaded, list filled); the results window is then closed
// with "閉じる(&C)". Each stop run clicks "検索中止！" N ms after the document phase began and
// times the click to the unloading of the progress window (the run has ended). --jobs is the
// number of documents searched at once (0, the program's default, is one per core). Prints one
// line per run and a summary; the first run also reads the documents into the page cache
// unless the caller did.
//
// What the results list costs is printed per search run as well: the list's own count of the
// bytes it holds (frmList::EntryBytesHeld) per entry, and for the first run the program's
// resident memory when the results window is shown and once its view has laid out the rows
// (100 ms later), less what it was before the click, per entry, what emptying the list then
// gives back to the system per entry, and the entries' own bytes per entry (what engine::EntryBytes
// gives: "<<<" + path + ">>>", the line number, ":" and the text in CP932, the lock line or the
// title), taken from the rows as the list shows them after the first run (--own-bytes off leaves
// that out, e.g. for a profile of the runs alone).

#include <unistd.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QListView>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "core/shared_state.h"
#include "engine/cp932.h"
#include "engine/result_line.h"
#include "forms/directory_list.h"
#include "forms/frm_list.h"
#include "forms/frm_sagasu.h"
#include "forms/frm_work.h"
#include "forms/message_box.h"
#include "forms/search_run_ui.h"
#include "forms/ss_controls.h"

namespace {

using sagasu::forms::frmList;
using sagasu::forms::frmsagasu;
using sagasu::forms::frmWork;

struct Options {
  QString start;
  QString keyword;
  unsigned jobs = 0;
  int runs = 5;
  int stop_runs = 10;
  int stop_after_ms = 200;
  bool own_bytes = true;
};

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: sagasu-bench-gui --start DIR --keyword WORD [--jobs N] [--runs N] "
               "[--stop-runs N] [--stop-after-ms N] [--own-bytes on|off]\n");
  std::exit(2);
}

Options Parse(const QStringList& args) {
  Options options;
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& name = args.at(i);
    if (i + 1 >= args.size()) Usage();
    const QString value = args.at(++i);
    bool ok = true;
    if (name == QLatin1String("--start")) {
      options.start = value;
    } else if (name == QLatin1String("--keyword")) {
      options.keyword = value;
    } else if (name == QLatin1String("--jobs")) {
      options.jobs = value.toUInt(&ok);
    } else if (name == QLatin1String("--runs")) {
      options.runs = value.toInt(&ok);
    } else if (name == QLatin1String("--stop-runs")) {
      options.stop_runs = value.toInt(&ok);
    } else if (name == QLatin1String("--stop-after-ms")) {
      options.stop_after_ms = value.toInt(&ok);
    } else if (name == QLatin1String("--own-bytes")) {
      ok = value == QLatin1String("on") || value == QLatin1String("off");
      options.own_bytes = value == QLatin1String("on");
    } else {
      Usage();
    }
    if (!ok) Usage();
  }
  if (options.start.isEmpty() || options.keyword.isEmpty()) Usage();
  return options;
}

// The program's resident memory in bytes (/proc/self/statm), or 0 when it cannot be read.
std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages_total = 0;
  std::size_t pages_resident = 0;
  if (!(statm >> pages_total >> pages_resident)) return 0;
  return pages_resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The entries' own bytes (engine::EntryBytes), from the rows as the list shows them: a header's
// path from its role, a row's text encoded in CP932 again. A row whose text CP932 cannot hold
// (a control character shown as its symbol) counts its UTF-8 bytes.
std::size_t OwnBytes(const QAbstractItemModel& model) {
  std::size_t bytes = 0;
  for (int row = 0; row < model.rowCount(); ++row) {
    const QModelIndex index = model.index(row, 0);
    if (index.data(frmList::kKindRole).toInt() ==
        static_cast<int>(sagasu::engine::EntryKind::kHeader)) {
      bytes += 6 + static_cast<std::size_t>(index.data(frmList::kPathRole).toByteArray().size());
      continue;
    }
    const QByteArray utf8 = index.data(Qt::DisplayRole).toString().toUtf8();
    const std::optional<std::string> cp932 =
        sagasu::engine::Utf8ToCp932(std::string_view(utf8.constData(), utf8.size()));
    bytes += cp932 ? cp932->size() : static_cast<std::size_t>(utf8.size());
  }
  return bytes;
}

// Reacts to the results window being shown: notes the time, the entries and the memory, and
// closes it from the event loop.
class ResultsCloser : public QObject {
 public:
  QElapsedTimer* clock = nullptr;
  qint64 shown_at_ns = -1;
  int entries = 0;
  static constexpr int kSettleMs = 100;
  std::size_t resident_at_show = 0;
  std::size_t resident_laid_out = 0;
  std::size_t held_bytes = 0;
  QPointer<frmList> shown;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* list = qobject_cast<frmList*>(watched)) {
        shown_at_ns = clock->nsecsElapsed();
        entries = list->EntryCount();
        resident_at_show = ResidentBytes();
        held_bytes = list->EntryBytesHeld();
        shown = list;
        QPointer<frmList> window(list);
        // A moment later the view has laid out its rows and painted: what it holds for them
        // counts too.
        QTimer::singleShot(kSettleMs, this, [this, window] {
          resident_laid_out = ResidentBytes();
          if (window) window->findChild<QAction*>(QStringLiteral("MenuClose"))->trigger();
        });
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

double Mean(const std::vector<double>& values) {
  return values.empty() ? 0.0
                        : std::accumulate(values.begin(), values.end(), 0.0) /
                              static_cast<double>(values.size());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const Options options = Parse(QApplication::arguments());

  sagasu::forms::MessageLog messages;
  sagasu::forms::SetMessageRecorderForTesting(&messages);
  sagasu::core::gSearchSubDir = true;
  frmsagasu window;
  window.Form_Load();
  auto* dir1 = window.findChild<sagasu::forms::DirectoryListBox*>(QStringLiteral("Dir1"));
  if (dir1->SetPath(options.start) != sagasu::engine::ErrorNumber::kNone) {
    std::fprintf(stderr, "sagasu-bench-gui: cannot open %s\n", qPrintable(options.start));
    return 1;
  }
  window.findChild<QComboBox*>(QStringLiteral("cmbKeyWord"))->setEditText(options.keyword);
  auto* start = window.findChild<QAbstractButton*>(QStringLiteral("cmdStart(0)"));

  QElapsedTimer clock;
  clock.start();
  ResultsCloser closer;
  closer.clock = &clock;
  app.installEventFilter(&closer);

  // Stop runs: the click lands stop_after_ms after the document phase began.
  bool stop_armed = false;
  bool stop_scheduled = false;
  qint64 clicked_at_ns = -1;
  qint64 unloaded_at_ns = -1;
  sagasu::forms::SearchRunHooks hooks;
  hooks.adjust_request = [&](sagasu::engine::SearchRequest& request) {
    request.jobs = options.jobs;
  };
  hooks.work_updated = [&](frmWork& work) {
    if (!stop_armed || stop_scheduled) return;
    if (work.windowTitle() != QStringLiteral("ﾌｧｲﾙ内を検索中！")) return;
    stop_scheduled = true;
    QPointer<frmWork> target(&work);
    QObject::connect(&work, &QObject::destroyed, [&] { unloaded_at_ns = clock.nsecsElapsed(); });
    QTimer::singleShot(options.stop_after_ms, &work, [&, target] {
      if (!target) return;
      clicked_at_ns = clock.nsecsElapsed();
      target->cmdStop()->click();
    });
  };
  sagasu::forms::SetSearchRunHooksForTesting(hooks);

  std::printf("start %s, keyword %s, jobs %u (0: one per core)\n", qPrintable(options.start),
              qPrintable(options.keyword), options.jobs);
  std::vector<double> seconds;
  // Per entry, from the first run (later runs take the memory the list before them gave back):
  // resident growth when the results window is shown and once its view has laid out the rows;
  // the list's own count (every run) and the entries' own bytes.
  double shown_per_entry = -1;
  double laid_out_per_entry = -1;
  std::vector<double> held_per_entry;
  double own_per_entry = -1;
  double given_back_per_entry = -1;
  for (int run = 0; run < options.runs; ++run) {
    closer.shown_at_ns = -1;
    closer.entries = 0;
    const std::size_t resident_before = ResidentBytes();
    const qint64 began = clock.nsecsElapsed();
    start->click();  // returns when the run and the results window have ended
    const qint64 ended = closer.shown_at_ns >= 0 ? closer.shown_at_ns : clock.nsecsElapsed();
    const double s = static_cast<double>(ended - began) / 1e9;
    seconds.push_back(s);
    std::printf("search %d: %.3f s, %d entries, %zu documents", run + 1, s, closer.entries,
                sagasu::core::gFileList.size() - 1);
    if (closer.entries > 0) {
      const auto n = static_cast<double>(closer.entries);
      const auto per_entry = [&](std::size_t after) {
        return (static_cast<double>(after) - static_cast<double>(resident_before)) / n;
      };
      held_per_entry.push_back(static_cast<double>(closer.held_bytes) / n);
      std::printf(", resident %.1f MB shown, %.1f MB laid out; the list holds %.1f bytes per entry",
                  static_cast<double>(closer.resident_at_show) / 1e6,
                  static_cast<double>(closer.resident_laid_out) / 1e6, held_per_entry.back());
      if (run == 0) {
        shown_per_entry = per_entry(closer.resident_at_show);
        laid_out_per_entry = per_entry(closer.resident_laid_out);
        std::printf(", resident growth %.1f bytes per entry shown, %.1f laid out", shown_per_entry,
                    laid_out_per_entry);
        if (options.own_bytes && closer.shown) {
          own_per_entry = static_cast<double>(OwnBytes(*closer.shown->List1()->model())) / n;
          std::printf(", entries' own bytes %.1f per entry", own_per_entry);
        }
        // What emptying the list gives back to the system is what it held resident (its large
        // blocks are mappings of their own, returned at once).
        if (closer.shown) {
          const std::size_t full = ResidentBytes();
          closer.shown->Clear();
          given_back_per_entry =
              (static_cast<double>(full) - static_cast<double>(ResidentBytes())) / n;
          std::printf(", emptying the list gives back %.1f bytes per entry", given_back_per_entry);
        }
      }
    }
    std::printf("\n");
  }

  std::vector<double> latencies_ms;
  stop_armed = true;
  for (int run = 0; run < options.stop_runs; ++run) {
    stop_scheduled = false;
    clicked_at_ns = unloaded_at_ns = -1;
    start->click();
    if (clicked_at_ns < 0 || unloaded_at_ns < 0) {
      std::printf("stop %d: the run ended before the click\n", run + 1);
      continue;
    }
    const double ms = static_cast<double>(unloaded_at_ns - clicked_at_ns) / 1e6;
    latencies_ms.push_back(ms);
    std::printf("stop %d: %.1f ms from the click to the end of the run\n", run + 1, ms);
  }

  std::printf("\nsearch from the window: mean %.3f s over %zu runs", Mean(seconds), seconds.size());
  if (!seconds.empty()) {
    std::printf(" (min %.3f, max %.3f)", *std::min_element(seconds.begin(), seconds.end()),
                *std::max_element(seconds.begin(), seconds.end()));
  }
  std::printf("\n");
  if (!latencies_ms.empty()) {
    std::printf("stop latency: mean %.1f ms, max %.1f ms over %zu runs\n", Mean(latencies_ms),
                *std::max_element(latencies_ms.begin(), latencies_ms.end()), latencies_ms.size());
  }
  if (!held_per_entry.empty()) {
    std::printf(
        "results list per entry: resident growth %.1f bytes (shown), %.1f (laid out); given back "
        "when emptied %.1f; the list's own count %.1f; entries' own bytes %.1f\n",
        shown_per_entry, laid_out_per_entry, given_back_per_entry, Mean(held_per_entry),
        own_per_entry);
  }
  std::printf("messages shown: %zu\n", messages.size());
  // For scripts: one line each, key=value.
  std::printf("RESULT search_mean_s=%.6f runs=%zu\n", Mean(seconds), seconds.size());
  if (!held_per_entry.empty()) {
    std::printf(
        "RESULT shown_per_entry=%.3f laid_out_per_entry=%.3f given_back_per_entry=%.3f "
        "held_per_entry=%.3f own_per_entry=%.3f\n",
        shown_per_entry, laid_out_per_entry, given_back_per_entry, Mean(held_per_entry),
        own_per_entry);
  }
  if (!latencies_ms.empty()) {
    std::printf("RESULT stop_mean_ms=%.3f stop_max_ms=%.3f runs=%zu\n", Mean(latencies_ms),
                *std::max_element(latencies_ms.begin(), latencies_ms.end()), latencies_ms.size());
  }
  sagasu::forms::SetSearchRunHooksForTesting({});
  return 0;
}
