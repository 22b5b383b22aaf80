// How long the stream engine's stops give one of its worker threads to end
// before QNThreadStop logs it as late (and then still joins it).
#ifndef OSTRELS_STREAMS_THREAD_STOP_WAIT_H
#define OSTRELS_STREAMS_THREAD_STOP_WAIT_H

namespace streams {

inline constexpr int kStopWaitMs = 4000;

} // namespace streams

#endif
