// The file-manager figures against the tools a user would compare them
// with, side by side on data made here and removed after:
//   fm_list of 100k entries      vs find -maxdepth 1 -printf (with stat),
//                                   through the router and the family alone
//   fm_search on a 300k tree     vs find -iname
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench/harness/report.h"
#include "src/file_manager/file_manager.h"
#include "src/router/bind_file_manager.h"
#include "src/router/router.h"
#include "support/json.h"
#include "support/spawn.h"
#include "window-shell/engine/app_core.h"

namespace {

namespace fs = std::filesystem;
using yarvo::bench::Goal;

constexpr const char* kFileManagerPanel = "https://service.test/app/file-manager";

// Medians of the two, measured in turns so that both meet the same machine
// (caches, other load) as it drifts.
std::pair<double, double> medians_in_turns(int runs, const std::function<void()>& ours,
                                           const std::function<void()>& baseline) {
  std::vector<double> our_times, baseline_times;
  for (int run = 0; run < runs; ++run) {
    our_times.push_back(yarvo::bench::seconds_of(ours));
    baseline_times.push_back(yarvo::bench::seconds_of(baseline));
  }
  return {yarvo::bench::median(our_times), yarvo::bench::median(baseline_times)};
}

void touch(const fs::path& path) { ::close(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)); }

// Runs a tool with its output thrown away and waits for it.
void run_tool(std::vector<std::string> argv) {
  yarvo::SpawnOptions options;
  options.argv = std::move(argv);
  auto child = yarvo::spawn_child(options);
  if (!child || !yarvo::wait_child(child->pid)) {
    (void)std::fprintf(stderr, "cannot run %s\n", options.argv[0].c_str());
    std::exit(2);
  }
}

// Keeps the size of the envelope text the bridge would send; 0 for an error.
class SizeKeepingReply : public yarvo::shell::ReplyChannel {
 public:
  void transmit(yarvo::Json envelope) override { transmit_text(yarvo::to_compact_json(envelope)); }
  void transmit_text(std::string envelope) override {
    bytes = envelope.starts_with(R"({"ok":true,)") ? envelope.size() : 0;
  }
  void later(std::function<void()> work) override { work(); }
  std::size_t bytes = 0;
};

// One call of the row as the bridge hands it over: its arguments taken by the
// table, the body run and the answer written to the reply.
std::size_t routed_answer_bytes(const yarvo::router::Router& router, yarvo::shell::AppHandle app,
                                const std::string& name, yarvo::Json args) {
  auto reply = std::make_shared<SizeKeepingReply>();
  yarvo::shell::CommandCall call{.name = name,
                                 .args = yarvo::shell::CallArgs{std::move(args)},
                                 .window_label = "main",
                                 .app = std::move(app),
                                 .reply = yarvo::shell::Reply(reply, name)};
  if (!router(std::move(call))) return 0;
  return reply->bytes;
}

bool bench_listing(const fs::path& work) {
  const fs::path folder = work / "list";
  fs::create_directory(folder);
  for (int i = 0; i < 100'000; ++i)
    touch(folder / ("entry-" + std::to_string(i) + (i % 10 ? ".txt" : ".JPG")));
  const auto find = [&] {
    run_tool(
        {"find", folder.native(), "-mindepth", "1", "-maxdepth", "1", "-printf", "%p %y %s %T@ %B@ %m\\n"});
  };
  // The page's answer through the router, as the bridge gets it.
  yarvo::router::Bindings bindings;
  yarvo::router::bind_file_manager_rows(bindings, kFileManagerPanel);
  const yarvo::router::Router router(std::move(bindings));
  const auto core = std::make_shared<yarvo::shell::AppCore>(yarvo::shell::AppConfig{}, "bench-key");
  std::size_t routed_bytes = 0;
  const auto [routed, find_for_routed] = medians_in_turns(
      7,
      [&] {
        routed_bytes += routed_answer_bytes(router, core->handle(), "fm_list", {{"path", folder.native()}});
      },
      find);
  // The family's text alone, written straight from the listing.
  std::size_t text_bytes = 0;
  const auto [text, find_for_text] = medians_in_turns(
      7,
      [&] {
        auto listing = yarvo::file_manager::fm_list_compact_json(folder.native());
        text_bytes += listing ? listing.value().size() : 0;
      },
      find);
  if (routed_bytes == 0 || text_bytes == 0) return false;
  const bool routed_ok = yarvo::bench::report("files.fm_list_routed_100k_vs_find_printf",
                                              routed / find_for_routed, "x", Goal::AtMost, 1.0);
  const bool text_ok = yarvo::bench::report("files.fm_list_text_100k_vs_find_printf", text / find_for_text,
                                            "x", Goal::AtMost, 1.2);
  return routed_ok && text_ok;
}

bool bench_search(const fs::path& work) {
  // 299 folders of 1000 names: just under the walk's cap of 300,000 entries.
  const fs::path root = work / "tree";
  for (int d = 0; d < 299; ++d) {
    const fs::path folder = root / ("folder-" + std::to_string(d));
    fs::create_directories(folder);
    for (int f = 0; f < 1000; ++f) {
      touch(folder / ((f == 500 && d % 3 == 0 ? "Needle-" : "hay-") + std::to_string(f) + ".dat"));
    }
  }
  std::size_t found = 0;
  const auto [ours, find] = medians_in_turns(
      5,
      [&] {
        auto answer = yarvo::file_manager::fm_search(root.native(), "needle", 500);  // a page's default
        found += answer ? answer.value()["entries"].size() : 0;
      },
      [&] {
        run_tool({"find", root.native(), "-iname", "*needle*"});
      });
  if (found == 0) return false;
  return yarvo::bench::report("files.fm_search_300k_vs_find_iname", ours / find, "x", Goal::AtMost, 1.5);
}

}  // namespace

// With no argument every figure is measured; "list" or "search" picks one.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  const auto wanted = [&](const char* part) { return only.empty() || only == part; };
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/yarvo-bench-files-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return 2;
  const fs::path work = pattern;
  bool ok = true;
  if (wanted("list")) ok = bench_listing(work) && ok;
  if (wanted("search")) ok = bench_search(work) && ok;
  fs::remove_all(work);
  return ok ? 0 : 1;
}
