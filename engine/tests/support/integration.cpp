#include "support/integration.hpp"

#include <chrono>
#include <random>
#include <thread>

namespace pelarim::test {

std::string randomName(const std::string& prefix) {
  static std::mt19937 rng{std::random_device{}()};
  return prefix + std::to_string(rng() % 100000000);
}

std::set<std::string> names(const Reply& listing) {
  std::set<std::string> out;
  for (const auto& entry : listing.value.asList()) out.insert(wire::expectRecord(entry, 6)[0].asText());
  return out;
}

const wire::Value* findEntry(const Reply& listing, const std::string& name) {
  for (const auto& entry : listing.value.asList()) {
    if (entry.asList()[0].asText() == name) return &entry;
  }
  return nullptr;
}

TestResult testResult(const Reply& reply) {
  EXPECT_TRUE(reply.ok()) << reply.describe();
  if (!reply.ok()) return {false, reply.describe(), {}, {}};
  const auto& f = wire::expectRecord(reply.value, 5);
  return {f[0].asBool(), f[1].asText(), f[3].asOptText(), f[4].asOptText()};
}

void waitForProgress(Engine& engine, const std::string& id, int64_t port) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline && engine.deliveries(port) == 0) {
    const auto progress = engine.transferProgress(id);
    if (!progress.value.isNull() && progress.value.asList()[0].asU64() > 0) return;
    std::this_thread::yield();
  }
  FAIL() << "the transfer made no progress";
}

}  // namespace pelarim::test
