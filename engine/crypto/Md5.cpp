/*
 * Hashes bytes with OpenSSL's MD5 into lowercase hex: feed chunks in order through Update, then
 * call Final once, since m_ready drops on a failure or at Final and later calls return false or
 * empty text.
 */
#include "engine/crypto/Md5.h"

#include <openssl/evp.h>

namespace engine {

void Md5::FreeContext::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Md5::Md5() : m_context(EVP_MD_CTX_new()) {
    m_ready = m_context && EVP_DigestInit_ex(m_context.get(), EVP_md5(), nullptr) == 1;
}

Md5::~Md5() = default;

bool Md5::Update(const void* data, std::size_t size) {
    if (!m_ready) return false;
    // Nothing to add, so data may be null here.
    if (size == 0) return true;
    m_ready = EVP_DigestUpdate(m_context.get(), data, size) == 1;
    return m_ready;
}

std::string Md5::Final() {
    if (!m_ready) return {};
    m_ready = false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_DigestFinal_ex(m_context.get(), digest, &length) != 1) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(length * 2, '0');
    for (unsigned i = 0; i < length; ++i) {
        // High half first: byte 0x3f gives "3f".
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 0xf];
    }
    return text;
}

std::string Md5::Of(std::string_view bytes) {
    Md5 digest;
    digest.Update(bytes.data(), bytes.size());
    return digest.Final();
}

}  // namespace engine
