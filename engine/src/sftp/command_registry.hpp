// Stop requests for running remote commands, keyed by the app's id. An entry
// exists only while its call runs (or waits for a worker).
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace pelarim::sftp {

class CommandRegistry {
 public:
  static CommandRegistry& instance();

  // Registers a command about to run; a newer call with the same id takes
  // over the id. Keep the returned handle until the call ends.
  class Registration {
   public:
    Registration(CommandRegistry& registry, std::string id, std::shared_ptr<std::atomic<bool>> stop);
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();
    const std::atomic<bool>& stopRequested() const { return *m_stop; }

   private:
    CommandRegistry& m_registry;
    std::string m_id;
    std::shared_ptr<std::atomic<bool>> m_stop;
  };

  std::unique_ptr<Registration> add(const std::string& id);
  // True when a running command of that id was told to stop.
  bool cancel(const std::string& id);
  void cancelAll();

 private:
  void remove(const std::string& id, const std::atomic<bool>* stop);

  std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> m_running;
};

}  // namespace pelarim::sftp
