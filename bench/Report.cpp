/*
 * Turns finished benchmark runs into a comparison table, by way of one process-wide map from
 * benchmark name to figure. The reporter fills that map while Google Benchmark runs, and figures
 * measured elsewhere are put into it directly. Building the table only looks names up, so it has
 * to come after all measuring; a figure stored later is not seen. A missing figure is an ordinary
 * case: its row normally stays in the table and says why it is empty. Building yields plain text
 * cells, and printing lays them out without knowing what they mean.
 */
#include "Report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <utility>

#include "BenchNames.h"

namespace lumacord::bench {
namespace {

// The map is a local static, so it is constructed on first use and does not depend on the
// initialization order of other globals.
std::map<std::string, Figure>& Figures() {
  static std::map<std::string, Figure> figures;
  return figures;
}

// The text is cut at 255 characters, as vsnprintf never writes past the buffer and always
// terminates it. The arguments are variadic, so each must match its conversion exactly: an integer
// passed for %f is undefined behaviour, hence the casts and double arithmetic at the callers.
std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string Ratio(double value) { return Format("%.2fx", value); }

// A time of zero or less gives 0 instead of a division by zero. For example, 100 * kMiB bytes in
// 0.5 s give 200.
double MiBPerSecond(uint64_t bytes, double seconds) {
  return seconds > 0 ? static_cast<double>(bytes) / static_cast<double>(kMiB) / seconds : 0;
}

// Fills the measured fields of a row.
void Fill(Row& row, std::string figure, std::string limit, std::string ratio, std::string goal = "-",
          std::string verdict = "info") {
  // The item and measurement are left alone, so a caller may extend the measurement text before
  // calling this. The defaults "-" and "info" suit rows that are shown but not judged.
  row.figure = std::move(figure);
  row.limit = std::move(limit);
  row.ratio = std::move(ratio);
  row.goal = std::move(goal);
  row.verdict = std::move(verdict);
}

}  // namespace

void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
  // The base class still prints its usual console lines; the loop below only collects.
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    // A failed run stores nothing, so its lookup comes back empty and is not mistaken for a time
    // of zero.
    if (run.error_occurred) continue;
    // With repetitions the library also reports aggregates such as mean and standard deviation;
    // only the median may reach the map, since all of them would share one key.
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    // Without repetitions there is no median, so the single run stands in for it. Individual runs
    // of a repeated benchmark are passed over.
    const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
    if (!median && !single) continue;
    Figure figure;
    // The adjusted time is per iteration in the run's own unit, and the multiplier is the number
    // of those units in a second. A run of 12.5 ms becomes 12.5 / 1000 = 0.0125 s.
    figure.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    for (const auto& [name, counter] : run.counters) figure.counters[name] = counter.value;
    // The function name is the registered name without the suffixes the library appends for
    // options such as manual time or minimum time, so lookups can use the plain name. A later
    // result under the same name replaces the earlier one.
    Figures()[run.run_name.function_name] = figure;
  }
}

// Uses find, not the index operator, so asking for an absent name does not add an empty figure.
// The caller gets its own copy.
std::optional<Figure> FindFigure(const std::string& name) {
  auto it = Figures().find(name);
  if (it == Figures().end()) return std::nullopt;
  return it->second;
}

void RecordFigure(const std::string& name, const Figure& figure) { Figures()[name] = figure; }

// Rows appear in the order they are pushed, so the order of the blocks is the order of the table.
// The core count is used only for the many-camera download limit, and must be at least 1 because
// that ratio divides by it.
std::vector<Row> BuildTable(unsigned cores) {
  std::vector<Row> rows;
  const char* kNotRun = "not measured (filtered out or failed)";

  // 1. Download throughput through the whole stack against writing a file.
  for (const auto& size : DownloadSizes()) {
    Row row{"1", std::string("download ") + size.label + " (sim, whole stack)"};
    auto stack = FindFigure(DownloadStackName(size));
    auto limit = FindFigure(DownloadLimitName(size));
    auto floor = FindFigure(DownloadFloorName(size));
    if (stack && limit) {
      // This divides times, not speeds, so a larger ratio is slower: 0.55 s against 0.50 s is
      // 1.10x and meets the goal.
      const double ratio = stack->seconds / limit->seconds;
      Fill(row, Format("%.0f MiB/s (%.1f ms)", MiBPerSecond(size.bytes, stack->seconds), stack->seconds * 1e3),
           Format("file write %.0f MiB/s (%.1f ms)", MiBPerSecond(size.bytes, limit->seconds), limit->seconds * 1e3),
           Ratio(ratio), "<= 1.20x", ratio <= 1.2 ? "met" : "SHORT");
    } else {
      row.verdict = kNotRun;
    }
    rows.push_back(row);
    // What the camera and the prescribed copy cost on their own: no stack
    // over this camera can come closer to the file write than this.
    Row least{"1", std::string("  floor: camera + one copy + file write, ") + size.label};
    // The floor row needs the file write as well, since its ratio is taken against it. The stack
    // is optional here and only adds to the verdict.
    if (floor && limit) {
      Fill(least, Format("%.0f MiB/s (%.1f ms)", MiBPerSecond(size.bytes, floor->seconds), floor->seconds * 1e3),
           "file write (above)", Ratio(floor->seconds / limit->seconds), "-", "info");
      // Replaces the plain "info" with the stack's distance from the floor: 0.60 s over a floor of
      // 0.55 s reads 1.09x.
      if (stack) least.verdict = Format("info: stack %.2fx of it", stack->seconds / floor->seconds);
    } else {
      least.verdict = kNotRun;
    }
    rows.push_back(least);
  }

  // 2. PTP/IP against gphoto2 and a plain socket copy.
  {
    auto lumacord = FindFigure(kPtpIpLumacordName);
    auto gphoto2 = FindFigure(kPtpIpGphoto2Name);
    auto session = FindFigure(kPtpIpGphoto2SessionName);
    auto socket = FindFigure(kPtpIpSocketName);
    auto socketFile = FindFigure(kPtpIpSocketFileName);
    // Dividing by 1.0 first makes the value a double, which %.0f requires.
    const std::string what = Format("download %.0f MiB over PTP/IP (camsim, loopback)", kPtpIpObject / 1.0 / kMiB);
    Row peer{"2", what + " vs gphoto2"};
    if (lumacord && gphoto2 && session) {
      // The judged ratio uses gphoto2's whole run, session included; the bracketed one subtracts
      // the session time. With 0.4 s against 1.0 s, of which 0.2 s is session, the cell reads
      // 0.40x and 0.50x of its transfer. An equal time is not enough, as the goal is strictly
      // below 1.
      const double ratio = lumacord->seconds / gphoto2->seconds;
      Fill(peer, Format("%.0f MiB/s (%.0f ms)", MiBPerSecond(kPtpIpObject, lumacord->seconds), lumacord->seconds * 1e3),
           Format("gphoto2 --get-file %.0f ms (%.0f ms of it its session)", gphoto2->seconds * 1e3,
                  session->seconds * 1e3),
           Ratio(ratio) + Format(" (%.2fx of its transfer)", lumacord->seconds / (gphoto2->seconds - session->seconds)),
           "< 1.00x", ratio < 1.0 ? "met" : "SHORT");
    } else {
      peer.verdict = lumacord ? "not measured: gphoto2 did not run" : "not measured: PTP/IP download did not run";
    }
    rows.push_back(peer);
    Row link{"2", what + " vs socket"};
    if (lumacord && socket && socketFile) {
      // The goal is judged against the socket copy that also writes a file; the socket alone is
      // shown only in brackets.
      const double ratio = lumacord->seconds / socketFile->seconds;
      Fill(link, Format("%.0f MiB/s", MiBPerSecond(kPtpIpObject, lumacord->seconds)),
           Format("socket into a file %.0f MiB/s (socket alone %.0f MiB/s)",
                  MiBPerSecond(kPtpIpObject, socketFile->seconds), MiBPerSecond(kPtpIpObject, socket->seconds)),
           Ratio(ratio) + Format(" (%.2fx of socket alone)", lumacord->seconds / socket->seconds), "<= 1.50x",
           ratio <= 1.5 ? "met" : "SHORT");
    } else {
      link.verdict = kNotRun;
    }
    rows.push_back(link);
    // The PTP/IP transport alone, with the prescribed copy and the file
    // write: the chunks' round trips and the server's share, without the
    // library's layers above the transport.
    auto floor = FindFigure(kPtpIpFloorName);
    Row least{"2", "  floor: PTP/IP transport alone + one copy + file write"};
    if (floor && socketFile) {
      Fill(least, Format("%.0f MiB/s (%.0f ms)", MiBPerSecond(kPtpIpObject, floor->seconds), floor->seconds * 1e3),
           "socket into a file (above)", Ratio(floor->seconds / socketFile->seconds), "-", "info");
      if (lumacord) least.verdict = Format("info: stack %.2fx of it", lumacord->seconds / floor->seconds);
    } else {
      least.verdict = kNotRun;
    }
    rows.push_back(least);
  }

  // 2. Every setting of the same server, listed by each program.
  {
    auto lumacord = FindFigure(kConfigListLumacordName);
    auto gphoto2 = FindFigure(kConfigListGphoto2Name);
    auto stack = FindFigure(kConfigListStackName);
    Row peer{"2", "config list over PTP/IP (camsim, loopback) vs gphoto2 --list-config"};
    if (lumacord && gphoto2) {
      const double ratio = lumacord->seconds / gphoto2->seconds;
      Fill(peer, Format("lumacord config list %.0f ms", lumacord->seconds * 1e3),
           Format("gphoto2 --list-config %.0f ms", gphoto2->seconds * 1e3), Ratio(ratio), "< 1.00x",
           ratio < 1.0 ? "met" : "SHORT");
    } else {
      peer.verdict = lumacord ? "not measured: gphoto2 did not run" : "not measured: lumacord config list did not run";
    }
    rows.push_back(peer);
    Row reads{"2", "  of it: the property list and every description, connected"};
    // This row does not need gphoto2. Its ratio is a share of the whole command: 0.1 s of 0.4 s
    // reads 0.25x.
    if (stack && lumacord) {
      Fill(reads, Format("%.1f ms", stack->seconds * 1e3), "lumacord config list (above)",
           Ratio(stack->seconds / lumacord->seconds), "-", "info");
    } else {
      reads.verdict = kNotRun;
    }
    rows.push_back(reads);
  }

  // 2. The cards of the same server, listed and fetched by each program.
  const struct {
    const char* ours;
    const char* theirs;
    const char* title;
    const char* ourText;
    const char* theirText;
  } cards[] = {
      {kCardListLumacordName, kCardListGphoto2Name, "files list, 10,000 pictures (camsim) vs gphoto2 --list-files",
       "lumacord files list", "gphoto2 --list-files"},
      {kCardGetLumacordName, kCardGetGphoto2Name, "files get-all, 200 pictures (camsim) vs gphoto2 --get-all-files",
       "lumacord files get-all", "gphoto2 --get-all-files"},
  };
  // Each entry supplies two benchmark names and the texts for its row, so another pair of programs
  // needs only another entry.
  for (const auto& card : cards) {
    auto lumacord = FindFigure(card.ours);
    auto gphoto2 = FindFigure(card.theirs);
    Row peer{"2", card.title};
    if (lumacord && gphoto2) {
      const double ratio = lumacord->seconds / gphoto2->seconds;
      Fill(peer, Format("%s %.0f ms", card.ourText, lumacord->seconds * 1e3),
           Format("%s %.0f ms", card.theirText, gphoto2->seconds * 1e3), Ratio(ratio), "< 1.00x",
           ratio < 1.0 ? "met" : "SHORT");
    } else {
      // Names the program whose figure is absent; when both are absent, ours is named.
      peer.verdict = std::string("not measured: ") + (lumacord ? card.theirText : card.ourText) + " did not run";
    }
    rows.push_back(peer);
  }

  // 3. Command latency against the bare hop between two threads.
  auto hop = FindFigure(kHopName);
  // Without the hop figure this row is left out, and both command rows below become unmeasured
  // because they subtract it.
  if (hop) {
    rows.push_back({"3", "post-and-complete hop (platform)",
                    Format("p50 %.1f us, p99 %.1f us", hop->Counter("p50_us"), hop->Counter("p99_us")), "-", "-", "-",
                    "info"});
  }
  // The first pair spells out its type so that the braced list can be deduced as a list of pairs.
  for (const auto& [name, label] :
       {std::pair<const char*, const char*>{kBatteryName, "GetBatteryStatus"}, {kExposureName, "GetExposureInfo"}}) {
    Row row{"3", std::string(label) + " round trip"};
    auto command = FindFigure(name);
    auto own = FindFigure(CameraOwnName(name));
    if (command && own && hop) {
      // An absent counter reads as 0, so the lower bound of 1 keeps the division below defined.
      const double transactions = std::max(1.0, command->Counter("transactions"));
      row.measurement += Format(" (%.0f tx)", transactions);
      // What remains of the median round trip after the thread hop and the camera's own time,
      // shared over the transactions. With 100 us, a hop of 10 us, a camera time of 60 us and 3
      // transactions it is 30 / 3 = 10 us each.
      const double overhead =
          (command->Counter("p50_us") - hop->Counter("p50_us") - own->Counter("p50_us")) / transactions;
      // The ratio column holds microseconds per transaction here, and the row is not judged.
      Fill(row, Format("p50 %.1f us, p99 %.1f us", command->Counter("p50_us"), command->Counter("p99_us")),
           Format("hop %.1f us + camera %.1f us", hop->Counter("p50_us"), own->Counter("p50_us")),
           Format("%.1f us/tx over camera", overhead));
    } else {
      row.verdict = kNotRun;
    }
    rows.push_back(row);
  }

  // 4. Live view against the ceiling the idle sleep sets.
  auto sleep = FindFigure(kSleepName);
  if (sleep) {
    rows.push_back(
        {"4", "idle sleep, 35 ms requested", Format("%.2f ms", sleep->seconds * 1e3), "-", "-", "-", "info"});
  }
  for (const auto& size : LiveViewSizes()) {
    Row row{"4", std::string("live view ") + size.label};
    auto view = FindFigure(LiveViewName(size));
    auto own = FindFigure(LiveViewCameraName(size));
    if (view && own && sleep) {
      const double cameraMs = own->Counter("p50_us") / 1e3;
      // One frame can take no less than the requested sleep plus the camera's time, so a sum of 40
      // ms caps the rate at 25 fps. The ratio is rate over ceiling, so here higher is better: 24
      // fps gives 0.96x.
      const double ceiling = 1000.0 / (kIdleSleepMs + cameraMs);
      // Subtracts the sleep as measured, not as requested, so that an overlong sleep is not
      // charged to the code around it.
      const double outsideMs = view->Counter("period_ms") - sleep->seconds * 1e3;
      Fill(row, Format("%.2f fps, %.2f ms/frame outside the sleep", view->Counter("fps"), outsideMs),
           Format("ceiling %.2f fps (camera %.2f ms/frame)", ceiling, cameraMs), Ratio(view->Counter("fps") / ceiling));
    } else {
      row.verdict = kNotRun;
    }
    rows.push_back(row);
  }

  // 5. Many cameras at once.
  auto single = FindFigure(ManyDownloadName(1));
  for (int n : CameraCounts()) {
    Row row{"5", Format("%d camera%s downloading 25 MiB each", n, n == 1 ? "" : "s")};
    auto many = FindFigure(ManyDownloadName(n));
    if (many && single) {
      const double aggregate = MiBPerSecond(kManyCameraObject * static_cast<uint64_t>(n), many->seconds);
      const double one = MiBPerSecond(kManyCameraObject, single->seconds);
      // Ideal scaling stops at the core count: 8 cameras on 4 cores are compared with 4 times the
      // single-camera rate, not 8 times.
      const unsigned parallel = std::min<unsigned>(static_cast<unsigned>(n), cores);
      Fill(row, Format("%.0f MiB/s aggregate (%.0f ms)", aggregate, many->seconds * 1e3),
           Format("1 camera x %u = %.0f MiB/s", parallel, one * parallel), Ratio(aggregate / (one * parallel)));
    } else {
      row.verdict = kNotRun;
    }
    rows.push_back(row);
  }
  auto captureOne = FindFigure(ManyCaptureName(1));
  for (int n : CameraCounts()) {
    // One camera is the reference for the other rows and would only be compared with itself.
    if (n == 1) continue;
    Row row{"5", Format("TakePicture to %d cameras", n)};
    auto many = FindFigure(ManyCaptureName(n));
    if (many && captureOne) {
      Fill(row, Format("%.2f ms", many->seconds * 1e3), Format("1 camera %.2f ms", captureOne->seconds * 1e3),
           Ratio(many->seconds / captureOne->seconds));
    } else {
      row.verdict = kNotRun;
    }
    rows.push_back(row);
  }

  for (int n : SpreadCameraCounts()) {
    Row row{"5", Format("capture request spread at %d cameras", n)};
    auto many = FindFigure(ManyCaptureName(n));
    auto floor = FindFigure(WakeFloorName(n));
    // Only the capture figure is required. Without the thread-wake figure the row still appears,
    // with a describing text as its limit and "-" as its ratio.
    if (many) {
      const double p50 = many->Counter("spread_p50_ms");
      // Only the last count in the list is held to the goal, and by its absolute median spread,
      // not by the ratio to the woken threads.
      const bool judged = n == SpreadCameraCounts().back();
      // The limit is the spread of waking as many plain threads.
      Fill(row,
           Format("p50 %.3f ms, p90 %.3f ms, max %.3f ms", p50, many->Counter("spread_p90_ms"),
                  many->Counter("spread_max_ms")),
           floor ? Format("%d threads woken: p50 %.3f ms, p90 %.3f ms", n, floor->Counter("spread_p50_ms"),
                          floor->Counter("spread_p90_ms"))
                 : "first to last arrival (camera's receive time)",
           floor && floor->Counter("spread_p50_ms") > 0 ? Ratio(p50 / floor->Counter("spread_p50_ms")) : "-", judged ? Format("p50 < %.1f ms", kSpreadGoalMs) : "-",
           judged ? (p50 < kSpreadGoalMs ? "met" : "SHORT") : "info");
    } else {
      row.verdict = kNotRun;
    }
    rows.push_back(row);
  }

  // 6. Memory.
  {
    Row row{"6", "peak RSS, 2 GiB download"};
    auto large = FindFigure(kMemoryLargeName);
    auto small = FindFigure(kMemorySmallName);
    if (large && small) {
      // The counters are in KiB. Subtracting the baseline leaves what the download added to the
      // process, in MiB.
      const double largeGrowth = (large->Counter("peak_kib") - large->Counter("baseline_kib")) / 1024.0;
      const double smallGrowth = (small->Counter("peak_kib") - small->Counter("baseline_kib")) / 1024.0;
      const double buffers = largeGrowth / (static_cast<double>(kTransferChunk) / static_cast<double>(kMiB));
      // The divisor is at least 1 MiB, so that a tiny or negative growth of the small download
      // cannot distort the ratio. Growths of 2.2 and 0.3 MiB give 2.20x, not 7.33x.
      const double ratio = largeGrowth / std::max(1.0, smallGrowth);
      Fill(row,
           Format("%.0f MiB peak, +%.1f MiB = %.1f transfer buffers", large->Counter("peak_kib") / 1024.0, largeGrowth,
                  buffers),
           Format("100 MiB object: +%.1f MiB", smallGrowth), Ratio(ratio), "<= 1.10x (bounded)",
           ratio <= 1.1 ? "met" : "SHORT");
    } else {
      row.verdict = "not measured (memory probe failed)";
    }
    rows.push_back(row);
  }
  {
    Row row{"6", "peak RSS, live view 1024x680"};
    auto view = FindFigure(kMemoryLiveViewName);
    if (view) {
      const double start = view->Counter("baseline_kib") / 1024.0;
      const double peak = view->Counter("peak_kib") / 1024.0;
      const double end = view->Counter("end_kib") / 1024.0;
      row.measurement += Format(", %.0f s", view->Counter("seconds"));
      // The verdict rests on this rate, not on the end-to-start ratio. Up to 256 KiB per minute
      // counts as no growth, and so does a shrinking process.
      const double growth = view->Counter("growth_kib_per_min");
      Fill(row, Format("%.1f MiB at start, %.1f MiB peak, %.1f MiB at end", start, peak, end),
           Format("second half: %+.0f KiB/min", growth), Ratio(end / std::max(1.0, start)), "no growth",
           growth <= 256 ? "met" : "SHORT");
    } else {
      row.verdict = "not measured (memory probe failed)";
    }
    rows.push_back(row);
  }
  return rows;
}

void PrintTable(const std::vector<Row>& rows, const std::string& title) {
  const std::vector<std::string> headers = {"#",     "measurement", "figure", "limit (same run)",
                                            "ratio", "goal",        "verdict"};
  // The order and number of these cells must match the headers, because widths are indexed by
  // position.
  auto fields = [](const Row& r) {
    return std::vector<std::string>{r.item, r.measurement, r.figure, r.limit, r.ratio, r.goal, r.verdict};
  };
  std::vector<size_t> widths;
  for (const auto& h : headers) widths.push_back(h.size());
  for (const auto& row : rows) {
    auto f = fields(row);
    // Every cell is measured before anything is printed. Sizes are in bytes, so columns line up
    // only for single-byte characters.
    for (size_t i = 0; i < f.size(); ++i) widths[i] = std::max(widths[i], f[i].size());
  }
  auto print = [&](const std::vector<std::string>& f) {
    std::string line;
    for (size_t i = 0; i < f.size(); ++i) {
      line += f[i];
      // The subtraction is unsigned and cannot wrap, because each width is the largest size in its
      // column. A 6-character cell in an 11-wide column gets 5 + 2 = 7 spaces; the last column
      // gets none, which avoids trailing blanks.
      if (i + 1 < f.size()) line += std::string(widths[i] - f[i].size() + 2, ' ');
    }
    std::printf("%s\n", line.c_str());
  };
  std::printf("\n%s\n\n", title.c_str());
  print(headers);
  std::vector<std::string> rule;
  for (size_t w : widths) rule.push_back(std::string(w, '-'));
  print(rule);
  for (const auto& row : rows) print(fields(row));
  // Pushes the table out at once even when stdout is a pipe or file and therefore fully buffered.
  std::fflush(stdout);
}

}  // namespace lumacord::bench
