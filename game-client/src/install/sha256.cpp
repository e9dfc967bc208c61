/*
 * Wraps OpenSSL's EVP SHA-256 behind a private context struct, so that the header needs no OpenSSL
 * include.
 */
#include "game-client/src/install/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "game-client/src/manifest/checks.h"

namespace yarvo::game {

struct Sha256::Context {
  EVP_MD_CTX* md = nullptr;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  context_->md = EVP_MD_CTX_new();
  if (!context_->md || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_->md); }

void Sha256::update(std::span<const char> bytes) {
  // An empty span may hold a null pointer and adds nothing to the digest, so OpenSSL is not called
  // for it.
  if (!bytes.empty()) EVP_DigestUpdate(context_->md, bytes.data(), bytes.size());
}

std::string Sha256::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->md, digest, &length);
  return hex_lower(std::span<const unsigned char>(digest, length));
}

}  // namespace yarvo::game
