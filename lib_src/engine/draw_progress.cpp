#include "engine/draw_progress.h"

#include <chrono>

namespace zorvel {

namespace {
// How often the progress callback is asked within a stage.
constexpr std::chrono::milliseconds kPollInterval{100};
}  // namespace

void DrawProgress::start_polling() {
    if (progress_ != nullptr) poll_.emplace([this] { return ask(fraction_); }, kPollInterval);
}

bool DrawProgress::stop_within(double reached) {
    fraction_ = reached;
    return poll_ && poll_->check();
}

bool DrawProgress::stop_after(double reached) {
    fraction_ = reached;
    return (poll_ && poll_->stopped()) || ask(reached);
}

}  // namespace zorvel
