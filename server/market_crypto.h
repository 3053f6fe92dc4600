#pragma once

#include <QByteArray>
#include <QString>

// The server's few cryptographic operations, all from libsodium.
class MarketCrypto {
public:
    // Throws std::runtime_error when libsodium cannot start.
    static void initialise();

    // 256 random bits as unpadded base64url: 43 characters.
    static QString randomToken();
    // Whether the text has the form randomToken gives; anything else is looked up nowhere.
    static bool isTokenShaped(const QString& text);
    // What the database keeps of a token: its SHA-256, in hex. A token carries 256 random bits,
    // so a fast hash is enough; a stolen table gives no usable token.
    static QString tokenHash(const QString& token);

    // Hashes and checks that run at once (each needs 64 MiB); more wait for a slot.
    static int hashingSlots();

    // Argon2id (libsodium's interactive limits) of the client's secret, in the self-describing
    // string form. At most hashingSlots run at once. Throws std::runtime_error.
    static QString hashSecret(const QByteArray& secret);
    // Constant-time check of a secret against a stored hash.
    static bool verifySecret(const QString& hash, const QByteArray& secret);
    // The stored hash was made with other limits than the current ones.
    static bool needsRehash(const QString& hash);

    // Keyed BLAKE2b of the message, in hex: lets the database tell two values apart without
    // keeping them.
    static QString keyedHash(const QByteArray& key, const QByteArray& message);
    // 32 random bytes in hex.
    static QString randomKeyHex();
};
