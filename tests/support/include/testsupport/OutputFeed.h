// A command's output as a long stream, for the tests of the output boxes
// (header only: the Windows build's tests use it too).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "app/OutputPane.h"

namespace slvtest {

// The i-th line of the stream, as a verbose backup writes its lines.
inline std::string OutputLine(int i) {
    return "gbak:    writing index MANY_" + std::to_string(i) + " ";
}

struct TFedOutput {
    size_t Bytes = 0;      // of all the lines
    bool EachShown = true; // every batch was appended and painted
};

// Feeds `batches` batches of `perBatch` lines to the box and the bar
// through an output pane, as a command shows them: the pane's clock moves
// past its interval between two batches, so each batch is painted.
inline TFedOutput FeedOutput(app::IMemo& memo, app::IProgressBar& bar, int batches, int perBatch) {
    using namespace std::chrono_literals;
    auto now = std::chrono::steady_clock::time_point{};
    app::TOutputPane pane(memo, bar, app::TRepaintThrottle(25ms, [&now] { return now; }));
    TFedOutput fed;
    for (int batch = 0; batch < batches; ++batch) {
        std::vector<std::string> lines;
        for (int i = 0; i < perBatch; ++i) {
            lines.push_back(OutputLine(batch * perBatch + i));
            fed.Bytes += lines.back().size();
        }
        fed.EachShown = pane.Add(std::move(lines)) && fed.EachShown;
        now += 30ms;
    }
    pane.Flush();
    return fed;
}

} // namespace slvtest
