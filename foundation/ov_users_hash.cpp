/*
 * Makes and checks the text form of password hashes. HashPassword draws a salt, derives a key and
 * joins both with the iteration count; VerifyPassword takes such a text apart, derives a key from
 * the same salt and count, and compares the two keys. Parse is the one gate for stored text, so
 * the checking functions agree on what is well formed.
 */
#include "foundation/ov_users_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QtCore/QByteArray>
#include <QtCore/QStringList>

#include <stdexcept>

namespace kx {

namespace {

// TUAC::ReadUsers takes any password that does not start with "$pbkdf2-" for clear text and hashes
// it, so a new prefix has to keep that beginning.
const QString kPrefix = QStringLiteral("pbkdf2-sha256");
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
constexpr int kMaxIterations = 100000000; // refuse absurd stored counts (a stall)

// The same password, salt and count give the same key, which is what makes checking possible. The
// password goes in as UTF-8.
QByteArray Derive(const QString& password, const QByteArray& salt, int iterations) {
    const QByteArray pw = password.toUtf8();
    QByteArray key(kKeyBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(pw.constData(), int(pw.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                          iterations, EVP_sha256(), kKeyBytes,
                          reinterpret_cast<unsigned char*>(key.data())) != 1)
        throw std::runtime_error("password hashing failed");
    return key;
}

struct TParsed {
    int Iterations = 0;
    QByteArray Salt, Key;
};

bool Parse(const QString& stored, TParsed& out) {
    // "", "pbkdf2-sha256", iterations, salt, key
    const QStringList parts = stored.split(QLatin1Char('$'));
    // The text starts with "$", so the split yields an empty first part and five parts in all.
    if (parts.size() != 5 || !parts[0].isEmpty() || parts[1] != kPrefix) return false;
    bool ok = false;
    out.Iterations = parts[2].toInt(&ok);
    if (!ok || out.Iterations < 1 || out.Iterations > kMaxIterations) return false;
    const auto salt =
        QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto key =
        QByteArray::fromBase64Encoding(parts[4].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The key must be exactly 32 bytes because the comparison reads that many from it. The salt
    // may differ from the 16 bytes used for new hashes, down to 8.
    if (!salt || !key || salt.decoded.size() < 8 || key.decoded.size() != kKeyBytes) return false;
    out.Salt = salt.decoded;
    out.Key = key.decoded;
    return true;
}

} // namespace

// Each call draws a fresh salt, so hashing the same password twice gives different texts; compare
// with VerifyPassword, not with ==.
QString HashPassword(const QString& password, int iterations) {
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1)
        throw std::runtime_error("no random bytes for a password salt");
    const QByteArray key = Derive(password, salt, iterations);
    return QStringLiteral("$%1$%2$%3$%4")
        .arg(kPrefix)
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

bool IsPasswordHash(const QString& stored) {
    TParsed p;
    return Parse(stored, p);
}

// A valid hash has a count of at least 1, so 0 cannot be mistaken for one.
int PasswordHashIterations(const QString& stored) {
    TParsed p;
    return Parse(stored, p) ? p.Iterations : 0;
}

bool VerifyPassword(const QString& password, const QString& stored) {
    TParsed p;
    if (!Parse(stored, p)) return false;
    // Uses the count from the stored text, not the present default, so hashes made with another
    // count still match.
    const QByteArray key = Derive(password, p.Salt, p.Iterations);
    return CRYPTO_memcmp(key.constData(), p.Key.constData(), size_t(kKeyBytes)) == 0;
}

} // namespace kx
