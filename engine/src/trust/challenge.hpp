// Builds the ApiError that asks the user to decide on a server identity.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/api_error.hpp"

namespace pelarim {

struct ChallengeDetails {
  std::string host;
  uint16_t port = 0;
  std::string fingerprint;
  std::optional<std::string> expected;
  std::optional<std::string> keyType;
  std::optional<std::string> subject;
  std::optional<std::string> issuer;
  std::optional<std::string> reason;
};

// code is one of the four challenge codes; the message names the server.
ApiError makeChallenge(const char* code, const ChallengeDetails& details);

std::string challengeDetailsJson(const ChallengeDetails& details);

}  // namespace pelarim
