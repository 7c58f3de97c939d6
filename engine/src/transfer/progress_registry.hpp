// Progress and cancellation of tracked transfers, keyed by the app's id. An
// entry exists only while its call runs.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pelarim {

// What a transfer loop reports to and asks of its caller; also used, without
// a registry entry, by untracked transfers.
class TransferControl {
public:
  void setTotal(uint64_t total) {
    m_total.store(total);
    m_started.store(true);
  }
  // bytesFromStart: the contiguous prefix the destination holds, every byte
  // below it written there; a resume continues from it.
  void setDone(uint64_t bytesFromStart) { setDone(bytesFromStart, bytesFromStart); }
  // Writes acknowledged out of order (several channels): acknowledged counts
  // every acknowledged byte wherever it lies, and is shown as progress only.
  void setDone(uint64_t prefix, uint64_t acknowledged) {
    m_acknowledged.store(std::max(prefix, acknowledged));
    m_done.store(prefix);
  }
  void cancel() { m_cancelled.store(true); }
  bool cancelled() const { return m_cancelled.load(); }
  // Throws ApiError CANCELLED when cancel() was called.
  void throwIfCancelled() const;

  bool started() const { return m_started.load(); }
  uint64_t done() const { return m_done.load(); }
  uint64_t acknowledged() const { return std::max(m_done.load(), m_acknowledged.load()); }
  uint64_t total() const { return m_total.load(); }

private:
  std::atomic<bool> m_started{false};
  std::atomic<bool> m_cancelled{false};
  std::atomic<uint64_t> m_done{0};
  std::atomic<uint64_t> m_acknowledged{0};
  std::atomic<uint64_t> m_total{0};
};

struct ProgressSnapshot {
  uint64_t bytesTransferred = 0;  // the contiguous prefix: what a resume may trust
  uint64_t totalBytes = 0;
  uint64_t bytesAcknowledged = 0;  // every acknowledged byte: for display
};

class ProgressRegistry {
public:
  static ProgressRegistry& instance();

  // Registers a running transfer; a newer call with the same id takes over
  // the id. Keep the returned handle until the call ends.
  class Registration {
  public:
    Registration(ProgressRegistry& registry, std::string id, std::shared_ptr<TransferControl> control);
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();
    TransferControl& control() { return *m_control; }
    std::shared_ptr<TransferControl> shared() { return m_control; }

  private:
    ProgressRegistry& m_registry;
    std::string m_id;
    std::shared_ptr<TransferControl> m_control;
  };

  std::unique_ptr<Registration> add(const std::string& id);
  // Absent until the transfer knows its size, and after it ended.
  std::optional<ProgressSnapshot> progress(const std::string& id) const;
  bool cancel(const std::string& id);
  void cancelAll();

private:
  void remove(const std::string& id, const TransferControl* control);

  mutable std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<TransferControl>> m_running;
};

}  // namespace pelarim
