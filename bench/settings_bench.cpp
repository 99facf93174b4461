// A settings file of many keys: read, its keys bound to the controls the plug-in registers and
// checked (settingsKeys/N, in-process, N keys over ten controls), and a render of one frame
// that takes such a file, as a user runs it (settingsRender/100000: the process, the plug-in
// and the file).
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "bench/host_run.h"
#include "host/session/controls.h"
#include "host/values/settings_file.h"

namespace {

using namespace spring::host;

const char* const labels[10] = {"wall x",      "wall y",      "wall z",        "wall rotate", "wall width",
                                "wall length", "wall height", "back position", "back time",   "bounce"};

/// A settings file of `keys` keys, spread over ten controls, each control's in rising time.
std::string settingsFile(std::size_t keys) {
    const std::string path = spring::bench::scratch() + "/keys_" + std::to_string(keys) + ".json";
    std::ofstream out(path);
    out << "{\"controls\": {";
    for (std::size_t c = 0; c < 10; ++c) {
        out << (c ? ", " : "") << '"' << labels[c] << "\": [";
        for (std::size_t k = c; k < keys; k += 10) out << (k == c ? "" : ", ") << "\"0." << (k % 7 + 1) << '@' << k << "e-5\"";
        out << ']';
    }
    out << "}}\n";
    return path;
}

void settingsKeys(benchmark::State& state) {
    const auto keys = static_cast<std::size_t>(state.range(0));
    const std::string path = settingsFile(keys);
    for (auto _ : state) {
        ControlTable table(readSettingsFile(path).controls);
        for (std::int32_t c = 0; c < 10; ++c) table.add(c + 7, labels[c], -100, 400, 1, 0);
        benchmark::DoNotOptimize(table.checkSettings());
        if (table.controls().front().keys.size() != (keys + 9) / 10) state.SkipWithError("keys lost");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys));
}
BENCHMARK(settingsKeys)->Name("settingsKeys")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void settingsRender(benchmark::State& state) {
    const std::string path = settingsFile(static_cast<std::size_t>(state.range(0)));
    const std::string out = spring::bench::scratch() + "/keys.png";
    for (auto _ : state)
        if (!spring::bench::runHost({"render", "--settings", path, "--frames", "1", "--size", "16x16", "--out", out}))
            state.SkipWithError("the render failed");
}
BENCHMARK(settingsRender)->Name("settingsRender")->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
