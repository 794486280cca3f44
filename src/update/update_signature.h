#pragma once

#include <QByteArray>
#include <QString>

// Detached Ed25519 signatures of update program files: a raw 64-byte signature of the whole
// file, stored beside it as the file's name + ".sig".

inline constexpr int ED25519_KEY_BYTES = 32;
inline constexpr int ED25519_SIG_BYTES = 64;
inline constexpr const char* SIGNATURE_SUFFIX = ".sig";

// The 32 raw key bytes of 64 hexadecimal digits; empty for anything else.
QByteArray parsePublisherKey(const QString& hex);

// True when `signature` is a valid Ed25519 signature of `data` under the raw public key.
bool verifyEd25519(const QByteArray& data, const QByteArray& signature, const QByteArray& public_key);

// Signature of `data` with the private key in `private_pem` (PEM); empty on any error.
QByteArray signEd25519(const QByteArray& data, const QByteArray& private_pem);

// Raw public key of a PEM private key; empty on any error.
QByteArray publicKeyOfPem(const QByteArray& private_pem);
