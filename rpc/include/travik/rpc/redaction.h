// Keeps a secret out of texts that are made from what a peer sent. The link's error texts quote the
// values they read (a string where a list belongs, a broken string up to where it broke), and those texts
// reach log lines and the "cannot start" dialog. A peer that echoes the per-boot token in the wrong
// place must not get it printed there, whole or in part.
//
// Thread safety: a `SecretRedactor` is immutable after construction and may be shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

namespace travik::rpc {

inline constexpr std::string_view kRedacted = "<redacted>";

class SecretRedactor {
  public:
    // Runs of the secret shorter than this stay: they are too short to tell anything, and every text
    // is full of such runs of hexadecimal digits.
    static constexpr std::size_t kShortestRun = 8;

    SecretRedactor() = default;
    explicit SecretRedactor(std::string secret);

    // `text` with every run of at least `kShortestRun` characters that also occurs in the secret
    // (letters compared without regard to case) replaced by `kRedacted`. Without a secret, `text` as it is.
    std::string redact(std::string text) const;

  private:
    std::string secret_;  // in lower case
    // Every run of `kShortestRun` characters of the secret, its bytes read as one number: a text is
    // searched with one look-up per offset.
    std::unordered_set<std::uint64_t> windows_;
};

}  // namespace travik::rpc
