#pragma once

#include <memory>
#include <span>
#include <string>

namespace yarvo::game {

// An incremental SHA-256 (OpenSSL EVP), fed in blocks.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const char> bytes);
  // The digest as 64 lower-case hexadecimal digits; the object is spent.
  std::string finish_hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace yarvo::game
