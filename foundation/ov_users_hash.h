#pragma once
// Password hashes of the user accounts.
//
// A stored hash records its algorithm, iteration count and salt, so the cost
// can be raised later without breaking stored accounts:
//
//   $pbkdf2-sha256$<iterations>$<salt, base64>$<key, base64>
//
// PBKDF2-HMAC-SHA256 from OpenSSL, 16 bytes of random salt, a 32-byte key.
// Any thread.

#include <QtCore/QString>

namespace kx {

// The iteration count new hashes get.
constexpr int kPasswordHashIterations = 600000;

// A new salted hash of the password. Throws std::runtime_error when the
// system cannot give random bytes.
QString HashPassword(const QString& password, int iterations = kPasswordHashIterations);

// True when stored is a well-formed hash (of this module's format).
bool IsPasswordHash(const QString& stored);

// True when the password matches the stored hash (constant-time comparison).
// A malformed hash never matches.
bool VerifyPassword(const QString& password, const QString& stored);

// The iteration count recorded in a hash; 0 when malformed.
int PasswordHashIterations(const QString& stored);

} // namespace kx
