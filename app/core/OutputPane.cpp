/*
 * A worker thread started by the constructor pulls available lines from the control-and-query
 * service into a locked queue. It runs until the output ends, a read throws, or Stop is called,
 * and SetPaused holds it between reads. Take drains that queue and rethrows a kept read error.
 * TOutputPane gathers lines passed to Add and shows them on the memo and progress bar no more
 * often than TRepaintThrottle allows, and Flush shows whatever is left. One mutex and one
 * condition variable carry every state change between the two threads.
 */
#include "app/OutputPane.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace app {

TOutputReader::TOutputReader(fib::TpFIBControlAndQueryService& service) : FService(service) {
    FThread = std::thread([this] { Run(); });
}

TOutputReader::~TOutputReader() {
    Stop();
}

void TOutputReader::Run() {
    std::vector<std::string> batch;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(FLock);
            // Sleeps while paused. FStopping is checked only here, so a read already in progress
            // finishes before Stop's join returns.
            FChanged.wait(lock, [this] { return FStopping || !FPaused; });
            if (FStopping) {
                return;
            }
        }
        batch.clear();
        std::exception_ptr error;
        // The read runs without the lock, so Take and SetPaused are not blocked meanwhile; an
        // exception is kept for Take to rethrow.
        try {
            FService.ReadAvailableLines(batch);
        } catch (...) {
            error = std::current_exception();
        }
        const bool ended = error != nullptr || FService.EndOfOutput();
        {
            std::lock_guard<std::mutex> lock(FLock);
            FLines.insert(FLines.end(), std::make_move_iterator(batch.begin()),
                          std::make_move_iterator(batch.end()));
            FError = error;
            FEnded = ended;
        }
        FChanged.notify_all();
        if (ended) {
            return;
        }
    }
}

bool TOutputReader::Take(std::vector<std::string>& lines, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(FLock);
    // Waits until wait has passed since the previous Take, or until the reader has ended, so calls
    // at a steady pace return about once per wait.
    FChanged.wait_until(lock, FTaken + wait, [this] { return FEnded; });
    FTaken = std::chrono::steady_clock::now();
    if (!FLines.empty()) {
        lines.insert(lines.end(), std::make_move_iterator(FLines.begin()),
                     std::make_move_iterator(FLines.end()));
        FLines.clear();
        return true;
    }
    // Queued lines are handed over before an error is rethrown, and the error is rethrown only
    // once; false means the output ended with nothing left.
    if (FError) {
        std::rethrow_exception(std::exchange(FError, nullptr));
    }
    return !FEnded;
}

void TOutputReader::SetPaused(bool paused) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FPaused = paused;
    }
    FChanged.notify_all();
}

void TOutputReader::Stop() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStopping = true;
    }
    FChanged.notify_all();
    // The joinable check lets the destructor call Stop again after an explicit Stop.
    if (FThread.joinable()) {
        FThread.join();
    }
}

TRepaintThrottle::TRepaintThrottle(std::chrono::milliseconds interval, TClock clock)
    : FInterval(interval), FClock(std::move(clock)) {}

bool TRepaintThrottle::Due() {
    const TTime now = FClock();
    // The first call is always due; after that, only once FInterval has passed since the last due
    // call. For example, with 50 ms, calls at 0, 30 and 60 ms give true, false, true.
    if (FStarted && now - FLast < FInterval) {
        return false;
    }
    FStarted = true;
    FLast = now;
    return true;
}

TOutputPane::TOutputPane(IMemo& memo, IProgressBar& bar, TRepaintThrottle throttle)
    : FMemo(memo), FBar(bar), FThrottle(std::move(throttle)) {}

bool TOutputPane::Add(std::vector<std::string> lines) {
    if (FWaiting.empty()) {
        FWaiting = std::move(lines);
    } else {
        FWaiting.insert(FWaiting.end(), std::make_move_iterator(lines.begin()),
                        std::make_move_iterator(lines.end()));
    }
    // An empty batch with nothing waiting returns before Due, so it does not restart the interval.
    if (FWaiting.empty() || !FThrottle.Due()) {
        return false;
    }
    Show();
    return true;
}

void TOutputPane::Flush() {
    // Shows the rest regardless of the throttle and without restarting its interval.
    if (!FWaiting.empty()) {
        Show();
    }
}

void TOutputPane::Show() {
    FMemo.AppendBatch(FWaiting);
    // The step is the batch size capped at IProgressBar::Max.
    FBar.StepBy(static_cast<int>(std::min<size_t>(FWaiting.size(), IProgressBar::Max)));
    FWaiting.clear();
    FMemo.Repaint();
    FBar.Repaint();
}

} // namespace app
