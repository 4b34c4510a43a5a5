// The command-line options both front ends take, their checks and the wording of a bad use.
#include "HostOptions.h"

#include "RemoteRendering.h"

#include <charconv>

namespace korhost {

namespace {

constexpr int kMinThreads = 1;
constexpr int kMaxThreads = 1024;

// A whole number in [min, max] written in decimal, or nothing.
std::optional<int> ParseCount(const std::string& text, int min, int max) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, problem] = std::from_chars(text.data(), end, value);
  if (text.empty() || problem != std::errc() || stop != end || value < min || value > max)
    return std::nullopt;
  return value;
}

// A check whose message follows the option's name: CLI11 puts "NAME: " before it.
CLI::Validator Check(std::string (*problem)(const std::string& value)) {
  return CLI::Validator([problem](std::string& value) { return problem(value); }, "");
}

std::string OnOffProblem(const std::string& value) {
  return value == "on" || value == "off" ? std::string() : "takes on or off, not " + value;
}

std::string ThreadsProblem(const std::string& value) {
  return ParseCount(value, kMinThreads, kMaxThreads)
             ? std::string()
             : "takes a whole number from " + std::to_string(kMinThreads) + " to " +
                   std::to_string(kMaxThreads) + ", not " + value;
}

}  // namespace

void AddHostOptions(CLI::App& app, HostOptions& options) {
  app.add_option("--modules", options.modules);
  app.add_option("--resources", options.resources);
  app.add_option_function<std::string>("--renderer", [&options](const std::string& value) {
    options.rendering = value == "on";
  })->check(Check(OnOffProblem));
  app.add_option("--scene", options.scene);
  // Read as decimal here: CLI11's own conversion would take 010 for eight.
  app.add_option_function<std::string>("--threads", [&options](const std::string& value) {
    options.threads = ParseCount(value, kMinThreads, kMaxThreads);
  })->check(Check(ThreadsProblem));
}

std::string UsageProblem(const CLI::ParseError& error) {
  std::string text = error.what();
  // A failed check reads "NAME: what is wrong"; ours say it after the name, as a sentence.
  if (dynamic_cast<const CLI::ValidationError*>(&error))
    if (const std::size_t colon = text.find(": "); colon != std::string::npos) text.erase(colon, 1);
  return text;
}

std::string UnknownOptionProblem(const std::vector<std::string>& extras) {
  for (const std::string& extra : extras)
    if (extra.size() > 1 && extra[0] == '-') return "unknown option " + extra;
  return std::string();
}

bool StartRendering(const HostOptions& options, RenderPreset preset, std::string& error) {
  // Distributed renders go to a korrender server, from either front end.
  InstallRemoteRendering();
  koremu::RenderOptions render = RenderPresetOptions(preset);
  render.scenePath = options.scene;
  if (options.threads) render.threads = *options.threads;
  return koremu::EnableRendering(render, error);
}

void ReportSceneWarnings(std::string_view program, std::ostream& errors) {
  for (const std::string& warning : koremu::SceneWarnings()) errors << program << ": warning: " << warning << "\n";
}

}  // namespace korhost
