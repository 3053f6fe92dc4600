/*
 * Turns random bytes, tokens and secrets into text that can be stored or sent, using libsodium.
 * Tokens and keyed values go through fast hashes that give the same output for the same input,
 * while secrets go through the slow, salted Argon2. Both Argon2 calls that hash or verify a secret
 * share one process-wide semaphore, so a burst of sign-ins waits instead of multiplying memory
 * use. initialise must succeed before anything else here is used.
 */
#include "market_crypto.h"

#include <algorithm>
#include <semaphore>
#include <sodium.h>
#include <stdexcept>
#include <thread>

namespace {

// Argon2 takes 64 MiB per hash: more at once than there are cores only queues in memory.
int slotCount() {
    // hardware_concurrency may return 0 when the count is unknown; the clamp then gives 2, while
    // 16 cores give 8. The upper bound must stay within the semaphore's maximum of 64.
    static const int count =
        static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
    return count;
}

std::counting_semaphore<64>& slots() {
    static std::counting_semaphore<64> semaphore(slotCount());
    return semaphore;
}

class SlotGuard {
public:
    SlotGuard() { slots().acquire(); }
    ~SlotGuard() { slots().release(); }
    // A copy would release a slot that it never acquired, and so raise the limit.
    SlotGuard(const SlotGuard&) = delete;
    SlotGuard& operator=(const SlotGuard&) = delete;
};

QString hex(const unsigned char* bytes, std::size_t size) {
    // sodium_bin2hex also writes a terminating NUL: 32 bytes need 65 characters here, and chop
    // leaves 64.
    QByteArray text(static_cast<qsizetype>(size * 2 + 1), '\0');
    sodium_bin2hex(text.data(), static_cast<std::size_t>(text.size()), bytes, size);
    text.chop(1);
    return QString::fromLatin1(text);
}

} // namespace

int MarketCrypto::hashingSlots() {
    return slotCount();
}

void MarketCrypto::initialise() {
    // sodium_init returns 1 when it has already run, so only a negative result is a failure and
    // repeated calls are harmless.
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium could not be initialised");
    }
}

QString MarketCrypto::randomToken() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char text[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, bytes, sizeof bytes,
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    sodium_memzero(bytes, sizeof bytes);
    return QString::fromLatin1(text);
}

bool MarketCrypto::isTokenShaped(const QString& text) {
    // 32 bytes are 256 bits at 6 bits a character: 42 full characters and one for the last 4 bits.
    if (text.size() != 43) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
               c == u'-' || c == u'_';
    });
}

QString MarketCrypto::tokenHash(const QString& token) {
    const QByteArray bytes = token.toLatin1();
    unsigned char digest[crypto_hash_sha256_BYTES];
    // The hash covers the token's text, not the 32 bytes it encodes; changing that would orphan
    // every stored hash.
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.constData()),
                       static_cast<unsigned long long>(bytes.size()));
    return hex(digest, sizeof digest);
}

QString MarketCrypto::hashSecret(const QByteArray& secret) {
    char stored[crypto_pwhash_STRBYTES];
    int result = 0;
    {
        // The inner block frees the slot as soon as the hash is done, before the result is checked
        // or converted.
        SlotGuard slot;
        result = crypto_pwhash_str_alg(
            stored, secret.constData(), static_cast<unsigned long long>(secret.size()),
            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
            crypto_pwhash_ALG_ARGON2ID13);
    }
    if (result != 0) {
        throw std::runtime_error("out of memory while hashing a secret");
    }
    return QString::fromLatin1(stored);
}

bool MarketCrypto::verifySecret(const QString& hash, const QByteArray& secret) {
    const QByteArray stored = hash.toLatin1();
    SlotGuard slot;
    // A malformed stored hash also gives false, just like a wrong secret.
    return crypto_pwhash_str_verify(stored.constData(), secret.constData(),
                                    static_cast<unsigned long long>(secret.size())) == 0;
}

bool MarketCrypto::needsRehash(const QString& hash) {
    const QByteArray stored = hash.toLatin1();
    // libsodium returns -1 for a string it cannot parse, so that counts as needing a rehash too.
    return crypto_pwhash_str_needs_rehash(stored.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0;
}

QString MarketCrypto::keyedHash(const QByteArray& key, const QByteArray& message) {
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest,
                       reinterpret_cast<const unsigned char*>(message.constData()),
                       static_cast<unsigned long long>(message.size()),
                       reinterpret_cast<const unsigned char*>(key.constData()),
                       static_cast<std::size_t>(key.size()));
    return hex(digest, sizeof digest);
}

QString MarketCrypto::randomKeyHex() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    return hex(bytes, sizeof bytes);
}
