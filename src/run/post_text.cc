#include "run/post_text.h"

namespace {

// A text field of the table, quoted when it holds the separator, a quote or
// a line break (doubling its quotes), as CSV readers expect.
std::string table_field(const std::string& text, char sep) {
  if (text.find_first_of(std::string(1, sep) + "\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

void emit_console(const RunSettings& settings, const PostAnalysis& analysis,
                  const TextOut& out) {
  out(analysis.header.data(), analysis.header.size());
  if (settings.quiet) return;
  for (const PostAnalysis::Window& window : analysis.windows) {
    emit_sweep(window.plan, window.results, &out, nullptr);
  }
}

void emit_table(const RunContext& run, int post_number, const PostAnalysis& analysis,
                const TextOut& out) {
  const char sep = run.outputs.table_separator();
  const bool placebo = run.settings.placebo_runs > 0;
  // Shuffle 0 is the data itself; the placebo runs follow it, each with its
  // number.
  for (size_t shuffle = 0; shuffle <= analysis.placebo.size(); ++shuffle) {
    const PostAnalysis::Windows& windows =
        shuffle == 0 ? analysis.windows : analysis.placebo[shuffle - 1];
    const std::string suffix = placebo ? sep + std::to_string(shuffle) : std::string();
    for (int w = 0; w < kWindowCount; ++w) {
      std::string prefix = std::to_string(post_number) + sep;
      prefix += table_field(analysis.post_id, sep) + sep;
      prefix += table_field(analysis.post_time, sep) + sep;
      prefix += std::to_string(timestamps[w]) + sep;
      const PostAnalysis::Window& window = windows[static_cast<size_t>(w)];
      emit_table_rows(window.plan, window.results, prefix, sep, out, suffix);
    }
  }
}
