#pragma once

// The test-only control surface of the fake engine library: what the binding
// passed to each entry point (read back from the raw wire memory), scripted
// replies, replies posted from engine threads on the test's command, and
// counts of the engine memory handed out and given back.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fake_engine {

using Message = std::vector<std::uint8_t>;

struct Text
{
    bool isNull = true;
    std::int32_t len = 0;
    std::string bytes;
};

// One element, read at its byte offsets 0, 8, 16 and 24.
struct Host
{
    Text host;
    std::uint16_t port = 0;
    Text kind;
    Text fingerprint;
};

struct Arg
{
    enum class Kind
    {
        text,
        number,
        hosts,
    };
    Kind kind = Kind::number;
    Text text;
    std::uint64_t number = 0;
    bool hostsNull = true;
    std::vector<Host> hosts;
};

struct Call
{
    std::string operation; // the symbol's name after the operation prefix
    std::int64_t port = 0; // 0 for synchronous operations
    std::vector<Arg> args; // after the reply port, in native order
};

class Control
{
public:
    // Forgets calls, scripts and counts; the content hash becomes the
    // binding's again.
    virtual void reset() = 0;
    virtual void setContentHash(std::int32_t hash) = 0;
    virtual std::vector<Call> calls() = 0;
    // The reply every later call of a synchronous operation returns.
    virtual void setSyncReply(const std::string& operation, Message reply) = 0;
    // For benchmarks: answer every asynchronous call at once with a null
    // success, posted from the engine's worker thread or from inside the call
    // itself, and keep no log of calls.
    enum class AutoReply
    {
        off,
        fromWorker,
        fromCall,
    };
    virtual void setAutoReply(AutoReply mode) = 0;
    // Posts the replies from engine threads, one thread each, released
    // together; returns once every post has returned, so the replies wait in
    // the host's queue.
    virtual void post(std::vector<std::pair<std::int64_t, Message>> replies) = 0;
    // The last value the host's post function returned.
    virtual std::int32_t lastPostResult() = 0;
    // Lists and synchronous replies handed out, and those given back.
    virtual std::int64_t allocations() = 0;
    virtual std::int64_t frees() = 0;

protected:
    ~Control() = default;
};

} // namespace fake_engine

extern "C" fake_engine::Control* fake_engine_control();
