// Times the search from the window: drives the real search window, progress window and results
// window (normally on the offscreen platform) over an archive of .JAW documents.
//
//   sagasu-bench-gui --start DIR --keyword WORD [--jobs N] [--runs N] [--stop-runs N]
//                    [--stop-after-ms N]
//
// A search run is timed from the click on "検索(&S)" to the moment the results window is shown
// (the run has ended: progress window unloaded, list filled); the results window is then closed
// with "閉じる(&C)". Each stop run clicks "検索中止！" N ms after the document phase began and
// times the click to the unloading of the progress window (the run has ended). --jobs is the
// number of documents searched at once (0, the program's default, is one per core). Prints one
// line per run and a summary; the first run also reads the documents into the page cache
// unless the caller did.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "core/shared_state.h"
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
};

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: sagasu-bench-gui --start DIR --keyword WORD [--jobs N] [--runs N] "
               "[--stop-runs N] [--stop-after-ms N]\n");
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
    } else {
      Usage();
    }
    if (!ok) Usage();
  }
  if (options.start.isEmpty() || options.keyword.isEmpty()) Usage();
  return options;
}

// Reacts to the results window being shown: notes the time and closes it from the event loop.
class ResultsCloser : public QObject {
 public:
  QElapsedTimer* clock = nullptr;
  qint64 shown_at_ns = -1;
  int entries = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* list = qobject_cast<frmList*>(watched)) {
        shown_at_ns = clock->nsecsElapsed();
        entries = list->EntryCount();
        QPointer<frmList> window(list);
        QTimer::singleShot(0, this, [window] {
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
  for (int run = 0; run < options.runs; ++run) {
    closer.shown_at_ns = -1;
    const qint64 began = clock.nsecsElapsed();
    start->click();  // returns when the run and the results window have ended
    const qint64 ended = closer.shown_at_ns >= 0 ? closer.shown_at_ns : clock.nsecsElapsed();
    const double s = static_cast<double>(ended - began) / 1e9;
    seconds.push_back(s);
    std::printf("search %d: %.3f s, %d entries, %zu documents\n", run + 1, s, closer.entries,
                sagasu::core::gFileList.size() - 1);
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
  std::printf("messages shown: %zu\n", messages.size());
  // For scripts: one line each, key=value.
  std::printf("RESULT search_mean_s=%.6f runs=%zu\n", Mean(seconds), seconds.size());
  if (!latencies_ms.empty()) {
    std::printf("RESULT stop_mean_ms=%.3f stop_max_ms=%.3f runs=%zu\n", Mean(latencies_ms),
                *std::max_element(latencies_ms.begin(), latencies_ms.end()), latencies_ms.size());
  }
  sagasu::forms::SetSearchRunHooksForTesting({});
  return 0;
}
