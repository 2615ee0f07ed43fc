// The questions a draw asks its progress callback: at the boundaries of its
// stages (the noise placed at 0.3, filtered at 0.9, done at 1) and, through a
// StopPoll, about every 0.1 s within them, always on the calling thread.
#pragma once

#include <optional>

#include "base/parallel.h"
#include "zorvel/zorvel.h"

namespace zorvel {

class DrawProgress {
  public:
    DrawProgress(zorvel_progress_fn progress, void *data) : progress_(progress), data_(data) {}
    DrawProgress(const DrawProgress &) = delete;
    DrawProgress &operator=(const DrawProgress &) = delete;

    // The callback at `fraction`; true: it asks to stop.
    bool ask(double fraction) const { return progress_ != nullptr && progress_(data_, fraction) != 0; }
    // From here the loops of this thread ask now and then, at the fraction reached.
    void start_polling();
    // Work that must not be cut short follows (the field being finished).
    void stop_polling() { poll_.reset(); }
    // Within a stage, `reached` of the way: true once a question asked to stop.
    bool stop_within(double reached);
    // A stage done at `reached`: true when a question within it, or the one
    // asked now, asked to stop.
    bool stop_after(double reached);
    // The fraction the poll reports while the next stage runs.
    void enter(double fraction) { fraction_ = fraction; }

  private:
    zorvel_progress_fn progress_;
    void *data_;
    double fraction_ = 0.0;
    std::optional<StopPoll> poll_;
};

}  // namespace zorvel
