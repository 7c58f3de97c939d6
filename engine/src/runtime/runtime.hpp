// Replies and workers: every asynchronous call is answered exactly once
// through the host's post function, from an engine thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <pelarim/pelarim.h>

namespace pelarim::runtime {

// Interactive calls (listings, file operations, trust) never wait behind
// transfers, extractions and commands, which may run for a long time.
enum class Lane { Interactive, Long };

using Message = std::vector<uint8_t>;
// Does the work of one call and returns its encoded success reply; throws
// ApiError for a failure the app reads, anything else for an abnormal end.
using Work = std::function<Message()>;

void setPostFunction(qvlink_post_fn post);

// Starts the workers and the protocol libraries once; true when running.
bool start();

// Runs work on a worker of the lane and posts its one reply to port.
void dispatch(int64_t port, Lane lane, Work work);

// Runs a task that answers nobody (a helper connection of a transfer) on a
// long-running worker, so that shutdown() stops it with the others; false
// when the engine is shut down and the task will not run.
bool runInBackground(std::function<void()> task);

// Runs work here and returns its reply, success or not: for synchronous calls.
Message runHere(const Work& work);

qvlink_sync_reply* toSyncReply(Message message);
void releaseSyncReply(qvlink_sync_reply* reply);

// Called once by shutdown(), before the workers stop.
void addShutdownHook(std::function<void()> hook);
void shutdown();
bool isShutDown();

}  // namespace pelarim::runtime
