/*
 * Signs and verifies Ed25519 data through OpenSSL and converts keys to raw bytes. Signing and
 * public key extraction both load the PEM key through readPrivateKey, while verification takes raw
 * bytes such as parsePublisherKey returns. OpenSSL objects sit in owning pointers, so early
 * returns free them, and errors come back as an empty array or false.
 */
#include "update/update_signature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cctype>
#include <memory>

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

PkeyPtr readPrivateKey(const QByteArray& private_pem) {
    // The BIO reads the caller's buffer without copying it, so private_pem must outlive it.
    BioPtr bio(BIO_new_mem_buf(private_pem.constData(), static_cast<int>(private_pem.size())));
    if (!bio) {
        return nullptr;
    }
    PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    // PEM can hold other key types, such as RSA, which would not fit the fixed Ed25519 sizes used
    // below.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        return nullptr;
    }
    return key;
}

}  // namespace

QByteArray parsePublisherKey(const QString& hex) {
    const QString text = hex.trimmed();
    if (text.size() != 2 * ED25519_KEY_BYTES) {
        return {};
    }
    // Non-Latin-1 characters turn into '?' here and so fail the check.
    const QByteArray latin = text.toLatin1();
    // QByteArray::fromHex skips invalid characters, so without this check a mistyped digit would
    // give a shorter key instead of an error.
    for (const char c : latin) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return {};
        }
    }
    return QByteArray::fromHex(latin);
}

bool verifyEd25519(const QByteArray& data, const QByteArray& signature, const QByteArray& public_key) {
    // The updater reads up to 65 bytes of a signature file, so an overlong one fails here. An
    // empty publisher key fails too.
    if (public_key.size() != ED25519_KEY_BYTES || signature.size() != ED25519_SIG_BYTES) {
        return false;
    }
    PkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                            reinterpret_cast<const unsigned char*>(public_key.constData()),
                                            static_cast<size_t>(public_key.size())));
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!key || !ctx) {
        return false;
    }
    // Ed25519 hashes internally, so no digest is named.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    // Only 1 means valid: a mismatch gives 0 and other errors may give a negative value, which
    // would count as true if used as a bool.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            static_cast<size_t>(signature.size()),
                            reinterpret_cast<const unsigned char*>(data.constData()),
                            static_cast<size_t>(data.size())) == 1;
}

QByteArray signEd25519(const QByteArray& data, const QByteArray& private_pem) {
    PkeyPtr key = readPrivateKey(private_pem);
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return {};
    }
    QByteArray signature(ED25519_SIG_BYTES, '\0');
    // Passes in the buffer's capacity and comes back as the bytes written, hence the second check
    // against 64.
    size_t length = static_cast<size_t>(signature.size());
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.constData()),
                       static_cast<size_t>(data.size())) != 1 ||
        length != static_cast<size_t>(ED25519_SIG_BYTES)) {
        return {};
    }
    return signature;
}

QByteArray publicKeyOfPem(const QByteArray& private_pem) {
    PkeyPtr key = readPrivateKey(private_pem);
    if (!key) {
        return {};
    }
    // The result is 32 raw bytes, not the hexadecimal text that parsePublisherKey reads.
    QByteArray raw(ED25519_KEY_BYTES, '\0');
    size_t length = static_cast<size_t>(raw.size());
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length) != 1 ||
        length != static_cast<size_t>(ED25519_KEY_BYTES)) {
        return {};
    }
    return raw;
}
