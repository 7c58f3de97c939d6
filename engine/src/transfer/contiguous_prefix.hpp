// The contiguous prefix of a file whose byte ranges arrive out of order: the
// ranges beyond a gap join it once the gap fills.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>

namespace pelarim {

class ContiguousPrefix {
public:
  explicit ContiguousPrefix(uint64_t start = 0) : m_prefix(start) {}

  void add(uint64_t offset, uint64_t len) {
    const uint64_t end = offset + len;
    if (offset > m_prefix) {
      auto& slot = m_early[offset];
      slot = std::max(slot, end);
      return;
    }
    m_prefix = std::max(m_prefix, end);
    while (!m_early.empty() && m_early.begin()->first <= m_prefix) {
      m_prefix = std::max(m_prefix, m_early.begin()->second);
      m_early.erase(m_early.begin());
    }
  }
  uint64_t value() const { return m_prefix; }
  // The prefix becomes start; ranges seen so far are forgotten.
  void reset(uint64_t start) {
    m_prefix = start;
    m_early.clear();
  }
  // Forgets the ranges beyond the prefix.
  void dropEarly() { m_early.clear(); }

private:
  uint64_t m_prefix;
  std::map<uint64_t, uint64_t> m_early;  // offset -> end, beyond the prefix
};

}  // namespace pelarim
