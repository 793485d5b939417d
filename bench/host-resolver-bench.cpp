// Resolver cost per request for the embedded interface: the median time to answer
// the largest entry (decoded from Brotli on every request, as the web view asks).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app_content.hpp"
#include "lib/content/brotli_decode.hpp"
#include "lib/content/resolver.hpp"

int main() {
  using Clock = std::chrono::steady_clock;
  const vessamo::ContentTable table = vessamo::app_content::files();
  std::size_t stored = 0, served = 0;
  const vessamo::EmbeddedFile* largest = nullptr;
  for (const auto& file : table) {
    stored += file.brotli.size();
    served += file.served_size;
    // The strict comparison keeps the first of several entries with equal size.
    if (!largest || file.served_size > largest->served_size) largest = &file;
  }
  // An empty table leaves the pointer null, and the code below dereferences it.
  if (!largest) return 1;
  std::printf("embedded files: %zu, %zu bytes stored for %zu bytes served\n", table.size(), stored, served);

  const vessamo::Resolver resolver(table);
  // No separator is added, so the slash after the host has to come from the table's path.
  const std::string url = "vessamo://localhost" + std::string(largest->path);
  // Takes its samples by value, so sorting leaves the caller's order alone. For 200 samples it
  // picks index 100, the upper of the two middle ones. An empty list must not be passed.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  constexpr int kRuns = 200;
  std::vector<double> resolve_us, decode_us;
  // Summing the body sizes gives every result a use, so the compiler cannot drop the timed work.
  std::size_t sink = 0;
  for (int i = 0; i < kRuns; ++i) {
    auto start = Clock::now();
    sink += resolver.resolve(url, "vessamo://localhost").body.size();
    resolve_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    // The clock restarts so that the bare decode is timed apart from the full resolve of the same
    // entry. The gap between the two medians is roughly what the resolver adds.
    start = Clock::now();
    sink += vessamo::brotli_decode(largest->brotli, largest->served_size).size();
    decode_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::printf("largest entry: %.*s, %zu bytes stored, %zu bytes served\n",
              static_cast<int>(largest->path.size()), largest->path.data(), largest->brotli.size(),
              largest->served_size);
  std::printf("resolver decode time, largest entry: median %.0f us (Brotli decode alone %.0f us), "
              "%d runs\n",
              median(resolve_us), median(decode_us), kRuns);

  // Every script of the interface, as the page loads them.
  for (const auto& file : table) {
    const std::string_view path = file.path;
    // The length test guards the subtraction: a path under three characters would wrap round and
    // make substr throw.
    if (path.size() < 3 || path.substr(path.size() - 3) != ".js") continue;
    std::vector<double> us;
    for (int i = 0; i < 50; ++i) {
      const auto start = Clock::now();
      sink += resolver.resolve("vessamo://localhost" + std::string(path), "vessamo://localhost").body.size();
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    // The path's length is passed as the precision because a string_view need not end in a null;
    // shorter paths are padded to 48 columns.
    std::printf("  %-48.*s %8zu bytes served, median %6.0f us\n", static_cast<int>(path.size()),
                path.data(), file.served_size, median(us));
  }

  // The interface document, requested at every start and for every unknown path.
  std::vector<double> index_us;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    sink += resolver.resolve("vessamo://localhost/api/decision", "vessamo://localhost").body.size();
    index_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::printf("resolver time, unknown path answered with index.html: median %.0f us\n",
              median(index_us));
  // The exit code is 1 when every body came back empty, so a run that measured nothing does not
  // pass as a success.
  return sink == 0;
}
